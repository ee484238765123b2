// The renderer contract: each renderer's suite compiles this file and
// instantiates these tests with its row (support/renderer_contract.hpp).
#include "support/renderer_contract.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/ui/brand_image.hpp"
#include "app/ui/theme.hpp"
#include "support/pixels.hpp"

namespace kantar::testing {

const std::set<std::string> kGpuDeviceTypes = {"Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Cpu"};

void expect_gpu_device_type(const RendererInfo& renderer) {
    const auto type = renderer.details.find("device_type");
    ASSERT_NE(type, renderer.details.end());
    EXPECT_TRUE(kGpuDeviceTypes.contains(type->second)) << type->second;
}

WindowOptions contract_window() {
    WindowOptions o = main_window_options();
    o.width = 320;
    o.height = 240;
    o.min_width = o.min_height = 0;
    return o;
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const Pixel kClear{246, 248, 250, 255};

// Some pixel other than the first: the toolkit drew something.
bool drawn(const Screenshot& shot) {
    const Pixel first = pixel(shot, 0, 0);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (pixel(shot, x, y) != first) return true;
    return false;
}

// The frame's own path: the default device, its renderer information, a
// program texture and a screenshot asked for by a frame. Nothing is drawn,
// so the screenshot holds the clear colour everywhere.
TEST_P(RendererContract, RunsFramesOnTheDefaultDeviceWithScreenshotAndTexture) {
    const RendererRow& row = GetParam();
    RendererInfo renderer;
    std::optional<ImTextureID> texture;
    std::optional<Screenshot> shot;
    std::uint64_t frames = 0, requested_in = 0, arrived_in = 0;
    FrameHooks hooks;
    hooks.create = [&](FrameSetup& setup) {
        renderer = setup.renderer;
        const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
        texture = setup.textures("test", RgbaView{4, 4, pixels});
    };
    hooks.update = [&](Frame& frame) {
        ++frames;
        if (frame.screenshot()) {
            shot = frame.screenshot();
            arrived_in = frame.number();
        }
        if (shot || frames > 200) {
            frame.close();
            return;
        }
        if (requested_in == 0) requested_in = frame.number();
        frame.request_screenshot();
        frame.request_repaint_after(10ms);
    };
    auto result = row.run(contract_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(renderer.backend, row.backend);
    std::vector<std::string> keys;
    for (const auto& [k, v] : renderer.details) keys.push_back(k);
    EXPECT_EQ(keys, row.detail_keys);
    for (const std::string& key : row.filled_details) EXPECT_FALSE(renderer.details[key].empty()) << key;
    if (row.check_details) row.check_details(renderer);
    EXPECT_TRUE(texture);
    ASSERT_TRUE(shot) << "no screenshot in " << frames << " frames";
    EXPECT_GT(arrived_in, requested_in);
    ASSERT_EQ(shot->width, 320);
    ASSERT_EQ(shot->height, 240);
    ASSERT_EQ(shot->rgba.size(), 320u * 240u * 4u);
    int other = 0;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) other += pixel(*shot, x, y) != kClear;
    EXPECT_EQ(other, 0) << "first pixel " << pixel(*shot, 0, 0) << ", far corner " << pixel(*shot, 319, 239);
}

TEST_P(RendererContract, HiddenWindowKeepsRunningFramesAndAnswersScreenshotsWhenShown) {
    std::vector<bool> visible;
    std::uint64_t screenshot_frame = 0, shown_at = 0;
    bool screenshot_while_hidden = false;
    FrameHooks hooks;
    hooks.update = [&](Frame& frame) {
        visible.push_back(frame.visible());
        ImGui::TextUnformatted("Gizli pencere");
        const auto n = frame.number();
        if (n == 2) frame.hide();
        if (n == 5) frame.request_screenshot();
        if (frame.screenshot()) {
            if (!frame.visible()) screenshot_while_hidden = true;
            screenshot_frame = n;
            EXPECT_EQ(frame.screenshot()->width, 320);
            EXPECT_EQ(frame.screenshot()->height, 240);
            frame.close();
        }
        if (n == 12) {
            frame.show();
            shown_at = n;
        }
        if (n > 200) frame.close();  // bounded
    };
    auto result = GetParam().run(contract_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    ASSERT_GT(visible.size(), 12u);
    EXPECT_TRUE(visible[0]);
    for (std::size_t i = 2; i < 12; ++i) EXPECT_FALSE(visible[i]) << "frame " << i + 1;
    EXPECT_FALSE(screenshot_while_hidden);
    EXPECT_GT(screenshot_frame, shown_at);
    ASSERT_GT(screenshot_frame, 0u);
    EXPECT_TRUE(visible[screenshot_frame - 1]);
}

// Hooks that do without the toolkit while hidden: a hidden frame runs the
// update ten times a second yet runs no toolkit frame (and, where the window
// system counts them, sends it nothing), and the window comes back drawn
// when it is shown from outside the update: by the tray (the window handle)
// or by a second copy of the program.
TEST_P(RendererContract, HiddenFramesSkipTheToolkitFrameAndComeBackWhenShown) {
    const RendererRow& row = GetParam();
    for (const bool from_outside : {false, true}) {
        SCOPED_TRACE(from_outside ? "shown by a second copy" : "shown through the window handle");
        std::shared_ptr<FrameWindow> window;
        bool native_display = false;
        std::vector<std::optional<std::uint64_t>> hidden_requests;
        std::vector<int> hidden_toolkit_frames;
        std::vector<Clock::time_point> hidden_at;
        bool show_now = false, shown_seen = false;
        std::optional<Screenshot> shot;
        FrameHooks hooks;
        hooks.toolkit_frame_when_hidden = false;
        hooks.create = [&](FrameSetup& setup) {
            window = setup.window;
            native_display = window->native_display() != nullptr;
        };
        hooks.after_wait = [&] {
            if (!std::exchange(show_now, false)) return;
            if (from_outside)
                show_from_outside(*window);
            else
                window->show();
        };
        hooks.update = [&](Frame& frame) {
            if (frame.number() > 200) frame.close();  // bounded
            if (!frame.visible()) {
                hidden_requests.push_back(requests_sent(*window));
                hidden_toolkit_frames.push_back(ImGui::GetFrameCount());
                hidden_at.push_back(Clock::now());
                if (hidden_at.size() == 8) show_now = true;
                return;
            }
            ImGui::TextUnformatted("Göster");
            if (frame.number() == 2) frame.hide();
            if (hidden_at.empty()) return;
            shown_seen = true;
            screenshot_and_close(frame, shot);
        };
        auto result = row.run(contract_window(), hooks);
        ASSERT_TRUE(result) << result.error();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(native_display, kWindowsHaveANativeDisplay);
        ASSERT_GE(hidden_at.size(), 8u);
        for (std::size_t i = 1; i < hidden_toolkit_frames.size(); ++i)
            EXPECT_EQ(hidden_toolkit_frames[i], hidden_toolkit_frames[0]) << "hidden frame " << i;
        // The first hidden frame reads the state the hide changed; the rest
        // send nothing.
        for (std::size_t i = 2; i < hidden_requests.size(); ++i)
            EXPECT_EQ(hidden_requests[i], hidden_requests[1]) << "hidden frame " << i;
        // Still about ten updates a second (loose: slow sanitizer builds).
        const double seconds = std::chrono::duration<double>(hidden_at[7] - hidden_at[0]).count();
        EXPECT_GE(seconds, 0.5);
        EXPECT_LE(seconds, 7 * 0.6);
        EXPECT_TRUE(shown_seen);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->width, 320);
        if (row.toolkit_not_drawn.empty()) {
            EXPECT_TRUE(drawn(*shot)) << "drawn again once shown";
        }
    }
}

TEST_P(RendererContract, CloseCallsComeBackAsACancellableCloseRequest) {
    std::vector<std::uint64_t> close_requests;
    std::uint64_t last = 0;
    FrameHooks hooks;
    bool destroyed = false;
    hooks.destroy = [&] { destroyed = true; };
    hooks.update = [&](Frame& frame) {
        last = frame.number();
        if (frame.close_requested()) close_requests.push_back(frame.number());
        if (frame.number() == 2 || frame.number() == 5) frame.close();
        if (frame.number() == 3 && frame.close_requested()) frame.cancel_close();
        if (frame.number() > 50) frame.close();
    };
    auto result = GetParam().run(contract_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(close_requests, (std::vector<std::uint64_t>{3, 6}));
    EXPECT_EQ(last, 6u);  // the uncancelled request ended the loop after its frame
    EXPECT_TRUE(destroyed);
}

// The window system's close (the title bar's close, Alt+F4) becomes a close
// request of a later frame that the frame may cancel; the second one ends
// the run in the frame that saw it.
TEST_P(RendererContract, CloseMessageIsACancellableCloseRequest) {
    std::vector<std::uint64_t> close_requests;
    std::uint64_t last = 0;
    bool destroyed = false;
    FrameHooks hooks;
    hooks.destroy = [&] { destroyed = true; };
    hooks.update = [&](Frame& frame) {
        last = frame.number();
        if (frame.close_requested()) {
            close_requests.push_back(frame.number());
            if (close_requests.size() == 1) frame.cancel_close();
        }
        if (frame.number() == 2 || frame.number() == 6) send_close(*frame.window());
        if (frame.number() > 200) frame.close();  // bounded
    };
    auto result = GetParam().run(contract_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(close_requests.size(), 2u);
    EXPECT_GT(close_requests[0], 2u);
    EXPECT_GT(close_requests[1], 6u);
    EXPECT_EQ(last, close_requests[1]);
    EXPECT_TRUE(destroyed);
}

// What the window carries: the title a second copy finds it by, the icon,
// and whether it stays out of the taskbar; the check window's placement far
// off the screen, not activated, still draws and reads back.
TEST_P(RendererContract, WindowCarriesTitleIconAndTaskbarState) {
    const RendererRow& row = GetParam();
    for (const bool in_taskbar : {true, false}) {
        SCOPED_TRACE(in_taskbar ? "in the taskbar" : "left out of the taskbar, far off the screen");
        WindowOptions options = contract_window();
        options.ini_path.reset();  // each window as new, without the last one's toolkit memory
        options.show_in_taskbar = in_taskbar;
        if (!in_taskbar) {
            options.position = std::make_pair(-32000, -32000);
            options.focus_on_show = false;
        }
        // Unique to this run: under wine the suites' tests share one wine server.
        options.title = "PAVRON Kantar Programı " + std::to_string(Clock::now().time_since_epoch().count());
        WindowFacts facts;
        std::optional<Screenshot> shot;
        FrameHooks hooks;
        hooks.update = [&](Frame& frame) {
            ImGui::TextUnformatted("PAVRON Grafik Denetimi");
            facts = window_facts(*frame.window(), options.title);
            screenshot_and_close(frame, shot);
        };
        auto result = row.run(options, hooks);
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(facts.found_by_title);
        EXPECT_TRUE(facts.has_icon);
        EXPECT_EQ(facts.left_out_of_taskbar, !in_taskbar);
        EXPECT_FALSE(facts.taskbar_state_mixed);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->width, 320);
        EXPECT_EQ(shot->height, 240);
        if (row.toolkit_not_drawn.empty()) {
            EXPECT_TRUE(drawn(*shot));
        }
    }
}

TEST_P(RendererContract, AnExceptionFromTheCallbackClosesEverythingItOpened) {
    const RendererRow& row = GetParam();
    FrameHooks hooks;
    hooks.create = [](FrameSetup& setup) {
        ThemeOptions theme;
        theme.texture_loader = setup.textures;
        apply_theme(setup.context, theme);
    };
    hooks.update = [](Frame& frame) {
        ImGui::Begin("Kayıtlar");
        draw_brand_image(32.0f);
        if (frame.number() == 2) throw std::runtime_error("çizim hatası");
        ImGui::End();
    };
    EXPECT_THROW((void)row.run(contract_window(), hooks), std::runtime_error);
    // The next window opens as if nothing had happened.
    int frames = 0;
    hooks.update = [&](Frame& frame) {
        if (++frames == 3) frame.close();
    };
    auto result = row.run(contract_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(frames, 4);  // the close asked for in frame 3 ends frame 4
}

// Frames that would show what the window already shows are not drawn; a
// change is drawn in its own frame (and read back from the window where the
// window system can).
TEST_P(RendererContract, UnchangedFramesAreNotDrawnAndAChangeShowsInTheNextFrame) {
    const RendererRow& row = GetParam();
    ImU32 colour = IM_COL32(0, 0, 255, 255);
    std::uint64_t settled = 0, unchanged = 0, after_change = 0;
    std::optional<std::uint32_t> before, after;
    FrameHooks hooks;
    hooks.update = [&](Frame& frame) {
        const auto n = frame.number();
        if (n == 4) settled = frame.presented_frames();
        if (n == 9) {
            unchanged = frame.presented_frames();
            before = shown_pixel(*frame.window(), 160, 120);
            colour = IM_COL32(0, 255, 0, 255);
        }
        if (n == 10) {
            after_change = frame.presented_frames();
            after = shown_pixel(*frame.window(), 160, 120);
            frame.close();
        }
        ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(320, 240), colour);
    };
    auto result = row.run(contract_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    EXPECT_GE(settled, 1u);
    EXPECT_EQ(unchanged, settled) << "frames 4 to 8 drew what the window already showed";
    EXPECT_EQ(after_change, unchanged + 1);
    EXPECT_EQ(before.has_value(), after.has_value());
    if (before && row.toolkit_not_drawn.empty()) {
        EXPECT_EQ(*before, 0x0000FFu);
        EXPECT_EQ(*after, 0x00FF00u);
    }
}

// A lost device at a present (the renderer's seam) is rebuilt on the same
// window while a scale's "/" answers throughout; failed rebuilds are tried
// again, and only the last failed attempt ends the run, after the failure
// hook and before the destroy hook.
TEST_P(RendererDeviceLoss, RebuiltOnTheSameWindowWhileTheFeedGoesOn) {
    const auto& [row, c] = GetParam();
    ASSERT_NE(row.device_loss, nullptr);
    row.device_loss(row.run, contract_window(), c, row.lost_text);
}

}  // namespace
}  // namespace kantar::testing
