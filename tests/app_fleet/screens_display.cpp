/*
 * Keeps one 2048 x 1400 XvfbDisplay for the whole test process: the first call to
 * screens_display_missing creates it, and a gtest global environment's TearDown destroys it after
 * the last test.
 */
#include "app_fleet/screens_display.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app_frame/xvfb_display.hpp"

namespace kantar::testing {

namespace {

std::unique_ptr<XvfbDisplay> g_display;

class ScreensDisplayEnd final : public ::testing::Environment {
public:
    void TearDown() override { g_display.reset(); }
};

[[maybe_unused]] const auto* const g_end = ::testing::AddGlobalTestEnvironment(new ScreensDisplayEnd);

}  // namespace

std::string screens_display_missing() {
    if (!g_display) g_display = std::make_unique<XvfbDisplay>(2048, 1400);
    if (g_display->started()) return {};
    // A server that failed with an empty error still gives a non-empty reason, so an empty result
    // means only that it started.
    return g_display->error().empty() ? std::string("Xvfb did not start") : g_display->error();
}

}  // namespace kantar::testing
