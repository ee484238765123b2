// The shell's Win32 layers in the prefix's own registry and processes:
// the Run value, the instance lock between two processes and the running
// copy's window.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/exe_path.hpp"
#include "common/utf16.hpp"
#include "shell/autostart.hpp"
#include "shell/fake_window.hpp"
#include "shell/instance_lock.hpp"
#include "shell/main_window_class_windows.hpp"
#include "shell/session_end.hpp"
#include "shell/tray.hpp"
#include "shell/tray_probe.hpp"
#include "shell/tray_shell_windows.hpp"
#include "shell/window_activation.hpp"
#include "support/own_window_windows.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The tray icon's owner window made by this process.
HWND own_tray_owner() { return testing::own_top_level_window(L"PAVRONKantarTray", nullptr); }

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kValueName = L"PAVRON Kantar";
constexpr const char* kLockChildVariable = "KANTAR_TEST_LOCK_CHILD";

std::string own_exe() { return narrow_utf16(running_exe_path().value()); }

void set_raw_value(DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName, type, data, bytes), ERROR_SUCCESS);
}

void set_text_value(const std::string& text) {
    const std::wstring w = widen_utf8(text);
    set_raw_value(REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

using Bytes = std::vector<std::uint8_t>;

void set_approved(const Bytes& bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName, REG_BINARY, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// The StartupApproved entry's bytes; nothing when there is none (or it is not binary).
std::optional<Bytes> approved_entry() {
    Bytes bytes(64);
    DWORD size = static_cast<DWORD>(bytes.size());
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName, RRF_RT_ANY, &type, bytes.data(), &size) !=
            ERROR_SUCCESS ||
        type != REG_BINARY) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

bool value_exists() {
    return RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

TEST(AutostartWindows, CommandQuotesThePathAndAddsTray) {
    EXPECT_EQ(autostart_command_for("C:\\Program Files\\PAVRON Kantar\\pavron-kantar.exe"),
              "\"C:\\Program Files\\PAVRON Kantar\\pavron-kantar.exe\" --tray");
    EXPECT_EQ(autostart_command().value(), "\"" + own_exe() + "\" --tray");
}

// One test for the one value, so no other test of the suite changes it meanwhile.
TEST(AutostartWindows, RunValueRoundTripsInTheRegistry) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName);
    // Switching off with no value: success, nothing there.
    ASSERT_TRUE(write_autostart(false).has_value());
    EXPECT_FALSE(value_exists());
    EXPECT_EQ(read_autostart().value(), std::nullopt);
    EXPECT_EQ(sync_autostart().value(), false);
    EXPECT_FALSE(value_exists()) << "sync never creates the value";

    // On: REG_SZ with the command and its NUL, byte for byte.
    ASSERT_TRUE(write_autostart(true).has_value());
    const std::string command = "\"" + own_exe() + "\" --tray";
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_ANY, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, (widen_utf8(command).size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(read_autostart().value(), command);
    EXPECT_EQ(sync_autostart().value(), false);

    // Written by a copy in another folder: rewritten once, then left alone.
    set_text_value("\"C:\\Eski Klasör\\pavron-kantar.exe\" --tray");
    EXPECT_EQ(read_autostart().value(), "\"C:\\Eski Klasör\\pavron-kantar.exe\" --tray");
    EXPECT_EQ(sync_autostart().value(), true);
    EXPECT_EQ(read_autostart().value(), command);
    EXPECT_EQ(sync_autostart().value(), false);

    // An empty string value reads as the empty text and is rewritten by sync.
    set_raw_value(REG_SZ, L"", sizeof(wchar_t));
    EXPECT_EQ(read_autostart().value(), std::string());
    EXPECT_EQ(sync_autostart().value(), true);
    EXPECT_EQ(read_autostart().value(), command);

    // Another type under the name: unreadable, with the system's code.
    const DWORD number = 1;
    set_raw_value(REG_DWORD, &number, sizeof number);
    auto r = read_autostart();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Başlangıç kaydı okunamadı (hata 1630).");
    auto s = sync_autostart();
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), r.error());

    // Switched off in Task Manager (flags 03 and the time): the Run value is
    // still there but Windows skips it, so it is not on, and sync leaves the
    // user's choice alone.
    ASSERT_TRUE(write_autostart(true).has_value());
    EXPECT_EQ(approved_entry(), std::nullopt) << "no entry is on already; none is made";
    const Bytes disabled = {0x03, 0, 0, 0, 0x10, 0x7b, 0x2e, 0x51, 0x8c, 0x6f, 0xdb, 0x01};
    set_approved(disabled);
    EXPECT_TRUE(value_exists());
    EXPECT_EQ(read_autostart().value(), std::nullopt);
    EXPECT_EQ(sync_autostart().value(), false);
    EXPECT_EQ(approved_entry(), disabled);

    // Switching on marks it on as Task Manager does: 02 and no time.
    ASSERT_TRUE(write_autostart(true).has_value());
    EXPECT_EQ(approved_entry(), (Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(read_autostart().value(), command);

    // An entry that says on in Windows' other form is left as it is.
    const Bytes also_on = {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    set_approved(also_on);
    EXPECT_EQ(read_autostart().value(), command);
    ASSERT_TRUE(write_autostart(true).has_value());
    EXPECT_EQ(approved_entry(), also_on);

    // Off: gone; off again: still success.
    ASSERT_TRUE(write_autostart(false).has_value());
    EXPECT_FALSE(value_exists());
    ASSERT_TRUE(write_autostart(false).has_value());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName);
}

// Started by the lock tests as a second process: exit code 10 + the outcome.
TEST(InstanceLockChild, TriesTheLock) {
    // Wide, since the narrow environment holds the code page's form of "ö".
    const auto path = testing::detail::get_env(kLockChildVariable);
    if (!path) GTEST_SKIP() << "runs only as the second process of the lock tests";
    auto r = acquire_instance_lock(path_from_utf8(*path));
    std::fflush(stdout);
    std::_Exit(10 + static_cast<int>(r.status));
}

// The outcome a second process gets for the lock at `path`.
std::optional<InstanceLockStatus> second_process_outcome(const fs::path& path) {
    testing::EnvGuard env(kLockChildVariable, path_to_utf8(path));
    std::wstring command = L"\"" + running_exe_path().value() + L"\" --gtest_filter=InstanceLockChild.TriesTheLock";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return std::nullopt;
    CloseHandle(pi.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(pi.hProcess, 60'000) == WAIT_OBJECT_0;
    if (ended)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    if (!ended || code < 10 || code > 12) return std::nullopt;
    return static_cast<InstanceLockStatus>(code - 10);
}

TEST(InstanceLockWindows, SecondProcessIsRefusedUntilTheFirstLetsGo) {
    testing::TempDir dir;
    const fs::path path = dir / "yeni klasör" / "instance.lock";
    auto first = acquire_instance_lock(path);
    ASSERT_EQ(first.status, InstanceLockStatus::Acquired) << first.error;
    EXPECT_TRUE(first.lock.held());
    EXPECT_TRUE(fs::is_regular_file(path)) << "folder and file created";
    EXPECT_EQ(second_process_outcome(path), InstanceLockStatus::AlreadyRunning);
    first.lock.release();
    // The file stays behind, as after a crash: it blocks nobody.
    EXPECT_EQ(second_process_outcome(path), InstanceLockStatus::Acquired);
    auto again = acquire_instance_lock(path);
    EXPECT_EQ(again.status, InstanceLockStatus::Acquired) << again.error;
}

TEST(InstanceLockWindows, UnopenableFileIsAnErrorWithPathAndSystemText) {
    testing::TempDir dir;
    // A folder where the file should be cannot be opened for writing.
    const fs::path path = dir / "instance.lock";
    fs::create_directories(path);
    auto r = acquire_instance_lock(path);
    ASSERT_EQ(r.status, InstanceLockStatus::Error);
    EXPECT_FALSE(r.lock.held());
    const std::string prefix = path_to_utf8(fs::path(path).make_preferred()) + ": ";
    EXPECT_EQ(r.error.substr(0, prefix.size()), prefix) << r.error;
    EXPECT_GT(r.error.size(), prefix.size()) << "the system's text follows";
}

LRESULT CALLBACK plain_window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, msg, wp, lp); }

HWND make_window(const wchar_t* cls, const std::string& title) {
    return CreateWindowExW(0, cls, widen_utf8(title).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The program's window class (GLFW registers it in the program) and another
// one, as a message box of a second copy or an Explorer window has, with the
// same title: only the program's window is shown, whichever of the two the
// system lists first.
TEST(WindowActivationWindows, FindsTheProgramsWindowByClassAndTitleAndShowsAndRestoresIt) {
    const std::string title = "PAVRON Kantar Programı " + std::to_string(GetCurrentProcessId());
    EXPECT_FALSE(activate_existing_window(title));

    for (const wchar_t* name : {kMainWindowClass, L"KantarActivationDecoy"}) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = &plain_window_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = name;
        RegisterClassW(&cls);
    }
    for (const bool decoy_first : {true, false}) {
        SCOPED_TRACE(decoy_first ? "the other window made first" : "the other window made last");
        HWND decoy = decoy_first ? make_window(L"KantarActivationDecoy", title) : nullptr;
        HWND w = make_window(kMainWindowClass, title);
        if (!decoy_first) decoy = make_window(L"KantarActivationDecoy", title);
        if (!w || !decoy) GTEST_SKIP() << "no window can be made here (wine without a display)";
        ASSERT_FALSE(IsWindowVisible(w));

        // Hidden to the tray: shown; the other window is left alone.
        EXPECT_TRUE(activate_existing_window(title));
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_FALSE(IsWindowVisible(decoy));
        // Minimised: restored.
        ShowWindow(w, SW_MINIMIZE);
        ASSERT_TRUE(IsIconic(w));
        EXPECT_TRUE(activate_existing_window(title));
        EXPECT_FALSE(IsIconic(w));
        EXPECT_TRUE(IsWindowVisible(w));
        DestroyWindow(w);

        // A window of another class with the title is not the running copy.
        EXPECT_FALSE(activate_existing_window(title));
        EXPECT_FALSE(IsWindowVisible(decoy));
        DestroyWindow(decoy);
    }
}

constexpr const char* kSessionChildVariable = "KANTAR_TEST_SESSION_CHILD";

// Started by the test below in a console of its own: sends itself Ctrl+Break
// and ends with 20 when that became the request (and the process lived on).
TEST(SessionEndChild, BreaksItself) {
    if (!testing::detail::get_env(kSessionChildVariable)) GTEST_SKIP() << "runs only as the child of the session tests";
    watch_end_signals();
    if (session_end_request().cause != SessionEndCause::NotRequested) std::_Exit(21);
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) std::_Exit(22);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (session_end_request().cause == SessionEndCause::NotRequested && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    const SessionEnd request = session_end_request();
    std::_Exit(request.cause == SessionEndCause::Signal && request.signal == SIGBREAK ? 20 : 23);
}

TEST(SessionEndWindows, ConsoleBreakBecomesARequestInsteadOfAnEnd) {
    EXPECT_FALSE(display_connection_lost(nullptr)) << "Windows has no display connection to lose";
    testing::EnvGuard env(kSessionChildVariable, "1");
    std::wstring command = L"\"" + running_exe_path().value() + L"\" --gtest_filter=SessionEndChild.BreaksItself";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(pi.hProcess, 60'000) == WAIT_OBJECT_0;
    if (ended)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(ended);
    if (code == 22) GTEST_SKIP() << "wine sends no console control events (GenerateConsoleCtrlEvent fails)";
    EXPECT_EQ(code, 20u);
}

// Wine makes windows only with a display; the suite has none unless DISPLAY
// names one (a private Xvfb, with a tray host for the icon).
bool windows_can_be_made() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    return true;
}

template <class Done>
bool pump_until(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pump_tray_events();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(TrayWindows, IconAddedClickedReAddedAndItsTooltipKeptUpToDate) {
    if (!windows_can_be_made()) GTEST_SKIP() << "no window can be made here (wine without a display)";
    auto window = std::make_shared<testing::FakeWindow>();
    window->visible = false;
    std::string status = "Seri bağlantı kapalı";
    auto handle = create_tray_icon({window, false}, "PAVRON Kantar Programı",
                                   [&] { return "PAVRON Kantar Programı\n" + status; });
    ASSERT_FALSE(handle.error) << *handle.error;
    ASSERT_TRUE(handle.icon);
    EXPECT_TRUE(handle.holds_tray_icon());
    EXPECT_EQ(tray_icon_tooltip(*handle.icon), "PAVRON Kantar Programı");

    // The 1-second thread timer sets the callback's text.
    EXPECT_TRUE(pump_until(
        [&] { return tray_icon_tooltip(*handle.icon) == "PAVRON Kantar Programı\nSeri bağlantı kapalı"; }, 5000ms));

    // The owner's callback message as the shell sends it (version 4: the event in the low word).
    HWND owner = own_tray_owner();
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(IsWindowVisible(owner)) << "the owner is never shown";
    // What a click asks for runs from the pump, after the shell's message
    // was answered.
    SendMessageW(owner, WM_APP + 1, 0, MAKELPARAM(WM_RBUTTONUP, 1));
    SendMessageW(owner, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONDOWN, 1));
    pump_tray_events();
    EXPECT_TRUE(window->calls.empty()) << "a press or a right release shows nothing";
    SendMessageW(owner, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONUP, 1));
    EXPECT_TRUE(window->calls.empty()) << "not from inside the shell's message";
    pump_tray_events();
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"show", "front", "repaint"}));

    // Explorer restarted: the icon is added again, with the text it had.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                        &result);
    EXPECT_TRUE(handle.holds_tray_icon());
    EXPECT_EQ(tray_icon_tooltip(*handle.icon), "PAVRON Kantar Programı\nSeri bağlantı kapalı");

    status = "Veri bekleniyor";
    EXPECT_TRUE(pump_until([&] { return tray_icon_tooltip(*handle.icon) == "PAVRON Kantar Programı\nVeri bekleniyor"; },
                           5000ms));
    remove_tooltip_updater();
    handle.icon.reset();
    EXPECT_EQ(own_tray_owner(), nullptr) << "dropping the icon removes its owner";
}

// The shell as a test scripts it: which NIM_ messages fail (the test may
// change them as it goes), every call in order, and the tooltip each call
// carried.
class ScriptedShell {
public:
    explicit ScriptedShell(std::vector<unsigned> failing_messages) : failing(std::move(failing_messages)) {
        previous_ =
            set_tray_shell_calls({[this](unsigned message, void* data) {
                                      calls.push_back(message);
                                      const auto* d = static_cast<const NOTIFYICONDATAW*>(data);
                                      if (d->uFlags & NIF_TIP) tips.emplace_back(message, narrow_utf16(d->szTip));
                                      return std::find(failing.begin(), failing.end(), message) == failing.end();
                                  },
                                  [this](void* owner, unsigned message) {
                                      allowed.emplace_back(owner, message);
                                      return true;
                                  }});
    }
    ~ScriptedShell() { set_tray_shell_calls(std::move(previous_)); }
    ScriptedShell(const ScriptedShell&) = delete;
    ScriptedShell& operator=(const ScriptedShell&) = delete;

    std::vector<unsigned> failing;
    std::vector<unsigned> calls;
    std::vector<std::pair<unsigned, std::string>> tips;
    std::vector<std::pair<void*, unsigned>> allowed;

private:
    TrayShellCalls previous_;
};

TEST(TrayWindows, FailedAddIsTakenAsAddedWhenAModifyOfTheIconSucceeds) {
    if (!windows_can_be_made()) GTEST_SKIP() << "no window can be made here (wine without a display)";
    struct Case {
        const char* label;
        std::vector<unsigned> failing;
        bool added;
        std::vector<unsigned> calls;
    };
    const Case cases[] = {
        {"the shell takes the add", {}, true, {NIM_ADD, NIM_SETVERSION}},
        {"add answered with a failure, the icon is there", {NIM_ADD}, true, {NIM_ADD, NIM_MODIFY, NIM_SETVERSION}},
        {"no shell", {NIM_ADD, NIM_MODIFY}, false, {NIM_ADD, NIM_MODIFY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedShell shell(c.failing);
        auto window = std::make_shared<testing::FakeWindow>();
        auto handle = create_tray_icon({window, false}, "PAVRON Kantar Programı", [] { return std::string("x"); });
        EXPECT_EQ(handle.holds_tray_icon(), c.added);
        EXPECT_EQ(handle.error.has_value(), !c.added);
        if (!c.added) {
            EXPECT_EQ(handle.error.value_or(""), kNoTrayText);
        }
        EXPECT_EQ(shell.calls, c.calls);

        // The filter lets Explorer's broadcast through to an elevated owner.
        const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        ASSERT_EQ(shell.allowed.size(), 1u);
        EXPECT_EQ(shell.allowed[0].second, taskbar_created);

        if (c.added) {
            HWND owner = own_tray_owner();
            ASSERT_NE(owner, nullptr);
            EXPECT_EQ(shell.allowed[0].first, static_cast<void*>(owner));
            // After an Explorer restart the same: deleted, then added or modified.
            shell.calls.clear();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(owner, taskbar_created, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
            std::vector<unsigned> again{NIM_DELETE};
            again.insert(again.end(), c.calls.begin(), c.calls.end());
            EXPECT_EQ(shell.calls, again);
            EXPECT_TRUE(handle.holds_tray_icon());
        }
        remove_tooltip_updater();
        handle.icon.reset();
    }
}

// Explorer gone for a while: the tooltip updates it refuses meanwhile are
// not lost. The icon it gets back carries the program's text of that moment,
// and a text refused once is set again at the next tick, changed or not.
TEST(TrayWindows, TooltipRefusedWhileExplorerIsGoneIsTheOneTheIconComesBackWith) {
    if (!windows_can_be_made()) GTEST_SKIP() << "no window can be made here (wine without a display)";
    ScriptedShell shell({});
    auto window = std::make_shared<testing::FakeWindow>();
    std::string status = "Tartım: 12340";
    auto handle = create_tray_icon({window, false}, "PAVRON Kantar Programı",
                                   [&] { return "PAVRON Kantar Programı\n" + status; });
    ASSERT_TRUE(handle.holds_tray_icon()) << handle.error.value_or("");
    HWND owner = own_tray_owner();
    ASSERT_NE(owner, nullptr);
    // The ticks are called here, so no timer of the test's pace comes between.
    refresh_tray_tooltip();
    ASSERT_EQ(tray_icon_tooltip(*handle.icon), "PAVRON Kantar Programı\nTartım: 12340");

    // Explorer ends; the port closes meanwhile.
    shell.failing = {NIM_ADD, NIM_MODIFY, NIM_SETVERSION, NIM_DELETE};
    status = "Seri bağlantı kapalı";
    refresh_tray_tooltip();
    refresh_tray_tooltip();
    EXPECT_EQ(tray_icon_tooltip(*handle.icon), "PAVRON Kantar Programı\nTartım: 12340") << "the shell's text";

    // Explorer is back and says so.
    shell.failing.clear();
    shell.tips.clear();
    DWORD_PTR result = 0;
    SendMessageTimeoutW(owner, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    ASSERT_TRUE(handle.holds_tray_icon());
    ASSERT_FALSE(shell.tips.empty());
    EXPECT_EQ(shell.tips.front(), std::make_pair(static_cast<unsigned>(NIM_ADD),
                                                 std::string("PAVRON Kantar Programı\nSeri bağlantı kapalı")));
    EXPECT_EQ(tray_icon_tooltip(*handle.icon), "PAVRON Kantar Programı\nSeri bağlantı kapalı");

    // One update refused by a busy shell: the next tick sets the same text.
    shell.failing = {NIM_MODIFY};
    status = "Veri bekleniyor";
    refresh_tray_tooltip();
    shell.failing.clear();
    shell.tips.clear();
    refresh_tray_tooltip();
    EXPECT_EQ(shell.tips,
              (std::vector<std::pair<unsigned, std::string>>{{NIM_MODIFY, "PAVRON Kantar Programı\nVeri bekleniyor"}}));
    EXPECT_EQ(tray_icon_tooltip(*handle.icon), "PAVRON Kantar Programı\nVeri bekleniyor");
    shell.tips.clear();
    refresh_tray_tooltip();
    EXPECT_TRUE(shell.tips.empty()) << "a text the shell took is not set again";

    remove_tooltip_updater();
    handle.icon.reset();
}

}  // namespace
}  // namespace kantar
