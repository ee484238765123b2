// The live page and the HTTP page with every section open and the lists
// full, wheeled to their end in a real 980 x 720 window under a private Xvfb
// (the notches sent through the window system) and kept as PNG artefacts:
// the last card's bottom border shows above the window's edge or the action
// bar, with the page's background below it.
#include <gtest/gtest.h>

#include <optional>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/fleet/fleet.hpp"
#include "app/frame/frame_opengl.hpp"
#include "app/ui/theme.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "app_fleet/page_scroll.hpp"
#include "app_fleet/screens_display.hpp"
#include "support/window_rig.hpp"

// Last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace kantar::testing {
namespace {

const ImVec2 kDefaultSize(980.0f, 720.0f);

struct Rgb {
    int r, g, b;
};

Rgb pixel(const Screenshot& s, float fx, float fy) {
    const int x = std::clamp(static_cast<int>(fx), 0, s.width - 1);
    const int y = std::clamp(static_cast<int>(fy), 0, s.height - 1);
    const std::uint8_t* p =
        &s.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
}

bool near(Rgb p, ImU32 c, int tolerance) {
    return std::abs(p.r - int(c & 0xFF)) <= tolerance && std::abs(p.g - int((c >> 8) & 0xFF)) <= tolerance &&
           std::abs(p.b - int((c >> 16) & 0xFF)) <= tolerance;
}

// Share of the pixels of row y, from x0 to x1, near the colour.
float row_share(const Screenshot& s, float y, float x0, float x1, ImU32 colour) {
    int n = 0, all = 0;
    for (float x = x0; x < x1; x += 1.0f, ++all) n += near(pixel(s, x, y), colour, 10);
    return all > 0 ? static_cast<float>(n) / static_cast<float>(all) : 0.0f;
}

// Sections opened in the headless context carry over to the window's: the
// windows and their items have the same ids in both.
void copy_open_states(ImGuiContext* from, ImGuiContext* to) {
    for (ImGuiWindow* window : to->Windows)
        for (ImGuiWindow* source : from->Windows)
            if (source->ID == window->ID) window->StateStorage.Data = source->StateStorage.Data;
}

// One notch down at (x, y) of the window, as a wheel's button 5 comes from the server.
void send_notch_down(const FrameWindow& window, int x, int y) {
    auto* display = static_cast<Display*>(window.native_display());
    const auto xid = static_cast<Window>(window.native_window());
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = display;
    e.xbutton.window = xid;
    e.xbutton.root = DefaultRootWindow(display);
    e.xbutton.time = CurrentTime;
    e.xbutton.x = e.xbutton.x_root = x;
    e.xbutton.y = e.xbutton.y_root = y;
    e.xbutton.button = Button5;
    e.xbutton.same_screen = True;
    XSendEvent(display, xid, True, ButtonPressMask, &e);
    e.xbutton.type = ButtonRelease;
    e.xbutton.state = Button5Mask;
    XSendEvent(display, xid, True, ButtonReleaseMask, &e);
    XFlush(display);
}

struct ScrolledShot {
    std::optional<Screenshot> shot;
    PageView end;
    int notches = 0;
    std::string failure;
};

ScrolledShot shoot_scrolled_to_end(ImGuiContext* opened, Page page) {
    ScrolledShot out;
    WindowOptions options = fleet_window_options();
    options.width = static_cast<int>(kDefaultSize.x);
    options.height = static_cast<int>(kDefaultSize.y);
    options.position = std::pair(0, 0);
    options.ini_path.reset();
    AppLaunch launch;
    launch.test_profile = true;
    launch.options.slot_options = [](std::uint64_t) { return full_lists_scans(); };
    FrameHooks hooks = fleet_frame_hooks(launch);
    std::unique_ptr<FleetApp> app;
    hooks.create = [&](FrameSetup& setup) {
        app = create_app(setup, launch);
        fill_full_lists(*app->slots[0]);
        app->slots[0]->ui.page = page;
    };
    hooks.destroy = [&] { app.reset(); };
    int settled = 0;
    bool pointer_in = false, notch_pending = false;
    int still = 0;
    float last_scroll = -1.0f;
    hooks.update = [&](Frame& frame) {
        app->update(frame);
        frame.request_repaint_after(std::chrono::milliseconds(10));
        if (frame.number() > 1500) {  // never hang the suite
            out.failure = fmt::format("gave up after {} notches at frame {}", out.notches, frame.number());
            frame.close();
            return;
        }
        ScaleSlot& slot = *app->slots[0];
        if (frame.screenshot()) {
            out.shot = *frame.screenshot();
            out.end = page_view(frame.context(), slot);
            frame.close();
            return;
        }
        // Again each frame while sections inside opened ones first appear.
        if (++settled >= 2 && settled < 8) copy_open_states(opened, frame.context());
        if (settled < 8 || !slot.bound_http_port) return;
        const PageView view = page_view(frame.context(), slot);
        if (!view.found) return;
        const int x = static_cast<int>(view.visible.GetCenter().x);
        const int y = static_cast<int>(view.visible.GetCenter().y);
        if (!pointer_in) {
            auto* display = static_cast<Display*>(frame.window()->native_display());
            XWarpPointer(display, None, static_cast<Window>(frame.window()->native_window()), 0, 0, 0, 0, x, y);
            XFlush(display);
            pointer_in = ImGui::GetIO().MousePos.x == static_cast<float>(x);
            return;
        }
        // A notch counts once the toolkit has it; the page is at its end once
        // three in a row moved nothing.
        if (notch_pending && ImGui::GetIO().MouseWheel != 0.0f) {
            notch_pending = false;
            ++out.notches;
        }
        if (notch_pending) return;
        still = view.scroll_y == last_scroll ? still + 1 : 0;
        last_scroll = view.scroll_y;
        if (still >= 3) {
            frame.request_screenshot();
            return;
        }
        send_notch_down(*frame.window(), x, y);
        notch_pending = true;
    };
    ImGui::SetCurrentContext(nullptr);
    auto run = run_opengl_window(options, std::move(hooks));
    if (!run) out.failure = run.error();
    return out;
}

TEST(PageScrollScreens, LiveAndHttpPagesWheeledToTheirEndAt980x720) {
    ASSERT_EQ(screens_display_missing(), "");
    for (Page page : {Page::Live, Page::HttpServer}) {
        const std::string name = page == Page::Live ? "canli" : "http";
        SCOPED_TRACE(name);
        // Every section opened headless in the same settings folder; that
        // fleet is gone (and its server with it) before the window opens.
        Screen opener{FleetRig(rig_options(kDefaultSize)), nullptr};
        start_screen(opener);
        ASSERT_FALSE(HasFatalFailure());
        open_full_page(opener, page, kDefaultSize);
        ASSERT_FALSE(HasFatalFailure());
        opener.app.reset();

        const ScrolledShot scrolled = shoot_scrolled_to_end(opener.rig.ui().context(), page);
        ASSERT_TRUE(scrolled.failure.empty()) << scrolled.failure;
        ASSERT_TRUE(scrolled.shot);
        const Screenshot& shot = *scrolled.shot;
        ASSERT_EQ(shot.width, 980);
        ASSERT_EQ(shot.height, 720);
        write_png_artefact(shot, KANTAR_ARTEFACT_DIR, fmt::format("page_{}_scrolled_to_end_980x720.png", name));

        const PageView& end = scrolled.end;
        ASSERT_TRUE(end.found);
        EXPECT_GT(scrolled.notches, 0);
        EXPECT_GT(end.scroll_y, 0.0f);
        EXPECT_LE(end.last_card.Max.y, end.bottom_edge);
        // The card's bottom border, with the page's grey under it.
        const float x0 = end.last_card.Min.x + 20.0f, x1 = end.last_card.Max.x - 20.0f;
        float border = 0.0f;
        for (float dy : {-1.0f, -2.0f}) border = std::max(border, row_share(shot, end.last_card.Max.y + dy, x0, x1, kBorder));
        EXPECT_GT(border, 0.9f) << "no bottom border at y " << end.last_card.Max.y;
        EXPECT_GT(row_share(shot, end.last_card.Max.y + 3.0f, x0, x1, kPanelBackground), 0.9f);
    }
}

}  // namespace
}  // namespace kantar::testing
