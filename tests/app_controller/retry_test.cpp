// Automatic retries of an HTTP server whose whole port range is taken: four
// failures, retries after 1, 2 and 4 s of the controller's clock, then the
// final line and silence.
#include "controller_rig.hpp"
#include "http/listener.hpp"

namespace kantar::testing {
namespace {

class HttpRetryTest : public ControllerTest {};

TEST_F(HttpRetryTest, AFullPortRangeFailsFourTimesThenStops) {
    PortBlock taken(kHttpPortCandidates);
    ASSERT_EQ(taken.count(), kHttpPortCandidates);
    auto slot = make_slot(2, serial_config("", taken.first()));
    const std::string retry_line = "HTTP sunucusu güvenli biçimde yeniden denenecek; en fazla üç deneme yapılır.";
    const std::string final_line =
        "HTTP sunucusu art arda başarısız oldu; otomatik denemeler durduruldu. Nedeni kontrol edip bağlantıyı "
        "yeniden başlatın.";

    start_http_server(*slot);
    std::uint64_t generation = slot->http.generation;
    for (int failure = 1; failure <= 4; ++failure) {
        // The server fails to bind; its stop completes and the next step is decided.
        ASSERT_TRUE(pump_until(
            *slot, [&] { return !slot->http.handle && !slot->http.stopping && slot->http.generation > generation; },
            30s))
            << "failure " << failure << ": " << slot->http.status;
        EXPECT_FALSE(slot->http.status.starts_with("Çalışıyor")) << slot->http.status;
        EXPECT_EQ(count_messages(*slot, retry_line), static_cast<std::size_t>(std::min(failure, 3)));
        if (failure == 4) break;
        ASSERT_TRUE(slot->http.retry_at) << "failure " << failure;
        const auto delay = std::chrono::seconds(1 << (failure - 1));
        const MonoInstant due = *slot->http.retry_at;
        EXPECT_LE(due - slot->now(), delay);
        EXPECT_GT(due - slot->now(), delay - 500ms);
        // Not before it is due...
        clock->advance(due - slot->now() - 200ms);
        const std::uint64_t before = slot->http.generation;
        pump_for(*slot, 30ms);
        EXPECT_EQ(slot->http.generation, before) << "retry " << failure << " came early";
        // ...and at once when it is.
        clock->advance(200ms);
        poll_worker_events(*slot);
        EXPECT_EQ(slot->http.generation, before + 1) << "retry " << failure;
        EXPECT_TRUE(slot->http.handle);
        generation = slot->http.generation;
    }
    EXPECT_FALSE(slot->http.retry_at);
    EXPECT_EQ(count_messages(*slot, final_line), 1u);
    EXPECT_EQ(slot->http.retry_attempts, 3);
    EXPECT_TRUE(slot->http.wanted);

    // Silence: no further start, however long it waits.
    const std::uint64_t last = slot->http.generation;
    const std::size_t entries = slot->events.size();
    clock->advance(120s);
    pump_for(*slot, 100ms);
    EXPECT_EQ(slot->http.generation, last);
    EXPECT_EQ(slot->events.size(), entries);
}

}  // namespace
}  // namespace kantar::testing
