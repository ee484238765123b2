/*
 * Tests the Linux port listing against a fake sysfs and /dev tree in a temporary directory. The
 * listing follows each class/tty entry's device link and leaves out ttys without one, and ports
 * whose type file reads 0. It reads USB details from an ancestor device directory, types other
 * ports by their subsystem link, and uses a by-id name that points at the port. Com scan is
 * checked for sending one result and for tolerating a closed receiver.
 */
#include "serial/port/port_list.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "serial/port/com_scan.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A small sysfs: class/tty entries are links into devices/, as the kernel makes them.
class FakeSysfs {
public:
    // These are the roots passed to list_serial_ports in place of /sys and /dev.
    fs::path root() const { return dir_ / "sys"; }
    fs::path dev() const { return dir_ / "dev"; }

    // A tty class entry whose device link points at `device_dir` (relative to devices/).
    fs::path add_tty(const std::string& name, const std::string& device_dir) {
        // The class entry links to device/tty/<name>, and that node's device link points back at
        // device_dir, so device_dir is reached from the class entry.
        const fs::path device = root() / "devices" / device_dir;
        fs::create_directories(device);
        const fs::path node = device / "tty" / name;
        fs::create_directories(node);
        fs::create_directories(root() / "class" / "tty");
        fs::create_symlink(node, root() / "class" / "tty" / name);
        fs::create_symlink(device, node / "device");
        return node;
    }
    // A virtual tty without a device link.
    void add_virtual_tty(const std::string& name) {
        // With no device link, such a tty stays out of the listing, as tty0 and ptmx show below.
        const fs::path node = root() / "devices" / "virtual" / "tty" / name;
        fs::create_directories(node);
        fs::create_directories(root() / "class" / "tty");
        fs::create_symlink(node, root() / "class" / "tty" / name);
    }
    void set_subsystem(const std::string& device_dir, const std::string& bus) {
        fs::create_directories(root() / "bus" / bus);
        // The subsystem link points at bus/<bus>. In the expected listing, pci gives a PciPort and
        // bluetooth a BluetoothPort.
        fs::create_symlink(root() / "bus" / bus, root() / "devices" / device_dir / "subsystem");
    }
    // A udev stable name: <dev>/serial/by-id/<name> -> ../../<kernel name>.
    void add_by_id(const std::string& name, const std::string& kernel_name) {
        fs::create_directories(dev() / "serial" / "by-id");
        // The relative target resolves from dev/serial/by-id to dev/<kernel name>.
        fs::create_symlink("../../" + kernel_name, dev() / "serial" / "by-id" / name);
    }
    PortListResult list() const { return list_serial_ports({root(), dev()}); }
    std::string port(const std::string& name) const { return (dev() / name).string(); }

private:
    testing::TempDir dir_;
};

// Each attribute ends with a newline, as sysfs shows it. A null manufacturer, product or serial
// leaves that file out, and it appears as nullopt in the listing.
void describe_usb(const fs::path& usb_device, const char* vid, const char* pid, const char* manufacturer,
                  const char* product, const char* serial) {
    write_file(usb_device / "idVendor", std::string(vid) + "\n");
    write_file(usb_device / "idProduct", std::string(pid) + "\n");
    if (manufacturer) write_file(usb_device / "manufacturer", std::string(manufacturer) + "\n");
    if (product) write_file(usb_device / "product", std::string(product) + "\n");
    if (serial) write_file(usb_device / "serial", std::string(serial) + "\n");
}

TEST(PortList, ListsRealPortsWithTheirUsbDetails) {
    FakeSysfs sys;
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
    // ttyUSB0's device directory lies two levels below the USB device 1-2 that holds the idVendor
    // and idProduct files, and ttyACM0's lies one level below 1-3. In both cases the details come
    // from an ancestor.
    sys.add_tty("ttyUSB0", usb + "/1-2:1.0/ttyUSB0");
    describe_usb(sys.root() / "devices" / usb, "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    const std::string acm = "pci0000:00/0000:00:14.0/usb1/1-3";
    sys.add_tty("ttyACM0", acm + "/1-3:1.0");
    describe_usb(sys.root() / "devices" / acm, "2341", "0043", "Arduino", nullptr, nullptr);
    write_file(sys.add_tty("ttyS0", "pnp0/00:01") / "type", "4\n");
    write_file(sys.add_tty("ttyS1", "platform/serial8250") / "type", "0\n");  // no UART behind it
    write_file(sys.add_tty("ttyS10", "platform/serial8250") / "type", "0\n");
    write_file(sys.add_tty("ttyS4", "pci0000:00/0000:03:00.0") / "type", "4\n");
    sys.set_subsystem("pci0000:00/0000:03:00.0", "pci");
    sys.add_tty("rfcomm0", "platform/bt/hci0/hci0:11");
    sys.set_subsystem("platform/bt/hci0/hci0:11", "bluetooth");
    sys.add_virtual_tty("tty0");
    sys.add_virtual_tty("ptmx");
    // The adapter's stable name replaces its kernel name; a link to a device
    // that is not listed changes nothing.
    const std::string by_id = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    sys.add_by_id(by_id, "ttyUSB0");
    sys.add_by_id("usb-Gone_Adapter-if00-port0", "ttyUSB7");

    auto ports = sys.list();
    ASSERT_TRUE(ports) << ports.error();
    UsbPortInfo ftdi{0x0403, 0x6001, "A50285BI", "FTDI", "FT232R USB UART"};
    UsbPortInfo arduino{0x2341, 0x0043, std::nullopt, "Arduino", std::nullopt};
    // The by-id entry comes last because it sorts by its kernel name ttyUSB0, kept as its third
    // field. ttyS1, ttyS10, tty0, ptmx and the dangling ttyUSB7 link add nothing.
    const std::vector<PortListEntry> expected = {
        {sys.port("rfcomm0"), PortListEntry::BluetoothPort{}},
        {sys.port("ttyACM0"), arduino},
        {sys.port("ttyS0"), PortListEntry::UnknownPort{}},
        {sys.port("ttyS4"), PortListEntry::PciPort{}},
        {sys.port("serial/by-id/" + by_id), ftdi, sys.port("ttyUSB0")},
    };
    EXPECT_EQ(*ports, expected);
}

// Trailing numbers compare by value, so ttyS2 precedes ttyS10, and every ttyS port precedes
// ttyUSB.
TEST(PortList, OrdersNumbersByValue) {
    FakeSysfs sys;
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB1", "ttyS1", "ttyUSB0"})
        write_file(sys.add_tty(name, std::string("pnp0/") + name) / "type", "4\n");
    auto ports = sys.list();
    ASSERT_TRUE(ports) << ports.error();
    std::vector<std::string> names;
    for (const auto& p : *ports) names.push_back(p.port_name);
    EXPECT_EQ(names, (std::vector<std::string>{sys.port("ttyS1"), sys.port("ttyS2"), sys.port("ttyS10"),
                                               sys.port("ttyUSB0"), sys.port("ttyUSB1")}));
}

TEST(PortList, NoPortsIsAnEmptyList) {
    FakeSysfs sys;
    sys.add_virtual_tty("tty1");
    auto ports = sys.list();
    ASSERT_TRUE(ports) << ports.error();
    EXPECT_TRUE(ports->empty());

    // A root with no class/tty at all counts as a system without ports, not as an error.
    testing::TempDir bare;  // no class/tty at all
    auto none = list_serial_ports({bare.path(), bare / "dev"});
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

TEST(PortList, UnreadableListingIsAnErrorText) {
    testing::TempDir dir;
    fs::create_directories(dir / "class");
    // A file where the class/tty directory belongs makes the listing fail, and the error text
    // carries the system's message.
    write_file(dir / "class" / "tty", "not a directory");
    auto ports = list_serial_ports({dir.path(), dir / "dev"});
    ASSERT_FALSE(ports);
    EXPECT_NE(ports.error().find("Not a directory"), std::string::npos) << ports.error();
}

TEST(ComScan, SendsOneListingAndToleratesAnAbandonedTask) {
    FakeSysfs sys;
    write_file(sys.add_tty("ttyS0", "pnp0/00:01") / "type", "4\n");
    // A channel of capacity one holds the single listing the job sends.
    auto [tx, rx] = make_channel<PortListResult>(1);
    com_scan_job(tx, {sys.root(), sys.dev()});
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    ASSERT_EQ((*got)->size(), 1u);
    EXPECT_EQ((*got)->front().port_name, sys.port("ttyS0"));

    rx.close();
    com_scan_job(tx, {sys.root(), sys.dev()});  // nobody listens: dropped quietly
}

}  // namespace
}  // namespace kantar
