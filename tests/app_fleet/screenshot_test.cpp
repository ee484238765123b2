// The fleet's window with two scales in a real window under a private Xvfb,
// at 1280 x 800 (side panel) and at 899 px (top bar), kept as PNG artefacts
// and checked by pixels: the side panel's white strip and the teal mark of
// the selected card, and their absence in the narrow window; the clear
// colour where nothing is drawn.
#include <gtest/gtest.h>

#include <algorithm>


#include "app/fleet/fleet.hpp"
#include "app/fleet/management.hpp"
#include "app/frame/frame_opengl.hpp"
#include "app/ui/theme.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "app_fleet/screens_display.hpp"
#include "app_fleet/xft_dpi.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"
#include "support/window_rig.hpp"

namespace kantar::testing {
namespace {

constexpr int kSettleFrames = 8;

struct Rgb {
    int r, g, b;
};

Rgb pixel(const Screenshot& s, int x, int y) {
    const std::uint8_t* p =
        &s.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
}

bool near(Rgb p, ImU32 c, int tolerance = 12) {
    return std::abs(p.r - int(c & 0xFF)) <= tolerance && std::abs(p.g - int((c >> 8) & 0xFF)) <= tolerance &&
           std::abs(p.b - int((c >> 16) & 0xFF)) <= tolerance;
}

int count_near(const Screenshot& s, int x0, int y0, int x1, int y1, ImU32 colour, int tolerance = 12) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += near(pixel(s, x, y), colour, tolerance);
    return n;
}

std::optional<Screenshot> shoot_fleet(int width, int height, const std::string& artefact,
                                      const std::function<void(FleetApp&)>& prepare = {}) {
    WindowOptions options = fleet_window_options();
    options.width = width;
    options.height = height;
    options.min_width = 0;
    options.min_height = 0;
    options.position = std::pair(0, 0);
    AppLaunch launch;
    launch.test_profile = true;
    FrameHooks hooks = fleet_frame_hooks(launch);
    std::unique_ptr<FleetApp> app;
    hooks.create = [&](FrameSetup& setup) {
        app = create_app(setup, launch);
        if (prepare) prepare(*app);
    };
    hooks.destroy = [&] { app.reset(); };
    std::optional<Screenshot> shot;
    int settled = 0;
    hooks.update = [&](Frame& frame) {
        app->update(frame);
        if (frame.screenshot()) {
            shot = *frame.screenshot();
            frame.close();
        } else if (++settled == kSettleFrames) {
            frame.request_screenshot();
        }
        if (settled > 200) frame.close();  // never hang the suite
    };
    auto run = run_opengl_window(options, std::move(hooks));
    EXPECT_TRUE(run) << (run ? "" : run.error());
    if (shot) testing::write_png_artefact(*shot, KANTAR_ARTEFACT_DIR, artefact);
    return shot;
}

// A frame of the fleet's window options in which nothing is drawn.
std::optional<Screenshot> shoot_empty_frame() {
    WindowOptions options = fleet_window_options();
    options.width = 320;
    options.height = 200;
    options.min_width = 0;
    options.min_height = 0;
    options.ini_path.reset();
    FrameHooks hooks;
    std::optional<Screenshot> shot;
    int frames = 0;
    hooks.update = [&](Frame& frame) {
        if (frame.screenshot()) {
            shot = *frame.screenshot();
            frame.close();
        } else if (++frames == 3) {
            frame.request_screenshot();
        }
        frame.request_repaint_after(std::chrono::milliseconds(10));
        if (frames > 200) frame.close();  // never hang the suite
    };
    auto run = run_opengl_window(options, std::move(hooks));
    EXPECT_TRUE(run) << (run ? "" : run.error());
    return shot;
}

TEST(FleetScreens, SidePanelAt1280TopBarAt899) {
    ASSERT_EQ(screens_display_missing(), "");
    SandboxedHome home;
    ASSERT_TRUE(save_catalog_at_default_path({{{1, "Kantar 1"}, {2, "Giriş kantarı"}}, 3}));
    Config second;
    second.http_port = 8081;
    ASSERT_TRUE(save_config(scale_config_path(2), second));

    // Where nothing is drawn: the clear colour, the panel grey, opaque.
    auto empty = shoot_empty_frame();
    ASSERT_TRUE(empty);
    EXPECT_EQ(count_near(*empty, 0, 0, empty->width, empty->height, kPanelBackground, 0), empty->width * empty->height);
    for (std::size_t i = 3; i < empty->rgba.size(); i += 4) ASSERT_EQ(empty->rgba[i], 255) << "opaque";

    auto wide = shoot_fleet(1280, 800, "fleet-1280x800.png");
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->width, 1280);
    // The window keeps its panels' layout in the settings folder.
    EXPECT_TRUE(std::filesystem::exists(settings_dir() / "imgui.ini"));
    // The side panel: white from the left edge to 220 px, its border at 219/220.
    const int strip = count_near(*wide, 2, 300, 10, 700, kWhite, 2);
    EXPECT_GT(strip, 8 * 400 * 95 / 100) << "white side panel";
    // The selected card's teal bar sits at the card's left edge (12 px in).
    const int teal = count_near(*wide, 12, 100, 18, 700, kAccent, 20);
    EXPECT_GT(teal, 20) << "teal selection mark";

    auto narrow = shoot_fleet(899, 800, "fleet-899x800.png");
    ASSERT_TRUE(narrow);
    ASSERT_EQ(narrow->width, 899);
    EXPECT_LT(count_near(*narrow, 2, 300, 10, 700, kWhite, 2), 8 * 400 / 2) << "no side panel";
    EXPECT_EQ(count_near(*narrow, 12, 100, 18, 700, kAccent, 20), 0) << "no selection bar";
    // The top bar's fill along the top edge.
    EXPECT_GT(count_near(*narrow, 300, 1, 600, 3, kPanelBackground, 3), 300 * 2 / 2);

    // The manage dialog over the dimmed window: its white frame in the middle.
    auto dialog = shoot_fleet(1280, 800, "fleet-manage-1280x800.png", [](FleetApp& app) { app.manage_open = true; });
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(near(pixel(*dialog, 640, 400), kWhite, 2));
    EXPECT_FALSE(near(pixel(*dialog, 110, 500), kWhite, 30)) << "the side panel is dimmed";
}


// A desktop scaled to 150 %: Xft.dpi 144 in the X server's resources, which
// GLFW reads when it connects. The fleet's 980 x 720 window opens at
// 1470 x 1080 with its side panel 1.5 times as wide and its text 1.5 times as
// tall; the same window at 96 dpi is the reference.
// Some column from x0 to x1 is the border colour over most of the window's height.
bool border_column_in(const Screenshot& s, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
        if (count_near(s, x, s.height / 3, x + 1, s.height * 9 / 10, kBorder, 16) > (s.height * 9 / 10 - s.height / 3) * 9 / 10)
            return true;
    return false;
}

// Body and title text, not the muted grey (luma 110) whose edges would count only at some sizes.
bool dark(Rgb p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000 < 90; }

// Rows holding text (a pixel of body or title text).
int rows_with_text(const Screenshot& s) {
    int rows = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (dark(pixel(s, x, y))) {
                ++rows;
                break;
            }
    return rows;
}

// Width and height of the box around the text pixels in a rectangle.
std::pair<int, int> ink_box(const Screenshot& s, int x0, int y0, int x1, int y1) {
    int min_x = x1, min_y = y1, max_x = x0 - 1, max_y = y0 - 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (dark(pixel(s, x, y))) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
    return {std::max(0, max_x - min_x + 1), std::max(0, max_y - min_y + 1)};
}

TEST(FleetScreens, DesktopAt144DpiOpensTheWindowOneAndAHalfTimesAsLarge) {
    ASSERT_EQ(screens_display_missing(), "");
    SandboxedHome home;
    ASSERT_TRUE(save_catalog_at_default_path({{{1, "Kantar 1"}, {2, "Giriş kantarı"}}, 3}));

    const auto normal = shoot_fleet(980, 720, "fleet-980x720-96dpi.png");
    ASSERT_TRUE(normal);
    const XftDpi desktop_at_150(144);
    ASSERT_TRUE(desktop_at_150.ok());
    const auto scaled = shoot_fleet(980, 720, "fleet-980x720-144dpi.png");
    ASSERT_TRUE(scaled);

    EXPECT_EQ(normal->width, 980);
    EXPECT_EQ(normal->height, 720);
    ASSERT_EQ(scaled->width, 1470) << "980 logical pixels at 150 %";
    ASSERT_EQ(scaled->height, 1080);
    // The side panel's border line: 220 logical pixels in, 330 physical ones at 150 %.
    EXPECT_TRUE(border_column_in(*normal, 217, 223)) << "side panel 220 px wide";
    EXPECT_FALSE(border_column_in(*normal, 326, 334));
    EXPECT_TRUE(border_column_in(*scaled, 326, 334)) << "side panel 330 px wide";
    EXPECT_FALSE(border_column_in(*scaled, 217, 223));
    // The same page laid out alike: its text lines 1.5 times as tall, the
    // page title "Canlı izleme" (at 240,30 in logical pixels) 1.5 times as
    // tall and long.
    EXPECT_NEAR(double(rows_with_text(*scaled)) / rows_with_text(*normal), 1.5, 0.12) << "rows with text";
    const auto [title_w, title_h] = ink_box(*normal, 225, 28, 480, 62);
    const auto [scaled_w, scaled_h] = ink_box(*scaled, 337, 42, 720, 93);
    ASSERT_GT(title_w * title_h, 0) << "the page title";
    EXPECT_NEAR(double(scaled_h) / title_h, 1.5, 0.15) << "title height";
    EXPECT_NEAR(double(scaled_w) / title_w, 1.5, 0.1) << "title length";
}

// What is drawn in a band of rows over a background: groups of columns
// holding a pixel that is not the background, split by gaps of 5 or more
// columns, each with the rows its pixels span (inclusive).
struct DrawnItem {
    int x0, x1, y0, y1;
    double centre_y() const { return (y0 + y1) / 2.0; }
};

std::vector<DrawnItem> items_in_band(const Screenshot& s, int y0, int y1, ImU32 background) {
    std::vector<DrawnItem> items;
    int gap = 5;
    for (int x = 0; x < s.width; ++x) {
        int top = y1, bottom = y0 - 1;
        for (int y = y0; y < y1; ++y)
            if (!near(pixel(s, x, y), background)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (bottom < top) {
            ++gap;
            continue;
        }
        if (gap >= 5 || items.empty()) items.push_back({x, x, top, bottom});
        DrawnItem& item = items.back();
        item.x1 = x;
        item.y0 = std::min(item.y0, top);
        item.y1 = std::max(item.y1, bottom);
        gap = 0;
    }
    return items;
}

// Framed buttons on white: the horizontal runs of the border colour 40 to 200
// px long, grouped by their ends; each group's top and bottom row.
std::vector<DrawnItem> button_frames(const Screenshot& s) {
    std::vector<DrawnItem> frames;
    for (int y = 0; y < s.height; ++y) {
        int run = 0;
        for (int x = 0; x <= s.width; ++x) {
            if (x < s.width && near(pixel(s, x, y), kBorder, 8)) {
                ++run;
                continue;
            }
            if (run >= 40 && run <= 200) {
                const int x0 = x - run, x1 = x - 1;
                auto same = std::find_if(frames.begin(), frames.end(), [&](const DrawnItem& f) {
                    return std::abs(f.x0 - x0) <= 1 && std::abs(f.x1 - x1) <= 1;
                });
                if (same == frames.end())
                    frames.push_back({x0, x1, y, y});
                else
                    same->y1 = y;
            }
            run = 0;
        }
    }
    return frames;
}

// The top bar of an 800 px window: the 24 px picture, the word "PAVRON", the
// scale combo and the manage button on one centre line; and the remove
// confirmation, whose two buttons are as tall as each other, side by side.
TEST(FleetScreens, TopBarAt800AndTheRemoveConfirmation) {
    ASSERT_EQ(screens_display_missing(), "");
    SandboxedHome home;
    ASSERT_TRUE(save_catalog_at_default_path({{{1, "Kantar 1"}, {2, "Giriş kantarı"}}, 3}));
    Config second;
    second.http_port = 8081;
    ASSERT_TRUE(save_config(scale_config_path(2), second));

    auto bar = shoot_fleet(800, 600, "fleet-top-bar-800x600.png");
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->width, 800);
    // The top bar's panel ends at its border line, about 44 px down.
    const auto items = items_in_band(*bar, 1, 42, kPanelBackground);
    ASSERT_GE(items.size(), 4u) << "picture, word, combo, button";
    const DrawnItem &picture = items[0], &word = items[1], &combo = items[2], &button = items[3];
    EXPECT_NEAR(picture.y1 - picture.y0 + 1, 24, 1) << "the 24 px picture";
    EXPECT_NEAR(button.y1 - button.y0 + 1, 32, 1) << "the 32 px button";
    EXPECT_NEAR(word.centre_y(), picture.centre_y(), 1.5) << "PAVRON on the picture's centre line";
    EXPECT_NEAR(combo.centre_y(), picture.centre_y(), 1.0) << "the scale combo";
    EXPECT_NEAR(button.centre_y(), picture.centre_y(), 1.0) << "the manage button";

    auto remove = shoot_fleet(800, 600, "fleet-remove-800x600.png", [](FleetApp& app) {
        select_scale(app, 1);
        app.manage_open = true;
        app.remove_open = true;
    });
    ASSERT_TRUE(remove);
    // "Vazgeç" and "Kaldır": the only framed buttons on the dialog's white.
    const auto frames = button_frames(*remove);
    ASSERT_EQ(frames.size(), 2u);
    const DrawnItem &cancel = frames[0].x0 < frames[1].x0 ? frames[0] : frames[1];
    const DrawnItem &confirm = frames[0].x0 < frames[1].x0 ? frames[1] : frames[0];
    EXPECT_NEAR(cancel.y1 - cancel.y0 + 1, 32, 1);
    EXPECT_EQ(confirm.y0, cancel.y0) << "same top";
    EXPECT_EQ(confirm.y1, cancel.y1) << "same height";
}

}  // namespace
}  // namespace kantar::testing
