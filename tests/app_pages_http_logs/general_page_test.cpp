// The general settings page on real ScaleSlots: the Windows card only on
// scale 1, the serial log hint in the frame the box is ticked, start at login
// written at once through the autostart layer (failing, working, and never
// under a test profile), the tray note, and the two help texts exactly.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "app/controller/scale_slot.hpp"
#include "app/ui/pages/general_page.hpp"
#include "app/ui/pages/help_texts.hpp"
#include "app/ui/theme.hpp"
#include "app_pages_http_logs/page_rig.hpp"
#include "shell/autostart.hpp"
#include "shell/tray.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::PageRig;

// A tray icon that accepts any tooltip and reports itself embedded, so the page treats the tray as
// available.
class DockedIcon : public TrayIcon {
public:
    bool set_tooltip(const std::string&) override { return true; }
    bool is_embedded() const override { return true; }
};

// The lambda captures the slot by reference, so the slot must outlive the returned function. It
// lives in the rig for the whole test.
std::function<void()> general_body(ScaleSlot& slot) {
    return [&slot] { show_general_page(slot); };
}

TEST(GeneralPage, OtherScalesShowTheNoteAndNoWindowsCard) {
    // Scale 2 is not the first scale, so the shared Windows settings appear only as a note.
    PageRig rig(2);
    auto body = general_body(rig.slot());
    rig.draw(body);
    EXPECT_TRUE(
        rig.ui().has_text("Windows başlangıç ve tepsi ayarları programın tamamı için ortaktır. İlk "
                          "kantarın Genel ayarlar sekmesinden yönetebilirsiniz."));
    EXPECT_EQ(rig.count_exact("Dosya kaydı"), 1);
    EXPECT_EQ(rig.count_exact("Kurulum ve destek"), 1);
    // count_exact counts whole drawn texts only, so the word inside the note does not count. A
    // result of 0 shows the card's title is absent.
    EXPECT_EQ(rig.count_exact("Windows"), 0);
    EXPECT_FALSE(rig.find("Windows açılışında tepside başlat"));
    EXPECT_TRUE(rig.find("PAVRON Kantar · v1.3.6"));
    EXPECT_TRUE(rig.find("Her zaman yazılır (olaylar-YYYY-AA-GG.log)"));
    // The scale's own log folder, with its button.
    ASSERT_TRUE(rig.slot().file_log.log_dir);
    // The folder shown is the slot's own file_log.log_dir, printed in full.
    EXPECT_TRUE(rig.ui().has_text(fmt::format("Kayıt klasörü: {}", rig.slot().file_log.log_dir->string())));
    EXPECT_TRUE(rig.find("Klasörü aç"));
}

TEST(GeneralPage, FirstScaleShowsTheWindowsCardWithoutTrayIcon) {
    // The second argument is the same flag as in the autostart tests: true keeps the autostart
    // layer out of the test. The rig starts with no tray icon.
    PageRig rig(1, true);
    auto body = general_body(rig.slot());
    rig.draw(body);
    EXPECT_EQ(rig.count_exact("Windows"), 1);
    EXPECT_FALSE(rig.ui().has_text("programın tamamı için ortaktır"));
    auto note = rig.find("Sistem tepsisi simgesi oluşturulamadı; Kapat düğmesi programı kapatır.");
    ASSERT_TRUE(note);
    // The missing-icon note is drawn in the warning colour.
    EXPECT_EQ(testing::rgb_of(note->colour), kWarningText);
    // Disabled without an icon: a click changes nothing.
    const bool before = rig.slot().draft.close_to_tray;
    // click_text still finds and clicks the box, but the disabled box leaves the draft as it was.
    ASSERT_TRUE(rig.click_text("Kapat ve simge durumuna küçült", body));
    EXPECT_EQ(rig.slot().draft.close_to_tray, before);

    // With an icon set, the next draw enables the box and shows the tray note. The click then
    // flips only the draft.
    rig.slot().fleet->tray.icon = std::make_shared<DockedIcon>();
    rig.draw(body);
    EXPECT_TRUE(rig.ui().has_text("Tepsideyken seri bağlantı, HTTP sunucusu ve dosya kaydı çalışır."));
    ASSERT_TRUE(rig.click_text("Kapat ve simge durumuna küçült", body));
    EXPECT_EQ(rig.slot().draft.close_to_tray, !before);
    EXPECT_EQ(rig.slot().saved.close_to_tray, before);  // a draft field until saved
}

TEST(GeneralPage, TickingSerialLoggingShowsTheVolumeHintInTheSameFrame) {
    PageRig rig(2);
    auto body = general_body(rig.slot());
    // The flag is forced off so the hint starts hidden, whatever the default is.
    rig.slot().draft.file_log_serial = false;
    rig.draw(body);
    EXPECT_FALSE(rig.ui().has_text("Saniyede 10 paket"));
    // click_text runs the frame the click lands in. The hint already shows in that frame, so the
    // page reads the draft after drawing the box, not one frame later.
    ASSERT_TRUE(rig.click_text("Tamamlanan paketleri de yaz (seri-YYYY-AA-GG.log)", body));
    EXPECT_TRUE(rig.slot().draft.file_log_serial);
    EXPECT_FALSE(rig.slot().saved.file_log_serial);
    // The click's own frame already shows it.
    EXPECT_TRUE(rig.ui().has_text("Saniyede 10 paket gönderen bir kantar günde yaklaşık 50–100 MB seri kaydı üretir."));
}

TEST(GeneralPage, RetentionFieldStaysWithinOneToThreeHundredSixtyFiveDays) {
    PageRig rig(2);
    auto body = general_body(rig.slot());
    // The value 30 is set so the field can be located by its drawn text.
    rig.slot().draft.log_retention_days = 30;
    rig.draw(body);
    auto field = rig.find("30");
    ASSERT_TRUE(field);
    // The field's centre, used for every click.
    const ImVec2 at((field->min.x + field->max.x) / 2, (field->min.y + field->max.y) / 2);
    auto type_into_field = [&](std::string_view text) {
        // Past the double-click time of any earlier click (frames are 1/60 s).
        for (int i = 0; i < 25; ++i) rig.ui().window_frame(body);
        // A double click turns the drag field into a text field.
        rig.ui().click(at, body);
        // The second click, which makes a double click together with the one before.
        rig.ui().click(at, body);
        rig.ui().window_frame(body);
        ImGui::SetCurrentContext(rig.ui().context());
        // KeyCtrl is set on the context's IO by hand around the A key, so Ctrl+A selects the old
        // value and the typed text replaces it.
        ImGui::GetIO().KeyCtrl = true;
        rig.ui().press_key(ImGuiKey_A, body);
        ImGui::GetIO().KeyCtrl = false;
        rig.ui().type_text(text);
        rig.ui().window_frame(body);
        // Enter commits the edit. The draft field is then read back.
        rig.ui().press_key(ImGuiKey_Enter, body);
    };
    type_into_field("200");
    EXPECT_EQ(rig.slot().draft.log_retention_days, 200);
    // A redraw between edits shows the committed value before the next one.
    rig.draw(body);
    type_into_field("999");
    // 999 is above the range, so it is stored as 365. Below, 0 becomes 1.
    EXPECT_EQ(rig.slot().draft.log_retention_days, 365);
    rig.draw(body);
    type_into_field("0");
    EXPECT_EQ(rig.slot().draft.log_retention_days, 1);
}

class Autostart : public ::testing::Test {
protected:
    // The entry as the layer places it: inside the rig's sandboxed XDG_CONFIG_HOME.
    static fs::path entry() { return autostart_file_path().value(); }
    // Both helpers call value(), which throws if the layer yields no path.
    static fs::path folder() { return entry().parent_path(); }
};

TEST_F(Autostart, CheckboxWritesTheEntryAtOnceAndLogsIt) {
    // With false the real autostart layer is used, inside the rig's sandbox.
    PageRig rig(1, false);
    ScaleSlot& slot = rig.slot();
    auto body = general_body(slot);
    // A fresh sandbox has no entry, so the state is a value, false.
    ASSERT_TRUE(slot.fleet->autostart_state.has_value());
    EXPECT_FALSE(*slot.fleet->autostart_state);
    rig.draw(body);
    EXPECT_TRUE(
        rig.ui().has_text("Bu seçenek hemen uygulanır. Seri bağlantı ve HTTP için Program açılınca başlat "
                          "seçeneklerini de etkinleştirin."));
    ASSERT_TRUE(rig.click_text("Windows açılışında tepside başlat", body));
    // The entry file exists right after the click, with no save step.
    EXPECT_TRUE(fs::exists(entry()));
    ASSERT_TRUE(slot.fleet->autostart_state.has_value());
    EXPECT_TRUE(*slot.fleet->autostart_state);
    ASSERT_FALSE(slot.events.empty());
    EXPECT_TRUE(slot.events.front().text.ends_with("] Program Windows açılışında tepside başlayacak."));
    EXPECT_EQ(slot.events.front().level, LogLevel::Info);
    // Autostart is not a draft field, so clicking leaves the draft equal to the saved settings.
    EXPECT_TRUE(slot.draft == slot.saved);  // outside the draft

    // A second click removes the entry and logs the switch-off.
    ASSERT_TRUE(rig.click_text("Windows açılışında tepside başlat", body));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(*slot.fleet->autostart_state);
    EXPECT_TRUE(slot.events.front().text.ends_with("] Windows açılışında başlatma kapatıldı."));
}

TEST_F(Autostart, FailingLayerShowsItsTextAndLogsAnError) {
    PageRig rig(1, false);
    // A file where the autostart folder should be: the layer cannot write.
    testing::write_file(folder(), "klasör değil");
    ScaleSlot& slot = rig.slot();
    auto body = general_body(slot);
    rig.draw(body);
    ASSERT_TRUE(rig.click_text("Windows açılışında tepside başlat", body));
    // A failed write turns the state into its error text, and that same text is logged as an Error
    // event.
    ASSERT_FALSE(slot.fleet->autostart_state.has_value());
    const std::string text = slot.fleet->autostart_state.error();
    EXPECT_TRUE(text.starts_with("Başlangıç kaydı değiştirilemedi (hata ")) << text;
    ASSERT_FALSE(slot.events.empty());
    EXPECT_TRUE(slot.events.front().text.ends_with("] " + text)) << slot.events.front().text;
    EXPECT_EQ(slot.events.front().level, LogLevel::Error);
    rig.draw(body);
    auto shown = rig.find(text);
    ASSERT_TRUE(shown);
    EXPECT_EQ(testing::rgb_of(shown->colour), kWarningText);
    // While the error shows, the "applied at once" hint is not drawn.
    EXPECT_FALSE(rig.ui().has_text("Bu seçenek hemen uygulanır."));

    // The box is clear while the state is an error; a click tries to turn it on.
    fs::remove(folder());
    ASSERT_TRUE(rig.click_text("Windows açılışında tepside başlat", body));
    ASSERT_TRUE(slot.fleet->autostart_state.has_value());
    EXPECT_TRUE(*slot.fleet->autostart_state);
    EXPECT_TRUE(fs::exists(entry()));
}

TEST_F(Autostart, TestProfileNeverCallsTheLayer) {
    // true marks a test profile. The click is accepted, but the state stays false, no folder
    // appears and no event is logged.
    PageRig rig(1, true);
    ScaleSlot& slot = rig.slot();
    auto body = general_body(slot);
    const std::size_t events_before = slot.events.size();
    rig.draw(body);
    ASSERT_TRUE(rig.click_text("Windows açılışında tepside başlat", body));
    rig.draw(body);
    EXPECT_FALSE(fs::exists(folder()));
    ASSERT_TRUE(slot.fleet->autostart_state.has_value());
    EXPECT_FALSE(*slot.fleet->autostart_state);
    EXPECT_EQ(slot.events.size(), events_before);
}

TEST(GeneralPage, HelpTextsAreDrawnExactlyAndOnlyWhileOpen) {
    // The tall 1400 px window keeps every help line on screen while a section is open.
    PageRig rig(2, true, ImVec2(1280, 1400));
    auto body = general_body(rig.slot());
    const std::vector<std::string> first = {
        "1. Seri bağlantı: kantarın COM portunu, baud hızını ve iletişim ayarlarını seçin.",
        "2. Paket ayrıştırma: gelen ham veriye göre sayı alanını ve paket bitişini ayarlayın.",
        "3. Kaydet ve uygula ile ayarları kaydedin; Canlı izleme bölümünde gerçek ölçümü kontrol edin.",
        "4. HTTP sunucusunu açın ve gösterilen adresi PAVRON bağlantısında kullanın. Her kantar için farklı COM ve "
        "HTTP portu seçin.",
    };
    const std::vector<std::string> notes = {
        "Yeni Setup dosyasını mevcut kurulumun üzerine çalıştırın. Masaüstü kısayolu oluştur seçeneği varsayılan "
        "seçilidir; ayarlarınız korunur.",
        "Başlat menüsündeki PAVRON Kantar - Açılış tanısı, görüntülemeyi sınar ve destek için rapor oluşturur. "
        "Kurulum yardımı aynı menüdedir.",
        "Program OpenGL, Direct3D ve yazılımsal görüntülemeyi otomatik dener. USB–seri sürücüsü için cihaz "
        "üreticisinin doğru sürücüsünü kullanın.",
    };
    rig.draw(body);
    // Prefixes are enough to show that nothing of either section is drawn while both are closed.
    for (const auto& line : first) EXPECT_FALSE(rig.ui().has_text(line.substr(0, 20)));
    for (const auto& line : notes) EXPECT_FALSE(rig.ui().has_text(line.substr(0, 20)));

    ASSERT_TRUE(rig.click_text("İlk bağlantıyı nasıl kurarım?", body));
    rig.draw(body);
    // Once opened, each line must be drawn in full, exactly as given.
    for (const auto& line : first) EXPECT_TRUE(rig.ui().has_text(line)) << line;
    auto line = rig.find("1. Seri bağlantı");
    ASSERT_TRUE(line);
    EXPECT_EQ(testing::rgb_of(line->colour), kBodyText);
    EXPECT_NEAR(line->size, kBodySize, 0.5f);
    // Opening the first section leaves the second one closed.
    for (const auto& l : notes) EXPECT_FALSE(rig.ui().has_text(l.substr(0, 20)));

    ASSERT_TRUE(rig.click_text("Program açılmazsa veya simge eksikse", body));
    rig.draw(body);
    for (const auto& l : notes) EXPECT_TRUE(rig.ui().has_text(l)) << l;
}

TEST(GeneralPage, LongHelpLinesWrapInANarrowWindow) {
    PageRig rig(2, true, ImVec2(420, 1400));
    auto body = general_body(rig.slot());
    rig.draw(body);
    ASSERT_TRUE(rig.click_text("İlk bağlantıyı nasıl kurarım?", body));
    rig.draw(body);
    auto first_part = rig.find("4. HTTP sunucusunu");
    ASSERT_TRUE(first_part);
    // The first drawn piece ends inside the window's width.
    EXPECT_LE(first_part->max.x, 420.0f);
    // find returns the piece that begins with the text. It stops before the line's end, so the
    // line was split.
    EXPECT_FALSE(first_part->text.ends_with("portu seçin.")) << "not wrapped: " << first_part->text;
    // has_text still matches the whole line across its wrapped pieces.
    EXPECT_TRUE(rig.ui().has_text(
        "4. HTTP sunucusunu açın ve gösterilen adresi PAVRON bağlantısında kullanın. Her kantar için farklı COM ve "
        "HTTP portu seçin."));
}

}  // namespace
}  // namespace kantar
