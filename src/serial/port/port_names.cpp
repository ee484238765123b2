/*
 * Sorts port names in natural order and splits a list of port entries into bare names and per-name
 * detail texts. natural_less walks both strings side by side, comparing digit runs by value and
 * other characters one by one. collect_port_names takes the entries by value and fills `details`
 * under each name before moving that name out.
 */
#include "serial/port/port_list.hpp"

#include <cctype>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kantar {

// Digit runs compare by value once leading zeros are dropped, the shorter run first. For "COM2"
// against "COM10" the runs have lengths 1 and 2, so COM2 comes first.
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string_view na(a.data() + i, ie - i), nb(b.data() + j, je - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Equal values with different padding, such as "COM01" and "COM1", fall back to plain string
    // order, so no two different names tie.
    return a < b;
}

std::vector<std::string> collect_port_names(std::vector<PortListEntry> ports, PortDetails& details) {
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (auto& entry : ports) {
        const UsbPortInfo* usb = usb_info(entry);
        const std::optional<std::string> none;
        // Takes the product, else the manufacturer. With product "FT232R" and kernel name
        // "ttyUSB0", the detail becomes "FT232R (ttyUSB0)".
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
