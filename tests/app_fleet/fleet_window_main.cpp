// The fleet's window exactly as the program's start opens it (OpenGL, the
// fleet's hooks), without the rest of the start-up: for the window tests.
#include <string_view>

#include <fmt/format.h>

#include "app/fleet/fleet.hpp"
#include "app/frame/frame_opengl.hpp"

int main(int argc, char** argv) {
    kantar::AppLaunch launch;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--tray") launch.start_in_tray = true;
        if (a == "--test-profile") launch.test_profile = true;
    }
    auto run = kantar::run_opengl_window(kantar::fleet_window_options(), kantar::fleet_frame_hooks(std::move(launch)));
    if (!run) {
        fmt::print(stderr, "{}\n", run.error());
        return 1;
    }
    return 0;
}
