// The login entry in a sandboxed XDG_CONFIG_HOME: escaping, write, read,
// delete and sync; what a desktop would run is checked with GLib's own
// key-file reader and shell-word parser.
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/autostart.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/desktop_launch.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using testing::read_file;
using testing::SandboxedHome;
using testing::write_file;

// Expected error texts with the errno number formatted in. The tests compare whole strings, so the
// wording must match the autostart code exactly.
std::string write_error(int e) { return fmt::format("Başlangıç kaydı değiştirilemedi (hata {}).", e); }
std::string read_error(int e) { return fmt::format("Başlangıç kaydı okunamadı (hata {}).", e); }

// The stored command, or "<error: text>" so a failed read shows in the message.
std::optional<std::string> stored() {
    auto r = read_autostart();
    // Turning the error into a value lets EXPECT_EQ compare against kNone or a command and still
    // print the reason on a mismatch.
    if (!r) return "<error: " + r.error() + ">";
    return *r;
}
// An empty optional: the read succeeded and found no entry.
const std::optional<std::string> kNone;

fs::path entry_path(const SandboxedHome& home) { return home.root() / "xdg" / "autostart" / "pavron-kantar.desktop"; }

// The command write_autostart(true) is expected to store for this test binary.
std::string own_command() { return "\"" + fs::read_symlink("/proc/self/exe").string() + "\" --tray"; }

TEST(DesktopEntry, QuotesEveryReservedCharacter) {
    EXPECT_EQ(quote_exec_argument("/opt/kantar/pavron-kantar"), "\"/opt/kantar/pavron-kantar\"");
    EXPECT_EQ(quote_exec_argument("a b"), "\"a b\"");
    // Quote, dollar, backtick and backslash each get a backslash, and % becomes %%, all inside one
    // pair of quotes.
    EXPECT_EQ(quote_exec_argument(R"(q"d$b`s\p%)"), R"("q\"d\$b\`s\\p%%")");
}

TEST(DesktopEntry, ValuesRoundTrip) {
    // Empty, a leading blank, a backslash, control characters and non-ASCII letters must each
    // survive escape followed by unescape unchanged.
    const std::string values[] = {
        "", "plain", " leading blank", "back\\slash", "line\nfeed\ttab\rcr", R"("\"$`\\%%")", "Türkçe ğüşıöç İ"};
    for (const auto& v : values) EXPECT_EQ(unescape_desktop_value(escape_desktop_value(v)), v) << v;
    EXPECT_EQ(escape_desktop_value(" a\\b\n"), "\\sa\\\\b\\n");
}

TEST(DesktopEntry, ExecLineSplitsBackIntoArguments) {
    const std::string path = R"(/tmp/x "y" $z `w` \v 100%/p)";
    auto args = split_exec_line(quote_exec_argument(path) + " --tray");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (std::vector<std::string>{path, "--tray"}));
    // An unclosed quote, a field code other than %%, and an unknown escape inside quotes are each
    // rejected rather than guessed at.
    EXPECT_FALSE(split_exec_line("\"open"));
    EXPECT_FALSE(split_exec_line("prog %f"));
    EXPECT_FALSE(split_exec_line(R"("bad \q escape")"));
}

TEST(DesktopEntry, FindsTheKeyInItsGroupOnly) {
    const std::string file =
        "# comment\n[Other]\nExec=wrong\n[Desktop Entry]\nName=x\nExec = \"/a b\" --tray\r\nExec=second\n";
    // Exec in [Other] is skipped, blanks around = and the trailing \r are dropped, and the first
    // Exec in the group wins over the second.
    EXPECT_EQ(find_desktop_entry_value(file, "Exec"), "\"/a b\" --tray");
    EXPECT_EQ(find_desktop_entry_value(file, "Hidden"), std::nullopt);
    // With no [Desktop Entry] group at all, there is no value.
    EXPECT_EQ(find_desktop_entry_value("[Other]\nExec=x\n", "Exec"), std::nullopt);
}

TEST(Autostart, CommandIsTheQuotedProgramAndTray) {
    auto cmd = autostart_command();
    ASSERT_TRUE(cmd) << cmd.error();
    EXPECT_EQ(*cmd, own_command());
    // autostart_command_for only quotes the path and appends --tray; forward slashes and spaces
    // are kept as given.
    EXPECT_EQ(autostart_command_for("C:/Program Files/Kantar/k.exe"), "\"C:/Program Files/Kantar/k.exe\" --tray");
}

TEST(Autostart, FileFollowsXdgConfigHomeThenHome) {
    SandboxedHome home;
    EXPECT_EQ(autostart_file_path(), entry_path(home));
    {
        testing::EnvGuard relative("XDG_CONFIG_HOME", "relative/dir");
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME/.config is used
        // instead.
        EXPECT_EQ(autostart_file_path(), home.root() / "home" / ".config" / "autostart" / "pavron-kantar.desktop");
    }
    testing::EnvGuard no_xdg("XDG_CONFIG_HOME", std::nullopt);
    testing::EnvGuard no_home("HOME", std::nullopt);
    // With neither variable set there is no path. Reading reports no entry, and writing fails with
    // ENOENT's number.
    EXPECT_EQ(autostart_file_path(), std::nullopt);
    EXPECT_EQ(stored(), kNone);
    EXPECT_EQ(write_autostart(true), std::unexpected(write_error(ENOENT)));
}

TEST(Autostart, WriteReadDelete) {
    SandboxedHome home;
    ASSERT_EQ(stored(), kNone);
    ASSERT_TRUE(write_autostart(true));
    EXPECT_EQ(stored(), own_command());
    // Besides Exec, the written file holds the group header and the Type and Name lines.
    auto text = read_file(entry_path(home));
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text.find("Name=PAVRON Kantar\n"), std::string::npos);
    EXPECT_EQ(testing::launcher_argv(entry_path(home)),
              (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--tray"}));
    // Only the entry itself is left in the folder: no temp file.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry_path(home).parent_path()), fs::directory_iterator()), 1);

    // Switching off deletes the file rather than leaving an entry that is marked off.
    ASSERT_TRUE(write_autostart(false));
    EXPECT_FALSE(fs::exists(entry_path(home)));
    EXPECT_EQ(stored(), kNone);
    EXPECT_TRUE(write_autostart(false)) << "removing a missing entry succeeds";
}

TEST(Autostart, SyncRewritesAMovedProgramAndNeverCreates) {
    SandboxedHome home;
    // With no entry, sync returns false and writes nothing: it only keeps an existing entry
    // current.
    EXPECT_EQ(sync_autostart(), false);
    EXPECT_FALSE(fs::exists(entry_path(home))) << "sync never creates the entry";

    fs::create_directories(entry_path(home).parent_path());
    write_file(entry_path(home), "[Desktop Entry]\nType=Application\nExec=\"/old/place/pavron-kantar\" --tray\n");
    // An entry naming another place is stale, so sync rewrites it and returns true. A second sync
    // finds it current and returns false.
    EXPECT_EQ(sync_autostart(), true);
    EXPECT_EQ(stored(), own_command());
    EXPECT_EQ(sync_autostart(), false);

    write_file(entry_path(home), "[Desktop Entry]\nExec=\n");
    // An empty Exec reads as an empty string, not as no entry, so it counts as stale.
    EXPECT_EQ(stored(), std::string());
    EXPECT_EQ(sync_autostart(), true) << "an empty command is rewritten";
    EXPECT_EQ(stored(), own_command());
}

TEST(Autostart, EntriesTheDesktopSwitchedOffCountAsNone) {
    SandboxedHome home;
    fs::create_directories(entry_path(home).parent_path());
    for (const char* mark : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        write_file(entry_path(home), std::string("[Desktop Entry]\nExec=\"/old\" --tray\n") + mark + "\n");
        // Either mark makes the entry read as none. Sync then neither rewrites nor removes it.
        EXPECT_EQ(stored(), kNone) << mark;
        EXPECT_EQ(sync_autostart(), false) << mark;
        EXPECT_NE(read_file(entry_path(home)).find("/old"), std::string::npos) << "left as it was";
    }
}

TEST(Autostart, UnreadableEntriesReportTheirCode) {
    SandboxedHome home;
    fs::create_directories(entry_path(home).parent_path());
    write_file(entry_path(home), "[Desktop Entry]\nName=no command\n");
    // A group without Exec is unreadable with EINVAL. Sync passes the same error on instead of
    // overwriting the file.
    EXPECT_EQ(stored(), "<error: " + read_error(EINVAL) + ">");
    EXPECT_EQ(sync_autostart(), std::unexpected(read_error(EINVAL)));

    write_file(entry_path(home), "[Desktop Entry]\nExec=\"/a\xff\" --tray\0tail\n"sv);
    // The invalid byte \xff comes back as the UTF-8 form of U+FFFD, and the NUL ends the value, so
    // "tail" is dropped.
    EXPECT_EQ(stored(), std::string("\"/a\xEF\xBF\xBD\" --tray"));

    fs::remove(entry_path(home));
    // With a folder at the entry's path, reading, writing and removing all report EISDIR instead
    // of replacing the folder.
    fs::create_directory(entry_path(home));
    EXPECT_EQ(stored(), "<error: " + read_error(EISDIR) + ">");
    EXPECT_EQ(write_autostart(true), std::unexpected(write_error(EISDIR)));
    EXPECT_EQ(write_autostart(false), std::unexpected(write_error(EISDIR)));
    EXPECT_EQ(std::distance(fs::directory_iterator(entry_path(home).parent_path()), fs::directory_iterator()), 1)
        << "a failed write leaves no temp file";
}

TEST(Autostart, FolderThatCannotBeMadeIsAWriteError) {
    SandboxedHome home;
    // A plain file where the autostart folder belongs makes folder creation fail.
    write_file(home.root() / "xdg" / "autostart", "a file where the folder belongs");
    auto r = write_autostart(true);
    ASSERT_FALSE(r);
    std::error_code ec;
    fs::create_directories(home.root() / "xdg" / "autostart", ec);
    // The expected code is whatever create_directories reports for the same path, so the test does
    // not fix one errno.
    EXPECT_EQ(r.error(), write_error(ec.value()));
}

}  // namespace
}  // namespace kantar
