// Serial ports from sysfs: every /sys/class/tty entry backed by a device,
// with the USB identifiers of the nearest USB ancestor.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <utility>

#include "serial/port/port_list.hpp"
#include "common/utf8_path.hpp"

namespace kantar {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute without its trailing newline; nothing when unreadable or empty.
std::optional<std::string> read_attribute(const fs::path& file) {
    // At most 512 bytes are read, which is enough for the short sysfs attributes read here.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[512];
    in.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::uint16_t> read_hex16(const fs::path& file) {
    const auto text = read_attribute(file);
    // Up to four hex digits always fit 16 bits; for example "0403" gives 0x0403, and an empty or
    // longer text gives nothing.
    if (!text || text->size() > 4) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : *text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

bool has_file(const fs::path& p) {
    std::error_code ec;
    // An error while checking counts as absent.
    return fs::exists(p, ec);
}

// The 8250 driver registers its whole table of ports with a device link even
// where no UART answers; those say "type 0" (unknown), and no program can use them.
bool is_phantom_uart(const fs::path& entry) {
    const auto type = read_attribute(entry / "type");
    return type && *type == "0";
}

bool is_below(const fs::path& p, const fs::path& root) {
    // True when root's components form the start of p's components; /sys/devices/x is below /sys,
    // but /sysfoo is not, because components are compared whole.
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

PortListEntry::PortType port_type_of(const fs::path& device, const fs::path& sysfs_root) {
    std::error_code ec;
    // Resolves the class entry's device link to its real place under the sysfs device tree, so
    // walking parents follows the hardware path.
    const fs::path start = fs::canonical(device, ec);
    if (ec) return PortListEntry::UnknownPort{};

    // The nearest ancestor that has both idVendor and idProduct is taken as the USB device;
    // unreadable ids become 0.
    for (fs::path p = start; is_below(p, sysfs_root) && p != sysfs_root; p = p.parent_path()) {
        if (has_file(p / "idVendor") && has_file(p / "idProduct")) {
            UsbPortInfo usb;
            usb.vendor_id = read_hex16(p / "idVendor").value_or(0);
            usb.product_id = read_hex16(p / "idProduct").value_or(0);
            usb.serial_number = read_attribute(p / "serial");
            usb.manufacturer = read_attribute(p / "manufacturer");
            usb.product = read_attribute(p / "product");
            return usb;
        }
        // Stops at the filesystem root, whose parent is itself.
        if (p == p.parent_path()) break;
    }
    // Bus detection looks only at the device's own subsystem, not at its ancestors'.
    const fs::path subsystem = fs::canonical(start / "subsystem", ec);
    if (!ec) {
        const auto bus = subsystem.filename().string();
        if (bus == "pci") return PortListEntry::PciPort{};
        if (bus == "bluetooth") return PortListEntry::BluetoothPort{};
    }
    return PortListEntry::UnknownPort{};
}

// The stable names udev gives serial devices: <dev>/serial/by-id/<name>
// links (relative, "../../ttyUSB0"), by the kernel path they lead to. Where
// two lead to one device, the first in name order wins.
std::map<std::string, std::string> stable_links(const fs::path& dev) {
    std::map<std::string, std::string> by_kernel_path;
    std::error_code ec;
    const fs::path dir = dev / "serial" / "by-id";
    std::vector<fs::path> links;
    // An unreadable or missing by-id directory just ends the loop, giving no links.
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) links.push_back(it->path());
    }
    // Sorting first makes emplace keep the first link in name order when two links share a target.
    std::sort(links.begin(), links.end());
    for (const fs::path& link : links) {
        const fs::path target = fs::read_symlink(link, ec);
        if (ec) continue;
        // A relative target is resolved from the link's directory: /dev/serial/by-id/../../ttyUSB0
        // becomes /dev/ttyUSB0.
        const fs::path resolved = (target.is_absolute() ? target : link.parent_path() / target).lexically_normal();
        by_kernel_path.emplace(resolved.string(), link.string());
    }
    return by_kernel_path;
}

}  // namespace

bool same_serial_device(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // stat follows symlinks, so a by-id link and its kernel name compare equal.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Linux names are compared byte for byte.
bool same_port_name(std::string_view a, std::string_view b) { return a == b; }

PortListResult list_serial_ports(const PortListingRoots& roots) {
    std::error_code ec;
    const fs::path class_dir = roots.sysfs / "class" / "tty";
    // A missing tty class directory means no ports, not an error; if the check itself fails, the
    // iterator below reports it.
    if (!fs::exists(class_dir, ec) && !ec) return std::vector<PortListEntry>{};
    fs::directory_iterator it(class_dir, ec);
    if (ec) return std::unexpected(class_dir.string() + ": " + ec.message());

    // Made canonical so it compares with the canonical device paths in port_type_of; falls back to
    // the path as given.
    fs::path sysfs_root = fs::canonical(roots.sysfs, ec);
    if (ec) sysfs_root = roots.sysfs;

    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        if (!has_file(entry / "device")) continue;  // virtual terminals, ptmx, console
        if (is_phantom_uart(entry)) continue;
        names.push_back(entry.filename().string());
    }
    // A failed increment ends the loop and is reported here with the directory name.
    if (ec) return std::unexpected(class_dir.string() + ": " + ec.message());

    std::sort(names.begin(), names.end(), natural_less);
    const auto links = stable_links(roots.dev);
    std::vector<PortListEntry> ports;
    ports.reserve(names.size());
    for (const auto& name : names) {
        const std::filesystem::path device = roots.dev / path_from_utf8(name);
        PortListEntry entry{device.string(), port_type_of(class_dir / path_from_utf8(name) / "device", sysfs_root)};
        // Kernel names move between boots and replugs; the by-id link does not.
        if (auto link = links.find(device.lexically_normal().string()); link != links.end())
            entry.kernel_name = std::exchange(entry.port_name, link->second);
        ports.push_back(std::move(entry));
    }
    return ports;
}

}  // namespace kantar
