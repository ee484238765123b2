// What every renderer's window does the same way, as one suite: each
// renderer's test file instantiates it with its row,
//   INSTANTIATE_TEST_SUITE_P(OpenGl, RendererContract, ::testing::Values(row), contract_name);
//   INSTANTIATE_TEST_SUITE_P(OpenGl, RendererDeviceLoss, device_loss_cases(row), device_loss_name);
// and keeps in its own file only what is that renderer's own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/frame/frame.hpp"
#include "support/device_loss_rig.hpp"
#include "support/temp_dir.hpp"
#include "support/window_system.hpp"

namespace kantar::testing {

// Runs a device-loss case on the renderer and checks it: check_device_loss
// (a live scale, Linux) or check_device_loss_served (a plain server).
using DeviceLossCheck = void (*)(const WindowRun& run, const WindowOptions& options, const DeviceLossCase& c,
                                 const std::string& lost_text);

struct RendererRow {
    std::string name;  // in the test names
    WindowRun run;     // the window on the default device
    std::string backend;
    // RendererInfo::details' keys, in order, and those that must have a value.
    std::vector<std::string> detail_keys;
    std::vector<std::string> filled_details;
    // The renderer's own facts about the values.
    std::function<void(const RendererInfo&)> check_details;
    std::string lost_text;  // a part of the renderer's text for a lost device
    DeviceLossCheck device_loss = nullptr;
    // Empty where a screenshot shows what the toolkit draws; else why it does not.
    std::string toolkit_not_drawn;
};

inline void PrintTo(const RendererRow& row, std::ostream* os) { *os << row.name; }

using DeviceLossParam = std::tuple<RendererRow, DeviceLossCase>;

inline auto device_loss_cases(const RendererRow& row) {
    return ::testing::Combine(::testing::Values(row), ::testing::ValuesIn(kDeviceLossCases));
}

inline std::string contract_name(const ::testing::TestParamInfo<RendererRow>& info) { return info.param.name; }
inline std::string device_loss_name(const ::testing::TestParamInfo<DeviceLossParam>& info) {
    return std::get<1>(info.param).name;  // the instantiation's prefix names the renderer
}

// The device types of the GPU abstraction's adapters.
extern const std::set<std::string> kGpuDeviceTypes;

// For an update: asks for a screenshot until one comes, keeps it in `shot`
// and closes the window; never past frame 50.
inline void screenshot_and_close(Frame& frame, std::optional<Screenshot>& shot) {
    if (frame.screenshot()) {
        shot = frame.screenshot();
        frame.close();
    } else {
        frame.request_screenshot();
    }
    if (frame.number() > 50) frame.close();
}

// Checks the renderer information of the GPU abstraction's adapters.
void expect_gpu_device_type(const RendererInfo& renderer);

// The main window's options at 320 x 240, with no minimum size.
WindowOptions contract_window();

template <class Param>
class RendererSuite : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (const auto missing = place.missing()) {
            if (place.missing_skips()) GTEST_SKIP() << *missing;
            FAIL() << *missing;
        }
    }

    SandboxedHome home;
    WindowPlace place;
};

class RendererContract : public RendererSuite<RendererRow> {};
class RendererDeviceLoss : public RendererSuite<DeviceLossParam> {};

}  // namespace kantar::testing
