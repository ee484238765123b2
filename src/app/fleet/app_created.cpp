/*
 * Keeps the process-wide creation flag in an atomic and the listener in a function-local static;
 * the flag is set before the listener runs.
 */
#include "app/fleet/app_created.hpp"

#include <atomic>
#include <utility>

namespace kantar {

namespace {
std::atomic<bool> g_app_created{false};

AppCreatedListener& listener_cell() {
    static AppCreatedListener listener;
    return listener;
}
}  // namespace

void mark_app_created(const FrameSetup& setup) {
    // This release store pairs with the acquire load in app_created().
    g_app_created.store(true, std::memory_order_release);
    if (auto& listener = listener_cell()) listener(setup);
}

bool app_created() { return g_app_created.load(std::memory_order_acquire); }

AppCreatedListener set_app_created_listener(AppCreatedListener listener) {
    return std::exchange(listener_cell(), std::move(listener));
}

}  // namespace kantar
