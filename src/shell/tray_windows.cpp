// The tray icon through Shell_NotifyIconW, owned by a hidden top-level window
// of the GUI thread. Not a message-only window: the "TaskbarCreated"
// broadcast after an Explorer restart skips those, and the icon must be added
// again then. Clicks arrive as the owner's callback message (version 4
// form); the menu opens on WM_CONTEXTMENU only, since a right click also
// sends its button messages first and two menus would nest. What a click
// asks for (show the window, open the menu) runs from the GUI thread's pump
// after the shell's message has been answered, never inside it: the shell
// may still be waiting for that answer, and raising our window or taking the
// foreground from inside would wait on the shell in turn.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/os_error.hpp"
#include "common/utf16.hpp"
#include "shell/tray.hpp"
#include "shell/tray_icon_image.hpp"
#include "shell/tray_probe.hpp"
#include "shell/tray_shell_windows.hpp"
#include "shell/tray_system.hpp"

namespace kantar {

namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr TrayMenuItemId kShowId = 1;
constexpr TrayMenuItemId kExitId = 2;
constexpr const wchar_t* kOwnerClass = L"PAVRONKantarTray";
constexpr auto kTrayHostWait = std::chrono::seconds(5);
constexpr auto kTrayHostRetry = std::chrono::milliseconds(250);

bool g_timer_started = false;
int g_menus_open = 0;
HWND g_owner_for_pump = nullptr;

TrayShellCalls g_shell_calls;

std::string last_error_text() { return system_error_text(static_cast<int>(GetLastError())); }

bool notify_shell(DWORD message, NOTIFYICONDATAW& data) {
    if (g_shell_calls.notify_icon) return g_shell_calls.notify_icon(message, &data);
    return Shell_NotifyIconW(message, &data) != FALSE;
}

bool allow_message_from_shell(HWND owner, UINT message) {
    if (g_shell_calls.allow_message) return g_shell_calls.allow_message(owner, message);
    return ChangeWindowMessageFilterEx(owner, message, MSGFLT_ALLOW, nullptr) != FALSE;
}

// The tooltip field holds 127 characters and its NUL; a longer text is cut
// at a character boundary.
void copy_tip(wchar_t (&out)[128], const std::string& text) {
    std::wstring wide = widen_utf8(text);
    if (wide.size() > 127) {
        wide.resize(127);
        if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    }
    std::memset(out, 0, sizeof out);
    std::memcpy(out, wide.data(), wide.size() * sizeof(wchar_t));
}

TrayMouseButton button_of(UINT event) {
    switch (event) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            return TrayMouseButton::Left;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            return TrayMouseButton::Right;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            return TrayMouseButton::Middle;
        default:
            return TrayMouseButton::Other;
    }
}

std::optional<TrayEventKind> kind_of(UINT event) {
    switch (event) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            return TrayEventKind::Press;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            return TrayEventKind::Release;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            return TrayEventKind::DoubleClick;
        case WM_MOUSEMOVE:
            return TrayEventKind::Move;
        case NIN_POPUPOPEN:
            return TrayEventKind::Enter;
        case NIN_POPUPCLOSE:
            return TrayEventKind::Leave;
        default:
            return std::nullopt;
    }
}

// Handlers are called from the system's dispatch; nothing may unwind into it.
template <class F>
void guarded(F f) noexcept {
    try {
        f();
    } catch (...) {}
}

// The 32 × 32 RGBA picture as an icon with its own alpha.
HICON make_icon() {
    auto rgba = tray_icon_rgba();
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof h;
    h.bV5Width = kTrayIconSize;
    h.bV5Height = -kTrayIconSize;  // top-down rows
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < kTrayIconBytes; i += 4) {
        out[i + 0] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i + 0];
        out[i + 3] = rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(kTrayIconSize, kTrayIconSize, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(color);
    if (mask) DeleteObject(mask);
    return icon;
}

class Win32Tray final : public TrayIcon {
public:
    Win32Tray(std::shared_ptr<MainWindowControl> window, QuitFlag quit)
        : window_(std::move(window)), quit_(std::move(quit)) {}

    ~Win32Tray() override {
        if (added_) {
            NOTIFYICONDATAW d = base_data();
            notify_shell(NIM_DELETE, d);
        }
        if (owner_) {
            SetWindowLongPtrW(owner_, GWLP_USERDATA, 0);
            if (g_owner_for_pump == owner_) g_owner_for_pump = nullptr;
            DestroyWindow(owner_);
        }
        if (menu_) DestroyMenu(menu_);
        if (icon_) DestroyIcon(icon_);
    }

    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    std::optional<std::string> build_owner() {
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW cls{};
        cls.lpfnWndProc = &Win32Tray::window_proc;
        cls.hInstance = instance;
        cls.lpszClassName = kOwnerClass;
        if (!RegisterClassW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return last_error_text();
        // Never shown; a tool window stays off the taskbar even if it were.
        owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance,
                                 nullptr);
        if (!owner_) return last_error_text();
        SetWindowLongPtrW(owner_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        g_owner_for_pump = owner_;
        // Run as administrator, the program gets no message from Explorer,
        // which runs with lower rights, unless the filter lets it through;
        // without it the icon would not come back after an Explorer restart.
        // Failing that, the icon still works until then.
        if (taskbar_created_ != 0) allow_message_from_shell(owner_, taskbar_created_);
        return std::nullopt;
    }

    std::optional<std::string> build_menu() {
        menu_ = CreatePopupMenu();
        if (!menu_) return last_error_text();
        const std::wstring show = widen_utf8(kTrayShowLabel);
        const std::wstring exit = widen_utf8(kTrayExitLabel);
        if (!AppendMenuW(menu_, MF_STRING, kShowId, show.c_str()) || !AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr) ||
            !AppendMenuW(menu_, MF_STRING, kExitId, exit.c_str()))
            return last_error_text();
        return std::nullopt;
    }

    std::optional<std::string> build_picture() {
        icon_ = make_icon();
        if (!icon_) return std::string(kTrayIconImageText);
        return std::nullopt;
    }

    // True when the shell took the icon.
    bool add(const std::string& tooltip) {
        wanted_tooltip_ = tooltip;
        NOTIFYICONDATAW d = base_data();
        d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        d.uCallbackMessage = kCallbackMessage;
        d.hIcon = icon_;
        copy_tip(d.szTip, tooltip);
        // A busy shell can answer an add with a failure though it took the
        // icon, and an icon it still holds refuses the add: a modify that
        // succeeds means the icon is there.
        added_ = notify_shell(NIM_ADD, d) || notify_shell(NIM_MODIFY, d);
        if (!added_) return false;
        shown_tooltip_ = tooltip;
        d.uVersion = NOTIFYICON_VERSION_4;
        notify_shell(NIM_SETVERSION, d);
        return true;
    }

    // The text is the icon's from now on, whether or not the shell takes it
    // now: an icon added again after an Explorer restart carries it.
    bool set_tooltip(const std::string& text) override {
        wanted_tooltip_ = text;
        if (!added_) return false;
        NOTIFYICONDATAW d = base_data();
        d.uFlags = NIF_TIP | NIF_SHOWTIP;
        copy_tip(d.szTip, text);
        if (!notify_shell(NIM_MODIFY, d)) return false;
        shown_tooltip_ = text;
        return true;
    }

    bool is_embedded() const override { return added_; }

    // The text the shell took last.
    const std::string& tooltip() const { return shown_tooltip_; }
    NOTIFYICONDATAW base_data() const {
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof d;
        d.hWnd = owner_;
        d.uID = kIconId;
        return d;
    }

private:
    static LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        auto* t = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (t) {
            if (msg == kCallbackMessage) {
                guarded([&] { t->on_icon_message(LOWORD(lp), wp); });
                return 0;
            }
            if (msg == t->taskbar_created_ && msg != 0) {
                guarded([&] { t->on_taskbar_created(); });
                return 0;
            }
        }
        return DefWindowProcW(w, msg, wp, lp);
    }

    void on_icon_message(UINT event, WPARAM anchor) {
        if (event == WM_CONTEXTMENU) {
            pending_.push_back(Pending{true, anchor_x(anchor), anchor_y(anchor), {}});
            return;
        }
        auto kind = kind_of(event);
        if (!kind) return;  // NIN_SELECT and the keyboard forms: the button messages already came
        pending_.push_back(Pending{false, 0, 0, TrayIconEvent{*kind, button_of(event)}});
    }

public:
    // The clicks that came since the last pump, in their order.
    void run_pending() {
        std::vector<Pending> due;
        due.swap(pending_);
        for (const Pending& p : due) {
            if (p.menu)
                open_menu(p.x, p.y);
            else
                on_tray_icon_event(*window_, p.event);
        }
    }

private:
    struct Pending {
        bool menu = false;
        int x = 0, y = 0;
        TrayIconEvent event;
    };

    // With version 4 the anchor point of the click comes in wParam.
    static int anchor_x(WPARAM v) { return static_cast<short>(LOWORD(v)); }
    static int anchor_y(WPARAM v) { return static_cast<short>(HIWORD(v)); }

    void open_menu(int x, int y) {
        // Without the foreground the menu would not close on a click elsewhere.
        SetForegroundWindow(owner_);
        ++g_menus_open;
        const UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, 0, owner_, nullptr));
        --g_menus_open;
        PostMessageW(owner_, WM_NULL, 0, 0);
        if (chosen != 0) on_tray_menu_event(kExitId, kShowId, *quit_, *window_, chosen);
    }

    // Explorer came back: the old icon is gone from it, but an add of an
    // icon the shell still counts fails, so delete first. The icon comes
    // back with the program's current text, also one the old shell refused.
    void on_taskbar_created() {
        NOTIFYICONDATAW d = base_data();
        notify_shell(NIM_DELETE, d);
        added_ = false;
        add(wanted_tooltip_);
    }

    std::shared_ptr<MainWindowControl> window_;
    QuitFlag quit_;
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    std::string wanted_tooltip_;  // the program's text
    std::string shown_tooltip_;   // the shell's
    bool added_ = false;
    std::vector<Pending> pending_;
};

void CALLBACK on_timer_tick(HWND, UINT, UINT_PTR, DWORD) { on_tray_timer(); }

const Win32Tray* as_win32(const TrayIcon& icon) { return dynamic_cast<const Win32Tray*>(&icon); }

}  // namespace

std::expected<std::shared_ptr<TrayIcon>, std::string> add_system_tray_icon(const TrayCreationContext& context,
                                                                           const QuitFlag& quit_requested,
                                                                           const std::string& initial_tooltip) {
    auto tray = std::make_shared<Win32Tray>(context.window, quit_requested);
    for (auto step : {&Win32Tray::build_owner, &Win32Tray::build_menu, &Win32Tray::build_picture}) {
        if (auto error = ((*tray).*step)()) return std::unexpected(std::move(*error));
    }
    // At login the taskbar may come up after us: keep trying for a while.
    const auto end = std::chrono::steady_clock::now() + kTrayHostWait;
    while (!tray->add(initial_tooltip)) {
        if (!context.wait_for_tray_host || std::chrono::steady_clock::now() >= end)
            return std::unexpected(std::string(kNoTrayText));
        std::this_thread::sleep_for(kTrayHostRetry);
        pump_tray_events();
    }
    return tray;
}

// A thread timer: a failed SetTimer is tried again with the next icon.
void start_tray_timer() {
    if (!g_timer_started && SetTimer(nullptr, 0, 1000, &on_timer_tick) != 0) g_timer_started = true;
}

// The shell's tray needs nothing started ahead of the icon.
void prepare_tray_toolkit() {}

// The frame loop's own message pump dispatches these too; this one serves a
// loop that has none and takes only the tray's messages and the timers (a
// timer message of another window still goes to that window's procedure).
void pump_tray_events() {
    MSG m;
    if (g_owner_for_pump) {
        while (PeekMessageW(&m, g_owner_for_pump, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    while (PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageW(&m);
    // The frame loop's own dispatch may have taken the clicks; either way they run here.
    if (g_owner_for_pump)
        if (auto* t = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(g_owner_for_pump, GWLP_USERDATA)))
            guarded([&] { t->run_pending(); });
}

bool tray_menu_is_open() { return g_menus_open > 0; }

TrayShellCalls set_tray_shell_calls(TrayShellCalls calls) { return std::exchange(g_shell_calls, std::move(calls)); }

std::optional<ScreenRect> tray_icon_screen_area(const TrayIcon& icon) {
    const Win32Tray* t = as_win32(icon);
    if (!t || !t->is_embedded()) return std::nullopt;
    NOTIFYICONIDENTIFIER id{};
    id.cbSize = sizeof id;
    id.hWnd = t->base_data().hWnd;
    id.uID = kIconId;
    RECT r{};
    if (FAILED(Shell_NotifyIconGetRect(&id, &r))) return std::nullopt;
    return ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::optional<std::string> tray_icon_tooltip(const TrayIcon& icon) {
    const Win32Tray* t = as_win32(icon);
    if (!t || !t->is_embedded()) return std::nullopt;
    return t->tooltip();
}

}  // namespace kantar
