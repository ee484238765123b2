// The login entry as an XDG autostart file, replaced in one rename so a
// crash never leaves half a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/os_error.hpp"
#include "common/try.hpp"
#include "common/unique_fd_linux.hpp"
#include "common/unicode.hpp"
#include "common/utf8_path.hpp"
#include "shell/autostart.hpp"
#include "shell/desktop_entry.hpp"

namespace kantar {

namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::string write_error(int code) { return fmt::format(fmt::runtime(kAutostartWriteErrorText), code); }
std::string read_error(int code) { return fmt::format(fmt::runtime(kAutostartReadErrorText), code); }

std::string entry_text(const std::string& command) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += fmt::format("Name={}\n", escape_desktop_value(kAutostartEntryName));
    text += fmt::format("Exec={}\n", escape_desktop_value(command));
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Text up to the first NUL, with every byte that is no UTF-8 made U+FFFD.
std::string clean_text(std::string_view raw) {
    if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t start = i;
        if (!utf8_next(raw, i))
            out += "\xEF\xBF\xBD";
        else
            out.append(raw.substr(start, i - start));
    }
    return out;
}

bool is_true(const std::optional<std::string>& v) { return v && *v == "true"; }
bool is_false(const std::optional<std::string>& v) { return v && *v == "false"; }

// The running program's path, or the error number. After an upgrade has
// replaced the running file, the kernel names it with " (deleted)" appended;
// the program to start at login is then the new file under the old name.
[[nodiscard]] std::expected<std::string, int> running_program_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.value());
    std::string path = exe.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (!path.ends_with(kDeleted)) return path;
    struct stat running {
    }, named{};
    // A program whose own name ends so, still in place, keeps its name.
    if (::stat("/proc/self/exe", &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
        running.st_dev == named.st_dev && running.st_ino == named.st_ino)
        return path;
    path.resize(path.size() - kDeleted.size());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EACCES);
    if (::access(path.c_str(), X_OK) != 0) return std::unexpected(errno);
    return path;
}

}  // namespace

std::string autostart_command_for(std::string_view program_path) {
    std::string command = quote_exec_argument(program_path);
    command += ' ';
    command += kAutostartArgument;
    return command;
}

std::optional<std::filesystem::path> autostart_file_path() {
    // XDG base folders must be absolute; a relative XDG_CONFIG_HOME is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return path_from_utf8(xdg) / "autostart" / path_from_utf8(kAutostartFileName);
    const char* home = std::getenv("HOME");
    if (home && *home) return path_from_utf8(home) / ".config" / "autostart" / path_from_utf8(kAutostartFileName);
    return std::nullopt;
}

std::expected<std::string, std::string> autostart_command() {
    auto exe = running_program_path();
    if (!exe) return std::unexpected(fmt::format(fmt::runtime(kExePathErrorText), system_error_text(exe.error())));
    return autostart_command_for(*exe);
}

std::expected<void, std::string> write_autostart(bool enabled) {
    auto file = autostart_file_path();
    if (!enabled) {
        if (!file) return {};
        if (::unlink(file->c_str()) == 0 || errno == ENOENT) return {};
        return std::unexpected(write_error(errno));
    }
    const auto command = KANTAR_TRY_VALUE(autostart_command());
    if (!file) return std::unexpected(write_error(ENOENT));

    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    if (ec) return std::unexpected(write_error(ec.value()));

    std::string temp =
        (file->parent_path() / path_from_utf8("." + std::string(kAutostartFileName) + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(write_error(errno));
    std::string text = entry_text(command);
    int err = 0;
    if (!write_all(fd.get(), text) || ::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0) err = errno;
    if (::close(fd.release()) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), file->c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(write_error(err));
    }
    return {};
}

std::expected<std::optional<std::string>, std::string> read_autostart() {
    auto file = autostart_file_path();
    if (!file) return std::optional<std::string>{};
    // Non-blocking, so a FIFO in its place cannot hang the GUI thread.
    UniqueFd file_fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file_fd.valid()) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return std::unexpected(read_error(errno));
    }
    const int fd = file_fd.get();
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (static_cast<std::size_t>(st.st_size) > kMaxEntryBytes)
        err = EFBIG;
    std::string content;
    while (err == 0) {
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
        } else if (n == 0) {
            break;
        } else {
            content.append(buf, static_cast<std::size_t>(n));
            if (content.size() > kMaxEntryBytes) err = EFBIG;
        }
    }
    file_fd.reset();
    if (err != 0) return std::unexpected(read_error(err));

    // A desktop that switched the entry off marks it instead of deleting it.
    if (is_true(find_desktop_entry_value(content, "Hidden")) ||
        is_false(find_desktop_entry_value(content, "X-GNOME-Autostart-enabled")))
        return std::optional<std::string>{};
    auto exec = find_desktop_entry_value(content, "Exec");
    // A file without a command is the entry of another kind: unreadable.
    if (!exec) return std::unexpected(read_error(EINVAL));
    return std::optional<std::string>{clean_text(*exec)};
}

}  // namespace kantar
