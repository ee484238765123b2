/*
 * Supplies the process-wide steady_clock source as one shared instance, created on the first call
 * and returned every time.
 */
#include "app/controller/clock.hpp"

namespace kantar {

namespace {
class SteadyClockSource final : public ClockSource {
public:
    MonoInstant now() const override { return MonoClock::now(); }
};
}  // namespace

SharedClock system_clock_source() {
    static const SharedClock clock = std::make_shared<SteadyClockSource>();
    return clock;
}

}  // namespace kantar
