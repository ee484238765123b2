// Background tasks: one result, a time-out reported once with its late
// result discarded, and the retry policy with its 1/2/4 s steps and the
// fresh count after a 60 s run.
#include <atomic>
#include <future>

#include "controller_rig.hpp"

namespace kantar::testing {
namespace {

using IntTask = BackgroundTask<int>;

template <class T>
bool is_running(const TaskPoll<T>& p) {
    return std::holds_alternative<TaskRunning>(p);
}
template <class T>
bool is_timed_out_now(const TaskPoll<T>& p) {
    return std::holds_alternative<TaskTimedOutNow>(p);
}
template <class T>
const std::expected<T, std::string>* result_of(const TaskPoll<T>& p) {
    return std::get_if<std::expected<T, std::string>>(&p);
}

// Polls with `now` until the task answers something other than "running".
TaskPoll<int> poll_until_answer(IntTask& task, MonoInstant now) {
    // Starts as running so the return value is defined even if wait_until gives up before any
    // other answer.
    TaskPoll<int> p = TaskRunning{};
    wait_until([&] {
        p = task.poll(now);
        return !is_running(p);
    });
    return p;
}

TEST(BackgroundTask, TheResultIsHandedOutOnce) {
    const MonoInstant t0 = MonoClock::now();
    // The body gets the sending end of the task's channel, and its first sent value is the task's
    // result.
    auto task = IntTask::spawn("test-gorev", kTaskLimit, t0, [](Sender<int> tx) { (void)tx.try_send(42); });
    ASSERT_TRUE(task) << task.error();
    auto first = poll_until_answer(*task, t0);
    ASSERT_NE(result_of(first), nullptr);
    ASSERT_TRUE(*result_of(first));
    EXPECT_EQ(**result_of(first), 42);
    // A second poll after the result was handed out gets the no-result text, not the value again.
    auto second = task->poll(t0);
    ASSERT_NE(result_of(second), nullptr);
    EXPECT_EQ(result_of(second)->error(), kTaskNoResultText);
}

TEST(BackgroundTask, EndingWithoutAResultOrByAPanicGivesTheNoResultText) {
    const MonoInstant t0 = MonoClock::now();
    // A body that sends nothing and a body that throws must end the same way for the caller.
    for (bool panics : {false, true}) {
        auto task = IntTask::spawn("test-gorev", kTaskLimit, t0, [panics](Sender<int>) {
            if (panics) throw std::runtime_error("boom");
        });
        ASSERT_TRUE(task);
        auto p = poll_until_answer(*task, t0);
        ASSERT_NE(result_of(p), nullptr);
        EXPECT_EQ(result_of(p)->error(), kTaskNoResultText) << "panics=" << panics;
    }
}

TEST(BackgroundTask, ATimeOutIsReportedOnceAndTheLateResultDiscarded) {
    std::promise<void> release;
    auto released = release.get_future().share();
    const MonoInstant t0 = MonoClock::now();
    auto task = IntTask::spawn("test-gorev", kTaskLimit, t0, [released](Sender<int> tx) {
        // Blocks the task thread until the test releases it, so the time-out is reached while it
        // still runs.
        released.wait();
        (void)tx.try_send(7);
    });
    ASSERT_TRUE(task);
    // With the task spawned at t0, the time-out is reported at exactly 5 s and not at 4999 ms.
    EXPECT_TRUE(is_running(task->poll(t0 + 4999ms)));
    EXPECT_TRUE(is_timed_out_now(task->poll(t0 + 5s)));
    // After the one report, later polls answer running again until the thread ends, even far past
    // the limit.
    EXPECT_TRUE(is_running(task->poll(t0 + 6s)));
    EXPECT_TRUE(is_running(task->poll(t0 + 60s)));
    release.set_value();
    auto p = poll_until_answer(*task, t0 + 61s);
    ASSERT_NE(result_of(p), nullptr);
    // The value 7 arrives after the time-out was reported, so it is replaced by the late-result
    // text.
    EXPECT_EQ(result_of(p)->error(), kTaskLateResultText);
}

TEST(BackgroundTask, AResultSentBeforeTheThreadEndsIsKeptUntilItEnds) {
    // The value is taken from the channel while the thread still runs and
    // handed out once the thread has ended.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> sent{false};
    const MonoInstant t0 = MonoClock::now();
    auto task = IntTask::spawn("test-gorev", kTaskLimit, t0, [&, released](Sender<int> tx) {
        (void)tx.try_send(9);
        sent = true;
        released.wait();
    });
    ASSERT_TRUE(task);
    ASSERT_TRUE(wait_until([&] { return sent.load(); }));
    EXPECT_TRUE(is_running(task->poll(t0 + 1s)));  // caches the value
    release.set_value();
    auto p = poll_until_answer(*task, t0 + 2s);
    ASSERT_NE(result_of(p), nullptr);
    ASSERT_TRUE(*result_of(p));
    EXPECT_EQ(**result_of(p), 9);
}

class RetryTest : public ControllerTest {};

// The same schedule holds for both worker kinds; each pass starts from a fresh slot with only that
// worker wanted.
TEST_F(RetryTest, StepsOfOneTwoAndFourSecondsThenTheFinalLine) {
    for (WorkerKind kind : {WorkerKind::Serial, WorkerKind::Http}) {
        auto slot = make_slot(2, Config{});
        const bool serial = kind == WorkerKind::Serial;
        (serial ? slot->serial.wanted : slot->http.wanted) = true;
        const auto& due = serial ? slot->serial.retry_at : slot->http.retry_at;
        const auto& attempts = serial ? slot->serial.retry_attempts : slot->http.retry_attempts;
        const std::string who = serial ? "Seri bağlantı" : "HTTP sunucusu";

        for (int step = 0; step < 3; ++step) {
            const MonoInstant before = slot->now();
            schedule_retry(*slot, kind);
            const MonoInstant after = slot->now();
            ASSERT_TRUE(due.has_value());
            // 1 << step gives 1 s, 2 s and 4 s for steps 0, 1 and 2.
            const auto delay = std::chrono::seconds(1 << step);
            // The due instant is checked between the clock read before and after scheduling, each
            // plus the step's delay.
            EXPECT_GE(*due, before + delay) << who << " step " << step;
            EXPECT_LE(*due, after + delay) << who << " step " << step;
            EXPECT_EQ(attempts, step + 1);
            // Moves the manual clock on by the step's delay before the next attempt is scheduled.
            clock->advance(delay);
        }
        // Each of the three scheduled attempts writes the same notice.
        EXPECT_EQ(count_messages(*slot, who + " güvenli biçimde yeniden denenecek; en fazla üç deneme yapılır."), 3u);
        // A fourth call after three attempts schedules nothing, keeps the count at 3 and writes
        // the final line.
        schedule_retry(*slot, kind);
        EXPECT_FALSE(due.has_value());
        EXPECT_EQ(attempts, 3);
        EXPECT_EQ(messages(*slot).back(),
                  who +
                      " art arda başarısız oldu; otomatik denemeler durduruldu. Nedeni kontrol edip "
                      "bağlantıyı yeniden başlatın.");
        // events keeps the newest entry at its front, so this is the level of the final line.
        EXPECT_EQ(slot->events.front().level, LogLevel::Warning);
    }
}

TEST_F(RetryTest, ARunOfSixtySecondsCountsAfresh) {
    auto slot = make_slot(2, Config{});
    slot->http.wanted = true;
    slot->http.retry_attempts = 3;
    // One second short of the 60 s run that would clear the count, so three attempts still block a
    // retry.
    slot->http.up_since = slot->now() - 59s;
    schedule_retry(*slot, WorkerKind::Http);
    EXPECT_FALSE(slot->http.retry_at) << "59 s of running is not enough";
    EXPECT_FALSE(slot->http.up_since) << "the since-instant is cleared in every case";

    // With a 60 s run the count restarts: it goes from 3 to 0 and then to 1, so the delay is the
    // first step of 1 s.
    slot->http.up_since = slot->now() - 60s;
    const MonoInstant before = slot->now();
    schedule_retry(*slot, WorkerKind::Http);
    ASSERT_TRUE(slot->http.retry_at);
    EXPECT_GE(*slot->http.retry_at, before + 1s);
    EXPECT_LT(*slot->http.retry_at, before + 2s);
    EXPECT_EQ(slot->http.retry_attempts, 1);
}

// Three separate reasons each block a retry: the worker is not wanted, auto_reconnect is off, or a
// fatal error is set.
TEST_F(RetryTest, NoRetryWhenNotWantedWithoutAutoReconnectOrAfterAFatalError) {
    Config no_reconnect;
    no_reconnect.auto_reconnect = false;
    auto slot = make_slot(2, no_reconnect);
    schedule_retry(*slot, WorkerKind::Http);  // not wanted
    slot->serial.wanted = true;
    schedule_retry(*slot, WorkerKind::Serial);  // auto_reconnect off
    EXPECT_FALSE(slot->http.retry_at);
    EXPECT_FALSE(slot->serial.retry_at);

    // Even with the worker wanted, the fatal error stops scheduling before the count or any notice
    // changes.
    slot->http.wanted = true;
    slot->fatal_error = "x";
    schedule_retry(*slot, WorkerKind::Http);
    EXPECT_FALSE(slot->http.retry_at);
    EXPECT_EQ(slot->http.retry_attempts, 0);
    EXPECT_FALSE(has_message(*slot, "yeniden denenecek"));
}

}  // namespace
}  // namespace kantar::testing
