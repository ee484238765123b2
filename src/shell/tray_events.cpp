// The platform-independent rules of the tray: the steps of its creation
// around the system layer's, clicks, menu choices and the tooltip updater of
// the GUI thread.
#include <utility>

#include "shell/tray.hpp"
#include "shell/tray_system.hpp"

namespace kantar {

TrayHandle create_tray_icon(const TrayCreationContext& context, const std::string& initial_tooltip,
                            TooltipTextFn tooltip_text) {
    TrayHandle handle;
    if (!context.window) {
        handle.error = std::string(kNoWindowHandleText);
        return handle;
    }
    handle.window = context.window;
    auto icon = add_system_tray_icon(context, handle.quit_requested, initial_tooltip);
    if (!icon) {
        handle.error = std::move(icon.error());
        return handle;
    }
    install_tooltip_updater(*icon, std::move(tooltip_text));
    start_tray_timer();
    handle.icon = std::move(*icon);
    return handle;
}

void show_main_window(MainWindowControl& window) {
    if (!window.is_visible()) window.show();
    if (window.is_minimised()) window.restore();
    window.bring_to_front();
    window.request_repaint();
}

void on_tray_icon_event(MainWindowControl& window, const TrayIconEvent& event) {
    bool left_release = event.kind == TrayEventKind::Release && event.button == TrayMouseButton::Left;
    if (left_release || event.kind == TrayEventKind::DoubleClick) show_main_window(window);
}

void on_tray_menu_event(TrayMenuItemId exit_id, TrayMenuItemId show_id, std::atomic<bool>& quit,
                        MainWindowControl& window, TrayMenuItemId chosen) {
    if (chosen == exit_id) {
        quit.store(true);
        show_main_window(window);
    } else if (chosen == show_id) {
        show_main_window(window);
    }
}

namespace {

struct TooltipUpdater {
    // Weak: the icon goes when its TrayHandle is dropped, as the handle says,
    // and no GTK object outlives it in a thread-local slot.
    std::weak_ptr<TrayIcon> icon;
    std::string last_text;  // empty at the start and after a refusal, so the next tick sets it
    TooltipTextFn text;
};

// The GUI thread's slot; `busy` stands for a borrow in progress, so a tick
// that re-enters (from inside the callback) does nothing.
struct UpdaterSlot {
    std::optional<TooltipUpdater> updater;
    bool busy = false;
};
thread_local UpdaterSlot g_slot;

struct BusyMark {
    explicit BusyMark(bool& b) : flag(b) { flag = true; }
    ~BusyMark() { flag = false; }
    bool& flag;
};

}  // namespace

void install_tooltip_updater(std::shared_ptr<TrayIcon> icon, TooltipTextFn tooltip_text) {
    if (g_slot.busy) return;  // replacing it from inside its own callback would pull it away mid-use
    g_slot.updater = TooltipUpdater{std::move(icon), {}, std::move(tooltip_text)};
}

void remove_tooltip_updater() {
    if (!g_slot.busy) g_slot.updater.reset();
}

void refresh_tray_tooltip() {
    if (!g_slot.updater || g_slot.busy) return;
    BusyMark mark(g_slot.busy);
    TooltipUpdater& u = *g_slot.updater;
    auto icon = u.icon.lock();
    if (!u.text || !icon) return;
    std::string text = u.text();
    if (text == u.last_text) return;
    // After a refusal (Explorer restarting, say) what the system shows is not
    // known: the next tick sets the text again, changed or not.
    if (icon->set_tooltip(text))
        u.last_text = std::move(text);
    else
        u.last_text.clear();
}

void on_tray_timer() noexcept {
    try {
        refresh_tray_tooltip();
    } catch (...) {
        // Nothing may escape into the system's timer dispatch.
    }
}

}  // namespace kantar
