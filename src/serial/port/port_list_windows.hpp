// The pure half of the Windows port listing, apart for its tests: what
// SetupAPI says of a port turned into its list entry.
#pragma once

#include <string>
#include <vector>

#include "serial/port/port_list.hpp"

namespace kantar::detail {

// One device of the Ports class as SetupAPI describes it (UTF-8 texts,
// empty where it says nothing).
struct PortDevice {
    std::string port_name;      // "PortName" of its device key: COM3
    std::string enumerator;     // USB, FTDIBUS, PCI, BTHENUM, ACPI ...
    std::string hardware_id;    // the first one: USB\VID_0403&PID_6001&REV_0600
    std::string instance_id;    // USB\VID_0403&PID_6001\A50285BI
    std::string friendly_name;  // USB Serial Port (COM3)
    std::string manufacturer;   // FTDI
};

PortListEntry::PortType port_type_of(const PortDevice& device);

// The registry's names in natural order (COM2 before COM10), each once, with
// the details of the device of the same name where there is one.
std::vector<PortListEntry> merge_port_sources(std::vector<std::string> names, const std::vector<PortDevice>& devices);

}  // namespace kantar::detail
