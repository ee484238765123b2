// The poll loop of the scale's HTTP server: one thread accepts and serves
// every client, at most 32 connections at a time.
#pragma once

#include "common/stop_signal.hpp"
#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "http/socket.hpp"
#include "measurement/measurement.hpp"

namespace kantar {

inline constexpr std::size_t kMaxOpenConnections = 32;
inline constexpr std::size_t kAcceptsPerPass = 32;
// The longest wait of a pass when the stop flag offers no wait handle.
inline constexpr auto kPassWait = std::chrono::milliseconds(10);
// How long accepting rests after the process ran out of descriptors; open
// connections are served meanwhile and free theirs as they close.
inline constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// How long the thread keeps looking without sleeping after a pass that
// accepted or finished a connection; an idle server sleeps once it is over.
inline constexpr auto kStayAwake = std::chrono::microseconds(200);

// The time-out of a pass's wait: until `wake` (rounded up to whole
// milliseconds), none without it; never above kPassWait when the stop cannot
// wake the wait.
[[nodiscard]] std::optional<std::chrono::milliseconds> pass_timeout(
    std::optional<std::chrono::steady_clock::time_point> wake, std::chrono::steady_clock::time_point now,
    bool stop_wakes);

// Runs until `stop` is seen (success) or accepting fails fatally (the
// system's text). Each pass sleeps until the listener, a connection or the
// earliest connection deadline needs it, or the stop is requested; right
// after traffic it looks without sleeping for kStayAwake first. Closes the
// listener and every connection before it returns.
[[nodiscard]] std::expected<void, std::string> http_accept_loop(Socket listener, const StopSignal& stop,
                                                                const MeasurementHandles& handles);

}  // namespace kantar
