/*
 * Checks the bounded channel that make_channel returns as a sender and receiver pair. A full queue
 * makes try_send fail with Full at once instead of blocking. Once every Sender is gone and the
 * queue is drained, the receiver sees Disconnected. A closed receiver makes sends fail with
 * Closed. recv_for either waits out its time or wakes when a value arrives. Copies of one sender
 * spread over several threads deliver every value.
 */
#include "common/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kantar;
using namespace std::chrono_literals;

TEST(Channel, FullQueueRefusesWithoutWaiting) {
    // Capacity 2: the first two sends fill the queue, the third is refused, and receiving one
    // value makes room for it again.
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_TRUE(tx.try_send(1));
    EXPECT_TRUE(tx.try_send(2));
    auto r = tx.try_send(3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SendError::Full);
    EXPECT_EQ(*rx.try_recv(), 1);
    EXPECT_TRUE(tx.try_send(3));
}

TEST(Channel, ClosedWhenReceiverGoneAndDisconnectedWhenSendersGone) {
    auto [tx, rx] = make_channel<int>(4);
    {
        // A copy is a second live sender, so the channel stays connected until both this copy and
        // tx are gone.
        auto tx2 = tx;
        EXPECT_TRUE(tx2.try_send(7));
    }
    // Assigning a default Sender over tx lets go of the last live sender.
    tx = Sender<int>();
    EXPECT_EQ(*rx.try_recv(), 7);  // queued values survive the senders
    // Only after the queued 7 is taken does the empty, senderless channel report Disconnected
    // rather than Empty.
    auto r = rx.recv_for(10ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), RecvError::Disconnected);

    auto [tx3, rx3] = make_channel<int>(4);
    rx3.close();
    ASSERT_FALSE(tx3.try_send(1));
    // The refusal holds: a second send after close is also Closed.
    EXPECT_EQ(tx3.try_send(1).error(), SendError::Closed);
}

TEST(Channel, RecvForTimesOutWhenEmptyAndWakesOnSend) {
    auto [tx, rx] = make_channel<int>(4);
    auto start = std::chrono::steady_clock::now();
    auto r = rx.recv_for(50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    ASSERT_FALSE(r);
    // Empty, not Disconnected, because tx is still alive.
    EXPECT_EQ(r.error(), RecvError::Empty);

    // The thread captures its own copy of the sender, so the channel keeps a live sender while the
    // thread sleeps.
    std::thread t([tx = tx] {
        std::this_thread::sleep_for(20ms);
        (void)tx.try_send(5);
    });
    auto got = rx.recv_for(5s);
    t.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 5);
}

TEST(Channel, ManyProducersLoseNothingBelowCapacity) {
    // 4 producers times 1000 values equals the capacity of 4000, so no try_send can meet Full and
    // any refusal fails the test.
    auto [tx, rx] = make_channel<int>(4000);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([tx = tx, p] {
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.try_send(p * 1000 + i));
        });
    for (auto& t : producers) t.join();
    // Each value p*1000+i is distinct and lies in 0..3999, so it indexes its own slot; one unset
    // slot means a lost value.
    std::vector<bool> seen(4000, false);
    while (auto v = rx.try_recv()) seen[static_cast<std::size_t>(*v)] = true;
    for (bool s : seen) EXPECT_TRUE(s);
}
