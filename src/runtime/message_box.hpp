// The start-up message boxes. They must appear when graphics failed, so they
// never use the window's renderer: a plain X window with one OK button.
#pragma once

#include <string_view>

namespace kantar {

inline constexpr std::string_view kMessageBoxCaption = "PAVRON Kantar Programı";
// KANTAR_MESSAGE_BOX=off: the text only goes to the error output and the call
// returns at once (tests, headless runs).
inline constexpr const char* kMessageBoxSwitch = "KANTAR_MESSAGE_BOX";

// Writes the text to the error output, then shows the box and returns when
// the user closes it. Without a display only the error output gets the text.
void show_message_box(std::string_view text, bool error);

}  // namespace kantar
