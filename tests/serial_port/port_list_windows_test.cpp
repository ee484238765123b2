// The Windows listing: names from a registry key (a private one under HKCU,
// written here, since wine lists no pty-linked port), details from what
// SetupAPI says of a device.
#include "serial/port/port_list.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "serial/port/com_scan.hpp"
#include "serial/port/port_list_windows.hpp"

namespace kantar {
namespace {

using detail::PortDevice;

// HKCU\Software\KantarTest\<unique>, removed again at the end.
class TestKey {
public:
    // The process id and a per-process counter make each subkey unique, so parallel runs and
    // several keys in one test never share values. The destructor deletes the whole tree.
    TestKey() {
        static std::atomic<int> count{0};
        sub_ = L"Software\\KantarTest\\ports-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(count++);
    }
    ~TestKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, sub_.c_str()); }

    void set(const wchar_t* device, const wchar_t* com) {
        // The REG_SZ size is in bytes and includes the terminating null.
        const DWORD bytes = static_cast<DWORD>((std::wcslen(com) + 1) * sizeof(wchar_t));
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, sub_.c_str(), device, REG_SZ, com, bytes), ERROR_SUCCESS);
    }
    void set_number(const wchar_t* name) {
        const DWORD one = 1;
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, sub_.c_str(), name, REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
    }
    PortListingRoots roots() const {
        PortListingRoots r;
        // The subkey is plain ASCII, so copying each wide character into a char keeps it intact.
        r.registry_key = "HKCU\\" + std::string(sub_.begin(), sub_.end());
        return r;
    }

private:
    std::wstring sub_;
};

std::vector<std::string> names_of(const std::vector<PortListEntry>& ports) {
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(p.port_name);
    return names;
}

// Names come out in natural order, COM2 before COM10, not in the order written.
TEST(WindowsPortList, NamesComeFromTheRegistryInNaturalOrder) {
    TestKey key;
    key.set(L"\\Device\\Serial0", L"COM1");
    key.set(L"\\Device\\VCP0", L"COM10");
    key.set(L"\\Device\\ProlificSerial0", L"COM3");
    key.set(L"\\Device\\Serial1", L"COM2");
    key.set_number(L"NotAPort");  // only text values name ports
    auto ports = list_serial_ports(key.roots());
    ASSERT_TRUE(ports) << ports.error();
    EXPECT_EQ(names_of(*ports), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM10"}));
}

// An absent key means a system without ports, while an unknown root such as HKXX gives an error
// with text.
TEST(WindowsPortList, MissingKeyIsAnEmptySystemAndABadKeyAnErrorText) {
    TestKey key;  // never written: the key does not exist
    auto none = list_serial_ports(key.roots());
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    PortListingRoots bad;
    bad.registry_key = "HKXX\\Nowhere";
    auto refused = list_serial_ports(bad);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
}

TEST(WindowsPortList, ComScanSendsTheListing) {
    TestKey key;
    key.set(L"\\Device\\Serial0", L"COM7");
    auto [tx, rx] = make_channel<PortListResult>(1);
    com_scan_job(tx, key.roots());
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    EXPECT_EQ(names_of(**got), (std::vector<std::string>{"COM7"}));
}

// USB and FTDIBUS ids give vendor, product and serial, ACPI gives UnknownPort, PCI a PciPort and
// BTHENUM a BluetoothPort. COM3's instance tail 5&2F9A1C&0&2 gives no serial, but COM5's 0001
// does. The "(COMn)" tail is cut from the description, and empty description or manufacturer
// fields become nullopt.
TEST(WindowsPortList, SetupApiDetailsByBus) {
    struct Case {
        PortDevice device;
        PortListEntry::PortType expected;
    };
    const Case cases[] = {
        {{"COM3", "USB", "USB\\VID_067B&PID_2303&REV_0300", "USB\\VID_067B&PID_2303\\5&2F9A1C&0&2",
          "Prolific USB-to-Serial Comm Port (COM3)", "Prolific"},
         UsbPortInfo{0x067B, 0x2303, std::nullopt, "Prolific", "Prolific USB-to-Serial Comm Port"}},
        {{"COM4", "FTDIBUS", "FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
          "USB Serial Port (COM4)", "FTDI"},
         UsbPortInfo{0x0403, 0x6001, "A50285BIA", "FTDI", "USB Serial Port"}},
        {{"COM5", "USB", "USB\\VID_10C4&PID_EA60&REV_0100", "USB\\VID_10C4&PID_EA60\\0001", "", ""},
         UsbPortInfo{0x10C4, 0xEA60, "0001", std::nullopt, std::nullopt}},
        {{"COM1", "ACPI", "ACPI\\PNP0501", "ACPI\\PNP0501\\0", "Communications Port (COM1)", "(Standard port types)"},
         PortListEntry::UnknownPort{}},
        {{"COM6", "PCI", "PCI\\VEN_1415&DEV_C158", "PCI\\VEN_1415&DEV_C158\\4&1", "PCI Serial Port (COM6)", "Oxford"},
         PortListEntry::PciPort{}},
        {{"COM7", "BTHENUM", "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_VID&0001000F_PID&1200",
          "BTHENUM\\{00001101}\\7&1", "Standard Serial over Bluetooth link (COM7)", "Microsoft"},
         PortListEntry::BluetoothPort{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.port_name);
        EXPECT_EQ(detail::port_type_of(c.device), c.expected);
    }
}

// Registry names are deduplicated and put in natural order. A device matches its name regardless
// of letter case, so com3 matches COM3, and devices the registry lacks are dropped. Names without
// a device become UnknownPort. Here the description keeps its "(COM3)" tail.
TEST(WindowsPortList, MergeKeepsEveryRegistryNameOnceWithItsDevice) {
    const std::vector<PortDevice> devices = {
        {"com3", "USB", "USB\\VID_067B&PID_2303", "USB\\VID_067B&PID_2303\\X9", "Prolific (COM3)", "Prolific"},
        {"COM9", "USB", "USB\\VID_0001&PID_0002", "", "", ""},  // not in the map: not listed
    };
    const auto ports = detail::merge_port_sources({"COM12", "COM3", "COM1", "COM3"}, devices);
    const std::vector<PortListEntry> expected = {
        {"COM1", PortListEntry::UnknownPort{}},
        {"COM3", UsbPortInfo{0x067B, 0x2303, "X9", "Prolific", "Prolific (COM3)"}},
        {"COM12", PortListEntry::UnknownPort{}},
    };
    EXPECT_EQ(ports, expected);
}

// An unlisted name and an empty name are never the same device, even when compared with
// themselves.
TEST(WindowsPortList, SameDeviceOnlyForNamesTheSystemKnows) {
    EXPECT_FALSE(same_serial_device("COM250", "COM250"));  // no such port
    EXPECT_FALSE(same_serial_device("", "COM1"));
}

}  // namespace
}  // namespace kantar
