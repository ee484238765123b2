// The fleet's reservation table: what each scale contributes, read from the
// scales whenever a check asks.
#include "controller_rig.hpp"

namespace kantar::testing {
namespace {

// Fixture with no members of its own: each test builds scale slots through the rig, publishes them
// into the table, and reads the entries back.
class ReservationsTest : public ControllerTest {};

// Collects each entry's HTTP port in table order, so a whole table can be compared against one
// vector of ports.
std::vector<std::uint16_t> ports_of(const std::vector<Reservation>& entries) {
    std::vector<std::uint16_t> out;
    for (const auto& e : entries) out.push_back(e.settings.http_port);
    return out;
}

TEST_F(ReservationsTest, EntriesOfAStoppedARunningAndABoundScale) {
    // A stopped scale adds one entry (its saved settings). Setting serial.running and http.running
    // adds one entry each, giving 3. A bound port that differs from the saved one adds a fourth
    // entry, which carries the saved settings with only the port swapped.
    auto slot = make_slot(1, serial_config("/dev/ttyS7", 18080));
    publish({slot.get()});
    ASSERT_EQ(table_entries().size(), 1u);
    EXPECT_EQ(table_entries()[0], (Reservation{1, slot->saved}));

    slot->serial.running = slot->saved;
    slot->http.running = slot->saved;
    publish({slot.get()});
    auto entries = table_entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) EXPECT_EQ(e, (Reservation{1, slot->saved}));

    slot->bound_http_port = 18081;  // the server fell back from 18080
    publish({slot.get()});
    entries = table_entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[3].settings.http_port, 18081);
    EXPECT_EQ(entries[3].settings.port_name, "/dev/ttyS7");
}

// Scale 1 contributes its saved 18100, its running server's 18080 and its held 18080, and
// duplicates are kept. Scale 2's typed 18200 draft contributes nothing, so its only entry is
// 18090, at the end.
TEST_F(ReservationsTest, AStoppingServerKeepsItsOldPortBesideTheNewSavedOne) {
    auto a = make_slot(1, serial_config("", 18080));
    auto b = make_slot(2, serial_config("", 18090));
    a->http.running = a->saved;
    a->saved.http_port = 18100;  // saved anew while the old server stops
    a->held_http_port = 18080;
    b->draft.http_port = 18200;  // typed, not saved
    publish({a.get(), b.get()});
    const auto entries = table_entries();
    EXPECT_EQ(ports_of(entries), (std::vector<std::uint16_t>{18100, 18080, 18080, 18090}));
    EXPECT_EQ(entries.back().scale_id, 2u);
    // reserved_http_ports drops the entries of the given scale id. Dropping 2 leaves scale 1's
    // three ports. Id 9 matches no entry, so all four remain. An empty table yields an empty list.
    EXPECT_EQ(reserved_http_ports(entries, 2), (std::vector<std::uint16_t>{18100, 18080, 18080}));
    EXPECT_EQ(reserved_http_ports(entries, 1), (std::vector<std::uint16_t>{18090}));
    EXPECT_TRUE(reserved_http_ports(entries, 9).size() == 4);
    EXPECT_TRUE(reserved_http_ports({}, 1).empty());
}

TEST_F(ReservationsTest, TheEntriesFollowTheScalesWithoutARebuild) {
    auto a = make_slot(1, serial_config("/dev/ttyS1", 18080));
    auto b = make_slot(2, serial_config("/dev/ttyS2", 18090));
    publish({a.get(), b.get()});
    EXPECT_EQ(ports_of(table_entries()), (std::vector<std::uint16_t>{18080, 18090}));
    // Only the slot is changed here, with no new publish, and the table and the conflict check
    // below both see 18091 at once.
    b->saved.http_port = 18091;
    EXPECT_EQ(ports_of(table_entries()), (std::vector<std::uint16_t>{18080, 18091}));
    EXPECT_EQ(check_port_conflicts(*a, serial_config("/dev/ttyS3", 18091)),
              "18091 HTTP portu başka bir kantara atanmış (kimlik: 2); farklı bir port seçin.");
    // After the reset, 18091 is free again, so the same check on scale 1 passes.
    b.reset();  // a destroyed scale leaves the table
    EXPECT_EQ(ports_of(table_entries()), (std::vector<std::uint16_t>{18080}));
    EXPECT_EQ(check_port_conflicts(*a, serial_config("/dev/ttyS3", 18091)), std::nullopt);
}

}  // namespace
}  // namespace kantar::testing
