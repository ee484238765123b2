// The one tray icon of the program: its menu ("Göster", "Çıkış"), its click
// rules and its tooltip, all on the GUI thread. The system layer (GTK's status
// icon here) lives in tray_linux.cpp; the rules below are shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/main_window.hpp"

namespace kantar {

inline constexpr std::string_view kTrayShowLabel = "Göster";
inline constexpr std::string_view kTrayExitLabel = "Çıkış";

inline constexpr std::string_view kNoWindowHandleText = "Pencere tanıtıcısı alınamadı.";
inline constexpr std::string_view kNoDisplayText = "Görüntü sunucusuna bağlanılamadı.";
inline constexpr std::string_view kNoTrayText = "Sistem tepsisi bulunamadı.";
inline constexpr std::string_view kTrayNotEmbeddedText = "Sistem tepsisi simgeyi yerleştirmedi.";
inline constexpr std::string_view kTrayIconImageText = "Tepsi simgesi resmi oluşturulamadı.";

using TooltipTextFn = std::function<std::string()>;
using QuitFlag = std::shared_ptr<std::atomic<bool>>;

// The icon as the system holds it.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // False when the system refused the text.
    virtual bool set_tooltip(const std::string& text) = 0;
    // Docked in a tray host right now. A host that ends takes the icon with
    // it; a host that comes back docks it again.
    virtual bool is_embedded() const = 0;
};

struct TrayCreationContext {
    // Null when the frame has no native window to give.
    std::shared_ptr<MainWindowControl> window;
    // Started with "--tray" (at login): the panel may come up after us, so
    // wait a few seconds for a tray host before giving up.
    bool wait_for_tray_host = false;
};

struct TrayHandle {
    std::shared_ptr<MainWindowControl> window;
    std::shared_ptr<TrayIcon> icon;    // only when everything succeeded; dropping it removes the icon
    std::optional<std::string> error;  // only when creation failed
    QuitFlag quit_requested = std::make_shared<std::atomic<bool>>(false);

    // Hiding to the tray is only allowed while the icon is docked, so a
    // hidden window can always be brought back.
    bool holds_tray_icon() const { return icon && icon->is_embedded(); }
};

// Builds the icon with its menu and handlers, installs the tooltip updater and
// starts the 1-second tooltip timer. Call on the GUI thread.
TrayHandle create_tray_icon(const TrayCreationContext& context, const std::string& initial_tooltip,
                            TooltipTextFn tooltip_text);

// Starts the tray's toolkit ahead of the icon (its display connection and
// settings), so that this part of the start overlaps a wait (the graphics
// check child). GUI thread; a failure is left for create_tray_icon to report.
void prepare_tray_toolkit();

// Runs the tray's pending events and timers without waiting. The frame loop
// calls it after each wait for window events.
void pump_tray_events();
// While the menu is open the frame loop should wait 10 ms instead of 100 ms,
// so clicks in it feel immediate.
bool tray_menu_is_open();

// Icon events as the handlers see them, whatever the system delivers.
enum class TrayMouseButton { Left, Right, Middle, Other };
enum class TrayEventKind { Press, Release, DoubleClick, Enter, Move, Leave };
struct TrayIconEvent {
    TrayEventKind kind = TrayEventKind::Move;
    TrayMouseButton button = TrayMouseButton::Other;
};
using TrayMenuItemId = std::uint32_t;

// A left release or a double click of any button shows the window.
void on_tray_icon_event(MainWindowControl& window, const TrayIconEvent& event);
// "Çıkış" sets the quit flag and shows the window (the next frame closes it);
// "Göster" shows it; other ids are ignored.
void on_tray_menu_event(TrayMenuItemId exit_id, TrayMenuItemId show_id, std::atomic<bool>& quit,
                        MainWindowControl& window, TrayMenuItemId chosen);

// The GUI thread's tooltip updater: replaces the one before. It follows the
// icon only while the TrayHandle keeps it.
void install_tooltip_updater(std::shared_ptr<TrayIcon> icon, TooltipTextFn tooltip_text);
// Drops the GUI thread's updater (for tests; the program keeps it to the end).
void remove_tooltip_updater();
// One timer tick: sets the tooltip when its text differs from the last one
// the system took; a refused text is set again at the next tick.
void refresh_tray_tooltip();
// The timer callback: never lets a failure out.
void on_tray_timer() noexcept;

}  // namespace kantar
