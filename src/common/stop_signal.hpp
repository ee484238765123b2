// A worker's stop request that a waiting thread can sleep on: the flag, plus a
// descriptor that turns readable once the stop is requested, so a worker that
// sleeps in poll wakes at once instead of polling the flag in slices.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace kantar {

class StopSignal {
public:
    explicit StopSignal(bool stopped = false);
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Read and written like an atomic flag, so callers look at it as before.
    bool load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return flag_.load(order); }
    void store(bool stopped, std::memory_order order = std::memory_order_seq_cst) noexcept;

    // A handle for the platform's readiness wait, readable while the stop is
    // requested: on Linux an eventfd for poll(); on Windows a loopback socket
    // for WSAPoll() (a SOCKET, held as an int like the HTTP layer's sockets).
    // -1 when none could be made: waits then fall back to short slices.
    int wait_handle() const noexcept;
    // For waits on kernel objects rather than readiness: on Windows the
    // manual-reset event, set while the stop is requested, for
    // WaitForMultipleObjects (a HANDLE). None (nullptr) on Linux, and when
    // it could not be made: such waits then look at the flag in slices.
    void* wait_event() const noexcept;

    // Sleeps until the stop is requested or `timeout` has passed; true when
    // it ended because of the stop.
    bool wait_for(std::chrono::nanoseconds timeout) const noexcept;

private:
    struct Owner;  // the platform's handles
    std::atomic<bool> flag_;
    std::unique_ptr<Owner> owner_;
};

}  // namespace kantar
