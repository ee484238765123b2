// The login entry for a program whose path holds every character a launcher
// treats specially: a copy of the helper program is run from such a folder.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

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

// Where the entry is expected when a fresh SandboxedHome is in force: root/xdg serves as the
// config folder.
fs::path entry_path(const SandboxedHome& home) { return home.root() / "xdg" / "autostart" / "pavron-kantar.desktop"; }

TEST(Autostart, AnyProgramPathRoundTripsThroughTheLauncher) {
    SandboxedHome home;
    // The folder name holds a double quote, dollar, backtick, backslash, percent, spaces and
    // non-ASCII letters. Each of these must be escaped, doubled or carried through unchanged in
    // the Exec line.
    const std::string odd = R"(Kantar "v2" $HOME `id` \ 100% Programı)";
    fs::path dir = home.root() / odd;
    fs::create_directories(dir);
    fs::path program = dir / "pavron kantar";
    // write_autostart names the running program's own path, so the helper is copied into the odd
    // folder and run from there.
    ASSERT_TRUE(fs::copy_file(SHELL_TEST_HELPER, program));

    // Runs the copied helper with one command and requires a normal exit with status 0 within 30
    // seconds.
    auto run = [&](const char* cmd) {
        auto child = testing::ChildProcess::spawn({program.string(), cmd});
        ASSERT_TRUE(child);
        auto st = child->wait_for_exit(std::chrono::seconds(30));
        ASSERT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
    };
    run("autostart-write");
    auto stored = read_autostart();
    // Both layers must be set: the read succeeded, and an entry exists.
    ASSERT_TRUE(stored && *stored);
    // Three views of one entry: our own quoting, our own splitter, and GLib's independent reader.
    // All three must give back the exact path and --tray.
    EXPECT_EQ(**stored, autostart_command_for(program.string()));
    EXPECT_EQ(split_exec_line(**stored), (std::vector<std::string>{program.string(), "--tray"}));
    EXPECT_EQ(testing::launcher_argv(entry_path(home)), (std::vector<std::string>{program.string(), "--tray"}));
    // From this program's place the entry is out of date and gets rewritten.
    EXPECT_EQ(sync_autostart(), true);
    auto again = read_autostart();
    ASSERT_TRUE(again && *again);
    // The rewritten command quotes this test binary's own path, not the copied helper's.
    EXPECT_EQ(**again, "\"" + fs::read_symlink("/proc/self/exe").string() + "\" --tray");
}

// A running copy whose file is replaced (as an upgrade does) or removed
// before it writes the entry: /proc/self/exe then ends in " (deleted)".
TEST(Autostart, RunningProgramReplacedOrRemovedBeforeTheEntryIsWritten) {
    // Each case changes the program file between the helper's "ready" line and its write, and
    // states what the helper then prints.
    struct Case {
        const char* name;
        std::function<void(const fs::path& program)> change;
        std::string output;  // the helper's line: "ok" or the error text
    };
    const std::vector<Case> cases = {
        {"replaced by a new program",
         [](const fs::path& program) {
             // Removing first and then copying gives a new file at the same path while the helper
             // still runs the old, deleted one. The entry must still name the plain path.
             fs::remove(program);
             ASSERT_TRUE(fs::copy_file(SHELL_TEST_HELPER, program));
         },
         "ok"},
        {"removed", [](const fs::path& program) { fs::remove(program); },
         "EXE yolu okunamadı: " + std::system_category().message(ENOENT)},
        {"replaced by a file that cannot run",
         [](const fs::path& program) {
             // A file is there but has no execute bits, so the helper reports EACCES's text and
             // writes no entry.
             fs::remove(program);
             testing::write_file(program, "kein Programm");
             fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
         },
         "EXE yolu okunamadı: " + std::system_category().message(EACCES)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxedHome home;
        fs::path program = home.root() / "Kantar Programı" / "pavron kantar";
        fs::create_directories(program.parent_path());
        ASSERT_TRUE(fs::copy_file(SHELL_TEST_HELPER, program));

        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // The parent closes the child's pipe ends after spawning. Without that, out[0] would never
        // reach end of file and the helper would never see its input close.
        auto child =
            testing::ChildProcess::spawn({program.string(), "autostart-write-later"}, {{in[0], 0}, {out[1], 1}});
        ::close(in[0]);
        ::close(out[1]);
        ASSERT_TRUE(child);
        // Reads one byte at a time up to a newline or end of file, so nothing past the line is
        // consumed. A helper that died yields a partial or empty line.
        auto read_line = [&] {
            std::string line;
            char ch;
            while (::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
            return line;
        };
        // "ready" means the helper is running and blocked on its input, so the file can now be
        // changed under it.
        ASSERT_EQ(read_line(), "ready");
        // The change happens while the helper waits. Closing in[1] right after is what lets it go
        // on and write the entry.
        c.change(program);
        ::close(in[1]);
        EXPECT_EQ(read_line(), c.output);
        ::close(out[0]);
        auto st = child->wait_for_exit(std::chrono::seconds(30));
        ASSERT_TRUE(st && WIFEXITED(*st));
        // The helper returns 0 after "ok" and 1 after an error.
        EXPECT_EQ(WEXITSTATUS(*st), c.output == "ok" ? 0 : 1);

        auto stored = read_autostart();
        ASSERT_TRUE(stored);
        if (c.output == "ok") {
            ASSERT_TRUE(*stored);
            EXPECT_EQ(**stored, autostart_command_for(program.string()));
        } else {
            // If an entry was written anyway, the message shows its command.
            EXPECT_FALSE(*stored) << **stored;
        }
    }
}

}  // namespace
}  // namespace kantar
