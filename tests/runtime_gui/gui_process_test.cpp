// The real executable opening its main window on each renderer under a
// private Xvfb, and its answer to a failed start: a relaunch with the next
// renderer and the same other arguments, or the failure box and exit 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_fleet/process_linux.hpp"
#include "app_frame/xvfb_display.hpp"
#include "runtime/renderer_choice.hpp"
#include "runtime/run_process.hpp"
#include "runtime_gui/gui_process_linux.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::read_file;
using testing::run_process;
using testing::wait_until;

const std::filesystem::path kExe = KANTAR_EXE;
constexpr const char* kTitle = "PAVRON Kantar Programı";
constexpr auto kLoose = 30s;  // slow and sanitizer builds
const std::string kStartPrefix = "Başlangıç alındı; pid=";
const std::string kCreatedPrefix = "Uygulama ve pencere denetleyicisi oluşturuldu; görüntüleyici: ";
const std::string kFailureBox = "PAVRON Kantar başlatılamadı.";
// The name renderer_name gives the Direct3d choice. On this machine that choice runs on Vulkan,
// which is the renderer a failed OpenGL start falls back to.
const std::string kVulkan(renderer_name(RendererChoice::Direct3d));

std::string describe(const ProcessResult& r) {
    // An absent exit code prints as "-".
    return "exit=" + (r.exit_code ? std::to_string(*r.exit_code) : std::string("-")) + "\nstderr: " + r.err;
}

class GuiLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // The subreaper must be in place before the program runs, so that a relaunched copy,
        // orphaned when its parent exits, can be waited for here.
        ASSERT_TRUE(testing::become_child_subreaper());
        ASSERT_TRUE(xvfb_.started()) << xvfb_.error();
    }

    // startup.log's messages without their time stamps.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        const std::string text = read_file(home_.settings_dir() / "startup.log");
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = text.substr(start, nl - start);
            const auto mark = line.find("] v1.3.6 ");
            // The same parse as the window fixture's: the text after the 9-character marker, or
            // the whole line when the marker is missing.
            out.push_back(mark == std::string::npos ? line : line.substr(mark + 9));
        }
        return out;
    }
    std::vector<std::string> starting_with(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& m : messages())
            if (m.starts_with(prefix)) out.push_back(m);
        return out;
    }
    bool logged(const std::string& message) const {
        const auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
    // Pids of the processes that logged their first line, in order.
    std::vector<int> started_pids() const {
        std::vector<int> pids;
        // atoi reads the digits after "pid=" and stops at the first non-digit.
        for (const auto& m : starting_with(kStartPrefix)) pids.push_back(std::atoi(m.c_str() + kStartPrefix.size()));
        return pids;
    }
    // The adapter description once the application was created, then the window closed.
    nlohmann::json close_when_created() {
        nlohmann::json adapter;
        // The window is closed only after the creation line is logged, so the adapter description
        // is always read from a started application.
        EXPECT_TRUE(wait_until([&] { return !starting_with(kCreatedPrefix).empty(); }, kLoose)) << log_text();
        const auto created = starting_with(kCreatedPrefix);
        if (created.empty()) return adapter;
        // Parsing without exceptions yields a discarded value on bad JSON, which the is_object()
        // check in the test then rejects.
        adapter = nlohmann::json::parse(created.front().substr(kCreatedPrefix.size()), nullptr, false);
        unsigned long window = 0;
        EXPECT_TRUE(wait_until([&] { return (window = testing::find_window(kTitle)) != 0; }, kLoose));
        if (window != 0) {
            // Asking the window to close lets the program end with exit code 0.
            EXPECT_TRUE(testing::send_delete_window(window));
        }
        return adapter;
    }
    std::string log_text() const { return read_file(home_.settings_dir() / "startup.log"); }

    testing::SandboxedHome home_;
    // With message boxes off, the failure box's text is checked on the program's error output
    // instead of on the screen.
    testing::EnvGuard no_boxes_{"KANTAR_MESSAGE_BOX", "off"};
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's drivers are unloaded before exit, so LeakSanitizer cannot name
    // their allocations in the program; leaks are checked in process.
    testing::EnvGuard asan_{
        "ASAN_OPTIONS",
        std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0"};
#endif
    testing::XvfbDisplay xvfb_;
};

class GuiWindow : public GuiLaunch, public ::testing::WithParamInterface<RendererChoice> {};

TEST_P(GuiWindow, OpensOnTheRendererAndLogsItsAdapter) {
    const std::string name(renderer_name(GetParam()));
    nlohmann::json adapter;
    // The callback runs while the program is running, so the window can be found and closed.
    const auto r =
        run_process(kExe, {"--renderer", name, "--test-profile"}, 60s, [&](int) { adapter = close_when_created(); });
    ASSERT_EQ(r.exit_code, 0) << describe(r) << log_text();

    ASSERT_EQ(started_pids().size(), 1u);
    EXPECT_TRUE(logged("Başlatılıyor; renderer=" + name + "; işletim sistemi=linux; mimari=x86_64")) << log_text();
    // No message starting with "renderer=" means no renderer failure or rebuild was logged.
    EXPECT_TRUE(starting_with("renderer=").empty()) << log_text();
    ASSERT_TRUE(adapter.is_object()) << log_text();
    if (GetParam() == RendererChoice::OpenGl) {
        EXPECT_NE(adapter.value("backend", ""), "Vulkan");
        EXPECT_FALSE(adapter.value("backend", "").empty()) << adapter.dump();
    } else {
        // Lavapipe is this machine's one Vulkan device: a CPU rasterizer.
        EXPECT_EQ(adapter.value("backend", ""), "Vulkan") << adapter.dump();
        EXPECT_EQ(adapter.value("device_type", ""), "Cpu") << adapter.dump();
        EXPECT_NE(adapter.value("name", "").find("llvmpipe"), std::string::npos) << adapter.dump();
    }
}

// The test names are the renderer names.
INSTANTIATE_TEST_SUITE_P(Renderers, GuiWindow,
                         ::testing::Values(RendererChoice::OpenGl, RendererChoice::Direct3d, RendererChoice::Software),
                         [](const auto& p) { return std::string(renderer_name(p.param)); });

TEST_F(GuiLaunch, BrokenOpenGlWithFallbackRelaunchesOnVulkanWithTheOtherArguments) {
    // Pointing Mesa at a directory that does not exist breaks OpenGL, so the first start fails.
    testing::EnvGuard gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    std::vector<std::string> relaunch_args;
    std::optional<int> relaunch_exit;
    const auto r = run_process(
        kExe, {"eins", "--renderer", "opengl", "--test-profile", "--graphics-fallback", "zwei", "--renderer=x"}, 60s,
        [&](int) {
            // The second start line belongs to the relaunched copy. Its arguments are read from
            // /proc while it still runs.
            ASSERT_TRUE(wait_until([&] { return started_pids().size() >= 2; }, kLoose)) << log_text();
            const int relaunched = started_pids()[1];
            relaunch_args = testing::process_arguments(relaunched);
            close_when_created();
            // The relaunched copy is reaped here, as the subreaper, once its parent has ended.
            relaunch_exit = testing::wait_descendant_exit(relaunched, kLoose);
        });
    ASSERT_EQ(r.exit_code, 0) << describe(r) << log_text();
    EXPECT_EQ(relaunch_exit, 0) << log_text();

    ASSERT_FALSE(relaunch_args.empty());
    // The program name is removed before the comparison.
    relaunch_args.erase(relaunch_args.begin());
    // Both "--renderer" pairs and the fallback flag are removed. "--renderer=x" stays because only
    // whole arguments match. Then "--renderer <Vulkan name>" and "--graphics-fallback" are
    // appended at the end.
    EXPECT_EQ(relaunch_args, (std::vector<std::string>{"eins", "--test-profile", "zwei", "--renderer=x", "--renderer",
                                                       kVulkan, "--graphics-fallback"}));
    EXPECT_EQ(started_pids().size(), 2u);
    EXPECT_EQ(starting_with("renderer=opengl başarısız: ").size(), 1u) << log_text();
    EXPECT_TRUE(logged("Alternatif görüntüleyici başlatıldı: " + kVulkan)) << log_text();
    EXPECT_TRUE(logged("Başlatılıyor; renderer=" + kVulkan + "; işletim sistemi=linux; mimari=x86_64"));
    EXPECT_EQ(starting_with(kCreatedPrefix).size(), 1u);
    // The first process's own lines, in their order.
    const auto all = messages();
    const auto at = [&](const std::string& prefix) {
        return std::find_if(all.begin(), all.end(), [&](const std::string& m) { return m.starts_with(prefix); });
    };
    // Comparing iterators checks the order of the lines in the log, not only that they are
    // present.
    EXPECT_LT(at("Başlatılıyor; renderer=opengl;"), at("renderer=opengl başarısız: "));
    EXPECT_LT(at("renderer=opengl başarısız: "), at("Alternatif görüntüleyici başlatıldı: "));
}

// With both OpenGL and the Vulkan ICD broken, the chain runs opengl, then Vulkan, then software.
// The software start fails too, since it also runs on the Gpu renderer.
TEST_F(GuiLaunch, EveryRendererBrokenEndsInTheThirdProcessWithTheFailureBox) {
    testing::EnvGuard gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    testing::EnvGuard vk("VK_ICD_FILENAMES", "/nonexistent.json");
    std::vector<std::optional<int>> exits;
    const auto r = run_process(kExe, {"--renderer", "opengl", "--graphics-fallback"}, 60s, [&](int) {
        ASSERT_TRUE(wait_until([&] { return started_pids().size() >= 3; }, kLoose)) << log_text();
        const auto pids = started_pids();
        // The middle copy ends with 0 after it relaunches, and the last copy ends with 1 after its
        // box. The first process is checked through r.
        for (std::size_t i = 1; i < 3; ++i) exits.push_back(testing::wait_descendant_exit(pids[i], kLoose));
    });
    ASSERT_EQ(r.exit_code, 0) << describe(r) << log_text();
    EXPECT_EQ(exits, (std::vector<std::optional<int>>{0, 1})) << log_text();

    EXPECT_EQ(started_pids().size(), 3u) << log_text();
    for (const std::string& name : {std::string("opengl"), kVulkan, std::string("software")})
        EXPECT_EQ(starting_with("renderer=" + name + " başarısız: ").size(), 1u) << name << "\n" << log_text();
    EXPECT_TRUE(logged("Alternatif görüntüleyici başlatıldı: " + kVulkan));
    EXPECT_TRUE(logged("Alternatif görüntüleyici başlatıldı: software"));
    EXPECT_EQ(starting_with("Alternatif").size(), 2u);
    // The last process's box, on the error output all three share.
    const auto last_failure = starting_with("renderer=software başarısız: ");
    ASSERT_EQ(last_failure.size(), 1u);
    const std::string error = last_failure.front().substr(std::string("renderer=software başarısız: ").size());
    // The box text is the heading, a blank line, the failure text, then a blank line. All three
    // processes share one error output, so it shows up in r.err.
    EXPECT_NE(r.err.find(kFailureBox + "\n\n" + error + "\n\n"), std::string::npos) << r.err;
    // When the first and the last match are at the same place, the box text appears exactly once.
    EXPECT_EQ(r.err.find(kFailureBox), r.err.rfind(kFailureBox)) << "one box only:\n" << r.err;
}

TEST_F(GuiLaunch, ExplicitRendererWithoutFallbackFlagDoesNotRelaunch) {
    testing::EnvGuard gl("LIBGL_DRIVERS_PATH", "/nonexistent");
    testing::EnvGuard vk("VK_ICD_FILENAMES", "/nonexistent.json");
    for (const std::string& name : {std::string("opengl"), kVulkan}) {
        SCOPED_TRACE(name);
        // Every iteration writes to the same startup.log, so the counts are taken relative to the
        // count before the run.
        const auto before = started_pids().size();
        const auto r = run_process(kExe, {"--renderer", name, "--tray"}, 60s);
        // Without "--graphics-fallback", an explicit renderer fails in place: exit code 1, the
        // box, and no second process.
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        EXPECT_EQ(started_pids().size(), before + 1) << log_text();
        EXPECT_EQ(starting_with("renderer=" + name + " başarısız: ").size(), 1u) << log_text();
        EXPECT_NE(r.err.find(kFailureBox), std::string::npos) << r.err;
    }
    EXPECT_TRUE(starting_with("Alternatif").empty()) << log_text();
}

}  // namespace
}  // namespace kantar
