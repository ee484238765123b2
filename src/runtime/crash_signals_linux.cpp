// Only async-signal-safe calls inside the handler: open, write, close,
// clock_gettime, getpid, syscall(gettid), sigaction, raise. The path, the UTC
// offset and the alternate stack are prepared when the handlers are installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "common/unique_fd_linux.hpp"
#include "runtime/crash_line.hpp"
#include "runtime/crash_signals.hpp"

namespace kantar {

namespace {

// The handler is installed only for these five signals. signal_name knows more names, and the
// other names serve only other callers.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Filled at installation, because the handler may neither allocate nor convert paths. A longer
// path is cut to PATH_MAX - 1 bytes.
char g_crash_path[PATH_MAX];
char g_crash_dir[PATH_MAX];
// Taken once at installation; the handler uses this value as it stands and does not ask the system
// again.
long g_utc_offset_s = 0;
// A static 64 KiB block that serves as the alternate signal stack, so the handler can run even
// when the thread's own stack is exhausted.
alignas(16) char g_alt_stack[64 * 1024];

void on_fatal_signal(int sig, siginfo_t*, void*) {
    // Only the first crash report of the process writes a line. Every call still goes on to the
    // default action below.
    if (claim_crash_report()) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        char stamp[23];
        // Converting nanoseconds to whole milliseconds keeps the value in 0..999, which fits the
        // three digits the formatter writes.
        format_timestamp_signal_safe(stamp, now.tv_sec, static_cast<int>(now.tv_nsec / 1000000), g_utc_offset_s);
        CrashLine line;
        // The view covers exactly 23 bytes, because the formatter writes no terminator.
        line.add_head(std::string_view(stamp, sizeof stamp));
        line.add(signal_name(sig));
        line.add("\n");
        mkdir(g_crash_dir, 0755);  // usually there already; errors do not matter
        // O_APPEND keeps lines from separate processes or earlier runs intact at the end of the
        // file.
        const UniqueFd fd(open(g_crash_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644));
        if (fd.valid()) {
            // A single write carries the whole line; a short or failed write is not retried.
            ssize_t ignored = write(fd.get(), line.data, line.size);
            (void)ignored;
        }
    }
    // The default action again, so the exit status still shows the signal.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // The signal is blocked while its own handler runs, so the raised one stays pending until the
    // handler returns. The default action then ends the process with that signal.
    raise(sig);
}

void copy_path(char* out, const std::string& s) {
    // Copies at most PATH_MAX - 1 bytes and always terminates, so an over-long path is silently
    // truncated.
    const std::size_t n = s.size() < PATH_MAX - 1 ? s.size() : PATH_MAX - 1;
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

}  // namespace

// On Linux the main thread's thread id equals the process id.
bool on_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

std::string_view signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGKILL:
            return "SIGKILL";
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGSYS:
            return "SIGSYS";
        case SIGSTOP:
            return "SIGSTOP";
        default:
            return "SIG?";
    }
}

void format_timestamp_signal_safe(char* out, std::int64_t unix_seconds, int millis, long utc_offset_s) {
    const std::int64_t local = unix_seconds + utc_offset_s;
    // Floor division, so that times before the epoch work. For local = -1, days is -1 and rem is
    // 86399, which formats as 23:59:59.
    std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const std::int64_t rem = local - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // The date is counted from a March-based year in 400-year eras of 146097 days. For local =
    // 10800 (epoch at UTC+3), this traces through as era 4, doe 135080, yoe 369, doy 306 and mp
    // 10, which gives day 1, month 1 and year 1970, so the output is "1970-01-01 03:00:00".
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // Writes exactly `width` digits from the right, zero-padded. A wider value keeps only its low
    // digits.
    auto put = [&](int pos, std::int64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[pos + i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, month, 2);
    out[7] = '-';
    put(8, day, 2);
    out[10] = ' ';
    put(11, rem / 3600, 2);
    out[13] = ':';
    put(14, rem / 60 % 60, 2);
    out[16] = ':';
    put(17, rem % 60, 2);
    out[19] = '.';
    put(20, millis, 3);
}

void install_crash_signal_handlers(const std::filesystem::path& crash_log) {
    copy_path(g_crash_path, crash_log.string());
    copy_path(g_crash_dir, crash_log.parent_path().string());
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // tm_gmtoff already includes daylight saving in force now. If localtime_r fails, the offset
    // stays 0 and lines show UTC.
    if (localtime_r(&now, &tm)) g_utc_offset_s = tm.tm_gmtoff;

    // A stack overflow on the main thread still gets its line.
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof g_alt_stack;
    // An alternate stack belongs to the calling thread, so only this thread gets it.
    sigaltstack(&alt, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = &on_fatal_signal;
    // SA_ONSTACK moves the handler onto the alternate stack where one is set. SA_SIGINFO selects
    // the three-argument handler.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace kantar
