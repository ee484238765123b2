// The start-up's Win32 layers in real processes under the suite's own
// executable: check children (start, poll, exit codes, kill, arguments,
// standard input), the crash hook's crash.log lines, the registry's
// operating-system text, log appends and the message box switch.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "common/stack_guarantee_windows.hpp"
#include "common/utf16.hpp"
#include "common/worker_thread.hpp"
#include "runtime/append_file.hpp"
#include "runtime/child_process.hpp"
#include "runtime/command_line.hpp"
#include "runtime/crash_log.hpp"
#include "runtime/message_box.hpp"
#include "runtime/os_info.hpp"
#include "runtime/process_exit.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The child copy of this executable reads this variable to choose its mode; run_child sets it
// through EnvGuard before spawning.
constexpr const char* kModeVariable = "KANTAR_TEST_CHILD_MODE";
// Turkish letters, blanks, quotes and backslashes: every rule of the command line.
const std::vector<std::string> kOddArguments = {"ağırlık çıkış", "\"tırnak\"", "sonda\\", "a\\\"b", "", "--tray"};

// Selects only RuntimeChild.Main in the child. The arguments mode expects this filter as the first
// entry of its argument list.
std::string child_filter() { return "--gtest_filter=RuntimeChild.Main"; }

// Each frame holds a page the compiler cannot drop, and the call is no tail call.
[[gnu::noinline]] int overflow_the_stack(int depth) {
    if (depth < 0) return 0;  // never: only there for the compiler
    // volatile keeps the 4 KiB array and its store, and adding page[0] after the call keeps each
    // frame alive, so every level uses at least a page until the stack runs out.
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    return overflow_the_stack(depth + 1) + page[0];
}

// Runs only as a child the tests below start; the mode says what to do.
TEST(RuntimeChild, Main) {
    const char* mode_text = std::getenv(kModeVariable);
    // Without the mode variable, the normal suite is running this test, so it skips. The modes end
    // through std::_Exit, so the process's exit code is the one chosen here.
    if (!mode_text) GTEST_SKIP() << "only as a child of the runtime tests";
    const std::string mode = mode_text;
    // The text after the five-character "exit:" prefix is the code, so "exit:124" exits with 124.
    if (mode.rfind("exit:", 0) == 0) std::_Exit(std::atoi(mode.c_str() + 5));
    if (mode == "sleep") {
        Sleep(60'000);
        std::_Exit(0);
    }
    if (mode == "arguments") {
        // The list must equal the filter followed by kOddArguments, empty entry included,
        // otherwise the child exits with 3.
        ArgumentList args = process_argument_list(0, nullptr);
        ArgumentList expected{child_filter()};
        expected.insert(expected.end(), kOddArguments.begin(), kOddArguments.end());
        std::_Exit(args == expected ? 0 : 3);
    }
    if (mode == "stdin") {
        // Standard input is NUL: the first read is the end.
        char c;
        DWORD n = 1;
        const BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr);
        std::_Exit(ok && n == 0 ? 0 : 4);
    }
    // The hook is installed only after the modes that need no crash handling. Every mode below
    // relies on it to write crash.log.
    install_crash_hook();
    if (mode == "access-violation") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (mode == "terminate") std::terminate();
    if (mode == "stack-guarantee") {
        ULONG bytes = 0;
        // Passing 0 to SetThreadStackGuarantee only reads the current guarantee into bytes, and
        // that value must be at least kCrashHandlerStackBytes.
        std::_Exit(SetThreadStackGuarantee(&bytes) && bytes >= kCrashHandlerStackBytes ? 0 : 6);
    }
    if (mode == "stack-overflow-seri") {
        auto t = WorkerThread::spawn("seri", [] { (void)overflow_the_stack(1); });
        if (t) (void)t->join();
        // Reaching this exit means the overflow did not end the process; the test expects the
        // overflow code instead of 7.
        std::_Exit(7);
    }
    if (mode == "panic-seri") {
        auto t = WorkerThread::spawn("seri", [] { throw std::runtime_error("tartı okunamadı"); });
        if (t) (void)t->join();
        // The child exits with 0 after the join, so the test's success shows that the worker's
        // uncaught exception was logged without ending the process.
        std::_Exit(0);
    }
    std::_Exit(5);
}

// Polls the child until it ends. After 60 seconds it kills and reaps the child instead. Start and
// poll failures come back as an unsuccessful ChildEnded whose text holds the error.
ChildEnded run_child(const std::string& mode, const std::vector<std::string>& extra = {}) {
    testing::EnvGuard env(kModeVariable, mode);
    std::vector<std::string> args{child_filter()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = spawn_current_exe(args);
    if (!child) return {false, "start failed: " + child.error()};
    const auto end = Clock::now() + 60s;
    for (;;) {
        ChildState s = child_exit_text(*child);
        if (auto* ended = std::get_if<ChildEnded>(&s)) return *ended;
        if (auto* error = std::get_if<std::string>(&s)) return {false, "poll failed: " + *error};
        if (Clock::now() > end) {
            kill_and_wait_child(*child);
            return {false, "did not end"};
        }
        // Waits up to 50 ms for the child to end before the next poll, so the loop does not spin.
        wait_for_child_exit(*child, 50ms);
    }
}

// The GPU abstraction's option value names its Windows back end.
TEST(RendererOptionWindows, Direct3d12IsAskedForAsDx12) {
    // The Direct3d choice is named dx12 in both directions, and vulkan is rejected with its own
    // message.
    EXPECT_EQ(renderer_name(RendererChoice::Direct3d), "dx12");
    EXPECT_EQ(renderer_from_name("dx12"), RendererChoice::Direct3d);
    EXPECT_EQ(renderer_option({"--renderer", "vulkan"}).error(), "Geçersiz görüntüleme seçeneği: vulkan");
}

TEST(ChildProcessWindows, ExitCodesAsTheirTexts) {
    EXPECT_EQ(exit_code_text(0xC0000005u), "exit code: 0xc0000005");
    EXPECT_EQ(exit_code_text(124), "exit code: 124");
    auto ok = run_child("exit:0");
    EXPECT_TRUE(ok.success) << ok.exit_text;
    EXPECT_EQ(ok.exit_text, "exit code: 0");
    auto failed = run_child("exit:124");
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.exit_text, "exit code: 124");
}

TEST(ChildProcessWindows, ArgumentsArriveUnchangedAndStandardInputIsEmpty) {
    auto args = run_child("arguments", kOddArguments);
    EXPECT_TRUE(args.success) << args.exit_text;
    auto input = run_child("stdin");
    EXPECT_TRUE(input.success) << input.exit_text;
}

TEST(ChildProcessWindows, RunningChildIsPolledWithoutWaitingAndKilled) {
    testing::EnvGuard env(kModeVariable, "sleep");
    auto child = spawn_current_exe({child_filter()});
    ASSERT_TRUE(child) << child.error();
    EXPECT_GT(child->pid, 0);
    const auto start = Clock::now();
    // The child would sleep 60 seconds, so a poll that returns within 5 seconds shows the poll
    // does not block.
    EXPECT_TRUE(std::holds_alternative<ChildRunning>(child_exit_text(*child)));
    EXPECT_LT(Clock::now() - start, 5s) << "the poll does not wait";
    kill_and_wait_child(*child);
    EXPECT_EQ(child->handle, 0) << "handle released";
    // After kill_and_wait_child the handle is zero, and a further poll returns an error text
    // instead of a state.
    EXPECT_TRUE(std::holds_alternative<std::string>(child_exit_text(*child)));
}

std::string crash_log_of(const testing::SandboxedHome& home) {
    const fs::path path = home.settings_dir() / "crash.log";
    // A missing crash.log reads as an empty string, so a missing line fails the comparison instead
    // of reading an absent file.
    return fs::exists(path) ? testing::read_file(path) : std::string();
}

// "[YYYY-MM-DD HH:MM:SS.mmm] " then the rest.
void expect_stamped_line(const std::string& log, const std::string& rest) {
    // The stamp followed by "] " is 26 characters, so the rest of the line starts at index 26.
    ASSERT_GE(log.size(), 26u) << log;
    EXPECT_EQ(log[0], '[');
    EXPECT_EQ(log.substr(24, 2), "] ") << log;
    EXPECT_EQ(log.substr(26), rest);
}

TEST(CrashHookWindows, UnhandledExceptionWritesTheCrashLineAndEndsWithItsCode) {
    testing::SandboxedHome home;
    auto ended = run_child("access-violation");
    // The process ends with the exception's own code, and the crash line names the exception where
    // a message would go.
    EXPECT_EQ(ended.exit_text, "exit code: 0xc0000005");
    expect_stamped_line(crash_log_of(home),
                        "windows-pavron-kantar v1.3.6 'main' thread'i çöktü: panicked at :\n"
                        "EXCEPTION_ACCESS_VIOLATION\n");
}

TEST(CrashHookWindows, TerminateWritesOneLine) {
    testing::SandboxedHome home;
    auto ended = run_child("terminate");
    EXPECT_FALSE(ended.success) << ended.exit_text;
    const std::string log = crash_log_of(home);
    EXPECT_NE(log.find("] windows-pavron-kantar v1.3.6 'main' thread'i çöktü: panicked at "), std::string::npos) << log;
    // Counting '[' confirms that exactly one stamped line was written.
    EXPECT_EQ(std::count(log.begin(), log.end(), '['), 1) << "abort after the logged terminate adds none: " << log;
}

TEST(CrashHookWindows, PanicInANamedThreadNamesIt) {
    testing::SandboxedHome home;
    auto ended = run_child("panic-seri");
    EXPECT_TRUE(ended.success) << ended.exit_text;
    const std::string log = crash_log_of(home);
    EXPECT_NE(log.find("' thread'i çöktü: panicked at "), std::string::npos) << log;
    EXPECT_NE(log.find("'seri' thread'i çöktü"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(":\ntartı okunamadı\n")) << log;
}

TEST(CrashHookWindows, MainThreadKeepsStackRoomForTheCrashFilter) {
    testing::SandboxedHome home;
    auto ended = run_child("stack-guarantee");
    EXPECT_TRUE(ended.success) << ended.exit_text;
}

TEST(CrashHookWindows, StackOverflowInAWorkerStillWritesTheCrashLine) {
    if (testing::under_wine())
        GTEST_SKIP() << "wine keeps the guarantee but raises the overflow at the last guard page, with no room "
                        "for the filter, and then ends only the thread";
    testing::SandboxedHome home;
    auto ended = run_child("stack-overflow-seri");
    // The worker's overflow ends the whole process with the overflow code rather than the child's
    // exit code 7, and the crash line still names the worker.
    EXPECT_EQ(ended.exit_text, "exit code: 0xc00000fd");
    expect_stamped_line(crash_log_of(home),
                        "windows-pavron-kantar v1.3.6 'seri' thread'i çöktü: panicked at :\n"
                        "EXCEPTION_STACK_OVERFLOW\n");
}

// A key of its own under HKLM, removed afterwards.
class RegistryKey {
public:
    // The process id in the key name keeps concurrent suites apart, and any key already under that
    // name is deleted first.
    RegistryKey() : name_(L"SOFTWARE\\PAVRON Kantar Test " + std::to_wstring(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, name_.c_str());
    }
    ~RegistryKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, name_.c_str()); }
    fs::path path() const { return fs::path(name_); }
    bool set(const wchar_t* value, const std::wstring& text) {
        // The size of a REG_SZ value counts the terminating null, hence size + 1 wide characters.
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, name_.c_str(), value, REG_SZ, text.c_str(),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    bool set_number(const wchar_t* value, DWORD n) {
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, name_.c_str(), value, REG_DWORD, &n, sizeof n) == ERROR_SUCCESS;
    }
    void remove(const wchar_t* value) { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, name_.c_str(), value); }

private:
    std::wstring name_;
};

// The build comes from CurrentBuildNumber, and the version takes DisplayVersion before ReleaseId.
// When the key does not exist, both parts are the unknown text.
TEST(OsInfoWindows, VersionFallsBackFromDisplayVersionToReleaseIdToUnknown) {
    RegistryKey key;
    EXPECT_EQ(operating_system_text(key.path()), "Windows; sürüm=bilinmiyor; build=bilinmiyor") << "no key at all";
    ASSERT_TRUE(key.set(L"CurrentBuildNumber", L"22631"));
    EXPECT_EQ(operating_system_text(key.path()), "Windows; sürüm=bilinmiyor; build=22631");
    ASSERT_TRUE(key.set(L"ReleaseId", L"2009"));
    EXPECT_EQ(operating_system_text(key.path()), "Windows; sürüm=2009; build=22631");
    ASSERT_TRUE(key.set(L"DisplayVersion", L"23H2"));
    EXPECT_EQ(operating_system_text(key.path()), "Windows; sürüm=23H2; build=22631");
    // An empty string is a value: empty, not unknown.
    ASSERT_TRUE(key.set(L"DisplayVersion", L""));
    EXPECT_EQ(read_hklm_string(key.path(), "DisplayVersion"), std::string());
    EXPECT_EQ(operating_system_text(key.path()), "Windows; sürüm=; build=22631");
    // Another type, or a text longer than 255 characters, counts as missing.
    key.remove(L"DisplayVersion");
    // A DWORD ReleaseId and a 256-character build number both count as missing, while exactly 255
    // characters is still read. Non-ASCII text comes back as UTF-8.
    ASSERT_TRUE(key.set_number(L"ReleaseId", 2009));
    ASSERT_TRUE(key.set(L"CurrentBuildNumber", std::wstring(256, L'9')));
    EXPECT_EQ(operating_system_text(key.path()), "Windows; sürüm=bilinmiyor; build=bilinmiyor");
    ASSERT_TRUE(key.set(L"CurrentBuildNumber", std::wstring(255, L'9')));
    EXPECT_EQ(read_hklm_string(key.path(), "CurrentBuildNumber"), std::string(255, '9'));
    ASSERT_TRUE(key.set(L"ReleaseId", L"sürüm ğ"));
    EXPECT_EQ(read_hklm_string(key.path(), "ReleaseId"), "sürüm ğ");
}

// The test stage sets the prefix to Windows 10 ("wine winecfg -v win10"),
// whose key has neither DisplayVersion nor ReleaseId.
TEST(OsInfoWindows, TheMachinesOwnKey) {
    // The build number compared below belongs to that product, so the test skips unless the
    // machine's own key reports it.
    const auto product = read_hklm_string(path_from_utf8(kWindowsVersionKey), "ProductName");
    if (product != "Microsoft Windows 10")
        GTEST_SKIP() << "the prefix is not set to Windows 10 (" << product.value_or("no ProductName") << ")";
    EXPECT_EQ(operating_system_text(), "Windows; sürüm=bilinmiyor; build=18362");
    EXPECT_EQ(architecture_name(), "x86_64");
}

TEST(AppendFileWindows, CreatesTheFolderAndAppendsInOrder) {
    testing::TempDir dir;
    const fs::path path = dir / "günlük" / "startup.log";
    // The folder in the path does not exist yet, so the first append must create it, and the
    // second must land after the first.
    ASSERT_TRUE(append_to_file(path, "bir\n"));
    ASSERT_TRUE(append_to_file(path, "iki\n"));
    EXPECT_EQ(testing::read_file(path), "bir\niki\n");
    EXPECT_FALSE(append_to_file(dir.path(), "klasör\n")) << "a folder is no log file";
}

// The graphics check's process keeps the system's error dialogs away.
TEST(CheckProcessWindows, SystemErrorDialogsAreOff) {
    // Clearing the error mode first shows that the flags come from suppress_system_error_dialogs
    // and not from the state before it.
    SetErrorMode(0);
    suppress_system_error_dialogs();
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    EXPECT_EQ(GetErrorMode() & wanted, wanted);
}

TEST(MessageBoxWindows, SwitchReturnsAtOnce) {
    // With the switch set to off, the call must return at once, well inside 5 seconds.
    testing::EnvGuard off(kMessageBoxSwitch, "off");
    const auto start = Clock::now();
    show_message_box("PAVRON Kantar başlatılamadı.", true);
    EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
}  // namespace kantar
