// The socket layer on Winsock 2. A SOCKET is a kernel handle and fits the
// int the interface carries (INVALID_SOCKET becomes -1).
#include "http/socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>

#include "common/unique_socket_windows.hpp"
#include "common/winsock_windows.hpp"
#include "http/connect_wait.hpp"
#include "http/sockaddr_endpoint.hpp"

namespace kantar {

namespace {

SOCKET as_socket(int fd) { return static_cast<SOCKET>(static_cast<std::uintptr_t>(static_cast<unsigned>(fd))); }

int as_fd(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

SOCKET handle(const Socket& s) { return as_socket(s.fd()); }

int last_error() { return ::WSAGetLastError(); }

constexpr std::chrono::milliseconds kConnectWaitSlice{100};

std::string last_error_text() { return system_error_text(last_error()); }

// Not inherited by child processes, as close-on-exec on Linux.
SOCKET new_socket(int family) {
    ensure_winsock();
    return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

IoResult io_failure(int err) {
    // A blocking socket's SO_RCVTIMEO/SO_SNDTIMEO running out is WSAETIMEDOUT
    // here, EAGAIN on Linux: both mean "nothing within the time-out".
    if (err == WSAEWOULDBLOCK || err == WSAETIMEDOUT) return {IoKind::WouldBlock, 0, {}};
    if (err == WSAEINTR) return {IoKind::Interrupted, 0, {}};
    return {IoKind::Failed, 0, system_error_text(err)};
}

bool set_blocking(SOCKET s, bool blocking) {
    u_long mode = blocking ? 0 : 1;
    return ::ioctlsocket(s, static_cast<long>(FIONBIO), &mode) == 0;
}

std::expected<void, std::string> set_timeout(const Socket& s, int option, std::chrono::microseconds timeout) {
    // Winsock takes milliseconds, and zero would mean "wait forever".
    const auto ms = std::clamp<std::chrono::microseconds::rep>((timeout.count() + 999) / 1000, 1, MAXDWORD);
    const DWORD value = static_cast<DWORD>(ms);
    if (::setsockopt(handle(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return std::unexpected(last_error_text());
    return {};
}

}  // namespace

std::string unresolved_name_text() { return system_error_text(WSAHOST_NOT_FOUND); }

std::string IpEndpoint::address_text() const {
    ensure_winsock();
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(v6 ? AF_INET6 : AF_INET, address.data(), text, sizeof text);
    return text;
}

void Socket::close_handle(int fd) noexcept { UniqueSocket closing(as_socket(fd)); }

std::expected<std::vector<IpEndpoint>, std::string> resolve_tcp(std::string_view host, std::uint16_t port) {
    ensure_winsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string host_text(host);
    const std::string port_text = std::to_string(port);
    // The EAI_ codes are Winsock error numbers, with system texts.
    const int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &list);
    if (rc != 0) return std::unexpected(system_error_text(rc));
    std::vector<IpEndpoint> out;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6) out.push_back(from_sockaddr(ai->ai_addr));
    }
    ::freeaddrinfo(list);
    return out;
}

std::expected<Socket, SocketError> listen_tcp(const IpEndpoint& at) {
    Socket s(as_fd(new_socket(at.v6 ? AF_INET6 : AF_INET)));
    if (!s.valid()) return std::unexpected(SocketError{last_error_text(), false});
    const int on = 1;
    const char* value = reinterpret_cast<const char*>(&on);
    // Neither address option. SO_REUSEADDR would let another program bind
    // the port over ours. SO_EXCLUSIVEADDRUSE keeps the port from being
    // bound again while connections it accepted are still open, TIME_WAIT
    // included, and the server closes first, so a restart minutes after
    // serving would move to the next port. A plain socket binds again at
    // once, and another program can bind over it only with SO_REUSEADDR
    // under the same user account.
    if (at.v6 && ::setsockopt(handle(s), IPPROTO_IPV6, IPV6_V6ONLY, value, sizeof on) != 0)
        return std::unexpected(SocketError{last_error_text(), false});
    sockaddr_storage addr;
    const int len = to_sockaddr(at, addr);
    if (::bind(handle(s), reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(handle(s), SOMAXCONN) != 0) {
        const int err = last_error();
        // Access denied (a port the system keeps for itself) is no "in use".
        return std::unexpected(SocketError{system_error_text(err), err == WSAEADDRINUSE});
    }
    return s;
}

std::expected<IpEndpoint, std::string> local_endpoint(const Socket& s) {
    sockaddr_storage addr{};
    int len = sizeof addr;
    if (::getsockname(handle(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return std::unexpected(last_error_text());
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6)
        return std::unexpected(system_error_text(WSAEAFNOSUPPORT));
    return from_sockaddr(reinterpret_cast<const sockaddr*>(&addr));
}

std::expected<void, std::string> set_nonblocking(const Socket& s) {
    if (!set_blocking(handle(s), false)) return std::unexpected(last_error_text());
    return {};
}

void shutdown_both(const Socket& s) { ::shutdown(handle(s), SD_BOTH); }

void shutdown_write(const Socket& s) { ::shutdown(handle(s), SD_SEND); }

AcceptResult accept_connection(const Socket& listener) {
    AcceptResult r;
    const SOCKET fd = ::accept(handle(listener), nullptr, nullptr);
    if (fd != INVALID_SOCKET) {
        r.connection = Socket(as_fd(fd));
        // It inherits the listener's mode; the loop needs it non-blocking
        // whatever the listener is.
        if (!set_blocking(fd, false)) {
            r.connection.close();
            r.io.kind = IoKind::Transient;
        }
        return r;
    }
    const int err = last_error();
    switch (err) {
        case WSAEWOULDBLOCK:
            r.io.kind = IoKind::WouldBlock;
            break;
        // The connection died before it was taken: the client's trouble.
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAEINTR:
        case WSAENETDOWN:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAETIMEDOUT:
            r.io.kind = IoKind::Transient;
            break;
        default:
            r.io = {IoKind::Failed, 0, system_error_text(err)};
            r.out_of_descriptors = err == WSAEMFILE || err == WSAENOBUFS;
    }
    return r;
}

IoResult receive_some(const Socket& s, std::span<char> into) {
    const int size = static_cast<int>(std::min<std::size_t>(into.size(), INT_MAX));
    const int n = ::recv(handle(s), into.data(), size, 0);
    if (n == SOCKET_ERROR) return io_failure(last_error());
    return {IoKind::Done, static_cast<std::size_t>(n), {}};
}

// Winsock has no SIGPIPE: a send to a closed peer is just an error.
IoResult send_some(const Socket& s, std::span<const char> bytes) {
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int n = ::send(handle(s), bytes.data(), size, 0);
    if (n == SOCKET_ERROR) return io_failure(last_error());
    return {IoKind::Done, static_cast<std::size_t>(n), {}};
}

bool wait_ready(std::span<const PollEntry> entries, std::chrono::milliseconds timeout) {
    return wait_ready(entries, -1, timeout);
}

bool wait_ready(std::span<const PollEntry> entries, int wake_handle, std::optional<std::chrono::milliseconds> timeout) {
    thread_local std::vector<WSAPOLLFD> fds;  // reused pass after pass
    fds.clear();
    if (wake_handle >= 0) fds.push_back(WSAPOLLFD{as_socket(wake_handle), POLLRDNORM, 0});
    for (const PollEntry& e : entries) {
        if (!e.socket || !e.socket->valid() || (!e.readable && !e.writable)) continue;
        SHORT events = 0;
        if (e.readable) events |= POLLRDNORM;
        if (e.writable) events |= POLLWRNORM;
        fds.push_back(WSAPOLLFD{handle(*e.socket), events, 0});
    }
    int ms = -1;
    if (timeout) ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, 3'600'000));
    // WSAPoll refuses an empty set; waiting on nothing is a plain sleep.
    if (fds.empty()) {
        ::Sleep(ms < 0 ? INFINITE : static_cast<DWORD>(ms));
        return false;
    }
    return ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) > 0;
}

std::expected<Socket, std::string> connect_with_timeout(const IpEndpoint& to, std::chrono::milliseconds timeout) {
    Socket s(as_fd(new_socket(to.v6 ? AF_INET6 : AF_INET)));
    if (!s.valid()) return std::unexpected(last_error_text());
    if (!set_blocking(handle(s), false)) return std::unexpected(last_error_text());
    sockaddr_storage addr;
    const int len = to_sockaddr(to, addr);
    if (::connect(handle(s), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        if (last_error() != WSAEWOULDBLOCK) return std::unexpected(last_error_text());
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Short waits: where WSAPoll misses a refusal, the pending error
            // still shows it within one of them.
            const auto slice = std::clamp<long long>(left.count(), 0, kConnectWaitSlice.count());
            WSAPOLLFD p{handle(s), POLLWRNORM, 0};
            const int rc = ::WSAPoll(&p, 1, static_cast<int>(slice));
            if (rc == SOCKET_ERROR) return std::unexpected(last_error_text());
            int err = 0;
            int err_len = sizeof err;
            if (::getsockopt(handle(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &err_len) != 0)
                return std::unexpected(last_error_text());
            const ConnectWaitLook look{rc > 0, err, std::chrono::steady_clock::now() < deadline};
            const ConnectWaitStep step = connect_wait_step(look);
            if (step == ConnectWaitStep::Failed) return std::unexpected(system_error_text(err));
            if (step == ConnectWaitStep::TimedOut) return std::unexpected(system_error_text(WSAETIMEDOUT));
            if (step == ConnectWaitStep::Connected) break;
        }
    }
    if (!set_blocking(handle(s), true)) return std::unexpected(last_error_text());
    return s;
}

std::expected<void, std::string> set_read_timeout(const Socket& s, std::chrono::microseconds timeout) {
    return set_timeout(s, SO_RCVTIMEO, timeout);
}

std::expected<void, std::string> set_write_timeout(const Socket& s, std::chrono::microseconds timeout) {
    return set_timeout(s, SO_SNDTIMEO, timeout);
}

std::expected<void, std::string> send_all(const Socket& s, std::string_view bytes) {
    while (!bytes.empty()) {
        const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int n = ::send(handle(s), bytes.data(), size, 0);
        if (n == SOCKET_ERROR) {
            const int err = last_error();
            if (err == WSAEINTR) continue;
            // A blocking send that ran into its time-out.
            if (err == WSAEWOULDBLOCK || err == WSAETIMEDOUT) return std::unexpected(system_error_text(WSAETIMEDOUT));
            return std::unexpected(system_error_text(err));
        }
        if (n == 0) return std::unexpected(system_error_text(WSAECONNRESET));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace kantar
