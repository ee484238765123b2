// The pages' actions: connect and share count the retries afresh, an edited
// draft is saved first (a failed save starts nothing), and every action is
// refused while its worker stops or after the scale's control stopped.
#include "controller_rig.hpp"

namespace kantar::testing {
namespace {

class ActionsTest : public ControllerTest {
protected:
    // A slot whose starts are refused at once (no port, no HTTP port): no thread runs.
    std::unique_ptr<ScaleSlot> refused_slot() {
        auto slot = make_slot(2, serial_config("   "));
        slot->saved.http_port = 0;
        slot->draft = slot->saved;
        return slot;
    }
    static void exhaust_retries(ScaleSlot& slot, MonoInstant now) {
        slot.serial_retry_attempts = 3;
        slot.serial_retry_at = now + 1s;
        slot.serial_connected_since = now;
        slot.http_retry_attempts = 3;
        slot.http_retry_at = now + 1s;
        slot.http_listening_since = now;
    }
};

TEST_F(ActionsTest, ConnectAndShareStartAfreshWithTheRetryCountingCleared) {
    auto slot = refused_slot();
    exhaust_retries(*slot, slot->now());
    connect_serial(*slot);
    EXPECT_EQ(slot->serial_generation, 1u);
    EXPECT_EQ(slot->serial_status, "Listeden bir COM portu seçin.");
    EXPECT_EQ(slot->serial_retry_attempts, 0);
    EXPECT_FALSE(slot->serial_retry_at);
    EXPECT_FALSE(slot->serial_connected_since);

    start_http_sharing(*slot);
    EXPECT_EQ(slot->http_generation, 1u);
    EXPECT_EQ(slot->http_status, "HTTP TCP portu 1 ile 65535 arasında olmalı.");
    EXPECT_EQ(slot->http_retry_attempts, 0);
    EXPECT_FALSE(slot->http_retry_at);
    EXPECT_FALSE(slot->http_listening_since);
}

TEST_F(ActionsTest, RefusedWhileStoppingAfterAFatalErrorOrWhenTheSaveFails) {
    enum class Why { Stopping, Fatal, BadDraft };
    for (Why why : {Why::Stopping, Why::Fatal, Why::BadDraft}) {
        SCOPED_TRACE(static_cast<int>(why));
        auto slot = refused_slot();
        exhaust_retries(*slot, slot->now());
        if (why == Why::Stopping) slot->serial_stopping = slot->http_stopping = true;
        if (why == Why::Fatal) slot->fatal_error = "durduruldu";
        if (why == Why::BadDraft) slot->draft.data_bits = 9;
        connect_serial(*slot);
        start_http_sharing(*slot);
        EXPECT_EQ(slot->serial_generation, 0u);
        EXPECT_EQ(slot->http_generation, 0u);
        EXPECT_EQ(slot->serial_retry_attempts, 3);
        EXPECT_EQ(slot->http_retry_attempts, 3);
        if (why == Why::BadDraft) continue;  // stopping the retries is allowed then
        disconnect_serial(*slot);
        stop_http_sharing(*slot);
        EXPECT_EQ(slot->serial_generation, 0u);
        EXPECT_EQ(slot->http_generation, 0u);
        EXPECT_TRUE(slot->serial_retry_at);
        EXPECT_TRUE(slot->http_retry_at);
    }
}

TEST_F(ActionsTest, DisconnectAndStopSharingEndTheRetries) {
    auto slot = refused_slot();
    exhaust_retries(*slot, slot->now());
    disconnect_serial(*slot);
    stop_http_sharing(*slot);
    EXPECT_FALSE(slot->serial_retry_at);
    EXPECT_FALSE(slot->http_retry_at);
    EXPECT_FALSE(slot->serial_wanted);
    EXPECT_FALSE(slot->http_wanted);
    EXPECT_EQ(slot->serial_status, "Kapatılıyor…");
    EXPECT_EQ(slot->http_status, "Kapatılıyor…");
}

}  // namespace
}  // namespace kantar::testing
