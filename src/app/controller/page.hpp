// The page shown for a scale and what the pages keep between frames.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "app/controller/log_entry.hpp"

namespace kantar {

enum class Page : std::uint8_t {
    Live = 0,
    SerialConnection = 1,
    PacketParsing = 2,
    HttpServer = 3,
    GeneralSettings = 4,
    Logs = 5,
};

// Per scale: the page, the logs page's tab, pause copies, search and level
// filter, and whether its clear dialog is open.
struct PageState {
    Page page = Page::Live;
    std::uint8_t logs_tab = 0;  // 0 serial data, 1 events
    bool logs_paused = false;
    std::deque<LogEntry> paused_events;
    std::deque<std::string> paused_serial_lines;
    std::string search_text;
    std::uint8_t level_filter = kAllLevels;
    bool clear_dialog_open = false;
};

}  // namespace kantar
