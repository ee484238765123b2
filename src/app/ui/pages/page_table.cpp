/*
 * Keeps every page's row in one compile-time array where a row's position equals its Page value,
 * so lookups index it directly. Two static_asserts hold that rule, and page_entry, page_title and
 * is_settings_page all read through the same bounds-checked lookup.
 */
#include "app/ui/pages/page_table.hpp"

#include <array>
#include <cstddef>

#include "app/ui/pages/general_page.hpp"
#include "app/ui/pages/http_page.hpp"
#include "app/ui/pages/live_page.hpp"
#include "app/ui/pages/logs_page.hpp"
#include "app/ui/pages/packet_page.hpp"
#include "app/ui/pages/serial_page.hpp"

namespace kantar {
namespace {

constexpr std::array kPages = {
    PageEntry{Page::Live, "Canlı izleme", NavIcon::Live, false, show_live_page},
    PageEntry{Page::SerialConnection, "Seri bağlantı", NavIcon::SerialConnection, true, show_serial_page},
    PageEntry{Page::PacketParsing, "Paket ayrıştırma", NavIcon::PacketParsing, true, show_packet_page_sections},
    PageEntry{Page::HttpServer, "HTTP sunucusu", NavIcon::HttpServer, true, show_http_page},
    PageEntry{Page::GeneralSettings, "Genel ayarlar", NavIcon::GeneralSettings, true, show_general_page},
    PageEntry{Page::Logs, "Kayıtlar", NavIcon::Logs, false, show_logs_page},
};

// Returns false at the first row whose page differs from its position, so reordering either the
// rows or the enum fails the build instead of drawing the wrong page.
constexpr bool indexed_by_page() {
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (kPages[i].page != static_cast<Page>(i)) return false;
    return true;
}
static_assert(indexed_by_page(), "kPages lists the pages in the order of their Page values");
static_assert(kPages.size() == static_cast<std::size_t>(Page::Logs) + 1, "one row for every Page");

}  // namespace

std::span<const PageEntry> page_table() { return kPages; }

const PageEntry& page_entry(Page page) {
    const auto index = static_cast<std::size_t>(page);
    // A Page value past the table gets the first row (the live page) instead of a read past the
    // array. For example, a value of 6 gives index 6, which is not below the size of 6.
    return index < kPages.size() ? kPages[index] : kPages[0];
}

std::string_view page_title(Page page) { return page_entry(page).title; }

bool is_settings_page(Page page) { return page_entry(page).settings; }

}  // namespace kantar
