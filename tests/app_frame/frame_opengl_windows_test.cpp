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

#include "app/frame/frame_glfw.hpp"
#include "app/frame/frame_opengl.hpp"
#include "app_frame/opengl_row.hpp"
#include "common/utf16.hpp"
#include "shell/main_window_class_windows.hpp"
#include "shell/window_activation.hpp"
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

// GLFW unloads its XInput DLL at each glfwTerminate; wine's xinput1_4 may
// still be running its own thread in it, and the process then faults on its
// way out. The program keeps the DLL loaded past the window system's end.
TEST_F(FrameWindowsTest, XInputStaysLoadedAfterTheWindowSystemEnds) {
    {
        frame_detail::GlfwSession session;
        auto started = session.init();
        ASSERT_TRUE(started) << started.error();
        ASSERT_NE(GetModuleHandleW(L"xinput1_4.dll"), nullptr) << "GLFW took no XInput DLL";
    }
    EXPECT_NE(GetModuleHandleW(L"xinput1_4.dll"), nullptr);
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
    WindowOptions options = small_window();
    options.width = kCell * static_cast<int>(pairs.size()) + 24;
    options.height = kCell * 3 + 60;
    options.clear_colour = ImVec4(1, 1, 1, 1);
    FrameHooks hooks;
    hooks.create = [&](FrameSetup&) {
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

LRESULT CALLBACK plain_window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, msg, wp, lp); }

// The real window under the program's own class: a second copy finds it by
// that class and its title, and passes over another window of the same title
// that comes first in the system's list (a message box, an Explorer window).
TEST_F(FrameWindowsTest, TheRunningCopysWindowIsFoundByItsClassPastAnotherOfItsTitle) {
    WindowOptions options = small_window();
    options.title = "PAVRON Kantar Programı " + std::to_string(GetCurrentProcessId());
    WNDCLASSW cls{};
    cls.lpfnWndProc = &plain_window_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KantarFrameDecoy";
    RegisterClassW(&cls);
    HWND program_window = nullptr, decoy = nullptr;
    std::wstring window_class;
    bool found = false, shown = false, decoy_shown = true;
    FrameHooks hooks;
    hooks.create = [&](FrameSetup& setup) {
        program_window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(setup.window->native_window()));
        wchar_t name[256] = {};
        GetClassNameW(program_window, name, 255);
        window_class = name;
        // Made after the program's window: listed before it.
        decoy = CreateWindowExW(0, cls.lpszClassName, widen_utf8(options.title).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                100, nullptr, nullptr, cls.hInstance, nullptr);
    };
    hooks.update = [&](Frame& frame) {
        if (frame.number() == 2) {
            ShowWindow(program_window, SW_HIDE);  // hidden to the tray
            found = activate_existing_window(options.title);
            shown = IsWindowVisible(program_window);
            decoy_shown = decoy && IsWindowVisible(decoy);
            frame.close();
        }
        if (frame.number() > 100) frame.close();
    };
    auto result = run_opengl_window(options, hooks);
    if (decoy) DestroyWindow(decoy);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(window_class, kMainWindowClass) << "GLFW's build names the program's class";
    ASSERT_NE(decoy, nullptr);
    EXPECT_TRUE(found);
    EXPECT_TRUE(shown) << "the program's window is shown again";
    EXPECT_FALSE(decoy_shown) << "the other window is left alone";
}

// A lost OpenGL context at a present (the renderer's seam; WGL tells of no
// reset without the robustness extensions) is rebuilt in the same context
// while an HTTP server on 127.0.0.1 answers "/" throughout.
using testing::RendererContract;
using testing::RendererDeviceLoss;

INSTANTIATE_TEST_SUITE_P(OpenGl, RendererContract,
                         ::testing::Values(testing::opengl_row(testing::check_device_loss_served)),
                         testing::contract_name);
INSTANTIATE_TEST_SUITE_P(OpenGl, RendererDeviceLoss,
                         testing::device_loss_cases(testing::opengl_row(testing::check_device_loss_served)),
                         testing::device_loss_name);

}  // namespace
}  // namespace kantar
