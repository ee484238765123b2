// Opening a folder: a stand-in xdg-open on PATH records what it was given.
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "shell/explorer.hpp"
#include "shell/x_session.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// True once this process has no child left, reaped or running.
bool no_children() {
    siginfo_t info{};
    // WNOWAIT only peeks and reaps nothing. ECHILD means no child exists at all, so an unreaped
    // zombie still counts as a child.
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

// Each test gets a sandbox whose bin folder, holding a recording xdg-open script, comes first on
// PATH.
class OpenInExplorer : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = home_.root() / "bin";
        fs::create_directories(bin_);
        // The script writes a .tmp file and then renames it, so once record_ exists it is
        // complete.
        record_ = home_.root() / "opened.txt";
        // Writes its argument count and then each argument on its own line.
        testing::write_file(bin_ / "xdg-open",
                            "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                                record_.string() + ".tmp\" && mv \"" + record_.string() + ".tmp\" \"" +
                                record_.string() + "\"\n");
        // owner_all includes the execute bit, which PATH lookup needs to run the script.
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        // /usr/bin and /bin stay after bin_ so that the script's mv is found. The guard restores
        // PATH when the fixture ends.
        path_ = std::make_unique<testing::EnvGuard>("PATH", bin_.string() + ":/usr/bin:/bin");
    }

    testing::SandboxedHome home_;
    fs::path bin_, record_;
    std::unique_ptr<testing::EnvGuard> path_;
};

TEST_F(OpenInExplorer, MissingFolderIsCreatedAndPassedAsOneArgument) {
    // The folder name holds $(...), backticks, quotes and a semicolon. If a shell expanded the
    // path, files named pwned and pwned2 would appear.
    fs::path folder = home_.root() / "logs $(touch pwned) `touch pwned2` \"q\" ; x" / "seri";
    ASSERT_FALSE(fs::exists(folder));
    open_in_explorer(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(record_); }, 30s));
    // "1" followed by the path shows that xdg-open got exactly one argument: the unaltered path.
    EXPECT_EQ(testing::read_file(record_), "1\n" + folder.string() + "\n");
    EXPECT_FALSE(fs::exists(home_.root() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
    // This checks that open_in_explorer reaps the opener instead of leaving a zombie.
    EXPECT_TRUE(testing::wait_until(no_children, 30s)) << "the opener is reaped";
}

TEST_F(OpenInExplorer, RelativePathIsMadeAbsoluteSoItIsNoOption) {
    fs::path old = fs::current_path();
    fs::current_path(home_.root());
    // Passed as given, --help would read as an option. Made absolute against the current folder,
    // it is a path.
    open_in_explorer("--help");
    fs::current_path(old);
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(record_); }, 30s));
    EXPECT_EQ(testing::read_file(record_), "1\n" + (home_.root() / "--help").string() + "\n");
    EXPECT_TRUE(testing::wait_until(no_children, 30s));
}

TEST_F(OpenInExplorer, MissingOpenerIsSilent) {
    // With no xdg-open on PATH, the folder is still made, no child remains, and nothing is
    // reported.
    testing::EnvGuard empty_path("PATH", (home_.root() / "nowhere").string());
    fs::path folder = home_.root() / "diag";
    open_in_explorer(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(no_children());
}

}  // namespace
}  // namespace kantar
