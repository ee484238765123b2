// What the suites that open a real window share: the fixture (a private Xvfb
// and a sandboxed home), the small window, the program's theme on a new
// frame, the page-shot window options and the PNG artefact a shot is kept as.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/frame/frame.hpp"
#include "app_frame/xvfb_display.hpp"
#include "support/temp_dir.hpp"

namespace kantar::testing {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(xvfb.started()) << xvfb.error(); }

    // The main window's options at 320 x 240, with no minimum size.
    static WindowOptions small_window();

    SandboxedHome home;
    XvfbDisplay xvfb;
};

// For FrameHooks::create: the program's theme, with the frame's texture
// loader, on the new context.
void apply_program_theme(FrameSetup& setup);

// The main window's options at this size, without a layout file.
WindowOptions page_window_options(int width, int height);

// Writes `shot` as `dir`/`name` (a failed write fails the test) and says where.
void write_png_artefact(const Screenshot& shot, const std::filesystem::path& dir, const std::string& name);

}  // namespace kantar::testing
