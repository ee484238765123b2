// TCP sockets as the HTTP server and its self-test need them: a listener,
// non-blocking connections, a readiness wait, a blocking client with
// time-outs. The only place in the subsystem that sees the OS socket calls.
#pragma once

#include "common/os_error.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kantar {

// An IPv4 or IPv6 address with a port; IPv4 uses the first four octets.
struct IpEndpoint {
    bool v6 = false;
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;
    std::uint32_t scope_id = 0;  // IPv6 only

    static IpEndpoint v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
    bool is_unspecified() const;
    // "127.0.0.1:8080" or "[::1]:8080".
    std::string to_string() const;
    bool operator==(const IpEndpoint&) const = default;

private:
    // The address alone, as the system writes it ("127.0.0.1", "::1").
    std::string address_text() const;
};

// A system failure: its text, and whether it was "address already in use".
struct SocketError {
    std::string text;
    bool address_in_use = false;
};

// A socket, known to the rest of the code by an opaque integer (a descriptor
// on Linux, a SOCKET on Windows) that it owns and closes once.
class Socket {
public:
    Socket() noexcept;
    explicit Socket(int fd);  // takes ownership; -1 gives an invalid socket
    Socket(Socket&& o) noexcept;
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

private:
    // The system's close for the handle (the platform layer's one part here).
    static void close_handle(int fd) noexcept;
    int fd_ = -1;
};

// Resolves a host (an address literal or a name) for a TCP port; the
// addresses come in the resolver's order, possibly none.
[[nodiscard]] std::expected<std::vector<IpEndpoint>, std::string> resolve_tcp(std::string_view host,
                                                                              std::uint16_t port);

// A listening TCP socket: SO_REUSEADDR (never SO_REUSEPORT; on Windows
// neither option, as both keep a restart from its port or let others take
// it there), IPV6_V6ONLY for IPv6, not inherited, backlog SOMAXCONN.
// Blocking until set otherwise.
[[nodiscard]] std::expected<Socket, SocketError> listen_tcp(const IpEndpoint& at);

[[nodiscard]] std::expected<IpEndpoint, std::string> local_endpoint(const Socket& s);
std::expected<void, std::string> set_nonblocking(const Socket& s);
void shutdown_both(const Socket& s);
// Ends the sending side only (a client that has said all it will say).
void shutdown_write(const Socket& s);

enum class IoKind {
    Done,  // `count` bytes moved (0: the peer closed, or nothing sent)
    WouldBlock,
    Interrupted,
    Transient,  // accept only: the peer reset or aborted before it was taken
    Failed,
};

struct IoResult {
    IoKind kind = IoKind::Done;
    std::size_t count = 0;
    std::string error;  // Failed only
};

struct AcceptResult {
    IoResult io;
    Socket connection;  // valid when io.kind is Done; already non-blocking
    // io.kind is Failed because the process or the system has no descriptor
    // left: the client waits in the backlog until one is free again.
    bool out_of_descriptors = false;
};

AcceptResult accept_connection(const Socket& listener);
IoResult receive_some(const Socket& s, std::span<char> into);
IoResult send_some(const Socket& s, std::span<const char> bytes);  // never raises SIGPIPE

// One entry of a readiness wait: readable, writable, or both.
struct PollEntry {
    const Socket* socket = nullptr;
    bool readable = false;
    bool writable = false;
};

// Waits until one entry is ready or the time-out passes; an interrupted wait
// simply returns early. True when something was ready.
bool wait_ready(std::span<const PollEntry> entries, std::chrono::milliseconds timeout);
// The same, also ending when `wake_handle` (when not -1) turns readable; no
// time-out waits until something is ready.
bool wait_ready(std::span<const PollEntry> entries, int wake_handle, std::optional<std::chrono::milliseconds> timeout);

// Blocking client side of the self-test.
[[nodiscard]] std::expected<Socket, std::string> connect_with_timeout(const IpEndpoint& to,
                                                                      std::chrono::milliseconds timeout);
[[nodiscard]] std::expected<void, std::string> set_read_timeout(const Socket& s, std::chrono::microseconds timeout);
[[nodiscard]] std::expected<void, std::string> set_write_timeout(const Socket& s, std::chrono::microseconds timeout);
// Sends everything (blocking, within the write time-out).
[[nodiscard]] std::expected<void, std::string> send_all(const Socket& s, std::string_view bytes);

// The resolver's text for a name that has no address.
std::string unresolved_name_text();

}  // namespace kantar
