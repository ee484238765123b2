// A check window whose X server stops answering is ended by its own watchdog.
#include <gtest/gtest.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "app_frame/xvfb_display.hpp"
#include "runtime/run_process.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

TEST(CheckWatchdog, StoppedDisplayEndsTheCheckWithCode124After23Seconds) {
    testing::SandboxedHome home;
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    testing::TempDir out;
    const auto path = out / "report.json";
    // The server takes connections but never answers: the window cannot finish.
    ASSERT_EQ(::kill(xvfb.pid(), SIGSTOP), 0);
    const testing::ProcessResult r = testing::run_process(
        KANTAR_EXE, {"--check-graphics", "--renderer", "opengl", "--diagnostic-output", path.string()}, 60s);
    ::kill(xvfb.pid(), SIGCONT);
    EXPECT_EQ(r.exit_code, 124) << r.err;
    EXPECT_GE(r.elapsed, 23s);
    EXPECT_LT(r.elapsed, 30s);
    auto report = nlohmann::ordered_json::parse(testing::read_file(path));
    EXPECT_EQ(report["status"], "timeout");
    EXPECT_EQ(report["renderer"], "opengl");
    EXPECT_EQ(report["rendered_pixels_verified"], false);
    EXPECT_EQ(report["error"], "Görüntüleme denetimi 23 saniyede tamamlanamadı.");
}

}  // namespace
}  // namespace kantar
