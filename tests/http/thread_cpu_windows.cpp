// The Windows side of the thread probes: threads by their descriptions
// (SetThreadDescription), CPU time from GetThreadTimes. Windows keeps no
// per-thread count of context switches that a test could read.
#include "thread_cpu.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace kantar::testing {

namespace {

// Copies each byte into one wide character, so only plain ASCII names compare equal to a
// description.
std::wstring widen(std::string_view s) { return std::wstring(s.begin(), s.end()); }

// Not in mingw-w64's headers; kernel32 has it since Windows 10 1607.
using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Looks the function up at run time; where kernel32 lacks it, this returns null and find_thread_id
// gives nullopt.
GetThreadDescriptionFn get_thread_description() {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<GetThreadDescriptionFn>(
                        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetThreadDescription")))
                  : nullptr;
}

}  // namespace

std::optional<int> find_thread_id(std::string_view name) {
    const auto describe = get_thread_description();
    if (!describe) return std::nullopt;
    // The snapshot lists the threads of every process, so the loop skips entries owned by other
    // processes.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    const DWORD self = ::GetCurrentProcessId();
    const std::wstring wanted = widen(name);
    std::optional<int> found;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // The loop ends at the first thread whose description matches, because found is then set.
    for (BOOL more = ::Thread32First(snapshot, &entry); more && !found; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != self) continue;
        const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        PWSTR description = nullptr;
        // The buffer filled in by the call is released with LocalFree, and only after a successful
        // call that returned one.
        if (SUCCEEDED(describe(thread, &description)) && description) {
            if (wanted == description) found = static_cast<int>(entry.th32ThreadID);
            ::LocalFree(description);
        }
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
    return found;
}

std::optional<double> thread_cpu_seconds(int tid) {
    const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(tid));
    if (!thread) return std::nullopt;
    FILETIME created, ended, kernel, user;
    const BOOL ok = ::GetThreadTimes(thread, &created, &ended, &kernel, &user);
    ::CloseHandle(thread);
    if (!ok) return std::nullopt;
    auto ticks = [](const FILETIME& t) {
        // The two halves together form one 64-bit count of 100-nanosecond units.
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // Dividing by 1e7 turns units into seconds: 25,000,000 units of kernel plus user time give 2.5
    // s.
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

// Gives nullopt for every thread id; the parameter is never read.
std::optional<long long> thread_context_switches(int) { return std::nullopt; }

}  // namespace kantar::testing
