// The process-wide "the application creator has run" mark: once it is set, a
// failed window run is never answered with a relaunch of another renderer.
#pragma once

#include <functional>

#include "app/frame/frame.hpp"

namespace kantar {

// Sets the mark, then runs the listener (the start-up log's line), if any.
void mark_app_created(const FrameSetup& setup);
bool app_created();

// What mark_app_created also does; installed by the start-up code. Returns
// the listener it replaces.
using AppCreatedListener = std::function<void(const FrameSetup&)>;
AppCreatedListener set_app_created_listener(AppCreatedListener listener);

}  // namespace kantar
