// The tray icon on the freedesktop system tray (XEmbed) through GTK's status
// icon, sharing the GUI thread and the X display with the window. GTK never
// reports a missing tray by itself, so the host and the docking are checked
// here before the icon counts as created.
#include <chrono>
#include <exception>
#include <string>

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "shell/session_end.hpp"
#include "shell/tray.hpp"
#include "shell/tray_icon_image.hpp"
#include "shell/tray_probe.hpp"
#include "shell/tray_system.hpp"

// GtkStatusIcon is deprecated in GTK 3 but remains its only XEmbed tray icon.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace kantar {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kTrayHostWait = std::chrono::seconds(5);
constexpr auto kEmbedWait = std::chrono::seconds(1);
constexpr auto kPumpSlice = std::chrono::milliseconds(5);
constexpr guint kLostGraceMs = 1000;

bool g_gtk_tried = false;
bool g_gtk_ready = false;
bool g_timer_started = false;
int g_menus_open = 0;
TrayMenuItemId g_next_item_id = 1;

// Once the X server is gone GTK must not run again: its requests on the dead
// connection are not safe, and the program is on its way out anyway.
bool display_gone() { return session_end_request().cause == SessionEndCause::DisplayLost; }

void* tray_x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

bool ensure_gtk() {
    if (g_gtk_ready) {
        // Started ahead of the window: the lost-display watch may have begun since.
        watch_toolkit_display(tray_x_display());
        return true;
    }
    if (!g_gtk_tried) {
        g_gtk_tried = true;
        // GTK would otherwise set the whole locale from the environment, and a
        // Turkish locale turns "12.5" into "12,5" everywhere in the program.
        gtk_disable_setlocale();
        // XEmbed needs X11, and the window shares the X display anyway.
        gdk_set_allowed_backends("x11");
    }
    // gtk_init would end the process without a display; the check form does not.
    g_gtk_ready = gtk_init_check(nullptr, nullptr);
    // A tray host that dies destroys the icon's window under GTK, whose next
    // request on it is an X error, and GDK ends the process on any X error
    // nobody trapped. One trap that is never popped keeps a crashing panel
    // from taking the program with it. It covers GDK's own connection only;
    // GDK leaves errors of other connections (the window's) alone anyway.
    if (g_gtk_ready) gdk_x11_display_error_trap_push(gdk_display_get_default());
    // GDK's own handler for a lost X server ends the process at once.
    if (g_gtk_ready) watch_toolkit_display(tray_x_display());
    return g_gtk_ready;
}

bool tray_host_present() {
    if (display_gone()) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", XDefaultScreen(x));
    Atom selection = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, selection) != None;
}

template <class Done>
bool pump_until(Done done, SteadyClock::duration limit) {
    auto end = SteadyClock::now() + limit;
    for (;;) {
        pump_tray_events();
        if (done()) return true;
        if (SteadyClock::now() >= end || display_gone()) return false;
        g_usleep(static_cast<gulong>(std::chrono::microseconds(kPumpSlice).count()));
    }
}

// Handlers are called from C; nothing may unwind through GTK.
template <class F>
void guarded(F f) noexcept {
    try {
        f();
    } catch (...) {}
}

TrayMouseButton to_button(guint button) {
    switch (button) {
        case 1:
            return TrayMouseButton::Left;
        case 2:
            return TrayMouseButton::Middle;
        case 3:
            return TrayMouseButton::Right;
        default:
            return TrayMouseButton::Other;
    }
}

class GtkTray final : public TrayIcon {
public:
    GtkTray(std::shared_ptr<MainWindowControl> window, QuitFlag quit)
        : window_(std::move(window)), quit_(std::move(quit)) {}

    ~GtkTray() override {
        if (display_gone()) return;  // left to the process's end
        if (rebuild_source_) g_source_remove(rebuild_source_);
        if (lost_check_source_) g_source_remove(lost_check_source_);
        if (menu_open_) --g_menus_open;
        drop_icon();
        if (menu_) {
            g_signal_handlers_disconnect_by_data(menu_, this);
            if (show_item_) g_signal_handlers_disconnect_by_data(show_item_, this);
            if (exit_item_) g_signal_handlers_disconnect_by_data(exit_item_, this);
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
        if (pixbuf_) g_object_unref(pixbuf_);
    }

    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;

    void build_menu() {
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        show_item_ = gtk_menu_item_new_with_label(std::string(kTrayShowLabel).c_str());
        exit_item_ = gtk_menu_item_new_with_label(std::string(kTrayExitLabel).c_str());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), show_item_);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), exit_item_);
        gtk_widget_show_all(menu_);
        show_id_ = g_next_item_id++;
        exit_id_ = g_next_item_id++;
    }

    bool build_picture() {
        auto pixels = tray_icon_rgba();
        // The pixels are not copied: they live in the program's static storage.
        pixbuf_ = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kTrayIconSize, kTrayIconSize,
                                           kTrayIconSize * 4, nullptr, nullptr);
        return pixbuf_ != nullptr;
    }

    void build_icon(const std::string& tooltip) {
        tooltip_ = tooltip;
        // No gtk_status_icon_set_name: it sets off a critical warning on docking.
        icon_ = gtk_status_icon_new_from_pixbuf(pixbuf_);
        guard_plug();
        if (g_utf8_validate(tooltip_.c_str(), -1, nullptr)) gtk_status_icon_set_tooltip_text(icon_, tooltip_.c_str());
        gtk_status_icon_set_visible(icon_, TRUE);
    }

    bool docked_now() const { return icon_ && gtk_status_icon_is_embedded(icon_); }

    // Once the icon has docked: from now on clicks, menu choices and the loss
    // of the host are handled.
    void connect_handlers() {
        handlers_on_ = true;
        connect_icon_handlers();
        g_signal_connect(menu_, "deactivate", G_CALLBACK(&GtkTray::on_menu_closed), this);
        g_signal_connect(show_item_, "activate", G_CALLBACK(&GtkTray::on_item), this);
        g_signal_connect(exit_item_, "activate", G_CALLBACK(&GtkTray::on_item), this);
    }

    bool set_tooltip(const std::string& text) override {
        if (!icon_ || !g_utf8_validate(text.c_str(), -1, nullptr)) return false;
        tooltip_ = text;
        gtk_status_icon_set_tooltip_text(icon_, text.c_str());
        // Setting a text turns the tooltip back on; it must stay off over the menu.
        if (menu_open_) gtk_status_icon_set_has_tooltip(icon_, FALSE);
        return true;
    }

    bool is_embedded() const override { return embedded_; }

    GtkStatusIcon* icon() const { return icon_; }
    GtkWidget* item_for(std::string_view label) const {
        if (label == kTrayShowLabel) return show_item_;
        if (label == kTrayExitLabel) return exit_item_;
        return nullptr;
    }
    bool menu_open() const { return menu_open_; }

private:
    // The status icon's plug window lives inside the host's window. A host
    // that ends can take that window down before GTK has seen the host go;
    // GTK would then destroy the plug widget under the status icon, which
    // keeps using it. So the plug is held alive, its unexpected destroy is
    // declined, and the whole status icon is built anew, which docks again
    // as soon as a host appears.
    void guard_plug() {
        Window xid = gtk_status_icon_get_x11_window_id(icon_);
        GdkDisplay* display = gdk_display_get_default();
        GdkWindow* window = xid ? gdk_x11_window_lookup_for_display(display, xid) : nullptr;
        gpointer widget = nullptr;
        if (window) gdk_window_get_user_data(window, &widget);
        if (!widget || !GTK_IS_WIDGET(widget)) return;
        plug_ = GTK_WIDGET(g_object_ref(widget));
        g_signal_connect(plug_, "destroy-event", G_CALLBACK(&GtkTray::on_plug_destroyed), this);
    }

    void connect_icon_handlers() {
        embedded_ = docked_now();
        g_signal_connect(icon_, "button-press-event", G_CALLBACK(&GtkTray::on_button), this);
        g_signal_connect(icon_, "button-release-event", G_CALLBACK(&GtkTray::on_button), this);
        g_signal_connect(icon_, "popup-menu", G_CALLBACK(&GtkTray::on_popup), this);
        g_signal_connect(icon_, "notify::embedded", G_CALLBACK(&GtkTray::on_embedded_changed), this);
    }

    void drop_icon() {
        if (icon_) {
            g_signal_handlers_disconnect_by_data(icon_, this);
            gtk_status_icon_set_visible(icon_, FALSE);
            g_object_unref(icon_);
            icon_ = nullptr;
        }
        if (plug_) {
            g_signal_handlers_disconnect_by_data(plug_, this);
            g_object_unref(plug_);
            plug_ = nullptr;
        }
    }

    // A host that ends takes the icon with it. A window hidden to that tray
    // would then be out of reach, so it comes back. Hosts also undock an
    // icon for a moment on their own (a new visual, a restart), so the loss
    // counts only when the icon is still undocked a little later.
    void docking_changed(bool now) {
        bool lost = embedded_ && !now;
        embedded_ = now;
        if (lost && !lost_check_source_) lost_check_source_ = g_timeout_add(kLostGraceMs, &GtkTray::check_lost, this);
    }

    static gboolean check_lost(gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        t->lost_check_source_ = 0;
        guarded([&] {
            if (!t->docked_now() && !t->window_->is_visible()) show_main_window(*t->window_);
        });
        return G_SOURCE_REMOVE;
    }

    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        guarded([&] {
            TrayIconEvent e;
            e.button = to_button(event->button);
            switch (event->type) {
                case GDK_BUTTON_PRESS:
                    e.kind = TrayEventKind::Press;
                    break;
                case GDK_2BUTTON_PRESS:
                    e.kind = TrayEventKind::DoubleClick;
                    break;
                case GDK_BUTTON_RELEASE:
                    e.kind = TrayEventKind::Release;
                    break;
                default:
                    return;
            }
            on_tray_icon_event(*t->window_, e);
        });
        return FALSE;  // let the status icon go on, so a right press still opens the menu
    }

    static void on_popup(GtkStatusIcon* icon, guint button, guint activate_time, gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        guarded([&] {
            // The tooltip would cover the menu.
            gtk_status_icon_set_has_tooltip(icon, FALSE);
            gtk_menu_popup(GTK_MENU(t->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                           activate_time);
            if (!t->menu_open_) {
                t->menu_open_ = true;
                ++g_menus_open;
            }
        });
    }

    static void on_menu_closed(GtkMenuShell*, gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        if (t->menu_open_) {
            t->menu_open_ = false;
            --g_menus_open;
        }
        if (t->icon_) gtk_status_icon_set_has_tooltip(t->icon_, TRUE);
    }

    static void on_item(GtkMenuItem* item, gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        guarded([&] {
            TrayMenuItemId chosen = GTK_WIDGET(item) == t->exit_item_   ? t->exit_id_
                                    : GTK_WIDGET(item) == t->show_item_ ? t->show_id_
                                                                        : 0;
            on_tray_menu_event(t->exit_id_, t->show_id_, *t->quit_, *t->window_, chosen);
        });
    }

    // The host ended in good order: GTK undocks the icon and docks it again
    // by itself when a host appears.
    static void on_embedded_changed(GObject*, GParamSpec*, gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        guarded([&] { t->docking_changed(t->docked_now()); });
    }

    // The host's window took the plug's window with it (see guard_plug).
    static gboolean on_plug_destroyed(GtkWidget*, GdkEvent*, gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        guarded([&] {
            t->docking_changed(false);
            // Not inside the plug's own signal: rebuild once GTK is done with it.
            if (!t->rebuild_source_) t->rebuild_source_ = g_idle_add(&GtkTray::rebuild, t);
        });
        return TRUE;
    }

    static gboolean rebuild(gpointer self) {
        auto* t = static_cast<GtkTray*>(self);
        t->rebuild_source_ = 0;
        guarded([&] {
            t->drop_icon();
            t->build_icon(t->tooltip_);
            if (t->handlers_on_) t->connect_icon_handlers();
        });
        return G_SOURCE_REMOVE;
    }

    std::shared_ptr<MainWindowControl> window_;
    QuitFlag quit_;
    GtkStatusIcon* icon_ = nullptr;
    GtkWidget* plug_ = nullptr;  // the status icon's own tray plug, held (see guard_plug)
    GtkWidget* menu_ = nullptr;
    GtkWidget* show_item_ = nullptr;
    GtkWidget* exit_item_ = nullptr;
    GdkPixbuf* pixbuf_ = nullptr;
    std::string tooltip_;
    TrayMenuItemId show_id_ = 0;
    TrayMenuItemId exit_id_ = 0;
    guint rebuild_source_ = 0;
    guint lost_check_source_ = 0;
    bool handlers_on_ = false;
    bool embedded_ = false;
    bool menu_open_ = false;
};

gboolean on_timer_tick(gpointer) {
    on_tray_timer();
    return G_SOURCE_CONTINUE;
}

const GtkTray* as_gtk(const TrayIcon& icon) { return dynamic_cast<const GtkTray*>(&icon); }

}  // namespace

std::expected<std::shared_ptr<TrayIcon>, std::string> add_system_tray_icon(const TrayCreationContext& context,
                                                                           const QuitFlag& quit_requested,
                                                                           const std::string& initial_tooltip) {
    if (!ensure_gtk()) return std::unexpected(std::string(kNoDisplayText));
    auto tray = std::make_shared<GtkTray>(context.window, quit_requested);
    tray->build_menu();
    if (!tray->build_picture()) return std::unexpected(std::string(kTrayIconImageText));
    // An icon without a host would never show, and the window hidden to it
    // could not be brought back. At login the panel often starts after us.
    if (!tray_host_present() && !(context.wait_for_tray_host && pump_until(tray_host_present, kTrayHostWait)))
        return std::unexpected(std::string(kNoTrayText));
    tray->build_icon(initial_tooltip);
    if (!pump_until([&] { return tray->docked_now(); }, kEmbedWait)) {
        tray.reset();
        pump_tray_events();
        return std::unexpected(std::string(kTrayNotEmbeddedText));
    }
    tray->connect_handlers();
    return tray;
}

void start_tray_timer() {
    if (g_timer_started) return;
    g_timer_started = true;
    g_timeout_add(1000, &on_timer_tick, nullptr);
}

void prepare_tray_toolkit() { (void)ensure_gtk(); }

void pump_tray_events() {
    if (!g_gtk_ready || display_gone()) return;
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

bool tray_menu_is_open() { return g_menus_open > 0; }

std::optional<ScreenRect> tray_icon_screen_area(const TrayIcon& icon) {
    const GtkTray* t = as_gtk(icon);
    if (!t || !t->icon()) return std::nullopt;
    GdkRectangle area{};
    if (!gtk_status_icon_get_geometry(t->icon(), nullptr, &area, nullptr)) return std::nullopt;
    return ScreenRect{area.x, area.y, area.width, area.height};
}

std::optional<ScreenRect> tray_menu_item_screen_area(const TrayIcon& icon, std::string_view label) {
    const GtkTray* t = as_gtk(icon);
    if (!t || !t->menu_open()) return std::nullopt;
    GtkWidget* item = t->item_for(label);
    if (!item || !gtk_widget_get_mapped(item)) return std::nullopt;
    GtkWidget* top = gtk_widget_get_toplevel(item);
    GdkWindow* top_window = gtk_widget_get_window(top);
    int x = 0, y = 0, ox = 0, oy = 0;
    if (!top_window || !gtk_widget_translate_coordinates(item, top, 0, 0, &x, &y)) return std::nullopt;
    gdk_window_get_origin(top_window, &ox, &oy);
    return ScreenRect{ox + x, oy + y, gtk_widget_get_allocated_width(item), gtk_widget_get_allocated_height(item)};
}

std::optional<std::string> tray_icon_tooltip(const TrayIcon& icon) {
    const GtkTray* t = as_gtk(icon);
    if (!t || !t->icon()) return std::nullopt;
    gchar* text = gtk_status_icon_get_tooltip_text(t->icon());
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    return out;
}

std::optional<TrayPicture> tray_icon_picture(const TrayIcon& icon) {
    const GtkTray* t = as_gtk(icon);
    if (!t || !t->icon() || gtk_status_icon_get_storage_type(t->icon()) != GTK_IMAGE_PIXBUF) return std::nullopt;
    GdkPixbuf* pixbuf = gtk_status_icon_get_pixbuf(t->icon());
    if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return std::nullopt;
    TrayPicture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < picture.height; ++y)
        picture.rgba.insert(picture.rgba.end(), pixels + static_cast<std::ptrdiff_t>(y) * stride,
                            pixels + static_cast<std::ptrdiff_t>(y) * stride + picture.width * 4);
    return picture;
}

}  // namespace kantar

G_GNUC_END_IGNORE_DEPRECATIONS
