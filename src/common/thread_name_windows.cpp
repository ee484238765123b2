#include <windows.h>

#include <cstring>
#include <string>

#include "common/utf16.hpp"
#include "common/worker_thread.hpp"

namespace kantar {

namespace {
// Plain bytes, no constructor: safe to read from a crash handler.
thread_local char t_thread_name[16];

// Looked up at run time: Windows before 10 (1607) has no thread names, and a
// direct import would keep the program from starting there.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
SetDescription set_description() {
    static const auto fn = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    return fn;
}
}  // namespace

void set_current_thread_name(std::string_view name) {
    // The same 15 bytes as on Linux, so logs name a thread alike on both.
    std::string n(name.substr(0, 15));
    // The system name only helps debuggers: a failure (any code that is not
    // SUCCEEDED(); wine's success is 0x10000000) changes nothing else.
    if (const auto fn = set_description()) fn(GetCurrentThread(), widen_utf8(n).c_str());
    std::memcpy(t_thread_name, n.c_str(), n.size() + 1);
}

std::string_view current_thread_name() { return std::string_view(t_thread_name); }

}  // namespace kantar
