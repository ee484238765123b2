// The desktop ending the program from outside its window: a logout or a
// service stop (SIGTERM, SIGINT, SIGHUP) or the X server going away. Each
// becomes a request that the frame loop reads and answers with the orderly
// exit, instead of the process ending on the spot with nothing shut down.
#pragma once

namespace kantar {

enum class SessionEndCause { NotRequested, Signal, DisplayLost };

struct SessionEnd {
    SessionEndCause cause = SessionEndCause::NotRequested;
    int signal = 0;  // the signal's number, for SessionEndCause::Signal
};

// Handlers for SIGTERM, SIGINT and SIGHUP that only note the request.
void watch_end_signals();
// A lost connection to the X server of `x_display` (an Xlib Display*, may be
// null) becomes a request instead of an exit; calls on that display do
// nothing from then on.
void watch_display_connection(void* x_display);
// For a display a toolkit opened itself (the tray's), whose opening replaced
// the process-wide handler: watched too once watch_display_connection ran.
void watch_toolkit_display(void* x_display);

// One round trip to the X server of a watched display, so a server that
// went away is noticed now; true when the display is lost.
bool display_connection_lost(void* x_display);

// The first request since the start, kept; any thread.
SessionEnd session_end_request();

}  // namespace kantar
