/*
 * Gives the Linux-side tests their handles on a Windows probe run under wine. wine_setup checks
 * the environment for the probe and the prefix. ComLink claims a comN symlink in the prefix's
 * dosdevices folder pointing at a device path. WineProbe forks wine with the probe, feeding its
 * stdin from a pipe and collecting stdout and stderr in a temporary file that next_line rereads
 * and thread_switches complements through /proc. Closing the input is the probe's signal to end;
 * the destructor does that, waits up to 10 s, then kills and reaps it.
 */
#include "wine_rig_linux.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace kantar::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Fails when either variable is unset or empty, when the probe file does not exist, or when the
// prefix has no dosdevices folder; the error_code overloads keep filesystem errors from throwing,
// so an unreadable path counts as missing.
std::expected<WineSetup, std::string> wine_setup(const char* probe_variable) {
    const char* probe = std::getenv(probe_variable);
    const char* prefix = std::getenv("WINEPREFIX");
    if (!probe || !*probe || !prefix || !*prefix)
        return std::unexpected(std::string(probe_variable) +
                               " and WINEPREFIX are not set: the Windows build's CTest runs this suite, in its "
                               "made wine prefix");
    WineSetup s{probe, prefix};
    std::error_code ec;
    if (!fs::exists(s.probe_exe, ec))
        return std::unexpected("the Windows probe " + s.probe_exe.string() + " is missing");
    if (!fs::is_directory(s.prefix / "dosdevices", ec))
        return std::unexpected("no wine prefix at " + s.prefix.string());
    return s;
}

ComLink::ComLink(const WineSetup& setup, const std::string& target, std::optional<int> number) {
    const fs::path dir = setup.prefix / "dosdevices";
    // With no number the search runs COM20 through COM250; with number 5 both bounds are 5, so
    // only COM5 is tried. When every symlink call fails, link_ and name_ stay empty and ok() is
    // false.
    const int first = number.value_or(20), last = number.value_or(250);
    for (int n = first; n <= last; ++n) {
        const fs::path link = dir / ("com" + std::to_string(n));
        // A link left by a killed run leads nowhere: take it over.
        std::error_code ec;
        // Only a fixed number reclaims a dangling link; in the search a dangling name makes
        // symlink fail and the next number is tried.
        if (number && fs::is_symlink(link, ec) && !fs::exists(link, ec)) fs::remove(link, ec);
        // symlink() fails on an existing name: claiming a name is atomic.
        if (::symlink(target.c_str(), link.c_str()) == 0) {
            link_ = link;
            name_ = "COM" + std::to_string(n);
            return;
        }
    }
}

// Removing the link frees the COM name for the next claim; an unclaimed object has an empty link_
// and removes nothing.
ComLink::~ComLink() {
    std::error_code ec;
    if (!link_.empty()) fs::remove(link_, ec);
}

WineProbe::WineProbe(const WineSetup& setup, const std::vector<std::string>& args) {
    // mkstemp rewrites the XXXXXX in place, so pattern holds the real file name afterwards.
    std::string pattern = (fs::temp_directory_path() / "kantar-wine-XXXXXX").string();
    const int out = ::mkstemp(pattern.data());
    // On any early return pid_ stays -1, so started() is false and the destructor neither waits
    // nor kills.
    if (out < 0) return;
    output_file_ = pattern;
    int in[2];
    // Close-on-exec keeps the write end out of the wine process, so closing input_ is what gives
    // the probe end of input; dup2 onto fd 0 makes a copy without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out);
        return;
    }
    std::vector<std::string> argv_text{"wine", setup.probe_exe.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is made before fork: the child only calls exec.
    std::vector<std::string> env_text{"WINEPREFIX=" + setup.prefix.string(), "WINEDEBUG=-all", "WINEARCH=win64",
                                      "WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe=d"};
    // Every inherited variable is copied except the four set above, so the values chosen here win.
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const bool replaced = entry.starts_with("WINEPREFIX=") || entry.starts_with("WINEDEBUG=") ||
                              entry.starts_with("WINEARCH=") || entry.starts_with("WINEDLLOVERRIDES=");
        if (!replaced) env_text.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // In the child stdin reads the pipe and stdout and stderr share the output file; status 127
    // means exec failed.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvpe("wine", argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in[0]);
    if (pid < 0) {
        ::close(in[1]);
        return;
    }
    input_ = in[1];
    pid_ = pid;
}

// wait_exit sets pid_ to -1 once it reaps the child, so the kill and its waitpid only run when it
// did not end within 10 s, leaving no zombie.
WineProbe::~WineProbe() {
    end_input();
    if (pid_ > 0 && !wait_exit(std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!output_file_.empty()) fs::remove(output_file_, ec);
}

// The whole file is reread on each call. A getline that also sets eof read a line with no newline
// after it, which is dropped: a file holding "a\nb" gives only "a".
std::vector<std::string> WineProbe::lines() const {
    std::ifstream in(output_file_, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    // Only whole lines: the last one may still be on its way.
    while (std::getline(in, line)) {
        if (in.eof()) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // msvcrt's text mode
        out.push_back(line);
    }
    return out;
}

std::string WineProbe::output() const {
    std::ifstream in(output_file_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// taken_ is resized to the current line count, with new lines unmarked; indices stay valid because
// the file only grows. A zero timeout still makes one pass before giving up.
std::optional<std::string> WineProbe::next_line(std::string_view prefix, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        const auto all = lines();
        taken_.resize(all.size(), false);
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!taken_[i] && all[i].starts_with(prefix)) {
                taken_[i] = true;
                return all[i];
            }
        }
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool WineProbe::send_line(std::string_view line) {
    // A probe that has ended makes this a failed write, not the end of the suite.
    static const bool pipe_signal_ignored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)pipe_signal_ignored;
    const std::string bytes = std::string(line) + "\n";
    std::size_t done = 0;
    // Short writes are continued and EINTR retried; after end_input, input_ is -1 and nothing is
    // written.
    while (input_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return input_ >= 0;
}

void WineProbe::end_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

// Polls every 5 ms without blocking. A normal exit gives its status, a death by signal gives -1,
// and a waitpid error or an already reaped child gives nothing.
std::optional<int> WineProbe::wait_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    const auto end = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0 || Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Sums both context switch counters of the first task under /proc/<pid>/task whose comm equals
// name and whose status shows both. Linux keeps at most 15 characters of a thread name in comm, so
// longer names never match; an unreadable task folder leaves the loop empty.
std::optional<long long> WineProbe::thread_switches(std::string_view name) const {
    if (pid_ <= 0) return std::nullopt;
    std::error_code ec;
    // wine runs the program in the process it was started as.
    const fs::path tasks = fs::path("/proc") / std::to_string(pid_) / "task";
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) continue;
        std::ifstream status(task.path() / "status");
        long long total = 0;
        int found = 0;
        while (std::getline(status, line)) {
            for (std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
                if (line.starts_with(key)) {
                    total += std::stoll(line.substr(key.size()));
                    ++found;
                }
            }
        }
        if (found == 2) return total;
    }
    return std::nullopt;
}

}  // namespace kantar::testing
