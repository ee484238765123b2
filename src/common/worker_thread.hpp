// Named worker threads that never take the program down: the body runs under
// a guard that turns an escaping exception into its panic text, and a
// finished flag set last stands in for a timed join.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace kantar {

inline constexpr std::string_view kDefaultPanicText = "Beklenmedik işlem hatası";

// The text of the exception being handled, or the default text when it has none.
// Call only inside a catch block.
std::string panic_payload_message(std::exception_ptr e);
// The exception's own text; none when it carries none (an int, an empty what()).
std::optional<std::string> panic_payload_text(std::exception_ptr e);

// One caught panic: the thread's name, its own text (none when it carries
// none: crash.log then ends at the place) and where the guard that caught it
// sits (none for a fatal signal).
struct PanicInfo {
    std::string_view thread_name;
    std::optional<std::string_view> message;
    std::optional<std::source_location> location;
};

// Called (on the panicking thread) for every caught panic; the start-up code
// installs the crash log here. Returns the hook it replaces.
using PanicHook = void (*)(const PanicInfo& info);
PanicHook set_panic_hook(PanicHook hook);
// Guards call this from their catch block with the panic's own text
// (panic_payload_text); the location defaults to the caller's.
void report_panic(std::string_view thread_name, std::optional<std::string_view> message,
                  std::source_location location = std::source_location::current());

// Sets the calling thread's system name (at most 15 bytes are kept) and the
// name current_thread_name() gives.
void set_current_thread_name(std::string_view name);
// The name set on this thread, empty when none was. Reads a plain
// thread-local buffer, so a signal handler may call it.
std::string_view current_thread_name();

// Stack of every worker: what the serial, HTTP, file-log and task bodies
// need with a wide margin (they use a few tens of KiB), instead of the
// system's 8 MiB default per thread.
inline constexpr std::size_t kWorkerStackBytes = 256 * 1024;

// A started thread as the platform layer holds it.
struct NativeThread {
    std::uint64_t handle = 0;
    bool joinable = false;
};
// Platform layer: starts `body` on a thread with that stack size; the error
// is the system's text. Join and detach end `joinable`.
[[nodiscard]] std::expected<NativeThread, std::string> start_native_thread(std::size_t stack_bytes,
                                                                           std::function<void()> body);
void join_native_thread(NativeThread& thread);
void detach_native_thread(NativeThread& thread);

class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(WorkerThread&& o) noexcept : thread_(std::exchange(o.thread_, {})), shared_(std::move(o.shared_)) {}
    WorkerThread& operator=(WorkerThread&&) noexcept;
    ~WorkerThread();  // detaches a thread that was neither joined nor detached

    // Starts `body` on a thread named `name`; the error is the system's text.
    [[nodiscard]] static std::expected<WorkerThread, std::string> spawn(std::string name, std::function<void()> body);

    bool joinable() const { return thread_.joinable; }
    // True once the body has returned or panicked.
    bool is_finished() const;
    // Waits for the thread; the panic text when the body threw.
    [[nodiscard]] std::optional<std::string> join();
    // After join(): the panic's own text, none when there was no panic or
    // it carried no text (join() then gave the default text).
    std::optional<std::string> panic_detail() const;
    void detach();

private:
    struct Shared {
        std::atomic<bool> finished{false};
        std::optional<std::string> panic;  // written before finished is set
        bool panic_had_text = false;       // likewise
    };
    NativeThread thread_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace kantar
