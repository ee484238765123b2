// The computer's serial ports as the system lists them, and their names plus
// display descriptions for the port selector.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "worker_link/event_payloads.hpp"

namespace kantar {

// PortListEntry itself is defined beside the worker events that carry it.
using UsbPortInfo = PortListEntry::UsbPort;

inline const UsbPortInfo* usb_info(const PortListEntry& entry) { return std::get_if<UsbPortInfo>(&entry.port_type); }

using PortDetails = std::map<std::string, std::string>;
using PortListResult = std::expected<std::vector<PortListEntry>, std::string>;

// Where the listing looks; tests point both at a fixture tree.
struct PortListingRoots {
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    // Windows: the key whose values name the COM ports (HKLM or HKCU).
    std::string registry_key = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
};

// Ports in kernel-name order; no ports is an empty list. A port with a
// <dev>/serial/by-id link is named by that link, its kernel name kept beside
// it. The error is the system's text.
PortListResult list_serial_ports(const PortListingRoots& roots = {});

// Port name order: ttyS2 before ttyS10, COM2 before COM10 (runs of digits
// compare by value).
bool natural_less(const std::string& a, const std::string& b);

// The names in order; USB ports with a product or manufacturer text also get
// a description in `details` (product first), and a port named by its stable
// link gets its kernel name there, after that text in brackets.
std::vector<std::string> collect_port_names(std::vector<PortListEntry> ports, PortDetails& details);

// Two port names for one device: both lead, links followed, to the same
// character device (st_rdev). False when either cannot be looked at.
bool same_serial_device(const std::string& a, const std::string& b);

// Two names of one port by their letters alone, also for a port that is not
// plugged in: Windows' COM names ignore ASCII case ("COM9" is "com9"); Linux
// device paths are case-sensitive (/dev/ttyS0 and /dev/ttys0 are two devices).
bool same_port_name(std::string_view a, std::string_view b);

}  // namespace kantar
