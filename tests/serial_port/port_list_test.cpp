// What every platform shares: the names and descriptions for the port selector.
#include "serial/port/port_list.hpp"

#include <gtest/gtest.h>

namespace kantar {
namespace {

// Names come back in their given order while details are rewritten. A USB entry gets its product,
// or else its manufacturer, and a by-id entry also shows its kernel name in parentheses, or that
// name alone.
TEST(PortList, CollectNamesDescribesUsbPortsOnly) {
    // COM9 is absent from the listing and survives, and COM3's old text is replaced.
    PortDetails details{{"COM9", "eski"}, {"COM3", "eski açıklama"}};
    std::vector<PortListEntry> ports = {
        {"COM3", UsbPortInfo{1, 2, std::nullopt, "Prolific", "USB-Serial Controller"}},
        {"COM4", UsbPortInfo{1, 2, "X1", "Silicon Labs", std::nullopt}},
        {"COM5", UsbPortInfo{1, 2, "X2", std::nullopt, std::nullopt}},
        {"COM1", PortListEntry::UnknownPort{}},
        {"COM6", PortListEntry::PciPort{}},
        {"COM7", PortListEntry::BluetoothPort{}},
        // Named by stable links: the kernel name stays in sight.
        {"/dev/serial/by-id/usb-FTDI-port0", UsbPortInfo{1, 2, "X3", "FTDI", "FT232R"}, "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-bare-port0", UsbPortInfo{1, 2, std::nullopt, std::nullopt, std::nullopt},
         "/dev/ttyUSB1"},
    };
    const auto names = collect_port_names(std::move(ports), details);
    EXPECT_EQ(names,
              (std::vector<std::string>{"COM3", "COM4", "COM5", "COM1", "COM6", "COM7",
                                        "/dev/serial/by-id/usb-FTDI-port0", "/dev/serial/by-id/usb-bare-port0"}));
    // COM5, which has only a serial number, and the non-USB ports get no description.
    EXPECT_EQ(details, (PortDetails{{"COM3", "USB-Serial Controller"},
                                    {"COM4", "Silicon Labs"},
                                    {"COM9", "eski"},
                                    {"/dev/serial/by-id/usb-FTDI-port0", "FT232R (/dev/ttyUSB0)"},
                                    {"/dev/serial/by-id/usb-bare-port0", "/dev/ttyUSB1"}}));
}

}  // namespace
}  // namespace kantar
