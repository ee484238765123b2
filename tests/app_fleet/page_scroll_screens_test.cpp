// Every page that scrolls, with every section open and the lists full,
// wheeled to its end in a real window of the default and of the minimum size
// under a private Xvfb
// (the notches sent through the window system) and kept as PNG artefacts:
// the last card's bottom border shows above the window's edge or the action
// bar, with the page's background below it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/fleet/fleet.hpp"
#include "app/controller/logs.hpp"
#include "app/frame/frame_opengl.hpp"
#include "app/ui/pages/logs_page.hpp"
#include "app/ui/theme.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "app_fleet/page_scroll.hpp"
#include "app_fleet/screens_display.hpp"
#include "support/temp_dir.hpp"
#include "support/window_rig.hpp"

// Last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>

namespace kantar::testing {
namespace {

const ImVec2 kDefaultSize(980.0f, 720.0f);
const ImVec2 kMinimumSize(760.0f, 600.0f);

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

// The fleet's window of `size` at the screen's corner, without a saved layout.
WindowOptions window_of(ImVec2 size) {
    WindowOptions options = fleet_window_options();
    options.width = static_cast<int>(size.x);
    options.height = static_cast<int>(size.y);
    options.position = std::pair(0, 0);
    options.ini_path.reset();
    return options;
}

// The fleet's frame hooks, with `app` made and dropped by them and scale 1
// set up by `prepare` before the first frame.
FrameHooks fleet_hooks(std::unique_ptr<FleetApp>& app, std::function<void(ScaleSlot&)> prepare) {
    AppLaunch launch;
    launch.test_profile = true;
    launch.options.slot_options = [](std::uint64_t) { return full_lists_scans(); };
    FrameHooks hooks = fleet_frame_hooks(launch);
    hooks.create = [&app, launch, prepare = std::move(prepare)](FrameSetup& setup) {
        app = create_app(setup, launch);
        prepare(*app->slots[0]);
    };
    hooks.destroy = [&app] { app.reset(); };
    return hooks;
}

ScrolledShot shoot_scrolled_to_end(ImGuiContext* opened, Page page, ImVec2 size) {
    ScrolledShot out;
    const WindowOptions options = window_of(size);
    std::unique_ptr<FleetApp> app;
    FrameHooks hooks = fleet_hooks(app, [page](ScaleSlot& slot) {
        fill_full_lists(slot);
        slot.ui.page = page;
    });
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

std::string page_file_name(Page page) {
    switch (page) {
        case Page::Live: return "canli";
        case Page::SerialConnection: return "seri";
        case Page::PacketParsing: return "paket";
        case Page::HttpServer: return "http";
        case Page::GeneralSettings: return "genel";
        case Page::Logs: return "kayitlar";
    }
    return "sayfa";
}

class PageScrollScreens : public ::testing::TestWithParam<ImVec2> {};

// "Kayıtlar" has no page scroll: its list scrolls inside the page.
TEST_P(PageScrollScreens, EveryPageWheeledToItsEnd) {
    ASSERT_EQ(screens_display_missing(), "");
    const ImVec2 size = GetParam();
    for (Page page : {Page::Live, Page::SerialConnection, Page::PacketParsing, Page::HttpServer,
                      Page::GeneralSettings}) {
        const std::string name = fmt::format("page_{}_scrolled_to_end_{}x{}.png", page_file_name(page),
                                             static_cast<int>(size.x), static_cast<int>(size.y));
        SCOPED_TRACE(name);
        // Every section opened headless in the same settings folder; that
        // fleet is gone (and its server with it) before the window opens.
        Screen opener{FleetRig(rig_options(size)), nullptr};
        start_screen(opener);
        ASSERT_FALSE(HasFatalFailure());
        open_full_page(opener, page, size);
        ASSERT_FALSE(HasFatalFailure());
        opener.app.reset();

        const ScrolledShot scrolled = shoot_scrolled_to_end(opener.rig.ui().context(), page, size);
        ASSERT_TRUE(scrolled.failure.empty()) << scrolled.failure;
        ASSERT_TRUE(scrolled.shot);
        const Screenshot& shot = *scrolled.shot;
        ASSERT_EQ(shot.width, static_cast<int>(size.x));
        ASSERT_EQ(shot.height, static_cast<int>(size.y));
        write_png_artefact(shot, KANTAR_ARTEFACT_DIR, name);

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

INSTANTIATE_TEST_SUITE_P(DefaultAndMinimumWindow, PageScrollScreens, ::testing::Values(kDefaultSize, kMinimumSize),
                         [](const auto& p) {
                             return fmt::format("{}x{}", static_cast<int>(p.param.x), static_cast<int>(p.param.y));
                         });

// The serial-data list with its one long row under the sideways bar, the
// list scrolled to that row's end: the bar stays, and so does the place,
// also once a row down brings the long row into view (the screenshot).
TEST(LogsListScreens, ALongRowUnderTheSidewaysBarScrolledToItsEnd) {
    ASSERT_EQ(screens_display_missing(), "");
    constexpr int kRows = 80;
    constexpr int kLong = 40;  // counted from the top: rows are newest first
    std::string long_text = "uzun satır";
    while (long_text.size() < 400) long_text += " ST,GS,+001234kg";
    for (const ImVec2 size : {kDefaultSize, kMinimumSize}) {
        const std::string name =
            fmt::format("logs_long_row_scrolled_sideways_{}x{}.png", static_cast<int>(size.x), static_cast<int>(size.y));
        SCOPED_TRACE(name);
        SandboxedHome home;
        const WindowOptions options = window_of(size);
        std::unique_ptr<FleetApp> app;
        FrameHooks hooks = fleet_hooks(app, [&](ScaleSlot& slot) {
            slot.ui.page = Page::Logs;
            slot.ui.logs_tab = 0;
            for (int i = 0; i < kRows; ++i)
                push_serial_line(slot, i == kRows - 1 - kLong ? long_text : fmt::format("kısa {:02}", i));
        });
        std::optional<Screenshot> shot;
        std::vector<std::pair<bool, float>> seen;  // the bar and the sideways place, frame by frame
        float scroll_max_x = 0.0f;
        std::string failure;
        int phase_frame = 0, phase = 0;
        hooks.update = [&](Frame& frame) {
            app->update(frame);
            frame.request_repaint_after(std::chrono::milliseconds(10));
            if (frame.number() > 300) {
                failure = fmt::format("gave up in step {}", phase);
                frame.close();
                return;
            }
            ImGuiWindow* list = nullptr;
            for (ImGuiWindow* w : frame.context()->Windows)
                if (w->Active && std::string_view(w->Name).find("/logs_list_0_") != std::string_view::npos) list = w;
            if (list == nullptr) return;
            if (frame.screenshot()) {
                shot = *frame.screenshot();
                frame.close();
                return;
            }
            ++phase_frame;
            if (phase == 0 && phase_frame >= 3) {  // the long row in the middle of the bar's strip
                const float step = kLogRowHeight + ImGui::GetStyle().ItemSpacing.y;
                const float strip = ImGui::GetStyle().ScrollbarSize;
                ImGui::SetScrollY(list, std::round(list->DC.CursorStartPos.y + kLong * step -
                                                   list->InnerClipRect.Max.y + strip * 0.5f));
                phase = 1;
                phase_frame = 0;
            } else if (phase == 1 && phase_frame >= 4) {  // to the long row's end
                ImGui::SetScrollX(list, list->ScrollMax.x);
                phase = 2;
                phase_frame = 0;
            } else if (phase == 2 && phase_frame >= 4) {
                seen.emplace_back(list->ScrollbarX, list->Scroll.x);
                scroll_max_x = list->ScrollMax.x;
                if (seen.size() == 6) {  // a row down: the long row comes into view, at its end
                    ImGui::SetScrollY(list, list->Scroll.y + kLogRowHeight + ImGui::GetStyle().ItemSpacing.y);
                    phase = 3;
                    phase_frame = 0;
                }
            } else if (phase == 3 && phase_frame >= 4) {
                seen.emplace_back(list->ScrollbarX, list->Scroll.x);
                frame.request_screenshot();
                phase = 4;
            }
        };
        ImGui::SetCurrentContext(nullptr);
        auto run = run_opengl_window(options, std::move(hooks));
        ASSERT_TRUE(run) << run.error();
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_TRUE(shot);
        write_png_artefact(*shot, KANTAR_ARTEFACT_DIR, name);
        ASSERT_EQ(seen.size(), 7u);
        EXPECT_GT(scroll_max_x, 0.0f);
        for (const auto& [bar, x] : seen) {
            EXPECT_TRUE(bar);
            EXPECT_EQ(x, scroll_max_x) << "at the long row's end";
        }
    }
}

}  // namespace
}  // namespace kantar::testing
