// The OpenGL frame on Windows: a GLFW window with a WGL context, under wine
// on the display DISPLAY names (a private Xvfb); skipped without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <windows.h>

#include "app/frame/frame_opengl.hpp"
#include "support/device_loss_rig.hpp"
#include "support/pixels.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using testing::Pixel;
using testing::pixel;

class FrameWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::windows_can_be_shown()) GTEST_SKIP() << "no display";
    }

    static WindowOptions small_window() {
        WindowOptions o = main_window_options();
        o.width = 480;
        o.height = 200;
        o.min_width = o.min_height = 0;
        return o;
    }

    static HWND hwnd_of(const Frame& frame) {
        return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(frame.window()->native_window()));
    }

    testing::SandboxedHome home;
};

void write_png_artefact(const Screenshot& shot, const std::string& name) {
    const std::filesystem::path dir = KANTAR_ARTEFACT_DIR;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    ASSERT_NE(stbi_write_png(path.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4), 0) << path;
    std::cout << "screenshot written to " << path << "\n";
}

// The pixels of one cell of the screenshot, to tell two glyphs apart.
std::vector<Pixel> cell(const Screenshot& shot, int x0, int y0, int w, int h) {
    std::vector<Pixel> out;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) out.push_back(pixel(shot, x, y));
    return out;
}

int dark_pixels(const std::vector<Pixel>& pixels) {
    int n = 0;
    for (const Pixel& p : pixels) n += p.r < 128 && p.g < 128 && p.b < 128;
    return n;
}

// Each Turkish letter beside its Latin base letter and the toolkit's fallback
// glyph: a letter drawn from the font differs from both (its breve, cedilla,
// dot or missing dot) and has ink of its own.
TEST_F(FrameWindowsTest, TurkishLettersFromAFontFileOpenedByFullPathAreDrawn) {
    // wine's Z: drive is the Linux root.
    std::string font_path;
    for (const char* candidate : {"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf",
                                  "Z:\\usr\\share\\fonts\\truetype\\noto\\NotoSans-Regular.ttf"})
        if (std::filesystem::is_regular_file(candidate)) {
            font_path = candidate;
            break;
        }
    if (font_path.empty()) GTEST_SKIP() << "neither DejaVu Sans nor Noto Sans under Z:\\usr\\share\\fonts";

    struct Pair {
        const char* turkish;
        const char* latin;
    };
    const std::vector<Pair> pairs = {{"ğ", "g"}, {"Ğ", "G"}, {"ı", "i"}, {"İ", "I"}, {"ş", "s"},
                                     {"Ş", "S"}, {"ç", "c"}, {"Ç", "C"}, {"ö", "o"}, {"Ö", "O"},
                                     {"ü", "u"}, {"Ü", "U"}};
    constexpr int kCell = 36;
    constexpr float kSize = 30.0f;
    static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0};
    ImFont* font = nullptr;
    std::optional<Screenshot> shot;
    RendererInfo renderer;
    WindowOptions options = small_window();
    options.width = kCell * static_cast<int>(pairs.size()) + 24;
    options.height = kCell * 3 + 60;
    options.clear_colour = ImVec4(1, 1, 1, 1);
    FrameHooks hooks;
    hooks.create = [&](FrameSetup& setup) {
        renderer = setup.renderer;
        font = ImGui::GetIO().Fonts->AddFontFromFileTTF(font_path.c_str(), kSize, nullptr, kRanges);
    };
    hooks.update = [&](Frame& frame) {
        ImDrawList* draw = ImGui::GetBackgroundDrawList();
        const ImU32 black = IM_COL32(0, 0, 0, 255);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const float x = 12.0f + static_cast<float>(i * kCell);
            draw->AddText(font, kSize, ImVec2(x, 12.0f), black, pairs[i].turkish);
            draw->AddText(font, kSize, ImVec2(x, 12.0f + kCell), black, pairs[i].latin);
            draw->AddText(font, kSize, ImVec2(x, 12.0f + 2 * kCell), black, "\xEF\xBF\xBF");  // no such glyph
        }
        draw->AddText(font, 24.0f, ImVec2(12.0f, 12.0f + 3 * kCell), black, "Kantar ağırlığı: 12.480 kg — Çıkış");
        if (frame.screenshot()) {
            shot = frame.screenshot();
            frame.close();
        } else if (frame.number() == 2) {
            frame.request_screenshot();
        }
        if (frame.number() > 100) frame.close();
    };
    auto result = run_opengl_window(options, hooks);
    ASSERT_TRUE(result) << result.error();
    ASSERT_NE(font, nullptr) << font_path;
    EXPECT_EQ(renderer.backend, "OpenGL");
    EXPECT_FALSE(renderer.details["version"].empty());
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width, options.width);
    ASSERT_EQ(shot->height, options.height);
    write_png_artefact(*shot, "windows_opengl_turkish.png");

    EXPECT_EQ(pixel(*shot, shot->width - 1, shot->height - 1), (Pixel{255, 255, 255, 255}));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].turkish);
        const int x = 12 + static_cast<int>(i) * kCell;
        const auto turkish = cell(*shot, x, 12, kCell, kCell);
        const auto latin = cell(*shot, x, 12 + kCell, kCell, kCell);
        const auto fallback = cell(*shot, x, 12 + 2 * kCell, kCell, kCell);
        EXPECT_GT(dark_pixels(turkish), 10);
        EXPECT_GT(dark_pixels(latin), 10);
        EXPECT_TRUE(turkish != latin) << "drawn as its Latin base letter";
        EXPECT_TRUE(turkish != fallback) << "drawn as the fallback glyph";
    }
}

// Hooks that do without the toolkit while hidden run no toolkit frame while
// the window is hidden, and draw again once it is shown: through the window
// handle the tray holds, or by ShowWindow on the HWND as a second copy does.
TEST_F(FrameWindowsTest, HiddenFramesSkipTheToolkitFrameAndComeBackWhenShown) {
    for (const bool by_show_window : {false, true}) {
        SCOPED_TRACE(by_show_window ? "ShowWindow on the HWND" : "shown through the window handle");
        std::shared_ptr<FrameWindow> window;
        std::vector<int> hidden_toolkit_frames;
        bool show_now = false;
        std::optional<Screenshot> shot;
        FrameHooks hooks;
        hooks.toolkit_frame_when_hidden = false;
        hooks.create = [&](FrameSetup& setup) { window = setup.window; };
        hooks.after_wait = [&] {
            if (!std::exchange(show_now, false)) return;
            if (by_show_window)
                ShowWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window->native_window())), SW_SHOW);
            else
                window->show();
        };
        hooks.update = [&](Frame& frame) {
            if (frame.number() > 200) frame.close();  // bounded
            if (!frame.visible()) {
                hidden_toolkit_frames.push_back(ImGui::GetFrameCount());
                if (hidden_toolkit_frames.size() == 6) show_now = true;
                return;
            }
            ImGui::TextUnformatted("Göster");
            if (frame.number() == 2) frame.hide();
            if (hidden_toolkit_frames.empty()) return;
            if (frame.screenshot()) {
                shot = frame.screenshot();
                frame.close();
            } else {
                frame.request_screenshot();
            }
        };
        auto result = run_opengl_window(small_window(), hooks);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(window->native_display(), nullptr);
        ASSERT_GE(hidden_toolkit_frames.size(), 6u);
        for (std::size_t i = 1; i < hidden_toolkit_frames.size(); ++i)
            EXPECT_EQ(hidden_toolkit_frames[i], hidden_toolkit_frames[0]) << "hidden frame " << i;
        ASSERT_TRUE(shot);
        const Pixel first = pixel(*shot, 0, 0);
        bool drawn = false;
        for (int y = 0; y < shot->height && !drawn; ++y)
            for (int x = 0; x < shot->width && !drawn; ++x) drawn = pixel(*shot, x, y) != first;
        EXPECT_TRUE(drawn) << "drawn again once shown";
    }
}

// What the Windows window carries: the title a second copy finds it by, the
// icon, and a tool window's style when it stays out of the taskbar.
TEST_F(FrameWindowsTest, WindowCarriesTitleIconAndTaskbarState) {
    for (const bool in_taskbar : {true, false}) {
        SCOPED_TRACE(in_taskbar ? "in the taskbar" : "left out of the taskbar");
        WindowOptions options = small_window();
        options.show_in_taskbar = in_taskbar;
        // Unique to this process: the suite's tests run at once on one wine server.
        options.title = "PAVRON Kantar Programı " + std::to_string(GetCurrentProcessId());
        const std::wstring title = L"PAVRON Kantar Programı " + std::to_wstring(GetCurrentProcessId());
        LONG_PTR ex_style = 0;
        HWND found = nullptr, own = nullptr;
        bool has_icon = false;
        FrameHooks hooks;
        hooks.update = [&](Frame& frame) {
            own = hwnd_of(frame);
            ex_style = GetWindowLongPtrW(own, GWL_EXSTYLE);
            found = FindWindowW(nullptr, title.c_str());
            has_icon = SendMessageW(own, WM_GETICON, ICON_BIG, 0) != 0;
            frame.close();
        };
        auto result = run_opengl_window(options, hooks);
        ASSERT_TRUE(result) << result.error();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(found, own);
        EXPECT_TRUE(has_icon);
        EXPECT_EQ((ex_style & WS_EX_TOOLWINDOW) != 0, !in_taskbar);
        if (!in_taskbar) {
            EXPECT_EQ(ex_style & WS_EX_APPWINDOW, 0);
        }
    }
}

// WM_CLOSE (the title bar's close, Alt+F4) becomes a close request of the next
// frame that the frame may cancel; the second one ends the run.
TEST_F(FrameWindowsTest, CloseMessageIsACancellableCloseRequest) {
    std::vector<std::uint64_t> close_requests;
    bool destroyed = false;
    FrameHooks hooks;
    hooks.destroy = [&] { destroyed = true; };
    hooks.update = [&](Frame& frame) {
        if (frame.close_requested()) {
            close_requests.push_back(frame.number());
            if (close_requests.size() == 1) frame.cancel_close();
        }
        if (frame.number() == 2 || frame.number() == 6) PostMessageW(hwnd_of(frame), WM_CLOSE, 0, 0);
        if (frame.number() > 200) frame.close();  // bounded
    };
    auto result = run_opengl_window(small_window(), hooks);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(close_requests.size(), 2u);
    EXPECT_GT(close_requests[0], 2u);
    EXPECT_GT(close_requests[1], 6u);
    EXPECT_TRUE(destroyed);
}

// A lost OpenGL context at a present (the renderer's seam; WGL tells of no
// reset without the robustness extensions) is rebuilt in the same context
// while an HTTP server on 127.0.0.1 answers "/" throughout.
class OpenGlDeviceLoss : public FrameWindowsTest, public ::testing::WithParamInterface<testing::DeviceLossCase> {};

TEST_P(OpenGlDeviceLoss, RebuiltOnTheSameWindowWhileTheFeedGoesOn) {
    testing::check_device_loss_served(
        [](const WindowOptions& options, FrameHooks hooks) { return run_opengl_window(options, std::move(hooks)); },
        small_window(), GetParam(), "OpenGL görüntüleyicisi çalışırken durdu: bağlam kayboldu");
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenGlDeviceLoss, ::testing::ValuesIn(testing::kDeviceLossCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kantar
