// The OpenGL frame in a real window under a private Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/frame/frame_opengl.hpp"
#include "app_frame/opengl_row.hpp"
#include "app/ui/brand_image.hpp"
#include "app/ui/fonts.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "app_frame/xvfb_display.hpp"
#include "support/device_loss_linux.hpp"
#include "support/pixels.hpp"
#include "support/temp_dir.hpp"
#include "support/window_rig.hpp"

// Last: Xlib's macros (Success, None, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Success

namespace kantar {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The tests below use home (the sandboxed settings folder) and small_window() from
// testing::WindowTest.
class FrameTest : public testing::WindowTest {};

using testing::opaque;
using testing::Pixel;
using testing::pixel;

// The sample drawn for the screenshot: a white side panel with the selected
// navigation row, a card with Turkish text, a badge and the primary button.
struct SamplePanel {
    // Screen rectangles recorded while drawing, so pixel probes land inside items whose place
    // depends on fonts and theme.
    ImVec2 nav_row_min, nav_row_max, button_min, button_max, brand_min;

    void draw() {
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(220, display.y));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, kWhite);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 16));
        ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        // The cursor before the brand image is the image's top-left corner.
        brand_min = ImGui::GetCursorScreenPos();
        draw_brand_image(32.0f);
        ImGui::SameLine();
        semibold_text("PAVRON", 18.0f);
        add_space(16.0f);
        nav_item("Canlı izleme", true, NavIcon::Live);
        // Read straight after nav_item, so the rectangle is that selected row's, not a later
        // one's.
        nav_row_min = ImGui::GetItemRectMin();
        nav_row_max = ImGui::GetItemRectMax();
        nav_item("Kayıtlar", false, NavIcon::Logs);
        nav_item("Ayarlar", false, NavIcon::Settings);
        nav_item("Seri bağlantı", false, NavIcon::SerialConnection);
        nav_item("Paket ayrıştırma", false, NavIcon::PacketParsing);
        nav_item("HTTP sunucusu", false, NavIcon::HttpServer);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();

        ImGui::SetNextWindowPos(ImVec2(240, 20));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        // Transparent background and border: around the card the central window shows only the
        // clear colour.
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        semibold_text("Seri bağlantı", 23.0f);
        card("Port ayarları", "Kantarın iletişim değerlerini seçin — ğĞıİşŞçÇöÖüÜ …", [&] {
            ImGui::TextUnformatted("Değişiklikler yalnızca bu kantara uygulanır.");
            status_badge("Kaydedilemedi", BadgeTone::Error);
            ImGui::SameLine();
            status_badge("Bağlı", BadgeTone::Success);
            primary_button("Kaydet ve uygula", true);
            // The primary button's rectangle, taken before SameLine moves on to the secondary
            // button.
            button_min = ImGui::GetItemRectMin();
            button_max = ImGui::GetItemRectMax();
            ImGui::SameLine();
            secondary_button("Değişiklikleri geri al");
        });
        ImGui::End();
        ImGui::PopStyleColor(2);
    }
};

TEST_F(FrameTest, ScreenshotOfTheThemedWindowAt1280x800) {
    WindowOptions options = main_window_options();
    options.width = 1280;
    options.height = 800;
    SamplePanel sample;
    std::optional<Screenshot> shot;
    std::uint64_t requested_in = 0, arrived_in = 0;
    FrameHooks hooks;
    hooks.create = testing::apply_program_theme;
    hooks.update = [&](Frame& frame) {
        sample.draw();
        // The screenshot asked for in frame 3 arrives in a later update. There it is kept and the
        // window closes.
        if (frame.screenshot()) {
            shot = frame.screenshot();
            arrived_in = frame.number();
            frame.close();
        } else if (frame.number() == 3) {  // windows and cards have settled
            frame.request_screenshot();
            requested_in = frame.number();
        }
    };
    auto result = run_opengl_window(options, hooks);
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(shot);
    EXPECT_GT(arrived_in, requested_in);
    ASSERT_EQ(shot->width, 1280);
    ASSERT_EQ(shot->height, 800);
    ASSERT_EQ(shot->rgba.size(), 1280u * 800u * 4u);
    testing::write_png_artefact(*shot, KANTAR_ARTEFACT_DIR, "themed_window_1280x800.png");

    // Clear colour in the far corner, the side panel's white, the selected
    // row's fill and the teal of the primary button (rows top to bottom).
    EXPECT_EQ(pixel(*shot, 1279, 799), (Pixel{246, 248, 250, 255}));
    // The top-right corner lies outside both windows: the side panel spans x 0..220 and the
    // central one x 240..840 from y 20.
    EXPECT_EQ(pixel(*shot, 1279, 0), (Pixel{246, 248, 250, 255}));
    // x 110 is mid side panel, and y 760 is near its bottom, where only its white shows.
    EXPECT_EQ(pixel(*shot, 110, 760), opaque(kWhite));
    // A point 4 px in from the row's right end and 16 px below its top, inside the selected row's
    // fill.
    EXPECT_EQ(pixel(*shot, int(sample.nav_row_max.x) - 4, int(sample.nav_row_min.y + 16)), opaque(kOpenFill));
    // 4 px into the button on its vertical middle, (min.y + max.y) / 2.
    EXPECT_EQ(pixel(*shot, int(sample.button_min.x) + 4, int(sample.button_min.y + sample.button_max.y) / 2),
              opaque(kAccent));
    // The row's label and icon are teal: many of their pixels are close to
    // the accent (anti-aliasing blends the rest into the row's fill).
    auto near_accent = [](Pixel p) {
        const Pixel a = opaque(kAccent);
        // A pixel counts as teal when each channel is within 23 of the accent.
        return std::abs(p.r - a.r) < 24 && std::abs(p.g - a.g) < 24 && std::abs(p.b - a.b) < 24;
    };
    int teal = 0;
    for (int y = int(sample.nav_row_min.y); y < int(sample.nav_row_max.y); ++y)
        for (int x = int(sample.nav_row_min.x); x < int(sample.nav_row_max.x); ++x)
            teal += near_accent(pixel(*shot, x, y));
    // More than 40 near-accent pixels across the whole selected row.
    EXPECT_GT(teal, 40);
    // The brand texture was uploaded and drawn: its tile is teal.
    EXPECT_EQ(pixel(*shot, int(sample.brand_min.x) + 3, int(sample.brand_min.y) + 16), opaque(kAccent));
}

// Idle pace is measured from the frame timestamps themselves, not from a timer.
TEST_F(FrameTest, IdleFramesEveryHundredMillisecondsWithoutSpinning) {
    std::vector<Clock::time_point> idle, fast;
    int after_wait = 0;
    FrameHooks hooks;
    hooks.after_wait = [&] { ++after_wait; };
    // From the first frame: opening the window takes what the machine gives it.
    std::optional<Clock::time_point> start;
    bool asked_sooner = false;
    hooks.update = [&](Frame& frame) {
        const auto now = Clock::now();
        if (!start) start = now;
        const auto since = now - *start;
        // Until 1.4 s the test asks for nothing, so frames come only at the window's idle pace.
        if (since < 1500ms) {
            // Only the frames no early repaint was asked before count as idle.
            if (!asked_sooner) idle.push_back(now);
            // The 10 ms request comes late in the idle phase. asked_sooner keeps every frame after
            // it out of the idle list.
            if (since > 1400ms) {
                frame.request_repaint_after(10ms);
                asked_sooner = true;
            }
        } else if (since < 2000ms) {
            fast.push_back(now);
            frame.request_repaint_after(10ms);
        } else {
            frame.close();
        }
    };
    auto result = run_opengl_window(small_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    ASSERT_GE(idle.size(), 3u);
    // About ten a second over the idle frames' own span: at least 1 s / 100 ms
    // with a slow machine's slack, and far from a spinning loop.
    const double seconds = std::chrono::duration<double>(idle.back() - idle.front()).count();
    // For example, 14 idle frames spanning 1.3 s give 13 / 1.3 = 10 per second, inside the 5..20
    // band.
    const double per_second = static_cast<double>(idle.size() - 1) / seconds;
    EXPECT_GE(per_second, 5.0);
    EXPECT_LE(per_second, 20.0);
    Clock::duration longest{};
    for (std::size_t i = 1; i < idle.size(); ++i) longest = std::max(longest, idle[i] - idle[i - 1]);
    // No gap reaches 600 ms, so idle frames kept coming rather than stalling.
    EXPECT_LT(longest, 600ms);
    // Asking for 10 ms brings frames sooner.
    EXPECT_GE(fast.size(), 12u);
    // The after_wait hook ran at least as often as the frames counted in both phases.
    EXPECT_GE(after_wait, static_cast<int>(idle.size() + fast.size()));
}

// Another client of the display (the tray, a second copy of the program)
// unmaps and maps the window; the frame sees it from the server (its close
// message: the renderer contract).
TEST_F(FrameTest, WindowStateIsReadFromTheWindowSystem) {
    // A second connection stands for another client. The frame's own connection learns of the
    // unmap only through the server.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    std::uint64_t xid = 0;
    enum { Start, Unmapped, Mapped } phase = Start;
    std::uint64_t phase_frame = 0;
    bool saw_hidden = false, saw_shown_again = false;
    FrameHooks hooks;
    // native_window() holds the X window id, cast to Window for the Xlib calls.
    hooks.create = [&](FrameSetup& setup) { xid = setup.window->native_window(); };
    hooks.update = [&](Frame& frame) {
        const auto n = frame.number();
        // Unmapped in frame 3, once the window is up; phase_frame marks where the bound below
        // counts from.
        if (phase == Start && n == 3) {
            XUnmapWindow(other, static_cast<Window>(xid));
            XFlush(other);
            phase = Unmapped;
            phase_frame = n;
        } else if (phase == Unmapped && !frame.visible()) {
            saw_hidden = true;
            EXPECT_FALSE(frame.window()->is_visible());
            XMapWindow(other, static_cast<Window>(xid));
            XFlush(other);
            phase = Mapped;
        } else if (phase == Mapped && frame.visible()) {
            saw_shown_again = true;
            EXPECT_TRUE(frame.window()->is_visible());
            frame.close();
        }
        // Closes 100 frames after the unmap when a change is never seen. phase_frame != 0 keeps
        // this from firing before the unmap.
        if (n > phase_frame + 100 && phase_frame != 0) frame.close();  // bounded
    };
    auto result = run_opengl_window(small_window(), hooks);
    XCloseDisplay(other);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(saw_hidden);
    EXPECT_TRUE(saw_shown_again);
}

TEST_F(FrameTest, ToolkitMemoryFileLivesInTheSettingsFolderOrNowhere) {
    // Whether imgui.ini already existed in the working directory, so the last check tells a file
    // this test left from one that was there.
    const auto cwd_ini = std::filesystem::current_path() / "imgui.ini";
    const bool cwd_had_ini = std::filesystem::exists(cwd_ini);
    auto run = [&](const WindowOptions& options) {
        FrameHooks hooks;
        hooks.update = [&](Frame& frame) {
            ImGui::Begin("Ayarlar");
            ImGui::TextUnformatted("Pencere");
            ImGui::End();
            if (frame.number() == 4) frame.close();
        };
        auto result = run_opengl_window(options, hooks);
        ASSERT_TRUE(result) << result.error();
    };
    WindowOptions not_kept = small_window();
    // No ini path: the first run must leave no imgui.ini in the settings folder.
    not_kept.ini_path.reset();
    run(not_kept);
    EXPECT_FALSE(std::filesystem::exists(home.settings_dir() / "imgui.ini"));

    const WindowOptions kept = small_window();
    // small_window() points the ini file into the sandboxed settings folder, so the second run's
    // file can be read there.
    ASSERT_EQ(*kept.ini_path, home.settings_dir() / "imgui.ini");
    run(kept);
    const std::string ini = testing::read_file(home.settings_dir() / "imgui.ini");
    // The toolkit saved the window drawn in the run under its section name.
    EXPECT_NE(ini.find("[Window][Ayarlar]"), std::string::npos) << ini;
    // Neither run added or removed an imgui.ini in the working directory.
    EXPECT_EQ(std::filesystem::exists(cwd_ini), cwd_had_ini);
}

// What the window shows right now as the X server holds it, that is the last
// presented frame (the renderer's own screenshot would force a draw).
struct ShownPixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    // Row-major index y * width + x, without a bounds check.
    std::uint32_t at(int x, int y) const {
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

ShownPixels shown_pixels(const Frame& frame) {
    auto* display = static_cast<Display*>(frame.window()->native_display());
    const auto window = static_cast<Window>(frame.window()->native_window());
    // XSync has the server handle the requests already sent on this connection before the image is
    // read.
    XSync(display, False);
    ShownPixels p;
    XWindowAttributes a;
    // On failure the result keeps width 0, height 0 and an empty rgb.
    if (!XGetWindowAttributes(display, window, &a)) return p;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return p;
    p.width = a.width;
    p.height = a.height;
    p.rgb.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            p.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
}

int pixels_changed(const ShownPixels& a, const ShownPixels& b, ImVec2 min, ImVec2 max) {
    // Returns -1 when the sizes differ or the first image is empty, so a failed read fails both
    // the > 20 checks and the == 0 check.
    if (a.width != b.width || a.height != b.height || a.rgb.empty()) return -1;
    int n = 0;
    // The float item rectangle is truncated and clamped to the image.
    for (int y = std::max(0, int(min.y)); y < std::min(a.height, int(max.y)); ++y)
        for (int x = std::max(0, int(min.x)); x < std::min(a.width, int(max.x)); ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// A weight, a badge and a button whose looks a test changes between frames.
struct ChangingPanel {
    // The first value shown; the test changes it to 12560 in frame 12.
    std::string weight = "12540";
    BadgeTone tone = BadgeTone::Success;
    ImVec2 weight_min, weight_max, badge_min, badge_max, button_min, button_max;
    bool button_hovered = false;

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("changing", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        // The baked size is used for the digits, so the weight's pixels come from the atlas as
        // built.
        ImGui::PushFont(theme_font(FontFamily::WeightDigits, kWeightDigitsBakedSize));
        ImGui::TextUnformatted(weight.c_str());
        ImGui::PopFont();
        weight_min = ImGui::GetItemRectMin();
        weight_max = ImGui::GetItemRectMax();
        status_badge("Güncel", tone);
        badge_min = ImGui::GetItemRectMin();
        badge_max = ImGui::GetItemRectMax();
        secondary_button("Sıfırla");
        button_min = ImGui::GetItemRectMin();
        button_max = ImGui::GetItemRectMax();
        // Hover is read directly after the button, so it refers to that item.
        button_hovered = ImGui::IsItemHovered();
        ImGui::End();
    }
};

TEST_F(FrameTest, UnchangedFramesAreNotDrawnAndEveryChangeShowsInTheNextFrame) {
    ChangingPanel panel;
    std::uint64_t settled = 0, unchanged = 0, after_weight = 0, hover_from = 0, hovered_in = 0, last = 0;
    // Each later change is read back once a present has come after it: on a
    // busy machine a frame may fall within the present gap of the one before,
    // and its present then comes a frame later.
    std::uint64_t badge_changed_at = 0, hovered_at = 0;
    ShownPixels before_weight, after_weight_shot, after_badge, after_hover;
    FrameHooks hooks;
    hooks.create = testing::apply_program_theme;
    hooks.update = [&](Frame& frame) {
        // last keeps the latest frame number for the failure message.
        const auto n = last = frame.number();
        // The count of presents finished so far, so the value read in frame n reflects frames up
        // to n - 1.
        const auto presented = frame.presented_frames();  // before this frame's own present
        // By frame 6 the window has settled. Frames 6 to 11 draw the same panel, so presents must
        // not grow until frame 12.
        if (n == 6) settled = presented;
        // The shown image is taken before the weight changes, so it is the unchanged panel.
        if (n == 12) {
            unchanged = presented;
            before_weight = shown_pixels(frame);
            panel.weight = "12560";
        }
        // Frame 13 sees the present that frame 12's new weight caused, so after_weight must be
        // unchanged + 1.
        if (n == 13) {
            after_weight = presented;
            after_weight_shot = shown_pixels(frame);
            panel.tone = BadgeTone::Error;
            badge_changed_at = presented;
        }
        // Runs once, after a present has followed the badge change. It keeps that image, then
        // warps the pointer to the button's centre.
        if (hover_from == 0 && badge_changed_at != 0 && presented > badge_changed_at) {
            after_badge = shown_pixels(frame);
            auto* display = static_cast<Display*>(frame.window()->native_display());
            // With src None, the pointer moves to the given point relative to the program's
            // window.
            XWarpPointer(display, None, static_cast<Window>(frame.window()->native_window()), 0, 0, 0, 0,
                         int(panel.button_min.x + panel.button_max.x) / 2,
                         int(panel.button_min.y + panel.button_max.y) / 2);
            XFlush(display);
            hover_from = n;
        }
        // A present after the frame that saw the hover shows the hovered button. The image is
        // taken and the test ends.
        if (hovered_in != 0 && presented > hovered_at) {
            after_hover = shown_pixels(frame);
            frame.close();
        }
        // Drawn after the reads above, so the rectangles they use come from the previous frame.
        // The panel does not move, so they still match.
        panel.draw();
        if (hover_from != 0 && hovered_in == 0 && panel.button_hovered) {
            hovered_in = n;
            hovered_at = presented;
        }
        // Caps the run at about 200 frames, so a pointer that never arrives ends the test.
        if (n > 200) frame.close();  // never hang the suite
    };
    auto result = run_opengl_window(small_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    EXPECT_GE(settled, 1u);
    EXPECT_EQ(unchanged, settled) << "frames 6 to 11 drew what the window already showed";
    EXPECT_EQ(after_weight, unchanged + 1) << "the new weight was drawn at once";
    ASSERT_NE(hovered_in, 0u) << "the pointer never reached the button (frame " << last << ")";
    EXPECT_GT(pixels_changed(before_weight, after_weight_shot, panel.weight_min, panel.weight_max), 20);
    // The span from the badge to the button, which the weight change must leave untouched.
    EXPECT_EQ(pixels_changed(before_weight, after_weight_shot, panel.badge_min, panel.button_max), 0);
    EXPECT_GT(pixels_changed(after_weight_shot, after_badge, panel.badge_min, panel.badge_max), 20);
    // The hovered button looks different from the badge image taken before the pointer moved.
    EXPECT_GT(pixels_changed(after_badge, after_hover, panel.button_min, panel.button_max), 20);
}

TEST_F(FrameTest, AFloodOfChangingFramesRunsBackToBackButPresentsAtMostThirtyASecond) {
    constexpr auto kFlood = 1000ms;
    Clock::time_point flood_start, flood_end, next_after_flood;
    std::uint64_t first_presented = 0, last_presented = 0, updates = 0, end_frame = 0;
    bool end_presented_itself = false;
    ShownPixels final_shot;
    FrameHooks hooks;
    hooks.update = [&](Frame& frame) {
        const auto n = frame.number();
        const auto now = Clock::now();
        ImGui::Text("Kare %llu", static_cast<unsigned long long>(n));
        // Frames 0 to 2 ask for the next frame at once, so the flood is not preceded by frames at
        // the 3 s pace.
        if (n < 3) frame.request_repaint_after(0ms);  // not two long paced frames first
        if (n == 3) {
            flood_start = now;
            first_presented = frame.presented_frames();
        }
        if (n >= 3 && end_frame == 0) {
            // During the second of flood each frame asks for another at once. The first frame past
            // it ends the flood and records the present count.
            if (now - flood_start < kFlood) {
                ++updates;
                frame.request_repaint_after(0ms);
            } else {
                flood_end = now;
                last_presented = frame.presented_frames();
                end_frame = n;
            }
        }
        // The last change of the flood: the whole window red.
        if (end_frame != 0)
            ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(320, 240), IM_COL32(255, 0, 0, 255));
        // The frame after the flood's end. If the end frame's red has not been presented yet, its
        // present is still pending.
        if (end_frame != 0 && n == end_frame + 1) {
            next_after_flood = now;
            end_presented_itself = frame.presented_frames() > last_presented;
            // One more frame is requested, so the next one can read the shown image after that
            // present.
            frame.request_repaint_after(0ms);
        }
        if (end_frame != 0 && n == end_frame + 2) {
            final_shot = shown_pixels(frame);
            frame.close();
        }
        if (n > 100000) frame.close();
    };
    // A paced frame far off: the frame after the flood must come with the
    // present gap, however late a busy machine runs it.
    WindowOptions options = small_window();
    options.frame_interval = 3s;
    auto result = run_opengl_window(options, hooks);
    ASSERT_TRUE(result) << result.error();
    const double seconds = std::chrono::duration<double>(flood_end - flood_start).count();
    const auto presents = last_presented - first_presented;
    // At most one present per 33 ms plus 2. For example, a 1.0 s flood allows 30.3, truncated to
    // 30, plus 2: 32.
    EXPECT_LE(presents, static_cast<std::uint64_t>(seconds / 0.033) + 2) << updates << " updates";
    EXPECT_GE(presents, 3u);
    // More updates than presents: updates ran between presents without each being presented.
    EXPECT_GT(updates, presents) << "the updates ran back to back between the presents";
    // The flood's last change follows within the present gap, not the next
    // paced frame. On a busy machine the last frame may come a whole gap
    // after the present before it and so present itself: then nothing was
    // pending and there is no gap to check.
    if (!end_presented_itself) {
        EXPECT_LT(next_after_flood - flood_end, 1500ms);
    }
    ASSERT_FALSE(final_shot.rgb.empty());
    // (160, 120) lies inside the red rectangle drawn from the flood's end on.
    EXPECT_EQ(final_shot.at(160, 120), 0xFF0000u);
}

TEST_F(FrameTest, FontAtlasPixelsAndFilesGoOnceTheRendererHoldsTheTexture) {
    bool built_before = false, released = false, still_drawn = false;
    FrameHooks hooks;
    hooks.create = [&](FrameSetup& setup) {
        ThemeOptions theme;
        theme.texture_loader = setup.textures;
        apply_theme(setup.context, theme);
        // Font sources exist once apply_theme has built the fonts.
        built_before = !ImGui::GetIO().Fonts->ConfigData.empty();
    };
    hooks.update = [&](Frame& frame) {
        ImGui::PushFont(theme_font(FontFamily::WeightDigits, kWeightDigitsBakedSize));
        ImGui::TextUnformatted("12540");
        ImGui::PopFont();
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        // By frame 2 the renderer holds the atlas texture. The atlas must then keep neither pixel
        // buffer nor font sources, yet stay built.
        if (frame.number() == 2)
            released = atlas.TexPixelsAlpha8 == nullptr && atlas.TexPixelsRGBA32 == nullptr &&
                       atlas.ConfigData.empty() && atlas.IsBuilt();
        if (frame.number() == 3) frame.request_screenshot();
        if (const auto& shot = frame.screenshot()) {
            int dark = 0;
            // Counts pixels with red below 100. More than 200 show that dark digits were drawn
            // from the uploaded texture.
            for (std::size_t i = 0; i + 3 < shot->rgba.size(); i += 4) dark += shot->rgba[i] < 100;
            still_drawn = dark > 200;
            frame.close();
        }
        if (frame.number() > 100) frame.close();
    };
    auto result = run_opengl_window(small_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(built_before);
    EXPECT_TRUE(released);
    EXPECT_TRUE(still_drawn) << "the glyphs come from the uploaded texture";
}

TEST_F(FrameTest, WindowSystemPreparedAheadServesTheNextWindows) {
    // Called twice: a repeated prepare must still let the two windows below open.
    prepare_window_system();
    prepare_window_system();
    for (int run = 0; run < 2; ++run) {
        std::uint64_t frames = 0;
        FrameHooks hooks;
        hooks.update = [&](Frame& frame) {
            ImGui::TextUnformatted("Hazır");
            // close() is asked for in the second update. The third update then reports that the
            // close took effect a frame later.
            if (++frames == 2) frame.close();
        };
        auto result = run_opengl_window(small_window(), hooks);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(frames, 3u) << "the close request comes back in the frame after";
    }
}

TEST(FrameWithoutDisplay, ReportsTheWindowSystemError) {
    // With both variables unset, GLFW finds neither an X11 nor a Wayland display.
    testing::EnvGuard no_display("DISPLAY", std::nullopt);
    testing::EnvGuard no_wayland("WAYLAND_DISPLAY", std::nullopt);
    FrameHooks hooks;
    bool ran = false;
    hooks.update = [&](Frame&) { ran = true; };
    auto result = run_opengl_window(main_window_options(), hooks);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Pencere sistemi başlatılamadı: ")) << result.error();
    // The update hook never runs when the window system fails to start.
    EXPECT_FALSE(ran);
}

TEST(MainWindowOptions, TitleSizesIconAndClearColour) {
    testing::SandboxedHome home;
    const WindowOptions o = main_window_options();
    EXPECT_EQ(o.title, "PAVRON Kantar Programı");
    EXPECT_EQ(o.width, 980);
    EXPECT_EQ(o.height, 720);
    EXPECT_EQ(o.min_width, 760);
    EXPECT_EQ(o.min_height, 600);
    EXPECT_EQ(o.icon_size, 192);
    // 192 × 192 × 4 bytes = 147456, one RGBA icon.
    EXPECT_EQ(o.icon_rgba.size(), 147456u);
    // The clear colour in 0..255 units is 246, 248, 250, the colour the screenshot test probes in
    // the far corners.
    EXPECT_FLOAT_EQ(o.clear_colour.x * 255.0f, 246.0f);
    EXPECT_FLOAT_EQ(o.clear_colour.y * 255.0f, 248.0f);
    EXPECT_FLOAT_EQ(o.clear_colour.z * 255.0f, 250.0f);
    EXPECT_FLOAT_EQ(o.clear_colour.w, 1.0f);
    // The idle pace that the frame test expects of about ten frames a second.
    EXPECT_EQ(o.frame_interval, std::chrono::milliseconds(100));
}

using testing::RendererContract;
using testing::RendererDeviceLoss;

// One OpenGL row runs both the renderer contract and the device-loss cases, with check_device_loss
// as its device-loss check.
INSTANTIATE_TEST_SUITE_P(OpenGl, RendererContract, ::testing::Values(testing::opengl_row(testing::check_device_loss)),
                         testing::contract_name);
INSTANTIATE_TEST_SUITE_P(OpenGl, RendererDeviceLoss,
                         testing::device_loss_cases(testing::opengl_row(testing::check_device_loss)),
                         testing::device_loss_name);

}  // namespace
}  // namespace kantar
