/*
 * Tests the worker-to-GUI event mailbox, the bounded data channel and the serial transition log.
 * The mailbox holds at most one waiting cell per slot. A newer event for a slot replaces the
 * waiting one unless its generation is older by wrapping difference, and data events are refused
 * outright. drain turns everything waiting into "index@generation" strings, where index 0 is
 * SerialConnected, 3 is SerialError, 5 is HttpListening and 6 is HttpError. The threaded test
 * checks these rules while two posters and the GUI run at the same time.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "file_log/file_log.hpp"
#include "worker_link/data_channel.hpp"
#include "worker_link/mailbox.hpp"
#include "serial/worker/transition_log.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using E = WorkerEvent;

WorkerEvent connected(std::uint64_t gen, std::uint64_t attempt = 1) { return {E::SerialConnected{gen, attempt}}; }
WorkerEvent serial_error(std::uint64_t gen, std::string msg = "x", bool retry = false) {
    return {E::SerialError{std::move(msg), gen, retry}};
}

// "<variant index>@<generation>" for every event until the mailbox is empty.
std::vector<std::string> drain(MailboxReceiver& rx) {
    std::vector<std::string> out;
    for (;;) {
        auto env = take_next_event(rx);
        if (!env) {
            // The test still holds a poster, so an emptied mailbox must report Empty, not
            // Disconnected.
            EXPECT_EQ(env.error(), RecvError::Empty);
            return out;
        }
        std::uint64_t gen = 0;
        std::visit(
            [&](const auto& k) {
                // Only kinds that have a generation field report one; every other kind shows up as
                // 0.
                if constexpr (requires { k.generation; }) gen = k.generation;
            },
            env->event.kind);
        out.push_back(std::to_string(env->event.kind.index()) + "@" + std::to_string(gen));
    }
}

TEST(Mailbox, NewerEventOfASlotReplacesTheWaitingOne) {
    auto mb = new_event_mailbox();
    EXPECT_TRUE(post_event(mb.poster, connected(5)));
    EXPECT_TRUE(post_event(mb.poster, serial_error(5)));
    // Both events use the serial slot, so the error (index 3) overwrites the waiting connected
    // event.
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"3@5"}));
}

TEST(Mailbox, OlderGenerationNeverOverwritesANewerOne) {
    auto mb = new_event_mailbox();
    EXPECT_TRUE(post_event(mb.poster, serial_error(6)));
    // Generation 5 is older than the waiting 6, so the event is discarded; a true result only
    // means the event was not refused.
    EXPECT_TRUE(post_event(mb.poster, connected(5))) << "dropped, but still true";
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"3@6"}));
}

TEST(Mailbox, GenerationsCompareByWrappingDifference) {
    auto mb = new_event_mailbox();
    EXPECT_TRUE(post_event(mb.poster, serial_error(UINT64_MAX)));
    // 0 - UINT64_MAX wraps to 1, so generation 0 counts as one step newer and replaces the waiting
    // event.
    EXPECT_TRUE(post_event(mb.poster, connected(0)));  // 0 comes after the wrap
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"0@0"}));
}

TEST(Mailbox, AfterTheGuiTookASlotANewCellIsQueued) {
    auto mb = new_event_mailbox();
    EXPECT_TRUE(post_event(mb.poster, connected(1)));
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"0@1"}));
    EXPECT_TRUE(post_event(mb.poster, serial_error(1)));
    // After the drain, the error starts a new cell. The connected event of the same generation
    // then replaces it, so equal generations also overwrite.
    EXPECT_TRUE(post_event(mb.poster, connected(1, 2)));
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"0@1"}));
}

TEST(Mailbox, SlotsAreIndependentAndKeepPostingOrder) {
    auto mb = new_event_mailbox();
    EXPECT_TRUE(post_event(mb.poster, {E::HttpListening{"127.0.0.1:8080", 2, 8080, 8080}}));
    EXPECT_TRUE(post_event(mb.poster, connected(4)));
    EXPECT_TRUE(post_event(mb.poster, {E::HttpError{"HTTP hatası: x", 3}}));  // replaces slot 1
    // The HTTP cell was queued first and its replacement keeps that place, so it drains before the
    // serial cell.
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"6@3", "0@4"}));
}

TEST(Mailbox, DataEventsAreRefused) {
    auto mb = new_event_mailbox();
    // Packet, SerialData and OverlongLine belong to the data channel; the mailbox returns false
    // and queues nothing.
    EXPECT_FALSE(post_event(mb.poster, {E::Packet{std::string("1"), "", "", {}, 1}}));
    EXPECT_FALSE(post_event(mb.poster, {E::SerialData{"COM1", "", "", 1}}));
    EXPECT_FALSE(post_event(mb.poster, {E::OverlongLine{1, 3}}));
    EXPECT_EQ(mb.receiver.receiver.size(), 0u);
}

TEST(Mailbox, ReportsDisconnectedOnceEveryPosterIsGoneAndDrained) {
    auto mb = new_event_mailbox();
    {
        MailboxPoster copy = mb.poster;
        EXPECT_TRUE(post_event(copy, connected(1)));
    }
    // Resetting the last poster disconnects the mailbox, yet the event already queued is still
    // delivered before Disconnected is reported.
    mb.poster = MailboxPoster{};
    auto first = take_next_event(mb.receiver);
    ASSERT_TRUE(first);
    EXPECT_EQ(take_next_event(mb.receiver).error(), RecvError::Disconnected);
}

TEST(Mailbox, EnvelopeCarriesTheSendingTime) {
    auto mb = new_event_mailbox();
    const auto before = std::chrono::system_clock::now();
    post_event(mb.poster, connected(1));
    const auto env = take_next_event(mb.receiver);
    ASSERT_TRUE(env);
    EXPECT_GE(env->sent_at.instant, before);
    EXPECT_LE(env->sent_at.instant, std::chrono::system_clock::now());
}

// Several workers post state events while the GUI drains: per slot, the
// generations seen never go backwards, the last event posted is the last one
// seen, and no more than one cell per slot ever waits.
TEST(MailboxThreads, NewestEventOfEachSlotWinsUnderConcurrentPosting) {
    constexpr std::uint64_t kPosts = 20000;
    auto mb = new_event_mailbox();
    std::atomic<int> running{2};
    std::atomic<std::uint64_t> refused{0};

    // Each producer posts through its own copy of the poster.
    auto producer = [&](auto make) {
        MailboxPoster poster = mb.poster;
        for (std::uint64_t g = 1; g <= kPosts; ++g)
            if (!post_event(poster, make(g))) refused.fetch_add(1);
        running.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    // The last post is g = 20000, which is even, so it is a serial error (index 3). For the HTTP
    // producer, 20000 % 3 is 2, so its last post is a listening event (index 5).
    threads.emplace_back(producer, [](std::uint64_t g) { return g % 2 ? connected(g, g) : serial_error(g); });
    threads.emplace_back(producer, [](std::uint64_t g) {
        return g % 3 ? WorkerEvent{E::HttpListening{"a", g, 1, 2}} : WorkerEvent{E::HttpError{"e", g}};
    });

    std::array<std::uint64_t, kMailboxSlots> last{};
    std::array<std::size_t, std::variant_size_v<WorkerEvent::Kind>> last_kind{};
    std::size_t max_queued = 0;
    std::uint64_t received = 0;
    bool backwards = false;
    auto take_all = [&] {
        // The size is sampled before draining; with at most one cell per slot it cannot exceed
        // kMailboxSlots.
        max_queued = std::max(max_queued, mb.receiver.receiver.size());
        while (auto env = take_next_event(mb.receiver)) {
            ++received;
            const auto slot = mailbox_slot_of(env->event);
            ASSERT_TRUE(slot);
            // A key lower than the one seen before for the same slot means a generation went
            // backwards.
            if (slot->key < last[slot->slot]) backwards = true;
            last[slot->slot] = slot->key;
            last_kind[slot->slot] = env->event.kind.index();
        }
    };
    while (running.load() > 0) {
        take_all();
        std::this_thread::yield();
    }
    for (auto& t : threads) t.join();
    // One more drain after the join picks up posts made after the loop's last pass.
    take_all();

    EXPECT_FALSE(backwards);
    EXPECT_EQ(refused.load(), 0u);
    EXPECT_LE(max_queued, kMailboxSlots);
    for (std::size_t slot : {0u, 1u}) EXPECT_EQ(last[slot], kPosts) << "slot " << slot;
    EXPECT_EQ(last_kind[0], 3u) << "the final serial event was an error";
    EXPECT_EQ(last_kind[1], 5u) << "the final HTTP event was a listening one";
    EXPECT_GE(received, 2u);
    // Replacement can fold many posts into one cell, so only the bounds 2 and 2 * kPosts are
    // certain.
    EXPECT_LE(received, 2 * kPosts);
}

TEST(DataChannel, DropsAndCountsWhenFull) {
    auto ch = new_packet_channel();
    for (int i = 0; i < 4096; ++i)
        EXPECT_TRUE(send_serial_data(ch.sender, WorkerEvent{E::SerialData{"COM1", "t", "h", 1}}));
    // The channel holds 4096 items; the 4097th is refused and counted as dropped.
    EXPECT_FALSE(send_serial_data(ch.sender, WorkerEvent{E::SerialData{"COM1", "t", "h", 1}}));
    EXPECT_EQ(ch.receiver.dropped->load(), 1u);
    EXPECT_EQ(ch.receiver.receiver.size(), 4096u);
    ch.receiver.receiver.close();
    EXPECT_FALSE(send_serial_data(ch.sender, WorkerEvent{E::OverlongLine{1, 1}}));
    // After close, the send returns false and the drop count the test expects is still 1.
    EXPECT_EQ(ch.sender.dropped->load(), 1u) << "a closed channel loses silently";
}

std::vector<std::string> event_log_texts(const std::filesystem::path& dir) {
    std::vector<std::string> lines;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.path().filename().string().starts_with("olaylar-")) continue;
        const std::string body = testing::read_file(e.path());
        std::size_t from = 0;
        for (std::size_t nl; (nl = body.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(body.substr(from + 24, nl - from - 24));  // after the timestamp
    }
    return lines;
}

TEST(TransitionLog, WritesTheEventsLineThenPosts) {
    testing::TempDir dir;
    FileLogHandle log = start_file_log(dir.path(), false, 30);
    auto mb = new_event_mailbox();
    // With retry set, the logged line gets the "Yeniden bağlanacak: " prefix, and the event is
    // posted as well.
    log_serial_transition(mb.poster, log, serial_error(3, "Port açılamadı (deneme 1): yok", true), "COM3");
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"3@3"}));
    log_serial_transition(mb.poster, log, serial_error(3, "Seri okuma hatası: g"), "COM3");
    log_serial_transition(mb.poster, log, connected(3, 2), "COM3");
    // All three transitions are logged, but in the mailbox the same-generation connected event
    // replaced the error.
    EXPECT_EQ(drain(mb.receiver), (std::vector<std::string>{"0@3"}));
    // Shutting the log down flushes it before the file is read; nullopt means no error.
    EXPECT_EQ(shutdown_file_log(log), std::nullopt);
    EXPECT_EQ(event_log_texts(dir.path()),
              (std::vector<std::string>{"Hata: Yeniden bağlanacak: Port açılamadı (deneme 1): yok",
                                        "Hata: Seri okuma hatası: g", "Bilgi: Bağlı: COM3 (deneme 2)"}));
}

TEST(TransitionLog, OtherKindsAreAProgrammingError) {
    auto mb = new_event_mailbox();
    FileLogHandle log = new_disabled_file_log();
    // Only serial transitions are accepted; the throw happens before anything is posted.
    EXPECT_THROW(log_serial_transition(mb.poster, log, {E::HttpError{"e", 1}}, "COM1"), std::logic_error);
    EXPECT_EQ(mb.receiver.receiver.size(), 0u) << "nothing is posted";
}

}  // namespace
}  // namespace kantar
