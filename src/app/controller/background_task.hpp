// A short-lived named thread with a one-slot result channel and a time limit,
// polled each frame without ever waiting. A time-out is reported once; a
// result that comes after it is thrown away.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common/channel.hpp"
#include "common/worker_thread.hpp"
#include "measurement/measurement.hpp"  // MonoInstant

namespace kantar {

inline constexpr auto kTaskLimit = std::chrono::seconds(5);

inline constexpr std::string_view kTaskSpawnErrorText = "{} işlemi başlatılamadı: {}";
inline constexpr std::string_view kTaskLateResultText = "İşlem süre sınırını aştı; geç gelen sonuç kullanılmadı.";
inline constexpr std::string_view kTaskNoResultText = "İşlem sonuç üretmeden kapandı.";

struct TaskRunning {};
struct TaskTimedOutNow {};

// Still running (also after a reported time-out), timed out now (once), or
// the result: the task's value or an error text.
template <class T>
using TaskPoll = std::variant<TaskRunning, TaskTimedOutNow, std::expected<T, std::string>>;

template <class T>
class BackgroundTask {
public:
    using Body = std::function<void(Sender<T>)>;

    // The body gets the sending end and sends at most one value.
    [[nodiscard]] static std::expected<BackgroundTask, std::string> spawn(std::string name, MonoClock::duration limit,
                                                                          MonoInstant started, Body body) {
        auto [tx, rx] = make_channel<T>(1);
        const std::string shown = name;
        auto thread = WorkerThread::spawn(
            std::move(name), [tx = std::move(tx), body = std::move(body)]() mutable { body(std::move(tx)); });
        if (!thread) return std::unexpected(fmt::format(fmt::runtime(kTaskSpawnErrorText), shown, thread.error()));
        BackgroundTask task;
        task.result_ = std::move(rx);
        task.thread_ = std::move(*thread);
        task.started = started;
        task.limit = limit;
        return task;
    }

    BackgroundTask(BackgroundTask&&) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&&) noexcept = default;
    // A finished thread is joined (it has already ended); any other is left
    // to end on its own.
    ~BackgroundTask() {
        // A panic needs no text here: poll() already reports the missing result.
        if (thread_.joinable() && thread_.is_finished()) (void)thread_.join();
    }

    TaskPoll<T> poll(MonoInstant now) {
        if (!cached_result) take();
        if (!thread_.is_finished()) {
            if (!timed_out && now - started >= limit) {
                timed_out = true;
                return TaskTimedOutNow{};
            }
            return TaskRunning{};
        }
        if (!cached_result) take();
        if (timed_out) return std::expected<T, std::string>(std::unexpect, kTaskLateResultText);
        if (!cached_result) return std::expected<T, std::string>(std::unexpect, kTaskNoResultText);
        T value = std::move(*cached_result);
        cached_result.reset();
        return std::expected<T, std::string>(std::move(value));
    }

    bool thread_finished() const { return thread_.is_finished(); }

    std::optional<T> cached_result;
    MonoInstant started{};
    MonoClock::duration limit = kTaskLimit;
    bool timed_out = false;

private:
    BackgroundTask() = default;
    void take() {
        if (auto v = result_.try_recv()) cached_result = std::move(*v);
    }

    Receiver<T> result_;
    WorkerThread thread_;
};

}  // namespace kantar
