// Worker threads on POSIX threads, which, unlike std::thread, take a stack size.
#include <pthread.h>

#include <memory>
#include <system_error>

#include "common/worker_thread.hpp"

namespace kantar {

namespace {

void* run_body(void* arg) {
    // Takes back ownership of the function that start_native_thread allocated, so it is freed when
    // the body returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

std::expected<NativeThread, std::string> start_native_thread(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(std::system_category().message(rc));
    // A failure here, such as EINVAL for a size below PTHREAD_STACK_MIN, skips pthread_create, and
    // that error is what gets returned.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, run_body, owned.get());
    // Destroyed on both paths; once pthread_create returns, the thread no longer needs the
    // attributes.
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::system_category().message(rc));
    // Released only after the create call succeeded; on any failure `owned` still frees the body
    // on return.
    owned.release();  // the thread frees it
    return NativeThread{static_cast<std::uint64_t>(thread), true};
}

void join_native_thread(NativeThread& thread) {
    if (!thread.joinable) return;
    pthread_join(static_cast<pthread_t>(thread.handle), nullptr);
    // Clearing the handle ends joinable, so a second join or detach returns at once.
    thread = {};
}

void detach_native_thread(NativeThread& thread) {
    if (!thread.joinable) return;
    pthread_detach(static_cast<pthread_t>(thread.handle));
    thread = {};
}

}  // namespace kantar
