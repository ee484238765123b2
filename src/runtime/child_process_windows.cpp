// Check children under Windows: CreateProcessW of the own executable without
// a console window, polled with WaitForSingleObject(h, 0) and ended with
// TerminateProcess. Only the NUL standard handle is inherited (through an
// explicit list), never a socket, port or lock the parent holds.
#include <windows.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/exe_path.hpp"
#include "common/os_error.hpp"
#include "common/unique_handle_windows.hpp"
#include "common/utf16.hpp"
#include "runtime/child_process.hpp"

namespace kantar {

namespace {

std::string system_text(DWORD err) { return system_error_text(static_cast<int>(err)); }

// One argument quoted so CommandLineToArgvW (and the C runtime) give it back
// unchanged: backslashes doubled only before a quote or the closing quote.
void append_quoted(std::wstring& out, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        out += arg;
        return;
    }
    out += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
}

HANDLE process_of(const ChildProcess& child) { return reinterpret_cast<HANDLE>(child.handle); }

void release(ChildProcess& child) {
    UniqueHandle(process_of(child)).reset();
    child.handle = 0;
    child.pid = -1;
}

std::wstring child_command_line(const std::wstring& exe, const std::vector<std::string>& args) {
    std::wstring line;
    append_quoted(line, exe);
    for (const auto& a : args) {
        line += L' ';
        append_quoted(line, widen_utf8(a));
    }
    return line;
}

}  // namespace

std::expected<ChildProcess, std::string> spawn_current_exe(const std::vector<std::string>& args) {
    auto exe = running_exe_path();
    if (!exe) return std::unexpected(system_error_text(exe.error()));
    std::wstring command = child_command_line(*exe, args);

    // All three standard handles are NUL: the child has no console to show
    // anything on, and a copy of ours could outlive it in the console host
    // the system starts for it (measured under wine: a runner reading our
    // output then waits for its end).
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const UniqueHandle nul_file(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul_file.valid()) return std::unexpected(system_text(GetLastError()));
    const HANDLE nul = nul_file.get();
    std::vector<HANDLE> inherited{nul};

    SIZE_T list_bytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_bytes);
    std::vector<unsigned char> list_storage(list_bytes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    bool have_list = InitializeProcThreadAttributeList(list, 1, 0, &list_bytes) &&
                     UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                               inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul;
    si.StartupInfo.hStdOutput = nul;
    si.StartupInfo.hStdError = nul;
    si.lpAttributeList = have_list ? list : nullptr;
    PROCESS_INFORMATION pi{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL ok = CreateProcessW(exe->c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &si.StartupInfo, &pi);
    const DWORD error = ok ? 0 : GetLastError();
    const UniqueHandle thread(pi.hThread);  // only the process handle is kept
    if (have_list) DeleteProcThreadAttributeList(list);
    if (!ok) return std::unexpected(system_text(error));
    return ChildProcess{static_cast<int>(pi.dwProcessId), reinterpret_cast<std::intptr_t>(pi.hProcess)};
}

std::string exit_code_text(std::uint32_t code) {
    if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

ChildState child_exit_text(ChildProcess& child) {
    if (!child.handle) return system_text(ERROR_INVALID_HANDLE);
    const DWORD r = WaitForSingleObject(process_of(child), 0);
    if (r == WAIT_TIMEOUT) return ChildRunning{};
    if (r != WAIT_OBJECT_0) return system_text(GetLastError());
    DWORD code = 0;
    if (!GetExitCodeProcess(process_of(child), &code)) return system_text(GetLastError());
    release(child);
    return ChildEnded{code == 0, exit_code_text(code)};
}

void wait_for_child_exit(const ChildProcess& child, std::chrono::milliseconds limit) {
    if (!child.handle || limit <= std::chrono::milliseconds::zero()) return;
    const auto ms = static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(limit.count(), 60'000));
    WaitForSingleObject(process_of(child), ms);
}

void kill_and_wait_child(ChildProcess& child) {
    if (!child.handle) return;
    TerminateProcess(process_of(child), 1);
    WaitForSingleObject(process_of(child), INFINITE);
    release(child);
}

}  // namespace kantar
