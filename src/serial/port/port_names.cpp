#include "serial/port/port_list.hpp"

#include <utility>

#include <fmt/format.h>

namespace kantar {

std::vector<std::string> collect_port_names(std::vector<PortListEntry> ports, PortDetails& details) {
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (auto& entry : ports) {
        const UsbPortInfo* usb = usb_info(entry);
        const std::optional<std::string> none;
        const auto& text = !usb ? none : usb->product ? usb->product : usb->manufacturer;
        // A port listed by its stable link still shows the kernel's name.
        if (text && entry.kernel_name) {
            details[entry.port_name] = fmt::format("{} ({})", *text, *entry.kernel_name);
        } else if (text || entry.kernel_name) {
            details[entry.port_name] = text ? *text : *entry.kernel_name;
        }
        names.push_back(std::move(entry.port_name));
    }
    return names;
}

}  // namespace kantar
