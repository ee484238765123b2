// The Vulkan frame in a real window under a private Xvfb, on the system's
// software rasterizer (lavapipe).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>

#include <backends/imgui_impl_glfw.h>

#include "app/frame/frame_glfw.hpp"
#include "app/frame/frame_vulkan.hpp"
#include "app/ui/brand_image.hpp"
#include "app/ui/theme.hpp"
#include "app/ui/widgets.hpp"
#include "app_frame/xvfb_display.hpp"
#include "support/device_loss_linux.hpp"
#include "support/pixels.hpp"
#include "support/renderer_contract.hpp"
#include "support/temp_dir.hpp"
#include "support/window_rig.hpp"

// Last: Xlib's macros (Success, None, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Success

namespace kantar {
namespace {

// The loader unloads the driver when the instance goes, and LeakSanitizer
// then cannot name the driver's own allocations at exit, so its suppression
// never matches. Keeping the driver loaded keeps the names.
[[maybe_unused]] const bool kDriverKept =
    dlopen("/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;

using testing::kGpuDeviceTypes;

// Tests of this fixture open real windows through run_vulkan_window under whatever setup
// WindowTest provides; the file's own fixture adds nothing to it.
class VulkanFrameTest : public testing::WindowTest {};

using testing::opaque;
using testing::Pixel;
using testing::pixel;

// Wraps first_cpu_adapter as a selector: it returns the index of the first CPU adapter that suits
// the surface, or an error text that becomes the run's start error. For example, with {DiscreteGpu
// presenting, Cpu presenting} and a surface it picks index 1.
AdapterSelector software_only() {
    return [](std::span<const GpuAdapter> adapters, bool surface_given) -> std::expected<std::size_t, std::string> {
        if (auto i = first_cpu_adapter(adapters, surface_given)) return *i;
        return std::unexpected(std::string("yazılımsal aygıt yok"));
    };
}

// The create hook copies the renderer description. The update hook asks to close in its third
// call, yet four updates are expected, so the loop still runs one more update after close is
// asked.
TEST_F(VulkanFrameTest, OpensOnLavapipeAndReportsTheAdapter) {
    RendererInfo renderer;
    std::vector<GpuAdapter> offered;
    bool surface_given = false;
    int frames = 0;
    FrameHooks hooks;
    hooks.create = [&](FrameSetup& setup) { renderer = setup.renderer; };
    hooks.update = [&](Frame& frame) {
        ImGui::TextUnformatted("Vulkan");
        if (++frames == 3) frame.close();
    };
    // Records what the frame offers the selector, then defers to software_only so the run still
    // lands on lavapipe.
    auto selector = [&](std::span<const GpuAdapter> adapters, bool surface) {
        offered.assign(adapters.begin(), adapters.end());
        surface_given = surface;
        return software_only()(adapters, surface);
    };
    auto result = run_vulkan_window(small_window(), hooks, selector);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(frames, 4);
    // A windowed run has a surface, so the selector must be told presenting matters.
    EXPECT_TRUE(surface_given);
    ASSERT_FALSE(offered.empty());
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(),
                            [](const GpuAdapter& a) { return a.device_type == "Cpu" && a.can_present; }));

    EXPECT_EQ(renderer.backend, "Vulkan");
    // The expected keys are in alphabetical order, so this comparison holds only if details is
    // walked in key order, as an ordered map would be.
    std::vector<std::string> keys;
    for (const auto& [k, v] : renderer.details) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"device_type", "driver", "driver_info", "name"}));
    EXPECT_EQ(renderer.details["device_type"], "Cpu");
    // Lavapipe reports itself under the llvmpipe name, so the device name only has to contain it.
    EXPECT_NE(renderer.details["name"].find("llvmpipe"), std::string::npos) << renderer.details["name"];
    EXPECT_EQ(renderer.details["driver"], "llvmpipe");
    EXPECT_FALSE(renderer.details["driver_info"].empty());
    std::cout << "adapter: " << renderer.details["name"] << " / " << renderer.details["driver"] << " / "
              << renderer.details["driver_info"] << "\n";
}

// A white side panel with the brand picture at its own size and a teal
// button, on the main window's clear colour.
TEST_F(VulkanFrameTest, ScreenshotShowsDrawnPixelsAndTheProgramTexture) {
    // The main window's options keep its clear colour, which the corner checks below rely on; only
    // the size is changed.
    WindowOptions options = main_window_options();
    options.width = 980;
    options.height = 720;
    std::optional<Screenshot> shot;
    std::uint64_t requested_in = 0, arrived_in = 0;
    ImVec2 brand_min, button_min, button_max;
    FrameHooks hooks;
    // Applying the program theme gives the accent and font that primary_button and semibold_text
    // draw with.
    hooks.create = testing::apply_program_theme;
    hooks.update = [&](Frame& frame) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // A 240-wide panel pinned at the origin and running the full display height, so x = 120
        // lies inside it and x = 979 lies outside it.
        ImGui::SetNextWindowSize(ImVec2(240, ImGui::GetIO().DisplaySize.y));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, kWhite);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 16));
        ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        brand_min = ImGui::GetCursorScreenPos();
        // Drawn at exactly kBrandPictureSize pixels, so texel (x, y) lands on screen pixel
        // brand_min + (x, y) with no scaling.
        draw_brand_image(static_cast<float>(kBrandPictureSize));
        semibold_text("PAVRON Kantar — ğüşıöç", 18.0f);
        primary_button("Kaydet ve uygula", true);
        button_min = ImGui::GetItemRectMin();
        button_max = ImGui::GetItemRectMax();
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        // A requested screenshot arrives in a later frame than the request. The request is made in
        // frame 3, the picture is taken when it shows up, and arrived_in must exceed requested_in.
        if (frame.screenshot()) {
            shot = frame.screenshot();
            arrived_in = frame.number();
            frame.close();
        } else if (frame.number() == 3) {
            frame.request_screenshot();
            requested_in = frame.number();
        }
        // If no screenshot ever arrives, the run still ends, and ASSERT_TRUE(shot) then fails
        // instead of the test hanging.
        if (frame.number() > 100) frame.close();  // bounded
    };
    auto result = run_vulkan_window(options, hooks, software_only());
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(shot);
    EXPECT_GT(arrived_in, requested_in);
    ASSERT_EQ(shot->width, 980);
    ASSERT_EQ(shot->height, 720);
    // The screenshot holds four bytes per pixel: 980 × 720 × 4 = 2,822,400.
    ASSERT_EQ(shot->rgba.size(), 980u * 720u * 4u);
    testing::write_png_artefact(*shot, KANTAR_ARTEFACT_DIR, "vulkan_window_980x720.png");

    // Clear colour at the far corners, the panel's white, the button's teal,
    // in RGBA order (the swapchain is BGRA).
    EXPECT_EQ(pixel(*shot, 979, 719), (Pixel{246, 248, 250, 255}));
    // The top-right corner, past the 240-wide panel and above any widget, shows only the clear
    // colour.
    EXPECT_EQ(pixel(*shot, 979, 0), (Pixel{246, 248, 250, 255}));
    // Point (120, 700) is inside the panel, near its bottom and below the button, so it shows only
    // the panel's white.
    EXPECT_EQ(pixel(*shot, 120, 700), opaque(kWhite));
    // The point four pixels in from the button's left edge, at its vertical middle, must be the
    // accent fill. For example, a button spanning y 300–340 is sampled at y 320.
    EXPECT_EQ(pixel(*shot, int(button_min.x) + 4, int(button_min.y + button_max.y) / 2), opaque(kAccent));

    // The brand picture itself, not the plain tile nor the font atlas: its
    // opaque texels come out as they are, one to one.
    const auto picture = brand_picture_rgba();
    // Only fully opaque texels are compared, since partly transparent ones blend with the white
    // panel behind them.
    int opaque_texels = 0, matching = 0;
    for (int y = 0; y < kBrandPictureSize; ++y) {
        for (int x = 0; x < kBrandPictureSize; ++x) {
            const std::uint8_t* t =
                &picture[(static_cast<std::size_t>(y) * kBrandPictureSize + static_cast<std::size_t>(x)) * 4];
            if (t[3] != 255) continue;
            ++opaque_texels;
            const Pixel p = pixel(*shot, int(brand_min.x) + x, int(brand_min.y) + y);
            // A tolerance of 2 per channel allows for rounding in the sampler and the format
            // change, while still rejecting the font atlas or a plain tile.
            matching += std::abs(p.r - t[0]) <= 2 && std::abs(p.g - t[1]) <= 2 && std::abs(p.b - t[2]) <= 2;
        }
    }
    ASSERT_GT(opaque_texels, 1000);
    // Integer percentage: with 2000 opaque texels, more than 1900 must match.
    EXPECT_GT(matching, opaque_texels * 95 / 100) << matching << " of " << opaque_texels;
    std::set<std::uint32_t> colours;
    for (int y = int(brand_min.y); y < int(brand_min.y) + kBrandPictureSize; ++y)
        for (int x = int(brand_min.x); x < int(brand_min.x) + kBrandPictureSize; ++x) {
            const Pixel p = pixel(*shot, x, y);
            // Packs r, g and b into one 24-bit key, so the set counts distinct colours in the
            // picture's square.
            colours.insert(p.r | p.g << 8 | p.b << 16);
        }
    EXPECT_GT(colours.size(), 3u);  // more than a flat tile on white
}

// Another client resizes the window; the swapchain follows and the next
// screenshot has the new size.
TEST_F(VulkanFrameTest, SwapchainFollowsAResize) {
    // A second Xlib connection on the same DISPLAY (Xvfb's, through the fixture), acting as the
    // other client that resizes the window.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    std::uint64_t xid = 0;
    std::vector<std::pair<int, int>> sizes;
    bool resized = false;
    FrameHooks hooks;
    // The frame window's native handle is the X window id that the other connection resizes.
    hooks.create = [&](FrameSetup& setup) { xid = setup.window->native_window(); };
    hooks.update = [&](Frame& frame) {
        ImGui::TextUnformatted("Boyut");
        if (frame.screenshot()) {
            sizes.emplace_back(frame.screenshot()->width, frame.screenshot()->height);
            // The resize is sent only once, after the first screenshot has recorded the starting
            // size. XFlush pushes it to the server at once.
            if (!resized) {
                XResizeWindow(other, static_cast<Window>(xid), 500, 300);
                XFlush(other);
                resized = true;
            }
        }
        // The run ends once a later screenshot shows the new size. The first entry is the 320×240
        // one taken before the resize.
        if (sizes.size() >= 2 && sizes.back() == std::make_pair(500, 300)) frame.close();
        // Asks again in every frame that has no picture, so a screenshot keeps arriving in later
        // frames.
        if (!frame.screenshot()) frame.request_screenshot();
        // Keeps frames coming every 20 ms with no input, so the loop sees the configure event and
        // rebuilds the swapchain.
        frame.request_repaint_after(std::chrono::milliseconds(20));
        if (frame.number() > 300) frame.close();  // bounded
    };
    auto result = run_vulkan_window(small_window(), hooks, software_only());
    // Closed before the assertions, so a failing ASSERT does not leave the connection open.
    XCloseDisplay(other);
    ASSERT_TRUE(result) << result.error();
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes.front(), std::make_pair(320, 240));
    EXPECT_EQ(sizes.back(), std::make_pair(500, 300));
}

// The renderers can be broken independently: Vulkan draws without OpenGL.
TEST_F(VulkanFrameTest, DrawsWhileOpenGlIsBroken) {
    // With Mesa's OpenGL drivers pointed at a missing folder, OpenGL cannot load, and the Vulkan
    // path must not depend on it.
    testing::EnvGuard no_gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    std::optional<Screenshot> shot;
    FrameHooks hooks;
    hooks.update = [&](Frame& frame) {
        ImGui::TextUnformatted("OpenGL yok");
        testing::screenshot_and_close(frame, shot);
    };
    auto result = run_vulkan_window(small_window(), hooks, software_only());
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(shot);
    // Pixel (2, 2) lies above and left of the default ImGui window, so it shows only the clear
    // colour.
    EXPECT_EQ(pixel(*shot, 2, 2), (Pixel{246, 248, 250, 255}));  // the default window starts at (60,60)
}

TEST_F(VulkanFrameTest, SelectorErrorIsTheStartError) {
    FrameHooks hooks;
    bool ran = false;
    hooks.update = [&](Frame&) { ran = true; };
    // The selector's own text becomes the run's error unchanged.
    auto refuse = [](std::span<const GpuAdapter>, bool) -> std::expected<std::size_t, std::string> {
        return std::unexpected(std::string("uygun aygıt yok"));
    };
    auto result = run_vulkan_window(small_window(), hooks, refuse);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "uygun aygıt yok");
    // Returns one past the last valid index. The run rejects it with the general start-failure
    // prefix instead of using it.
    auto out_of_range = [](std::span<const GpuAdapter> adapters, bool) -> std::expected<std::size_t, std::string> {
        return adapters.size();
    };
    result = run_vulkan_window(small_window(), hooks, out_of_range);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Vulkan görüntüleyicisi başlatılamadı: ")) << result.error();
    // Neither failed start reached a frame, so update never ran.
    EXPECT_FALSE(ran);
}

// A broken driver fails the start with a text; the process lives on.
TEST_F(VulkanFrameTest, BrokenVulkanFailsToStartWithAText) {
    // Pointing the Vulkan loader at a missing driver manifest leaves no driver, so creating the
    // instance fails.
    testing::EnvGuard broken("VK_ICD_FILENAMES", "/nonexistent.json");
    FrameHooks hooks;
    bool created = false;
    hooks.create = [&](FrameSetup&) { created = true; };
    // No selector is passed, so the default choice is used; the failure happens before any choice
    // is made.
    auto result = run_vulkan_window(main_window_options(), hooks);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Vulkan görüntüleyicisi başlatılamadı: ")) << result.error();
    std::cout << "error: " << result.error() << "\n";
    EXPECT_FALSE(created);
    // Listing adapters goes through the same start and fails with the same prefix.
    auto listed = list_vulkan_adapters();
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().starts_with("Vulkan görüntüleyicisi başlatılamadı: ")) << listed.error();
}

// A renderer that stops working (a lost device) ends the loop after that
// frame; the run returns its text and the destroy hook still runs.
class FailingRenderer final : public frame_detail::FrameRenderer {
public:
    // Builds the font atlas pixels, which a real renderer would upload. ImGui needs the atlas
    // built before a new frame can start.
    void new_frame() override {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    // Reports a failure after the third draw and otherwise draws nothing. The loop reads failure()
    // after each frame.
    Drawn draw_and_present(int, int, const ImVec4&, bool) override {
        if (++draws == 3) failed = "aygıt kayboldu";
        return {};
    }
    std::optional<std::string> failure() const override { return failed; }
    int draws = 0;
    std::optional<std::string> failed;
};

// Assembles the frame loop by hand (GLFW session, ImGui context, GLFW backend), so that a fake
// renderer can stand in for Vulkan.
TEST_F(VulkanFrameTest, RendererFailureEndsTheRunWithItsText) {
    frame_detail::GlfwSession session;
    ASSERT_TRUE(session.init());
    ASSERT_TRUE(session.open(small_window(), false, "açılamadı"));
    frame_detail::ToolkitContext toolkit(std::nullopt);
    frame_detail::GlfwBackendGuard backend;
    ASSERT_TRUE(ImGui_ImplGlfw_InitForOther(session.window(), true));
    // Marks the backend as started, so the guard shuts it down when the test ends.
    backend.started = true;
    FailingRenderer renderer;
    FrameSetup setup;
    setup.context = toolkit.get();
    setup.window = session.frame_window();
    std::uint64_t last = 0;
    bool destroyed = false;
    FrameHooks hooks;
    hooks.update = [&](Frame& frame) {
        last = frame.number();
        // A 1 ms repaint keeps frames coming without input until the renderer fails.
        frame.request_repaint_after(std::chrono::milliseconds(1));
        if (frame.number() > 50) frame.close();  // bounded
    };
    hooks.destroy = [&] { destroyed = true; };
    auto result = frame_detail::run_frame_loop(session, toolkit, small_window(), hooks, setup, renderer);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "aygıt kayboldu");
    // Frame 3's update ran, then its draw failed, and no further update followed.
    EXPECT_EQ(last, 3u);
    EXPECT_TRUE(destroyed);
}

TEST(VulkanAdapters, ListedWithoutAWindow) {
    auto adapters = list_vulkan_adapters();
    ASSERT_TRUE(adapters) << adapters.error();
    ASSERT_FALSE(adapters->empty());
    for (const GpuAdapter& a : *adapters) {
        EXPECT_TRUE(kGpuDeviceTypes.contains(a.device_type)) << a.device_type;
        EXPECT_FALSE(a.name.empty());
        // Nothing was asked about a surface, so no adapter is marked as able to present.
        EXPECT_FALSE(a.can_present);  // no surface asked
    }
    auto cpu = first_cpu_adapter(*adapters, false);
    ASSERT_TRUE(cpu);
    EXPECT_NE((*adapters)[*cpu].name.find("llvmpipe"), std::string::npos);
    EXPECT_EQ((*adapters)[*cpu].driver, "llvmpipe");
}

GpuAdapter adapter(std::string type, bool can_present) {
    GpuAdapter a;
    // The name encodes the case, for example adapter("Cpu", true) is named "Cpu+", so a failing
    // case is readable.
    a.name = type + (can_present ? "+" : "-");
    a.device_type = std::move(type);
    a.can_present = can_present;
    return a;
}

// Each case gives the expected default choice and software choice. Adapters that cannot present
// are skipped when a surface is given: {DiscreteGpu-, IntegratedGpu+, Cpu+} yields 1 and 2.
// Without a surface, the software choice takes the Cpu at index 1, yet the default choice finds
// nothing among {Other, Cpu}.
TEST(VulkanAdapters, DefaultAndSoftwareChoices) {
    struct Case {
        std::vector<GpuAdapter> adapters;
        bool surface;
        std::optional<std::size_t> default_choice;
        std::optional<std::size_t> software_choice;
    };
    const std::vector<Case> cases = {
        {{}, true, std::nullopt, std::nullopt},
        {{adapter("DiscreteGpu", true), adapter("Cpu", true)}, true, 0, 1},
        {{adapter("DiscreteGpu", false), adapter("IntegratedGpu", true), adapter("Cpu", true)}, true, 1, 2},
        {{adapter("Cpu", false), adapter("Cpu", true)}, true, 1, 1},
        {{adapter("Cpu", false), adapter("VirtualGpu", false)}, true, std::nullopt, std::nullopt},
        // Without a surface presenting is not asked: the first CPU one.
        {{adapter("Other", false), adapter("Cpu", false)}, false, std::nullopt, 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto d = select_default_adapter(c.adapters, c.surface);
        // Converts the expected result to an optional so "none" and an index compare alike.
        EXPECT_EQ(d ? std::optional<std::size_t>(*d) : std::nullopt, c.default_choice) << "case " << i;
        if (!d) {
            // A failed default choice must always carry a reason text.
            EXPECT_FALSE(d.error().empty());
        }
        EXPECT_EQ(first_cpu_adapter(c.adapters, c.surface), c.software_choice) << "case " << i;
    }
}

// Describes Vulkan to the shared renderer contract and device-loss suites. The run uses the
// default selector, and lost_text holds VK_ERROR_DEVICE_LOST with its result code -4.
testing::RendererRow vulkan_row() {
    testing::RendererRow row;
    row.name = "Vulkan";
    row.run = [](const WindowOptions& options, FrameHooks hooks) { return run_vulkan_window(options, std::move(hooks)); };
    row.backend = "Vulkan";
    row.detail_keys = {"device_type", "driver", "driver_info", "name"};
    row.filled_details = {"device_type", "name"};
    row.check_details = testing::expect_gpu_device_type;
    row.lost_text = "(VK_ERROR_DEVICE_LOST -4)";
    row.device_loss = testing::check_device_loss;
    return row;
}

using testing::RendererContract;
using testing::RendererDeviceLoss;

// Runs the common contract with this row, and one device-loss test for each case that
// device_loss_cases derives from it.
INSTANTIATE_TEST_SUITE_P(Vulkan, RendererContract, ::testing::Values(vulkan_row()), testing::contract_name);
INSTANTIATE_TEST_SUITE_P(Vulkan, RendererDeviceLoss, testing::device_loss_cases(vulkan_row()),
                         testing::device_loss_name);

}  // namespace
}  // namespace kantar
