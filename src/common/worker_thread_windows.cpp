// Worker threads with a reserved stack of the given size (the system's
// default reserve is the executable's, 2 MiB under mingw).
#include <process.h>
#include <windows.h>

#include <memory>

#include "common/os_error.hpp"
#include "common/stack_guarantee_windows.hpp"
#include "common/unique_handle_windows.hpp"
#include "common/worker_thread.hpp"

namespace kantar {

namespace {

// The thread's handle, taken over to be closed.
UniqueHandle take_handle(NativeThread& thread) {
    UniqueHandle h(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(thread.handle)));
    thread = {};
    return h;
}

unsigned __stdcall run_body(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    keep_stack_for_crash_handler();  // refused: the thread still runs, only a crash line may be lost
    (*body)();
    return 0;
}

}  // namespace

bool keep_stack_for_crash_handler() {
    ULONG bytes = static_cast<ULONG>(kCrashHandlerStackBytes);
    return SetThreadStackGuarantee(&bytes) != FALSE;
}

std::expected<NativeThread, std::string> start_native_thread(std::size_t stack_bytes, std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // _beginthreadex rather than CreateThread: the C runtime sets up its
    // per-thread state.
    const std::uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_body, owned.get(),
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return std::unexpected(system_error_text(static_cast<int>(GetLastError())));
    owned.release();  // the thread frees it
    return NativeThread{static_cast<std::uint64_t>(handle), true};
}

void join_native_thread(NativeThread& thread) {
    if (!thread.joinable) return;
    const UniqueHandle h = take_handle(thread);
    WaitForSingleObject(h.get(), INFINITE);
}

void detach_native_thread(NativeThread& thread) {
    if (!thread.joinable) return;
    take_handle(thread);
}

}  // namespace kantar
