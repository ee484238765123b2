// The page shown for a scale; one byte kept in its slot.
#pragma once

#include <cstdint>

namespace kantar {

enum class Page : std::uint8_t {
    Live = 0,
    SerialConnection = 1,
    PacketParsing = 2,
    HttpServer = 3,
    GeneralSettings = 4,
    Logs = 5,
};

}  // namespace kantar
