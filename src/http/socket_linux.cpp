/*
 * Implements the socket layer on Linux with BSD socket calls and poll. errno values are mapped
 * into IoKind by io_failure and into SocketError or text elsewhere; every socket made here is
 * close-on-exec from creation. Accepted connections come out non-blocking in the same call, while
 * the self-test's client socket connects non-blocking under a deadline and is then switched back
 * to blocking, so SO_RCVTIMEO and SO_SNDTIMEO bound its reads and writes.
 */
#include "http/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd_linux.hpp"
#include "http/sockaddr_endpoint.hpp"

namespace kantar {

namespace {

std::string errno_text() { return system_error_text(errno); }

IoResult io_failure(int err) {
    // EAGAIN and EWOULDBLOCK may differ, so both are checked; on a blocking socket with a time-out
    // set, an expired time-out also arrives as EAGAIN and so becomes WouldBlock.
    if (err == EAGAIN || err == EWOULDBLOCK) return {IoKind::WouldBlock, 0, {}};
    if (err == EINTR) return {IoKind::Interrupted, 0, {}};
    return {IoKind::Failed, 0, system_error_text(err)};
}

[[nodiscard]] std::expected<void, std::string> set_timeout(const Socket& s, int option,
                                                           std::chrono::microseconds timeout) {
    // A zero time-out would mean "wait forever" to the system.
    const auto us = std::max<std::chrono::microseconds::rep>(timeout.count(), 1);
    // Example: 1'500'000 us gives tv_sec 1 and tv_usec 500000; zero or negative becomes 1 us.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
    if (::setsockopt(s.fd(), SOL_SOCKET, option, &tv, sizeof tv) != 0) {
        return std::unexpected(errno_text());
    }
    return {};
}

}  // namespace

std::string unresolved_name_text() { return ::gai_strerror(EAI_NONAME); }

std::string IpEndpoint::address_text() const {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(v6 ? AF_INET6 : AF_INET, address.data(), text, sizeof text);
    return text;
}

void Socket::close_handle(int fd) noexcept { UniqueFd closing(fd); }

std::expected<std::vector<IpEndpoint>, std::string> resolve_tcp(std::string_view host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port goes in as decimal text, and AI_NUMERICSERV keeps the resolver from looking it up
    // as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string host_text(host);
    const std::string port_text = std::to_string(port);
    const int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &list);
    if (rc != 0) {
        // With EAI_SYSTEM the cause is in errno, not in gai_strerror's text.
        if (rc == EAI_SYSTEM) return std::unexpected(errno_text());
        return std::unexpected(std::string(::gai_strerror(rc)));
    }
    std::vector<IpEndpoint> out;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        // Other families are dropped, so success can still return an empty vector.
        if (ai->ai_family == AF_INET || ai->ai_family == AF_INET6) {
            out.push_back(from_sockaddr(ai->ai_addr));
        }
    }
    ::freeaddrinfo(list);
    return out;
}

std::expected<Socket, SocketError> listen_tcp(const IpEndpoint& at) {
    const int family = at.v6 ? AF_INET6 : AF_INET;
    // Every early return below closes the socket through the Socket destructor.
    Socket s(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return std::unexpected(SocketError{errno_text(), false});
    const int on = 1;
    // SO_REUSEADDR lets a restarted server bind the port again while earlier connections are still
    // in TIME_WAIT.
    if (::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return std::unexpected(SocketError{errno_text(), false});
    }
    // IPV6_V6ONLY keeps an IPv6 listener to IPv6 only, so it does not also claim the IPv4 side of
    // the port.
    if (at.v6 && ::setsockopt(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
        return std::unexpected(SocketError{errno_text(), false});
    }
    sockaddr_storage addr;
    const socklen_t len = to_sockaddr(at, addr);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(s.fd(), SOMAXCONN) != 0) {
        // errno is read once, so the text and the in-use flag describe the same failure, whichever
        // of bind or listen failed.
        const int err = errno;
        return std::unexpected(SocketError{system_error_text(err), err == EADDRINUSE});
    }
    return s;
}

std::expected<IpEndpoint, std::string> local_endpoint(const Socket& s) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return std::unexpected(errno_text());
    }
    // from_sockaddr treats any non-IPv6 family as IPv4, so other families are refused here first.
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6) {
        return std::unexpected(system_error_text(EAFNOSUPPORT));
    }
    return from_sockaddr(reinterpret_cast<const sockaddr*>(&addr));
}

[[nodiscard]] std::expected<void, std::string> set_nonblocking(const Socket& s) {
    const int flags = ::fcntl(s.fd(), F_GETFL);
    // The existing flags are kept and only O_NONBLOCK is added; a failed F_GETFL (-1) stops before
    // F_SETFL.
    if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return std::unexpected(errno_text());
    }
    return {};
}

void shutdown_both(const Socket& s) { ::shutdown(s.fd(), SHUT_RDWR); }

void shutdown_write(const Socket& s) { ::shutdown(s.fd(), SHUT_WR); }

AcceptResult accept_connection(const Socket& listener) {
    AcceptResult r;
    // accept4 makes the connection non-blocking and close-on-exec atomically, as AcceptResult
    // promises.
    const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        r.connection = Socket(fd);
        return r;
    }
    const int err = errno;
    switch (err) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            r.io.kind = IoKind::WouldBlock;
            break;
        // The connection died before it was taken. Linux also hands pending
        // network errors of the new connection to accept; they are the
        // client's trouble, not the listener's.
        case ECONNABORTED:
        case ECONNRESET:
        case EINTR:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
            // Transient tells the caller this connection is lost but the listener is fine to keep
            // accepting.
            r.io.kind = IoKind::Transient;
            break;
        default:
            r.io = {IoKind::Failed, 0, system_error_text(err)};
            // Only EMFILE and ENFILE set the flag; every other unlisted error is a plain Failed.
            r.out_of_descriptors = err == EMFILE || err == ENFILE;
    }
    return r;
}

IoResult receive_some(const Socket& s, std::span<char> into) {
    const ssize_t n = ::recv(s.fd(), into.data(), into.size(), 0);
    if (n < 0) return io_failure(errno);
    // A recv of 0 comes back as Done with count 0: the peer closed.
    return {IoKind::Done, static_cast<std::size_t>(n), {}};
}

IoResult send_some(const Socket& s, std::span<const char> bytes) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE failure instead of a SIGPIPE.
    const ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) return io_failure(errno);
    return {IoKind::Done, static_cast<std::size_t>(n), {}};
}

bool wait_ready(std::span<const PollEntry> entries, std::chrono::milliseconds timeout) {
    return wait_ready(entries, -1, timeout);
}

bool wait_ready(std::span<const PollEntry> entries, int wake_handle, std::optional<std::chrono::milliseconds> timeout) {
    // Each thread has its own buffer, so concurrent waits never share it and it stops allocating
    // once grown.
    thread_local std::vector<pollfd> fds;  // reused pass after pass
    fds.clear();
    if (wake_handle >= 0) fds.push_back(pollfd{wake_handle, POLLIN, 0});
    for (const PollEntry& e : entries) {
        // Entries without a valid socket or without interest are skipped; if all are, poll just
        // waits out the time-out.
        if (!e.socket || !e.socket->valid() || (!e.readable && !e.writable)) continue;
        short events = 0;
        if (e.readable) events |= POLLIN;
        if (e.writable) events |= POLLOUT;
        fds.push_back(pollfd{e.socket->fd(), events, 0});
    }
    int ms = -1;
    // Clamped to 0..3'600'000 ms so the int cast cannot overflow, e.g. 5'000'000 becomes
    // 3'600'000; no time-out stays -1, wait indefinitely.
    if (timeout) ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, 3'600'000));
    // poll returns -1 on EINTR, so an interrupted wait returns false early.
    return ::poll(fds.data(), fds.size(), ms) > 0;
}

std::expected<Socket, std::string> connect_with_timeout(const IpEndpoint& to, std::chrono::milliseconds timeout) {
    // Created non-blocking so connect cannot block past the time-out; an immediate success skips
    // the wait below.
    Socket s(::socket(to.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid()) return std::unexpected(errno_text());
    sockaddr_storage addr;
    const socklen_t len = to_sockaddr(to, addr);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
        // Any error other than EINPROGRESS, such as an immediate refusal, fails at once.
        if (errno != EINPROGRESS) return std::unexpected(errno_text());
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Rounded up, so 0.3 ms left still polls for 1 ms instead of spinning at 0; EINTR
            // recomputes from the same deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::unexpected(system_error_text(ETIMEDOUT));
            pollfd p{s.fd(), POLLOUT, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return std::unexpected(errno_text());
            if (rc == 0) return std::unexpected(system_error_text(ETIMEDOUT));
            break;
        }
        int err = 0;
        socklen_t err_len = sizeof err;
        // Writability only says the attempt ended; SO_ERROR tells a refused or failed connect from
        // a success.
        if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) {
            return std::unexpected(errno_text());
        }
        if (err != 0) return std::unexpected(system_error_text(err));
    }
    const int flags = ::fcntl(s.fd(), F_GETFL);
    // Back to blocking, which the read and write time-outs and send_all rely on.
    if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(errno_text());
    }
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
        const ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A blocking send that ran into its time-out.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return std::unexpected(system_error_text(ETIMEDOUT));
            }
            return std::unexpected(errno_text());
        }
        if (n == 0) return std::unexpected(system_error_text(EPIPE));
        // Partial sends are normal on a stream socket, so the loop resends the rest until nothing
        // is left.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace kantar
