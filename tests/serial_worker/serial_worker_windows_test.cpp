// The worker on the Windows serial layer where no pty is needed: a COM port
// that does not exist. The reading road runs from the Linux side, which
// links a pty into the wine prefix (the wine suite).
#include "serial/worker/serial_worker.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/os_error.hpp"
#include "worker_rig.hpp"

namespace kantar::testing {
namespace {

using SerialError = WorkerEvent::SerialError;

// Far above what any machine or test prefix has.
constexpr const char* kMissingPort = "COM247";

TEST(WindowsSerialWorker, MissingPortWithoutAutoReconnectEndsWithTheSystemText) {
    Config config = telegram_config(kMissingPort);
    config.auto_reconnect = false;
    WorkerRig rig(config);
    rig.start();
    auto error = rig.wait_event<SerialError>();
    ASSERT_TRUE(error);
    const auto& e = *error->event.get_if<SerialError>();
    EXPECT_FALSE(e.will_retry);
    EXPECT_EQ(e.message, "Port açılamadı (deneme 1): " + system_error_text(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(wait_until([&] { return rig.finished(); })) << "the worker must end by itself";
}

TEST(WindowsSerialWorker, StopDuringTheRetryWaitEndsTheWorkerPromptly) {
    Config config = telegram_config(kMissingPort);
    config.retry_interval_ms = 60'000;
    WorkerRig rig(config);
    rig.start();
    auto error = rig.wait_event<SerialError>();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->event.get_if<SerialError>()->will_retry);
    EXPECT_LT(rig.stop_and_join(), 2s);  // not the minute
    rig.pump();
    EXPECT_EQ(rig.events.size(), 1u) << "no further attempt after the stop";
}

}  // namespace
}  // namespace kantar::testing
