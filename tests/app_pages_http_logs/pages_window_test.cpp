// What the pages start outside the program (the browser for the installer
// link, the file manager for folders), checked with a stand-in opener on
// PATH; and screenshots of the HTTP, general and logs pages at 1280 x 800 in
// a real window under a private Xvfb, each checked by a few pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/controller/scale_slot.hpp"
#include "app/frame/frame_opengl.hpp"
#include "app/ui/pages/general_page.hpp"
#include "app/ui/pages/page_area.hpp"
#include "app/ui/theme.hpp"
#include "app_frame/xvfb_display.hpp"
#include "app_pages_http_logs/page_rig.hpp"
#include "settings/paths.hpp"
#include "shell/explorer.hpp"
#include "support/window_rig.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An "xdg-open" first on PATH that appends its arguments to a file.
class StandInOpener {
public:
    // The script goes first on PATH, so any opener launched by name during the test runs it
    // instead of the system one.
    StandInOpener() {
        const fs::path script = dir_ / "xdg-open";
        // Each call appends one line of the form "argument count|first argument", so "1|x" proves
        // exactly one argument was passed.
        testing::write_file(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record().string() + "'\n");
        // The script must be executable for the shell to run it.
        fs::permissions(script, fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        // If PATH is unset, the script's folder is followed by a short default path instead.
        path_ = std::make_unique<testing::EnvGuard>("PATH", dir_.path().string() + ":" + (old ? old : "/usr/bin:/bin"));
    }
    fs::path record() const { return dir_ / "opened.txt"; }
    // Waits (bounded) until `lines` lines were recorded; the record then.
    std::string wait_for_lines(int lines) const {
        const auto until = std::chrono::steady_clock::now() + 10s;
        std::string text;
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(record())) {
                text = testing::read_file(record());
                // Counting newlines tells how many calls have been recorded, since the file only
                // grows.
                if (std::count(text.begin(), text.end(), '\n') >= lines) return text;
            }
            std::this_thread::sleep_for(10ms);
        }
        // On timeout the partial record is returned, so the caller's expectation prints what did
        // arrive.
        return text;
    }

private:
    testing::TempDir dir_;
    // Declared after dir_, so it is destroyed first, while the folder still exists.
    std::unique_ptr<testing::EnvGuard> path_;
};

TEST(PagesOpeners, LinkAndFolderButtonsStartTheOpenerWithOneArgument) {
    StandInOpener opener;
    testing::PageRig rig(2, true, ImVec2(1280, 1000));
    ScaleSlot& slot = rig.slot();
    auto body = [&] { show_general_page(slot); };
    rig.draw(body);

    ASSERT_TRUE(rig.click_text("Güncel kurulum dosyası", body));
    std::string record = opener.wait_for_lines(1);
    EXPECT_EQ(record, "1|" + std::string(kInstallerDownloadUrl) + "\n");

    ASSERT_TRUE(rig.click_text("Tanı klasörünü aç", body));
    // The record still holds the earlier line, so this and the next check search for their line
    // instead of comparing the whole record.
    record = opener.wait_for_lines(2);
    EXPECT_NE(record.find("1|" + fs::absolute(config_file_path().parent_path()).string() + "\n"), std::string::npos)
        << record;

    ASSERT_TRUE(slot.file_log.log_dir);
    ASSERT_TRUE(rig.click_text("Klasörü aç", body));
    record = opener.wait_for_lines(3);
    EXPECT_NE(record.find("1|" + fs::absolute(*slot.file_log.log_dir).string() + "\n"), std::string::npos) << record;
}

TEST(PagesOpeners, OnlyWebAddressesReachTheBrowserOpener) {
    StandInOpener opener;
    // Only the last of these three calls is a web address.
    open_in_browser("--help");
    open_in_browser("file:///etc/passwd");
    open_in_browser("https://example.invalid/x");
    const std::string record = opener.wait_for_lines(1);
    // The whole record is a single line, so neither earlier call had written anything by the time
    // the address arrived.
    EXPECT_EQ(record, "1|https://example.invalid/x\n");
}

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "rgb(" << p.r << "," << p.g << "," << p.b << ")";
}
Pixel pixel(const Screenshot& s, int x, int y) {
    // Rows are stored top to bottom, four bytes per pixel, so the offset is (y × width + x) × 4;
    // alpha is ignored.
    const std::uint8_t* p =
        &s.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 4];
    return {p[0], p[1], p[2]};
}
// Reads red from the lowest byte, then green and blue, matching the toolkit's default colour
// packing.
Pixel of(ImU32 c) { return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; }
// A pixel counts when all three channels are each within `tolerance` of the wanted colour.
int count_near(const Screenshot& s, ImU32 colour, int tolerance) {
    const Pixel want = of(colour);
    int n = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const Pixel p = pixel(s, x, y);
            n += std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
                 std::abs(p.b - want.b) <= tolerance;
        }
    return n;
}

struct PageShot {
    Page page;
    const char* file;
    std::optional<Screenshot> shot;
};

TEST(PagesWindow, ScreenshotsOfTheHttpGeneralAndLogsPagesAt1280x800) {
    testing::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.started()) << xvfb.error();
    testing::SandboxedHome home;
    ScaleSlot slot(2, true, scale_config_path(2));
    // Enough log lines to fill the list, so the logs page is shot with content.
    for (int i = 0; i < 40; ++i) slot.serial_lines.push_back("12:00:00.000 \"J 12345 kg\" 4A 20 31 32 33 34 35");

    std::vector<PageShot> shots = {{Page::HttpServer, "http_page_1280x800.png", {}},
                                   {Page::GeneralSettings, "general_page_1280x800.png", {}},
                                   {Page::Logs, "logs_page_1280x800.png", {}}};
    std::size_t current = 0;
    // First frame on which the current page is drawn; a screenshot is requested three frames
    // later.
    std::uint64_t shown_since = 1;
    WindowOptions options = testing::page_window_options(1280, 800);
    FrameHooks hooks;
    hooks.create = testing::apply_program_theme;
    hooks.update = [&](Frame& frame) {
        // Caps the run at 200 frames even if a screenshot never arrives.
        if (frame.number() > 200) frame.close();  // safety net
        if (current >= shots.size()) return;
        // Set before drawing, so the frame that delivers a screenshot still draws the page it
        // belongs to; the next page starts on the following frame.
        slot.ui.page = shots[current].page;
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, kPanelBackground);
        // Zero padding and no border put the page area flush with the display, so the margin
        // pixels checked below lie in the page's own margin.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        // The style changes only need to be in force when Begin reads them, so they are popped
        // right after it.
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        show_page_area(slot);
        ImGui::End();
        if (frame.screenshot()) {
            shots[current].shot = frame.screenshot();
            ++current;
            // The next page is first drawn on the following frame, and its countdown starts there.
            shown_since = frame.number() + 1;
            if (current == shots.size()) frame.close();
        } else if (frame.number() == shown_since + 3) {  // cards have settled
            // With shown_since = 1, the first request is made on frame 4.
            frame.request_screenshot();
        }
    };
    auto result = run_opengl_window(options, hooks);
    ASSERT_TRUE(result) << result.error();

    // Each page must have been shot at the full 1280 × 800 before its pixels are read.
    for (const PageShot& s : shots) {
        ASSERT_TRUE(s.shot) << s.file;
        const Screenshot& shot = *s.shot;
        ASSERT_EQ(shot.width, 1280);
        ASSERT_EQ(shot.height, 800);
        testing::write_png_artefact(shot, KANTAR_ARTEFACT_DIR, s.file);
        // The panel background in the margin, white inside the first card or the list frame.
        EXPECT_EQ(pixel(shot, 8, 8), of(kPanelBackground)) << s.file;
        // Both left corners sit inside the page margin.
        EXPECT_EQ(pixel(shot, 8, 792), of(kPanelBackground)) << s.file;
        // (Scale 2's general page opens with the shared note above its first card.)
        const int card_y = s.page == Page::GeneralSettings ? 70 : 34;
        // The logs page has no card at the top left, so white is checked low in the middle of its
        // list frame.
        if (s.page == Page::Logs)
            EXPECT_EQ(pixel(shot, 640, 760), of(kWhite)) << s.file;
        else
            EXPECT_EQ(pixel(shot, 26, card_y), of(kWhite)) << s.file;
    }
    // The HTTP page's start button is a teal fill of at least 132 x 32.
    EXPECT_GT(count_near(*shots[0].shot, kAccent, 6), 132 * 32 / 2);
    // Card borders on the settings pages.
    EXPECT_GT(count_near(*shots[1].shot, kBorder, 4), 1000);
}

}  // namespace
}  // namespace kantar
