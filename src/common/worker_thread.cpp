/*
 * Runs each worker body under a catch-all guard and records how it ended in a Shared block, which
 * the WorkerThread and the thread's closure both hold. The guard turns the exception into text,
 * stores it, passes it to the installed hook, and only then sets finished with release order. A
 * reader that sees finished with acquire order therefore also sees the panic fields. A native
 * thread that is replaced or destroyed is detached, never joined implicitly.
 */
#include "common/worker_thread.hpp"

#include <exception>
#include <system_error>

namespace kantar {

namespace {
// Atomic so that set_panic_hook and report_panic may run on any threads at once; null means panics
// are not reported.
std::atomic<PanicHook> g_panic_hook{nullptr};
}

std::optional<std::string> panic_payload_text(std::exception_ptr e) {
    try {
        // A null exception_ptr throws nothing and ends at nullopt, as do payloads of any other
        // type, such as an int.
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        std::string text = ex.what();
        if (!text.empty()) return text;
    } catch (const std::string& s) {
        if (!s.empty()) return s;
    } catch (const char* s) {
        if (s && *s) return std::string(s);
    } catch (...) {}
    return std::nullopt;
}

std::string panic_payload_message(std::exception_ptr e) {
    return panic_payload_text(std::move(e)).value_or(std::string(kDefaultPanicText));
}

PanicHook set_panic_hook(PanicHook hook) { return g_panic_hook.exchange(hook); }

void report_panic(std::string_view thread_name, std::optional<std::string_view> message,
                  std::source_location location) {
    if (auto hook = g_panic_hook.load()) hook(PanicInfo{thread_name, message, location});
}

WorkerThread& WorkerThread::operator=(WorkerThread&& o) noexcept {
    if (this != &o) {
        // The thread this object already held is detached, not joined, so assigning over a running
        // worker never waits for it.
        detach_native_thread(thread_);
        thread_ = std::exchange(o.thread_, {});
        shared_ = std::move(o.shared_);
    }
    return *this;
}

WorkerThread::~WorkerThread() { detach_native_thread(thread_); }

std::expected<WorkerThread, std::string> WorkerThread::spawn(std::string name, std::function<void()> body) {
    WorkerThread w;
    // The closure gets its own reference, so the outcome can still be written after the
    // WorkerThread is destroyed or detached.
    w.shared_ = std::make_shared<Shared>();
    auto started = start_native_thread(kWorkerStackBytes,
                                       [shared = w.shared_, name = std::move(name), body = std::move(body)]() mutable {
                                           set_current_thread_name(name);
                                           try {
                                               body();
                                           } catch (...) {
                                               auto text = panic_payload_text(std::current_exception());
                                               shared->panic_had_text = text.has_value();
                                               // panic always holds some text after a throw;
                                               // panic_had_text lets panic_detail tell real text
                                               // from the default.
                                               shared->panic = text.value_or(std::string(kDefaultPanicText));
                                               report_panic(name, text);
                                           }
                                           shared->finished.store(true, std::memory_order_release);
                                       });
    if (!started) return std::unexpected(started.error());
    w.thread_ = *started;
    return w;
}

bool WorkerThread::is_finished() const { return !shared_ || shared_->finished.load(std::memory_order_acquire); }

std::optional<std::string> WorkerThread::join() {
    join_native_thread(thread_);
    // Reached by a default-constructed or moved-from WorkerThread, which has no outcome to give.
    if (!shared_) return std::nullopt;
    return shared_->panic;
}

std::optional<std::string> WorkerThread::panic_detail() const {
    // Before the body ends this gives nothing, even though panic may already be written.
    if (!shared_ || !shared_->finished.load(std::memory_order_acquire) || !shared_->panic_had_text) {
        return std::nullopt;
    }
    return shared_->panic;
}

void WorkerThread::detach() { detach_native_thread(thread_); }

}  // namespace kantar
