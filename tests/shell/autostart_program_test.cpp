// The login entry for a program whose path holds every character a launcher
// treats specially: a copy of the helper program is run from such a folder.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "shell/autostart.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/desktop_launch.hpp"
#include "shell/x_session.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::SandboxedHome;

fs::path entry_path(const SandboxedHome& home) { return home.root() / "xdg" / "autostart" / "pavron-kantar.desktop"; }

TEST(Autostart, AnyProgramPathRoundTripsThroughTheLauncher) {
    SandboxedHome home;
    const std::string odd = R"(Kantar "v2" $HOME `id` \ 100% Programı)";
    fs::path dir = home.root() / odd;
    fs::create_directories(dir);
    fs::path program = dir / "pavron kantar";
    ASSERT_TRUE(fs::copy_file(SHELL_TEST_HELPER, program));

    auto run = [&](const char* cmd) {
        auto child = testing::ChildProcess::spawn({program.string(), cmd});
        ASSERT_TRUE(child);
        auto st = child->wait_for_exit(std::chrono::seconds(30));
        ASSERT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
    };
    run("autostart-write");
    auto stored = read_autostart();
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, autostart_command_for(program.string()));
    EXPECT_EQ(split_exec_line(**stored), (std::vector<std::string>{program.string(), "--tray"}));
    EXPECT_EQ(testing::launcher_argv(entry_path(home)), (std::vector<std::string>{program.string(), "--tray"}));
    // From this program's place the entry is out of date and gets rewritten.
    EXPECT_EQ(sync_autostart(), true);
    auto again = read_autostart();
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, "\"" + fs::read_symlink("/proc/self/exe").string() + "\" --tray");
}

}  // namespace
}  // namespace kantar
