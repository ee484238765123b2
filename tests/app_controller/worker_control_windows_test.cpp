// COM names on Windows ignore ASCII case, also for an adapter that is not
// plugged in (the system then maps neither name to a device): a port saved
// on one scale as "COM..." and on another as "com..." is one port.
#include <gtest/gtest.h>

#include "controller_rig.hpp"
#include "serial/port/port_list.hpp"

namespace kantar::testing {
namespace {

// No device behind it in any prefix, as for an unplugged USB adapter.
constexpr const char* kUnplugged = "COM207";

TEST_F(WorkerControlTest, ComNamesInAnotherLetterCaseConflictWhileTheAdapterIsUnplugged) {
    ASSERT_FALSE(same_serial_device(kUnplugged, "com207")) << "the device fallback cannot tell here";
    const std::uint16_t http_port = free_loopback_port();
    auto a = make_slot(1, serial_config(kUnplugged, http_port));
    auto b = make_slot(2, serial_config("com207", static_cast<std::uint16_t>(http_port + 1)));
    publish({a.get(), b.get()});

    start_serial_worker(*b);
    const std::string conflict = "com207 COM portu başka bir kantara atanmış (kimlik: 1).";
    EXPECT_EQ(b->serial.status, conflict);
    EXPECT_EQ(b->serial.generation, 0u);
    EXPECT_FALSE(b->serial.handle);
    EXPECT_EQ(messages(*b).back(), conflict);
    b->saved.port_name = " Com207 ";
    EXPECT_EQ(check_port_conflicts(*b, b->saved), " Com207  COM portu başka bir kantara atanmış (kimlik: 1).");
    EXPECT_EQ(check_port_conflicts(*a, a->saved), "COM207 COM portu başka bir kantara atanmış (kimlik: 2).");

    // Only the ASCII letters fold: another port, or a Turkish letter in its other case, is not the same.
    b->saved.port_name = "COM2070";
    EXPECT_EQ(check_port_conflicts(*b, b->saved), std::nullopt);
    EXPECT_FALSE(same_com_port("COMÇ", "COMç"));
    EXPECT_FALSE(same_com_port("COM2", "COM20"));
    EXPECT_TRUE(same_com_port("\\\\.\\com12", "\\\\.\\COM12"));
}

TEST_F(WorkerControlTest, AComNameInAnotherLetterCaseIsInThePortScan) {
    auto slot = make_slot(1, Config{});
    slot->fleet->port_list = {"COM3", "COM12"};
    for (const char* name : {"COM3", "com3", "Com12"}) EXPECT_TRUE(listed_in_port_scan(*slot, name)) << name;
    for (const char* name : {"COM1", "com123", ""}) EXPECT_FALSE(listed_in_port_scan(*slot, name)) << name;
}

}  // namespace
}  // namespace kantar::testing
