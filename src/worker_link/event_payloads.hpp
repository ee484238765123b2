// Value types that worker events carry from other subsystems: a listed
// serial port (port enumeration) and the HTTP self-test's outcome. They live
// here because the event type needs them complete; the port listing and the
// HTTP self-test use these definitions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kantar {

// One serial port as the system lists it.
struct PortListEntry {
    struct UsbPort {
        std::uint16_t vendor_id = 0;
        std::uint16_t product_id = 0;
        std::optional<std::string> serial_number;
        std::optional<std::string> manufacturer;
        std::optional<std::string> product;
        bool operator==(const UsbPort&) const = default;
    };
    struct PciPort {
        bool operator==(const PciPort&) const = default;
    };
    struct BluetoothPort {
        bool operator==(const BluetoothPort&) const = default;
    };
    struct UnknownPort {
        bool operator==(const UnknownPort&) const = default;
    };
    using PortType = std::variant<UnknownPort, UsbPort, PciPort, BluetoothPort>;

    std::string port_name;
    PortType port_type;
    // The kernel's name of the device (/dev/ttyUSB0) when `port_name` is its
    // stable link (/dev/serial/by-id/...), which survives replugs and boots.
    std::optional<std::string> kernel_name = std::nullopt;
    bool operator==(const PortListEntry&) const = default;
};

// Result of the HTTP self-test: success ("Yerel test başarılı: ...") or a
// failure reason; either way one text for the user.
struct ProbeOutcome {
    bool success = false;
    std::string text;
    bool operator==(const ProbeOutcome&) const = default;
};

}  // namespace kantar
