/*
 * Starts and stops one file logger. start_file_log builds the shared state and a bounded channel
 * and runs file_log_thread_main on a "dosya-log" worker. Producers use submit_log_line, which
 * filters lines, counts refusals in lost_lines and never blocks. A close sets closing and sends a
 * wake-up; poll_file_log_finished then reaps the worker under join_mutex once it has finished and
 * reduces the outcome to one of three states. shutdown_file_log combines the two steps with a
 * bounded wait.
 */
#include "file_log/file_log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "file_log/log_writer.hpp"

namespace kantar {

namespace {

// 500 ms in 5 ms steps: about 100 polls before the timeout text.
constexpr std::chrono::milliseconds kCloseDeadline{500};
constexpr std::chrono::milliseconds kClosePollInterval{5};

void store_last_error(FileLogShared& shared, std::string_view message) {
    std::lock_guard lock(shared.last_error_mutex);
    shared.last_error = std::string(message);
}

}  // namespace

FileLogHandle start_file_log(const std::filesystem::path& log_dir, bool file_log_serial,
                             std::uint16_t log_retention_days, FileLogToday today) {
    // The default reads the local clock on every call, so the thread's date changes at midnight.
    if (!today) today = [] { return local_now().date(); };
    FileLogHandle handle;
    handle.log_dir = log_dir;
    handle.shared = std::make_shared<FileLogShared>();
    handle.shared->file_log_serial.store(file_log_serial);
    handle.shared->log_retention_days.store(log_retention_days);

    // Beyond 8192 queued lines, try_send reports Full instead of waiting.
    auto [sender, receiver] = make_channel<LogLine>(kFileLogQueueCapacity);
    handle.sender = std::move(sender);
    // The body must be copyable for std::function; if the thread cannot be
    // created the body and with it the receiver die here, so lines are
    // refused as for a thread that is gone.
    auto queue = std::make_shared<Receiver<LogLine>>(std::move(receiver));
    // The body holds its own references to the shared state and receiver, so the thread can
    // outlive every handle.
    auto body = [queue, shared = handle.shared, log_dir, today = std::move(today)] {
        // Lines still queued when the thread dies by a panic are lost: refuse
        // further lines and count these (none are left after a normal end).
        struct CountLeftovers {
            Receiver<LogLine>& queue;
            FileLogShared& shared;
            // Runs whenever the body is left, by return or by exception; wake-ups left in the
            // queue are drained but not counted.
            ~CountLeftovers() {
                queue.stop_accepting();
                while (auto msg = queue.try_recv()) {
                    if (std::holds_alternative<LogRecord>(*msg)) {
                        shared.lost_lines.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
        } leftovers{*queue, *shared};
        LogWriterState writer;
        writer.log_dir = log_dir;
        writer.shared = shared;
        file_log_thread_main(*queue, writer, today);
    };
    // From here the body's capture is the only owner of the receiver, so a failed spawn destroys
    // it together with the body.
    queue.reset();

    // Hold the join mutex so that no poll sees the thread before it is stored.
    std::lock_guard lock(handle.shared->join_mutex);
    auto thread = WorkerThread::spawn("dosya-log", std::move(body));
    if (!thread) {
        // finished and failed are set together, so the first poll reports a failure at once. Later
        // submits are refused by the closed channel, and the start reason stays in last_error.
        handle.shared->failed.store(true);
        handle.shared->finished.store(true);
        store_last_error(*handle.shared, fmt::format("Dosya kayıt iş parçacığı başlatılamadı: {}", thread.error()));
        return handle;
    }
    handle.shared->thread.emplace(std::move(*thread));
    return handle;
}

FileLogHandle new_disabled_file_log() {
    FileLogHandle handle;
    handle.shared = std::make_shared<FileLogShared>();
    handle.shared->finished.store(true);
    // No log_dir, so submit_log_line drops every line; finished is already set, so polls report a
    // clean end.
    handle.shared->log_retention_days.store(1);
    handle.shared->file_log_serial.store(false);
    return handle;
}

void count_rejected_log_line(FileLogShared& shared, std::string_view message) {
    shared.lost_lines.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(shared.last_error_mutex);
    // Only the first message is kept; later refusals only raise the count.
    if (!shared.last_error) shared.last_error = std::string(message);
}

void submit_log_line(const FileLogHandle& handle, LogKind kind, const LocalTime& time, std::string text) {
    if (!handle.log_dir || !handle.shared) return;
    auto& shared = *handle.shared;
    // Serial lines are dropped uncounted while serial logging is off; this check comes before the
    // size limit.
    if (kind == LogKind::Serial && !shared.file_log_serial.load()) return;
    // A text of exactly 16384 bytes is accepted; 16385 is refused and counted.
    if (text.size() > kMaxLogLineBytes) {
        count_rejected_log_line(shared, "Dosya kayıt satırı boyut sınırını aşıyor; kayıt kabul edilmedi.");
        return;
    }
    if (shared.closing.load()) {
        count_rejected_log_line(shared, "Dosya kayıt işlemi kapanıyor; yeni kayıt kabul edilmedi.");
        return;
    }
    auto sent = handle.sender.try_send(LogRecord{kind, time, std::move(text)});
    if (sent) return;
    // A full queue only counts the line; any other send error also records the first message.
    if (sent.error() == SendError::Full) {
        shared.lost_lines.fetch_add(1, std::memory_order_relaxed);
    } else {
        count_rejected_log_line(shared, "Dosya kayıt iş parçacığı kapandı; kayıt yazılamadı.");
    }
}

void set_file_log_options(const FileLogHandle& handle, bool file_log_serial, std::uint16_t log_retention_days) {
    if (!handle.shared) return;
    handle.shared->file_log_serial.store(file_log_serial);
    // exchange returns the old value, so an unchanged retention sends no wake-up.
    if (handle.shared->log_retention_days.exchange(log_retention_days) != log_retention_days) {
        (void)handle.sender.try_send(LogWakeUp{});
    }
}

void request_file_log_close(const FileLogHandle& handle) {
    if (!handle.shared) return;
    // closing is set before the wake-up is offered, so submits are refused from here on; the
    // wake-up itself may be dropped if the queue is full.
    handle.shared->closing.store(true);
    (void)handle.sender.try_send(LogWakeUp{});
}

FileLogPoll poll_file_log_finished(const FileLogHandle& handle) {
    using State = FileLogPoll::State;
    // A handle without shared state counts as cleanly finished.
    if (!handle.shared) return {State::FinishedClean, {}};
    auto& shared = *handle.shared;
    std::lock_guard lock(shared.join_mutex);
    if (shared.thread) {
        // is_finished keeps the poll from blocking; the join below only waits for a thread whose
        // body has already ended.
        if (!shared.thread->is_finished()) return {State::Running, {}};
        WorkerThread thread = std::move(*shared.thread);
        shared.thread.reset();
        shared.finished.store(true);
        // A value from join means the body threw; the poll returns its own fixed text, not the
        // panic text.
        if (thread.join()) {
            shared.failed.store(true);
            return {State::FinishedWithText, "Dosya kayıt iş parçacığı beklenmedik biçimde durdu."};
        }
    } else if (!shared.finished.load()) {
        return {State::Running, {}};
    }
    // failed is checked before the lost count, so a failed run reports the disk text and not a
    // number of lines.
    if (shared.failed.load()) {
        return {State::FinishedWithText, "Dosya kayıtları diske tamamlanamadı; son yazma hatasını kontrol edin."};
    }
    if (auto lost = shared.lost_lines.load(); lost > 0) {
        // For example, 3 lost lines give "3 dosya kaydı kaybedildi; …".
        return {State::FinishedWithText, fmt::format("{} dosya kaydı kaybedildi; eksiksiz kayıt doğrulanamadı.", lost)};
    }
    return {State::FinishedClean, {}};
}

std::optional<std::string> shutdown_file_log(const FileLogHandle& handle) {
    request_file_log_close(handle);
    // The deadline is fixed on entry; the loop does not poll again once it has passed.
    auto deadline = std::chrono::steady_clock::now() + kCloseDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        auto poll = poll_file_log_finished(handle);
        if (!poll.running()) {
            if (poll.finished_cleanly()) return std::nullopt;
            return poll.text;
        }
        std::this_thread::sleep_for(kClosePollInterval);
    }
    std::string text = "Dosya kaydı kapatma süresi aşıldı; diske tamamlanma doğrulanamadı.";
    // Reached only with shared state, because without it the first poll reports a clean end.
    // Unlike count_rejected_log_line, this replaces any earlier last_error.
    store_last_error(*handle.shared, text);
    return text;
}

std::uint64_t file_log_lost_lines(const FileLogHandle& handle) {
    // A handle without shared state reports 0.
    return handle.shared ? handle.shared->lost_lines.load() : 0;
}

std::optional<std::string> file_log_last_error(const FileLogHandle& handle) {
    if (!handle.shared) return std::nullopt;
    std::lock_guard lock(handle.shared->last_error_mutex);
    return handle.shared->last_error;
}

}  // namespace kantar
