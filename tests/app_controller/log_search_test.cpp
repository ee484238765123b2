// The logs search with Turkish capitals: I may be i or ı, İ is i, lower-case
// letters keep their own meaning; the rest is the full lower case (final
// sigma included). Both builds run it: the same rule on each.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/controller/logs.hpp"
#include "settings/paths.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

TEST(LogSearch, TurkishCapitalsAndOtherCases) {
    const struct {
        std::string typed, row;
        bool found;
    } cases[] = {
        {"BAĞLI", "[10:00:00] COM5 bağlı", true},
        {"Bağlı", "[10:00:00] COM5 bağlı", true},
        {"bağlı", "[10:00:00] COM5 BAĞLI", true},
        {"IŞIK", "ışık", true},
        {"ışık", "IŞIK", true},
        {"IŞIK", "işik", true},
        {"İZMİR", "izmir", true},
        {"İZMİR", "İzmir kantarı", true},
        {"izmir", "İZMİR", true},
        {"IZMIR", "izmir", true},              // I is still i as well
        {"I\u0307ZMI\u0307R", "izmir", true},  // İ written with a combining dot
        {"izmir", "I\u0307ZMI\u0307R", true},
        {"KAPALI", "Port kapalı", true},
        {"  BAĞLI \u00a0", "bağlı", true},
        {"ı", "ISI", true},  // an ASCII row, whose I is one byte to ı's two
        {"ısı", "ISI yüksek", true},
        {"I", "ID 7", true},
        // İ is never ı, and a lower-case letter means itself.
        {"İ", "ılık", false},
        {"ı", "izmir", false},
        {"i", "ılık", false},
        {"ı", "İZMİR", false},
        {"kapali", "Port kapalı", false},
        // Plain ASCII.
        {"HTTP", "http sunucusu başladı", true},
        {"com5", "COM5 açıldı", true},
        {"COM5", "com5 open", true},
        {"hex: 4a", "| HEX: 4A 20 31", true},
        {"xyz", "abc", false},
        {"", "abc", true},
        // Full lower case with the final sigma.
        {"ΟΔΟΣ", "οδος", true},
        {"ΣΑΣ", "σας", true},
        {"ΟΔΟΣ ΣΑ", "οδος σα", true},
        {"ΣΑ", "ΟΔΟΣ ΣΑ", true},
        {"ẞ", "straße", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_matches(c.row, make_search_key(c.typed)), c.found) << "'" << c.typed << "' in '" << c.row << "'";
}

// The page's own road: the search text of a real scale, both tabs.
TEST(LogSearch, VisibleRowsOfBothTabs) {
    testing::SandboxedHome home;
    auto slot = std::make_unique<ScaleSlot>(2, true, scale_config_path(2), ScaleSlotOptions{});
    slot->events.clear();
    for (const char* text : {"COM5 bağlı", "Işık açık", "İzmir kantarı", "Veri yok"})
        push_event_entry(*slot, text, LogLevel::Info);
    push_serial_line(*slot, "[10:00:00.000] \"ISI 12\" | ham: 6 bayt | HEX: 49 53 49 20 31 32");
    push_serial_line(*slot, "[10:00:00.100] \"ılık\" | ham: 6 bayt | HEX: C4 B1 6C C4 B1 6B");

    const struct {
        std::uint8_t tab;
        std::string typed;
        std::vector<std::size_t> rows;
    } cases[] = {
        {1, "BAĞLI", {3}},   // newest first: "Veri yok" is 0
        {1, "IŞIK", {2}},
        {1, "İZMİR", {1}},
        {1, "I", {0, 1, 2, 3}},
        {0, "ISI", {0}},
        {0, "ıl", {1}},
        {0, "IL", {1}},
    };
    for (const auto& c : cases) {
        slot->ui.logs_tab = c.tab;
        slot->ui.search_text = c.typed;
        EXPECT_EQ(visible_log_rows(*slot), c.rows) << "tab " << int(c.tab) << " '" << c.typed << "'";
    }
}

}  // namespace
}  // namespace kantar
