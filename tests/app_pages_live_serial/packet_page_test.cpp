/*
 * Tests the packet parsing sections of the packet page: how shown one-based inclusive positions
 * map to stored zero-based exclusive ones, the sample packet's parse result and HTTP line,
 * shown-only clamping, the start character hints, encoder errors, the byte map's highlight and
 * hover, taking the last packet as the sample, and position fields disabled while the worker
 * stops. PacketTest draws show_packet_page_sections in a 1000×2000 window on a display of the same
 * size. Position fields are found as the first text drawn to the right of their label on roughly
 * the same line.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ui/pages/packet_page.hpp"
#include "serial/framing/packet.hpp"
#include "app_pages_live_serial/page_fixture.hpp"

namespace kantar {
namespace {

using testing::centre_of;
using testing::PageFixture;

struct PacketTest : ::testing::Test {
    PageFixture f;
    std::function<void()> body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000.0f, 2000.0f));
        ImGui::Begin("packet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        show_packet_page_sections(*f.slot);
        ImGui::End();
    };
    // The display matches the window's size, so nothing drawn is outside the display.
    PacketTest() { f.ui.set_display_size(ImVec2(1000.0f, 2000.0f)); }
    void frames(int n = 5) {
        for (int i = 0; i < n; ++i) f.ui.frame(body);
    }
    // Moving the mouse off the window after a click, then running three frames, lets the click's
    // effect show without a hover tooltip lingering.
    void click_text(std::string_view text) {
        testing::click_text(f.ui, text, body);
        f.ui.move_mouse(ImVec2(-100.0f, -100.0f));
        frames(3);
    }
    // The value of a position field: the text drawn right of its label.
    std::optional<testing::DrawnText> field_right_of(std::string_view label) {
        auto l = f.ui.find_text(label);
        if (!l) return std::nullopt;
        for (const auto& t : f.ui.texts())
            if (t.min.x > l->max.x && std::abs(t.min.y - l->min.y) < 8.0f) return t;
        return std::nullopt;
    }
    std::string shown(std::string_view label) {
        auto t = field_right_of(label);
        return t ? t->text : "(none)";
    }
};

TEST(ShownValueRange, OneBasedInclusiveOverZeroBasedExclusive) {
    struct Case {
        std::uint64_t max, start, end, limit, shown_start, shown_end;
    };
    const Case cases[] = {
        {18, 2, 8, 18, 3, 8},
        {0, 2, 8, 1, 1, 1},
        {5000, 2, 8000, 4096, 3, 4096},
        {18, 30, 40, 18, 18, 18},
        {18, UINT64_MAX, 5, 18, 18, 18},
        {18, 5, 2, 18, 6, 6},
    };
    for (const Case& c : cases) {
        const ShownValueRange r = shown_value_range(c.max, c.start, c.end);
        EXPECT_EQ(r.limit, c.limit);
        EXPECT_EQ(r.start, c.shown_start) << c.max << " " << c.start << " " << c.end;
        EXPECT_EQ(r.end, c.shown_end) << c.max << " " << c.start << " " << c.end;
    }
}

// With the default settings, "J 12345 kg" reads as 12345 in green, with a muted HTTP line. The
// positions show as 3..8. The note about testing edited settings is absent because the draft
// equals the saved settings.
TEST_F(PacketTest, DefaultSettingsReadTheDefaultSample) {
    ASSERT_EQ(f.slot->sample_packet, "J 12345 kg");
    frames();
    auto value = f.ui.find_text("Okunan değer: 12345");
    ASSERT_TRUE(value) << f.ui.all_text();
    EXPECT_EQ(value->colour, rgb(28, 110, 75));
    auto http = f.ui.find_text("HTTP sonucu: 12345");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->colour, kMutedText);
    EXPECT_EQ(shown("Başlangıç konumu"), "3");
    EXPECT_EQ(shown("Bitiş konumu"), "8");
    EXPECT_TRUE(f.ui.has_text("Henüz tamamlanmış bir paket yok."));
    EXPECT_FALSE(f.ui.has_text("Aşağıdaki deneme düzenlediğiniz ayarları kullanır."));

    // A value without an integer form shows no HTTP line; a failed parse its reason.
    f.slot->sample_packet = "J 12,5   kg";
    frames();
    EXPECT_TRUE(f.ui.has_text("Okunan değer: 12,5")) << f.ui.all_text();
    // A failed parse shows its reason in amber after the fixed prefix, and the byte map section is
    // still offered.
    f.slot->sample_packet = "X 12345 kg";
    frames();
    auto failed = f.ui.find_text("Paket okunamadı: ");
    ASSERT_TRUE(failed) << f.ui.all_text();
    EXPECT_EQ(failed->colour, rgb(142, 86, 16));
    EXPECT_TRUE(f.ui.has_text("Paket baytları ve seçilen aralık"));
}

TEST_F(PacketTest, PositionEditsShowOneBasedAndStoreZeroBased) {
    frames();
    // A start beyond the end pulls the end along: a field one byte long.
    testing::type_into_field(f.ui, centre_of(*field_right_of("Başlangıç konumu")), "10", body);
    EXPECT_EQ(f.slot->draft.value_start, 9u);
    EXPECT_EQ(f.slot->draft.value_end, 10u);
    frames();
    EXPECT_EQ(shown("Başlangıç konumu"), "10");
    EXPECT_EQ(shown("Bitiş konumu"), "10");
    EXPECT_TRUE(f.ui.has_text("Aşağıdaki deneme düzenlediğiniz ayarları kullanır."));

    testing::type_into_field(f.ui, centre_of(*field_right_of("Bitiş konumu")), "12", body);
    EXPECT_EQ(f.slot->draft.value_start, 9u);
    EXPECT_EQ(f.slot->draft.value_end, 12u);
    // Below the start is not accepted: the end field's range starts at the start.
    testing::type_into_field(f.ui, centre_of(*field_right_of("Bitiş konumu")), "4", body);
    EXPECT_EQ(f.slot->draft.value_end, 10u);
}

TEST_F(PacketTest, ClampedPositionsAreOnlyShownNeverStored) {
    // A limit of 0 shows both positions as 1; a limit of 5000 caps them at 4096. After five frames
    // the draft must still hold the stored values.
    for (std::uint64_t max : {0ull, 5000ull}) {
        f.slot->draft.max_frame_bytes = max;
        f.slot->draft.value_start = max == 0 ? 2 : 6000;
        f.slot->draft.value_end = max == 0 ? 8 : 7000;
        const Config before = f.slot->draft;
        frames(5);
        EXPECT_EQ(f.slot->draft, before);
        EXPECT_EQ(shown("Başlangıç konumu"), max == 0 ? "1" : "4096");
        EXPECT_EQ(shown("Bitiş konumu"), max == 0 ? "1" : "4096");
    }
}

TEST_F(PacketTest, StartCharacterHints) {
    struct Case {
        const char* prefixes;
        bool ascii_hint, separator_hint;
    };
    // Any of space, comma or semicolon in the prefixes brings the separator hint. A set with no
    // ASCII character, here "Ş" or the empty set, brings the amber ASCII hint instead.
    for (const Case& c : {Case{"J@BAC", false, false}, Case{"J B", false, true}, Case{"J,;", false, true},
                          Case{"Ş", true, false}, Case{"", true, false}}) {
        SCOPED_TRACE(c.prefixes);
        f.slot->draft.valid_prefixes = c.prefixes;
        frames();
        EXPECT_EQ(f.ui.has_text("En az bir ASCII karakter girin."), c.ascii_hint);
        EXPECT_EQ(f.ui.has_text("Boşluk, virgül ve noktalı virgül de başlangıç karakteri olarak kabul edilir."),
                  c.separator_hint);
        if (c.ascii_hint) {
            EXPECT_EQ(f.ui.find_text("En az bir ASCII")->colour, rgb(142, 86, 16));
        }
    }
}

TEST_F(PacketTest, SampleThatCannotBeEncodedShowsOnlyTheEncoderError) {
    f.slot->sample_packet = "J 12345 漢";
    frames();
    EXPECT_FALSE(f.ui.has_text("Okunan değer"));
    EXPECT_FALSE(f.ui.has_text("Paket okunamadı"));
    EXPECT_FALSE(f.ui.has_text("Paket baytları ve seçilen aralık"));
    // The expected error comes from the same encoder with Windows-1254. Only that error is shown:
    // no value, no parse failure and no byte map.
    const auto expected = encode_sample_packet("J 12345 漢", Encoding::Windows1254);
    ASSERT_FALSE(expected);
    auto error = f.ui.find_text(expected.error().substr(0, 20));
    ASSERT_TRUE(error) << expected.error() << "\n" << f.ui.all_text();
    EXPECT_EQ(error->colour, rgb(142, 86, 16));
    EXPECT_TRUE(f.ui.has_text(expected.error()));

    f.slot->sample_packet.clear();
    frames();
    EXPECT_TRUE(f.ui.has_text("Sonucu görmek için bir paket yazın."));
}

TEST_F(PacketTest, ByteMapHighlightsTheRawValueRange) {
    frames();
    // The byte map's section is collapsed until its title is clicked.
    click_text("Paket baytları ve seçilen aralık");
    EXPECT_TRUE(f.ui.has_text("Vurgulanan baytlar değer alanını oluşturur.")) << f.ui.all_text();
    // "J 12345 kg": bytes 2..7 highlighted, white on teal; the others dark on the pale fill.
    std::string highlighted, plain;
    for (const auto& t : f.ui.texts()) {
        if (t.font == nullptr || t.size < 12.0f || t.size > 14.0f) continue;
        if (t.colour == kWhite) highlighted += t.text + "|";
        if (t.colour == kCardTitle && t.text.size() == 2) plain += t.text + "|";
        if (t.colour == kCardTitle && t.text.find(' ') != std::string::npos && t.text.size() <= 8)
            plain += t.text + "|";
    }
    EXPECT_NE(highlighted.find("31"), std::string::npos) << highlighted;
    for (const char* b : {"31", "32", "33", "34", "35"}) EXPECT_NE(highlighted.find(b), std::string::npos) << b;
    EXPECT_EQ(highlighted.find("4A"), std::string::npos) << highlighted;
    EXPECT_EQ(highlighted.find("6B"), std::string::npos) << highlighted;
    EXPECT_NE(plain.find("4A"), std::string::npos) << plain;
    // Shapes drawn in kAccent show that the highlight's teal fill was drawn.
    EXPECT_GT(f.ui.count_shape_vertices(kAccent), 0);

    // Hovering a byte names its position.
    std::optional<testing::DrawnText> three;
    for (const auto& t : f.ui.texts())
        if (t.colour == kWhite && t.text.find("33") != std::string::npos) three = t;
    ASSERT_TRUE(three);
    // The mouse goes 2 points inside the highlighted label's left edge, at its vertical centre, so
    // it hovers that label's byte. The tooltip names the byte by its one-based position.
    f.ui.move_mouse(ImVec2(three->min.x + 2.0f, (three->min.y + three->max.y) * 0.5f));
    frames();
    EXPECT_TRUE(f.ui.has_text("5. bayt")) << f.ui.all_text();

    // A long sample: 64 labels and the note with the whole length.
    f.slot->draft.max_frame_bytes = 4096;
    f.slot->sample_packet = "J" + std::string(99, '7');
    f.ui.move_mouse(ImVec2(-100, -100));
    frames();
    EXPECT_TRUE(f.ui.has_text("İlk 64 bayt gösteriliyor; toplam 100 bayt.")) << f.ui.all_text();
    int labels = 0;
    // Labels are counted by stepping through each text three characters at a time, two hex digits
    // and a space, and matching either of the sample's two byte values.
    for (const auto& t : f.ui.texts()) {
        if (t.colour != kWhite && t.colour != kCardTitle) continue;
        for (std::size_t p = 0; p + 1 < t.text.size(); p += 3)
            if (t.text.substr(p, 2) == "37" || t.text.substr(p, 2) == "4A") ++labels;
    }
    EXPECT_EQ(labels, 64);
}

TEST_F(PacketTest, LastPacketAsTheSample) {
    const std::string packet = "S 00120 kg\r\n";
    f.slot->last_packet_bytes.assign(packet.begin(), packet.end());
    f.slot->last_packet_text = "S 00120 kg\\r\\n";
    f.slot->last_packet_hex = "53 20 30 30 31 32 30 20 6B 67 0D 0A";
    // The last packet's escaped text is shown, but its hex appears only after its own section is
    // opened. Taking it as the sample drops the trailing line end.
    frames();
    EXPECT_TRUE(f.ui.has_text("S 00120 kg\\r\\n"));
    EXPECT_FALSE(f.ui.has_text("53 20 30 30"));
    click_text("Ham baytlar · HEX");
    EXPECT_TRUE(f.ui.has_text("53 20 30 30 31 32 30 20 6B 67 0D 0A"));
    click_text("Son paketi örnek olarak kullan");
    EXPECT_EQ(f.slot->sample_packet, "S 00120 kg");

    // A packet made only of CR and LF bytes leaves an empty sample.
    f.slot->last_packet_bytes = {'\r', '\n', '\r'};
    frames();
    click_text("Son paketi örnek olarak kullan");
    EXPECT_EQ(f.slot->sample_packet, "");
}

// While the serial worker stops, typing into the start field leaves the stored start at 2. The
// other sections still parse and show the sample's value.
TEST_F(PacketTest, PositionFieldsAreDisabledWhileTheWorkerStops) {
    f.slot->serial.stopping = true;
    frames();
    testing::type_into_field(f.ui, centre_of(*field_right_of("Başlangıç konumu")), "10", body);
    EXPECT_EQ(f.slot->draft.value_start, 2u);
    // The other cards stay editable.
    EXPECT_TRUE(f.ui.has_text("Okunan değer: 12345"));
}

}  // namespace
}  // namespace kantar
