// The computer's serial ports as the system lists them, and their names plus
// display descriptions for the port selector.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kantar {

struct UsbPortInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    bool operator==(const UsbPortInfo&) const = default;
};
struct PciPortInfo {
    bool operator==(const PciPortInfo&) const = default;
};
struct BluetoothPortInfo {
    bool operator==(const BluetoothPortInfo&) const = default;
};
struct UnknownPortInfo {
    bool operator==(const UnknownPortInfo&) const = default;
};
using PortType = std::variant<UsbPortInfo, PciPortInfo, BluetoothPortInfo, UnknownPortInfo>;

struct PortListEntry {
    std::string port_name;  // compared exactly with a configured port_name
    PortType port_type = UnknownPortInfo{};

    const UsbPortInfo* usb() const { return std::get_if<UsbPortInfo>(&port_type); }
    bool operator==(const PortListEntry&) const = default;
};

using PortDetails = std::map<std::string, std::string>;
using PortListResult = std::expected<std::vector<PortListEntry>, std::string>;

// Where the listing looks; tests point both at a fixture tree.
struct PortListingRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
};

// Ports in name order; no ports is an empty list. The error is the system's text.
PortListResult list_serial_ports(const PortListingRoots& roots = {});

// The names in order; USB ports with a product or manufacturer text also get
// a description in `details` (product first).
std::vector<std::string> collect_port_names(std::vector<PortListEntry> ports, PortDetails& details);

}  // namespace kantar
