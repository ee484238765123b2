// The pages' actions: connect and share count the retries afresh, an edited
// draft is saved first (a failed save starts nothing), and every action is
// refused while its worker stops or after the scale's control stopped.
#include "controller_rig.hpp"
#include "http/network_address.hpp"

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
        slot.serial.retry_attempts = 3;
        slot.serial.retry_at = now + 1s;
        slot.serial.up_since = now;
        slot.http.retry_attempts = 3;
        slot.http.retry_at = now + 1s;
        slot.http.up_since = now;
    }
};

TEST_F(ActionsTest, ConnectAndShareStartAfreshWithTheRetryCountingCleared) {
    auto slot = refused_slot();
    exhaust_retries(*slot, slot->now());
    connect_serial(*slot);
    EXPECT_EQ(slot->serial.generation, 1u);
    EXPECT_EQ(slot->serial.status, "Listeden bir COM portu seçin.");
    EXPECT_EQ(slot->serial.retry_attempts, 0);
    EXPECT_FALSE(slot->serial.retry_at);
    EXPECT_FALSE(slot->serial.up_since);

    start_http_sharing(*slot);
    EXPECT_EQ(slot->http.generation, 1u);
    EXPECT_EQ(slot->http.status, "HTTP TCP portu 1 ile 65535 arasında olmalı.");
    EXPECT_EQ(slot->http.retry_attempts, 0);
    EXPECT_FALSE(slot->http.retry_at);
    EXPECT_FALSE(slot->http.up_since);
}

TEST_F(ActionsTest, RefusedWhileStoppingAfterAFatalErrorOrWhenTheSaveFails) {
    enum class Why { Stopping, Fatal, BadDraft };
    for (Why why : {Why::Stopping, Why::Fatal, Why::BadDraft}) {
        SCOPED_TRACE(static_cast<int>(why));
        auto slot = refused_slot();
        exhaust_retries(*slot, slot->now());
        if (why == Why::Stopping) slot->serial.stopping = slot->http.stopping = true;
        if (why == Why::Fatal) slot->fatal_error = "durduruldu";
        if (why == Why::BadDraft) slot->draft.data_bits = 9;
        connect_serial(*slot);
        start_http_sharing(*slot);
        EXPECT_EQ(slot->serial.generation, 0u);
        EXPECT_EQ(slot->http.generation, 0u);
        EXPECT_EQ(slot->serial.retry_attempts, 3);
        EXPECT_EQ(slot->http.retry_attempts, 3);
        if (why == Why::BadDraft) continue;  // stopping the retries is allowed then
        disconnect_serial(*slot);
        stop_http_sharing(*slot);
        EXPECT_EQ(slot->serial.generation, 0u);
        EXPECT_EQ(slot->http.generation, 0u);
        EXPECT_TRUE(slot->serial.retry_at);
        EXPECT_TRUE(slot->http.retry_at);
    }
}

TEST_F(ActionsTest, DisconnectAndStopSharingEndTheRetries) {
    auto slot = refused_slot();
    exhaust_retries(*slot, slot->now());
    disconnect_serial(*slot);
    stop_http_sharing(*slot);
    EXPECT_FALSE(slot->serial.retry_at);
    EXPECT_FALSE(slot->http.retry_at);
    EXPECT_FALSE(slot->serial.wanted);
    EXPECT_FALSE(slot->http.wanted);
    EXPECT_EQ(slot->serial.status, "Kapatılıyor…");
    EXPECT_EQ(slot->http.status, "Kapatılıyor…");
}

// The HTTP page's "Yenile": what the system reports now replaces what the
// fleet showed.
TEST_F(ActionsTest, RefreshReadsTheComputersAddressesAgain) {
    auto slot = refused_slot();
    slot->fleet->primary_ipv4 = Ipv4Address{203, 0, 113, 7};
    slot->fleet->network_addresses = {{"eski0", {203, 0, 113, 7}}};
    refresh_network_addresses(*slot);
    EXPECT_EQ(slot->fleet->primary_ipv4, primary_ipv4_address());
    EXPECT_EQ(slot->fleet->network_addresses, local_ipv4_interfaces());
}

}  // namespace
}  // namespace kantar::testing
