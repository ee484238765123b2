// The X server of the screenshot suite. The fleet's tray brings GTK up on
// the first display the process opens and keeps it for the process's life,
// so one Xvfb serves every test of the process (under CTest, one each): a
// per-test server would leave GTK on a dead connection, and Xlib ends the
// process at its next request. Big enough for the 980 x 720 window at 150 %.
#pragma once

#include <string>

namespace kantar::testing {

// Starts the server on first use (DISPLAY then points at it); it ends after
// the last test. Empty when it runs, else why it does not.
std::string screens_display_missing();

}  // namespace kantar::testing
