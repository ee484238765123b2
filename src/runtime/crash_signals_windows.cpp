// Crashes that no C++ guard sees: an unhandled structured exception (access
// violation, stack overflow, …) through SetUnhandledExceptionFilter, and
// abort() through SIGABRT. The filter may run on a broken heap or a nearly
// exhausted stack, so it formats into fixed buffers and writes with plain
// Win32 calls on a path prepared at installation.
#include <windows.h>

#include <csignal>
#include <cstring>

#include "common/stack_guarantee_windows.hpp"
#include "common/unique_handle_windows.hpp"
#include "runtime/crash_line.hpp"
#include "runtime/crash_signals.hpp"

namespace kantar {

namespace {

// Static initialisation runs on the main thread.
const DWORD g_main_thread_id = GetCurrentThreadId();
wchar_t g_crash_path[MAX_PATH * 2];
wchar_t g_crash_dir[MAX_PATH * 2];
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

std::string_view exception_name(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "EXCEPTION_ACCESS_VIOLATION";
        case EXCEPTION_STACK_OVERFLOW:
            return "EXCEPTION_STACK_OVERFLOW";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case EXCEPTION_IN_PAGE_ERROR:
            return "EXCEPTION_IN_PAGE_ERROR";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "EXCEPTION_PRIV_INSTRUCTION";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "EXCEPTION_DATATYPE_MISALIGNMENT";
        default:
            return {};
    }
}

// "[time] windows-pavron-kantar v… 'thread' thread'i çöktü: panicked at :\n{what}\n".
void write_crash_line(std::string_view what, DWORD code) {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    CrashLine stamp;
    stamp.add_number(t.wYear, 4);
    stamp.add("-");
    stamp.add_number(t.wMonth, 2);
    stamp.add("-");
    stamp.add_number(t.wDay, 2);
    stamp.add(" ");
    stamp.add_number(t.wHour, 2);
    stamp.add(":");
    stamp.add_number(t.wMinute, 2);
    stamp.add(":");
    stamp.add_number(t.wSecond, 2);
    stamp.add(".");
    stamp.add_number(t.wMilliseconds, 3);
    CrashLine line;
    line.add_head(std::string_view(stamp.data, stamp.size));
    if (!what.empty()) {
        line.add(what);
    } else {
        line.add("exception ");
        line.add_hex(code);
    }
    line.add("\n");
    CreateDirectoryW(g_crash_dir, nullptr);  // usually there already; errors do not matter
    const UniqueHandle file(CreateFileW(g_crash_path, FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
        DWORD written = 0;
        WriteFile(file.get(), line.data, static_cast<DWORD>(line.size), &written, nullptr);
    }
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    if (claim_crash_report()) write_crash_line(exception_name(code), code);
    if (g_previous_filter) return g_previous_filter(info);
    // The system's own ending: the process exits with the exception code.
    return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort_signal(int sig) {
    if (claim_crash_report()) write_crash_line(signal_name(sig), 0);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void copy_path(wchar_t* out, std::size_t room, const std::wstring& s) {
    const std::size_t n = s.size() < room - 1 ? s.size() : room - 1;
    std::memcpy(out, s.data(), n * sizeof(wchar_t));
    out[n] = L'\0';
}

}  // namespace

bool on_main_thread() { return GetCurrentThreadId() == g_main_thread_id; }

std::string_view signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGBREAK:
            return "SIGBREAK";
        default:
            return "SIG?";
    }
}

void install_crash_signal_handlers(const std::filesystem::path& crash_log) {
    copy_path(g_crash_path, std::size(g_crash_path), std::filesystem::path(crash_log).make_preferred().native());
    copy_path(g_crash_dir, std::size(g_crash_dir),
              std::filesystem::path(crash_log).make_preferred().parent_path().native());
    // Installed on the main thread at start; worker threads keep theirs as they start.
    keep_stack_for_crash_handler();
    LPTOP_LEVEL_EXCEPTION_FILTER old = SetUnhandledExceptionFilter(&on_unhandled_exception);
    if (old != &on_unhandled_exception) g_previous_filter = old;
    std::signal(SIGABRT, &on_abort_signal);
}

}  // namespace kantar
