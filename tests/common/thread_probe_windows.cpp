/*
 * On Windows, reads the calling thread's description, narrowed to UTF-8, and the size of its
 * reserved stack range from the system's stack limits.
 */
#include "thread_probe.hpp"

#include <windows.h>

#include "common/utf16.hpp"

std::string system_thread_name() {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up at run time, so a kernel32 without GetThreadDescription gives an empty name
    // instead of failing to load.
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    wchar_t* name = nullptr;
    if (!get || !SUCCEEDED(get(GetCurrentThread(), &name)) || !name) return {};
    std::string out = kantar::narrow_utf16(name);
    // The description is allocated by the system and must be freed with LocalFree once copied.
    LocalFree(name);
    return out;
}

std::size_t current_stack_size() {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    // The range between the low and high limits is the whole reserved stack, not only the part in
    // use.
    return static_cast<std::size_t>(high - low);
}
