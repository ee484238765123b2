#include "serial/port/port_list.hpp"

#include <utility>

namespace kantar {

std::vector<std::string> collect_port_names(std::vector<PortListEntry> ports, PortDetails& details) {
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (auto& entry : ports) {
        if (const UsbPortInfo* usb = usb_info(entry)) {
            const auto& text = usb->product ? usb->product : usb->manufacturer;
            if (text) details[entry.port_name] = *text;
        }
        names.push_back(std::move(entry.port_name));
    }
    return names;
}

}  // namespace kantar
