// The scale's pages in one table: each page's title (its tab, navigation row
// and header), its navigation icon, whether it is one of the settings tabs,
// and the function that draws it. Every list of pages reads this table.
#pragma once

#include <span>
#include <string_view>

#include "app/controller/page.hpp"
#include "app/ui/widgets.hpp"

namespace kantar {

struct ScaleSlot;

struct PageEntry {
    Page page;
    std::string_view title;
    NavIcon icon;
    bool settings;  // one of the settings group's tabs
    void (*draw)(ScaleSlot&);
};

// In the order of `Page`, which indexes it.
std::span<const PageEntry> page_table();
const PageEntry& page_entry(Page page);

// "Canlı izleme", "Seri bağlantı", ... "Kayıtlar".
std::string_view page_title(Page page);
bool is_settings_page(Page page);

}  // namespace kantar
