/*
 * Helpers for the window suites: small and page-sized window options based on the main window's,
 * the program's theme applied with the frame's texture loader, and screenshots saved as PNG files.
 */
#include "support/window_rig.hpp"

#include <iostream>

#include <stb_image_write.h>

#include "app/ui/theme.hpp"

namespace kantar::testing {

WindowOptions WindowTest::small_window() {
    WindowOptions o = main_window_options();
    o.width = 320;
    o.height = 240;
    // Zero minimums keep the 320 x 240 size from being raised to the main window's minimum.
    o.min_width = o.min_height = 0;
    return o;
}

void apply_program_theme(FrameSetup& setup) {
    ThemeOptions theme;
    theme.texture_loader = setup.textures;
    apply_theme(setup.context, theme);
}

WindowOptions page_window_options(int width, int height) {
    WindowOptions options = main_window_options();
    options.width = width;
    options.height = height;
    options.ini_path.reset();
    return options;
}

void write_png_artefact(const Screenshot& shot, const std::filesystem::path& dir, const std::string& name) {
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // Each row is width * 4 bytes of RGBA; on failure the ASSERT returns at once, so nothing is
    // printed.
    ASSERT_NE(stbi_write_png(path.c_str(), shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4), 0) << path;
    std::cout << "screenshot written to " << path << "\n";
}

}  // namespace kantar::testing
