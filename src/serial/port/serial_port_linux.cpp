#include "serial/port/serial_port.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/stop_signal.hpp"
#include "common/unique_fd_linux.hpp"
#include "serial/port/custom_baud.hpp"
#include "common/os_error.hpp"
#include "serial/port/termios_setup_linux.hpp"

namespace kantar {

namespace {

struct SpeedEntry {
    std::uint32_t baud;
    speed_t code;
};

constexpr std::array kSpeeds{
    SpeedEntry{50, B50},           SpeedEntry{75, B75},           SpeedEntry{110, B110},
    SpeedEntry{134, B134},         SpeedEntry{150, B150},         SpeedEntry{200, B200},
    SpeedEntry{300, B300},         SpeedEntry{600, B600},         SpeedEntry{1200, B1200},
    SpeedEntry{1800, B1800},       SpeedEntry{2400, B2400},       SpeedEntry{4800, B4800},
    SpeedEntry{9600, B9600},       SpeedEntry{19200, B19200},     SpeedEntry{38400, B38400},
    SpeedEntry{57600, B57600},     SpeedEntry{115200, B115200},   SpeedEntry{230400, B230400},
    SpeedEntry{460800, B460800},   SpeedEntry{500000, B500000},   SpeedEntry{576000, B576000},
    SpeedEntry{921600, B921600},   SpeedEntry{1000000, B1000000}, SpeedEntry{1152000, B1152000},
    SpeedEntry{1500000, B1500000}, SpeedEntry{2000000, B2000000}, SpeedEntry{2500000, B2500000},
    SpeedEntry{3000000, B3000000}, SpeedEntry{3500000, B3500000}, SpeedEntry{4000000, B4000000},
};

std::optional<speed_t> standard_speed(std::uint32_t baud) {
    for (const auto& e : kSpeeds)
        if (e.baud == baud) return e.code;
    return std::nullopt;
}

tcflag_t data_bits_flag(std::uint8_t bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// Configures the line; returns 0 or the errno.
int configure(int fd, const SerialPortSettings& s) {
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) return errno;  // also refuses what is no tty
    detail::fill_line_settings(tio, s);
    if (s.baud_rate == 0) return EINVAL;  // B0 would mean "hang up"
    const auto speed = standard_speed(s.baud_rate);
    if (::cfsetspeed(&tio, speed.value_or(B38400)) != 0) return errno;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
    if (!speed) return detail::set_custom_baud(fd, s.baud_rate);
    return 0;
}

bool all_digits(const char* s) {
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Whether another process has this device open, as fuser finds it: a
// /proc/<pid>/fd link to the same device. flock and TIOCEXCL keep out only
// programs that ask, and a terminal program or modem prober that opened the
// port earlier would split the stream with us. Only links into /dev are
// looked at, so a stat never waits on some other process's network file.
// The same node counts, and so does the same device number, except for pty
// slaves: each devpts instance (a container's, say) counts from 0 again.
bool same_open_device(const struct stat& a, const struct stat& b) {
    if (!S_ISCHR(b.st_mode)) return false;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    constexpr unsigned kPtySlaveMajor = 136, kPtySlaveMajors = 8;
    const unsigned m = major(a.st_rdev);
    return a.st_rdev == b.st_rdev && !(m >= kPtySlaveMajor && m < kPtySlaveMajor + kPtySlaveMajors);
}

bool open_in_another_process(int fd) {
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISCHR(own.st_mode)) return false;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    const std::string self = std::to_string(::getpid());
    bool found = false;
    while (!found) {
        const dirent* process = ::readdir(proc);
        if (!process) break;
        if (!all_digits(process->d_name) || self == process->d_name) continue;
        const std::string fd_dir = std::string(process->d_name) + "/fd";
        UniqueFd fd_dir_owner(::openat(::dirfd(proc), fd_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd_dir_owner.valid()) continue;  // gone, or another user's process
        const int dir_fd = fd_dir_owner.get();
        DIR* fds = ::fdopendir(dir_fd);
        if (!fds) continue;
        fd_dir_owner.release();  // closedir closes it
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.') continue;
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(dir_fd, entry->d_name, target, sizeof target - 1);
            if (n < 5 || std::memcmp(target, "/dev/", 5) != 0) continue;
            // A node removed since (the pty of a closed master, an unplugged
            // adapter): a dead device whose numbers a new one may reuse.
            const std::string_view link(target, static_cast<std::size_t>(n));
            if (link.ends_with(" (deleted)")) continue;
            struct stat other {};
            if (::fstatat(dir_fd, entry->d_name, &other, 0) == 0 && same_open_device(own, other)) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

void detail::fill_line_settings(termios& tio, const SerialPortSettings& s) {
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= data_bits_flag(s.data_bits);
    if (s.parity != SerialParity::None) {
        tio.c_cflag |= PARENB;
        if (s.parity == SerialParity::Odd) tio.c_cflag |= PARODD;
    }
    if (s.stop_bits == SerialStopBits::Two) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (s.flow_control == SerialFlowControl::Software) tio.c_iflag |= IXON | IXOFF;
    if (s.flow_control == SerialFlowControl::Hardware) tio.c_cflag |= CRTSCTS;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

struct SerialPort::Owner {
    UniqueFd fd;
    // Drops the exclusive mark first: on a pty it outlives the close and
    // would refuse a later non-root open with EBUSY.
    ~Owner() {
        if (fd.valid()) ::ioctl(fd.get(), TIOCNXCL);
    }
};

SerialPort::SerialPort() noexcept = default;
SerialPort::SerialPort(std::unique_ptr<Owner> owner, std::chrono::milliseconds timeout) noexcept
    : owner_(std::move(owner)), timeout_(timeout) {}
SerialPort::SerialPort(SerialPort&&) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&&) noexcept = default;
SerialPort::~SerialPort() = default;
void SerialPort::close() { owner_.reset(); }

std::expected<SerialPort, std::string> SerialPort::open(const SerialPortSettings& settings) {
    UniqueFd fd(::open(settings.port_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(system_error_text(errno));

    // A second reader would split the byte stream, so the port is ours alone,
    // as a COM port is. A held lock reads as a busy port, like the EBUSY that
    // TIOCEXCL gives a non-root opener.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return std::unexpected(system_error_text(err == EWOULDBLOCK ? EBUSY : err));
    }
    struct termios probe {};
    if (::tcgetattr(fd.get(), &probe) != 0) return std::unexpected(system_error_text(errno));
    // Before the exclusive mark, which would outlive this close on a pty.
    if (open_in_another_process(fd.get())) return std::unexpected(system_error_text(EBUSY));
    if (::ioctl(fd.get(), TIOCEXCL) != 0) return std::unexpected(system_error_text(errno));
    SerialPort port(std::make_unique<Owner>(std::move(fd)), settings.read_timeout);
    if (const int err = configure(port.owner_->fd.get(), settings); err != 0)
        return std::unexpected(system_error_text(err));
    return port;
}

std::expected<std::size_t, SerialReadError> SerialPort::read(std::span<std::uint8_t> buffer) {
    return read_or_wake(buffer, std::clamp(timeout_, std::chrono::milliseconds(0), std::chrono::milliseconds(60'000)),
                        nullptr);
}

std::expected<std::size_t, SerialReadError> SerialPort::read_or_wake(std::span<std::uint8_t> buffer,
                                                                     std::chrono::milliseconds timeout,
                                                                     const StopSignal* wake,
                                                                     const StopSignal* other_wake) {
    using Kind = SerialReadError::Kind;
    if (!owner_) return std::unexpected(SerialReadError{Kind::Other, system_error_text(EBADF)});
    const int fd = owner_->fd.get();

    std::array<pollfd, 3> fds{pollfd{fd, POLLIN, 0}};
    nfds_t count = 1;
    for (const StopSignal* signal : {wake, other_wake})
        if (signal && signal->wait_handle() >= 0) fds[count++] = pollfd{signal->wait_handle(), POLLIN, 0};
    // A longer wait simply ends as a time-out; the caller waits again.
    const int timeout_ms = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    const int ready = ::poll(fds.data(), count, timeout_ms);
    if (ready < 0) {
        const int err = errno;
        const Kind kind = err == EINTR ? Kind::Interrupted : Kind::Other;
        return std::unexpected(SerialReadError{kind, system_error_text(err)});
    }
    if (ready == 0) return std::unexpected(SerialReadError{Kind::TimedOut, system_error_text(ETIMEDOUT)});
    pollfd& pfd = fds[0];
    if (pfd.revents == 0) return std::size_t{0};  // woken, the port has nothing
    if (pfd.revents & POLLNVAL) return std::unexpected(SerialReadError{Kind::Other, system_error_text(EBADF)});

    // Read even on POLLHUP/POLLERR: bytes that came before the hang-up are
    // still delivered, and the read names the error (EIO on a pty).
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            if (pfd.revents & (POLLHUP | POLLERR))
                return std::unexpected(SerialReadError{Kind::Other, system_error_text(EIO)});
            return std::unexpected(SerialReadError{Kind::WouldBlock, system_error_text(err)});
        }
        if (err == EINTR) return std::unexpected(SerialReadError{Kind::Interrupted, system_error_text(err)});
        return std::unexpected(SerialReadError{Kind::Other, system_error_text(err)});
    }
    if (buffer.empty()) return std::size_t{0};
    // Readable, yet nothing to read: the other end is gone.
    return std::unexpected(SerialReadError{Kind::Other, system_error_text(EIO)});
}

}  // namespace kantar
