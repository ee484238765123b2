// COM ports as Windows lists them: the names from the SERIALCOMM device map
// (every serial driver registers its ports there), their bus and USB
// details from SetupAPI's Ports class where it knows the device.
#include "serial/port/port_list_windows.hpp"

#include <windows.h>
// The class GUIDs are defined, not only declared, in this file.
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <optional>
#include <string_view>

#include "common/os_error.hpp"
#include "common/utf16.hpp"

namespace kantar {

namespace {

std::string upper(std::string s) {
    // Converts byte by byte, so only single-byte letters change.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A REG_SZ value's text without the terminators the writer may have stored.
std::wstring trimmed(const wchar_t* data, std::size_t chars) {
    std::wstring s(data, chars);
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
}

// Reads exactly four upper-case hex digits after the first occurrence of tag; callers pass
// upper-cased text, so "USB\VID_0403&PID_6001" with "VID_" gives 0x0403.
std::optional<std::uint16_t> hex16_after(std::string_view text, std::string_view tag) {
    const auto at = text.find(tag);
    if (at == std::string_view::npos || text.size() < at + tag.size() + 4) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text.substr(at + tag.size(), 4)) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::string> non_empty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// The device's own serial number: the last part of a USB instance id, unless
// Windows made that part up ("5&2f9a1c&0&2", with ampersands); FTDI's bus
// driver puts it third in "VID_0403+PID_6001+A50285BIA".
std::optional<std::string> serial_number_of(const detail::PortDevice& d) {
    // For USB, "USB\VID_0403&PID_6001\A50285BI" gives "A50285BI", and an id without a backslash
    // gives nothing.
    const std::string id = d.instance_id;
    const std::string bus = upper(d.enumerator);
    if (bus == "USB") {
        const auto slash = id.rfind('\\');
        if (slash == std::string::npos) return std::nullopt;
        const std::string last = id.substr(slash + 1);
        if (last.find('&') != std::string::npos) return std::nullopt;
        return non_empty(last);
    }
    if (bus == "FTDIBUS") {
        const auto first = id.find('+');
        const auto second = first == std::string::npos ? first : id.find('+', first + 1);
        if (second == std::string::npos) return std::nullopt;
        const auto end = id.find('\\', second + 1);
        // Example: "VID_0403+PID_6001+A50285BIA" has '+' at 8 and 17 and no later backslash, so
        // the text from 18 to the end, "A50285BIA", is returned.
        return non_empty(id.substr(second + 1, end == std::string::npos ? std::string::npos : end - second - 1));
    }
    return std::nullopt;
}

// "USB Serial Port (COM3)" describes COM3 as "USB Serial Port".
std::string without_port_suffix(std::string name, const std::string& port) {
    const std::string suffix = " (" + port + ")";
    // The name must be longer than the suffix, so a name that is only " (COM3)" is kept whole.
    if (!port.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    return name;
}

// Port names from the registry and from SetupAPI are matched ignoring ASCII case.
bool same_name(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// The key's values, each a COM name; a missing key is a system without ports.
std::expected<std::vector<std::string>, std::string> registry_port_names(const std::string& key) {
    HKEY root = nullptr;
    std::string_view path = key;
    if (path.starts_with("HKLM\\")) {
        root = HKEY_LOCAL_MACHINE;
        path.remove_prefix(5);
    } else if (path.starts_with("HKCU\\")) {
        root = HKEY_CURRENT_USER;
        path.remove_prefix(5);
    } else {
        return std::unexpected(system_error_text(ERROR_INVALID_PARAMETER));
    }
    HKEY h = nullptr;
    LSTATUS rc = ::RegOpenKeyExW(root, widen_utf8(path).c_str(), 0, KEY_QUERY_VALUE, &h);
    // A missing key means a system without ports, not an error.
    if (rc == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    if (rc != ERROR_SUCCESS) return std::unexpected(system_error_text(static_cast<int>(rc)));

    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        wchar_t value_name[256];
        // Both sizes are in/out values and are reset on each pass before the call.
        DWORD name_chars = 256;
        DWORD type = 0;
        wchar_t data[256];
        DWORD data_bytes = sizeof data;
        rc = ::RegEnumValueW(h, index, value_name, &name_chars, nullptr, &type, reinterpret_cast<BYTE*>(data),
                             &data_bytes);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // A value too long for the buffers is skipped, and enumeration goes on with the next
        // index.
        if (rc == ERROR_MORE_DATA) continue;  // no COM name is that long
        if (rc != ERROR_SUCCESS) {
            ::RegCloseKey(h);
            return std::unexpected(system_error_text(static_cast<int>(rc)));
        }
        // Only string values are taken as COM names.
        if (type != REG_SZ) continue;
        // The byte count is halved into UTF-16 units, and trailing NULs are trimmed.
        const std::string name = narrow_utf16(trimmed(data, data_bytes / sizeof(wchar_t)));
        if (!name.empty()) names.push_back(name);
    }
    ::RegCloseKey(h);
    return names;
}

std::string device_property(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    // One wchar_t is held back and the buffer starts zeroed, so the text always ends with a
    // terminator; a failing call gives an empty string.
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, reinterpret_cast<BYTE*>(buffer),
                                             sizeof buffer - sizeof(wchar_t), nullptr))
        return {};
    // REG_MULTI_SZ: the first string is the most specific id.
    return narrow_utf16(buffer);
}

std::string port_name_of(HDEVINFO set, SP_DEVINFO_DATA& info) {
    // Reads PortName from the device's own registry key, with the same reserve for a terminator.
    HKEY key = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t data[256] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    std::string name;
    if (::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) == ERROR_SUCCESS &&
        type == REG_SZ)
        name = narrow_utf16(trimmed(data, bytes / sizeof(wchar_t)));
    ::RegCloseKey(key);
    return name;
}

// Details only: a failing SetupAPI leaves the names without them.
std::vector<detail::PortDevice> setupapi_port_devices() {
    std::vector<detail::PortDevice> devices;
    // Only devices present now are listed.
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return devices;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        // Enumeration ends at the first index that fails.
        if (!::SetupDiEnumDeviceInfo(set, index, &info)) break;
        detail::PortDevice d;
        d.port_name = port_name_of(set, info);
        if (d.port_name.empty()) continue;  // a printer port, or no name yet
        d.enumerator = device_property(set, info, SPDRP_ENUMERATOR_NAME);
        d.hardware_id = device_property(set, info, SPDRP_HARDWAREID);
        d.friendly_name = device_property(set, info, SPDRP_FRIENDLYNAME);
        d.manufacturer = device_property(set, info, SPDRP_MFG);
        wchar_t instance[512] = {};
        // 511 of 512 characters leaves room for the terminator; on failure instance_id stays
        // empty.
        if (::SetupDiGetDeviceInstanceIdW(set, &info, instance, 511, nullptr)) d.instance_id = narrow_utf16(instance);
        devices.push_back(std::move(d));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

}  // namespace

PortListEntry::PortType detail::port_type_of(const PortDevice& d) {
    const std::string bus = upper(d.enumerator);
    const std::string hardware = upper(d.hardware_id);
    const auto vid = hex16_after(hardware, "VID_");
    const auto pid = hex16_after(hardware, "PID_");
    // Counted as USB when the enumerator is USB or FTDIBUS, or when both ids are found on any bus
    // except Bluetooth; missing ids become 0.
    if (bus == "USB" || bus == "FTDIBUS" || (vid && pid && bus != "BTHENUM")) {
        UsbPortInfo usb;
        usb.vendor_id = vid.value_or(0);
        usb.product_id = pid.value_or(0);
        usb.serial_number = serial_number_of(d);
        usb.manufacturer = non_empty(d.manufacturer);
        // The product text is the friendly name without its " (COMn)" tail.
        usb.product = non_empty(without_port_suffix(d.friendly_name, d.port_name));
        return usb;
    }
    if (bus == "PCI") return PortListEntry::PciPort{};
    if (bus == "BTHENUM") return PortListEntry::BluetoothPort{};
    return PortListEntry::UnknownPort{};
}

std::vector<PortListEntry> detail::merge_port_sources(std::vector<std::string> names,
                                                      const std::vector<PortDevice>& devices) {
    // Sorting puts equal names next to each other, so unique removes exact duplicates.
    std::sort(names.begin(), names.end(), natural_less);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<PortListEntry> ports;
    ports.reserve(names.size());
    for (auto& name : names) {
        PortListEntry entry{std::move(name), PortListEntry::UnknownPort{}};
        const auto device = std::find_if(devices.begin(), devices.end(),
                                         [&](const PortDevice& d) { return same_name(d.port_name, entry.port_name); });
        if (device != devices.end()) entry.port_type = port_type_of(*device);
        ports.push_back(std::move(entry));
    }
    return ports;
}

// "COM3" and "com3" are one port; so are two names that the system maps to
// one device.
bool same_serial_device(const std::string& a, const std::string& b) {
    // Strips a leading "\\.\" and asks the DOS device table for the name's target; an empty name
    // or a failed lookup gives an empty target.
    auto target = [](const std::string& name) -> std::wstring {
        std::wstring w = widen_utf8(name);
        if (w.starts_with(L"\\\\.\\")) w.erase(0, 4);
        wchar_t buffer[1024] = {};
        if (w.empty() || ::QueryDosDeviceW(w.c_str(), buffer, 1023) == 0) return {};
        return buffer;
    };
    const std::wstring ta = target(a), tb = target(b);
    // Two empty targets never match, so a name that cannot be looked up is never the same device.
    return !ta.empty() && ta == tb;
}

bool same_port_name(std::string_view a, std::string_view b) {
    // Folds only ASCII a to z; names of different lengths never match.
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

PortListResult list_serial_ports(const PortListingRoots& roots) {
    // A registry error is passed on as the listing's error.
    auto names = registry_port_names(roots.registry_key);
    if (!names) return std::unexpected(std::move(names.error()));
    // With no names, SetupAPI is not queried at all.
    if (names->empty()) return std::vector<PortListEntry>{};
    return detail::merge_port_sources(std::move(*names), setupapi_port_devices());
}

}  // namespace kantar
