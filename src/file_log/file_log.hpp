// The per-scale file logger: producers (GUI, serial worker) hand finished lines
// to one "dosya-log" thread through a bounded queue and never wait; only that
// thread touches the daily "olaylar"/"seri" files. What cannot be queued or
// written is counted, and the close reports what was lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/channel.hpp"
#include "common/local_time.hpp"
#include "common/worker_thread.hpp"

namespace kantar {

inline constexpr std::size_t kFileLogQueueCapacity = 8192;
inline constexpr std::size_t kMaxLogLineBytes = 16384;

enum class LogKind : std::uint8_t { Events, Serial };

// One line for a daily file: the producer's local time and the text without a
// line ending.
struct LogRecord {
    LogKind kind = LogKind::Events;
    LocalTime time;
    std::string text;
};
// Makes the thread prune again and notice a close request at once.
struct LogWakeUp {};

using LogLine = std::variant<LogRecord, LogWakeUp>;

// Shared by every handle copy and the thread.
struct FileLogShared {
    std::mutex last_error_mutex;
    std::optional<std::string> last_error;  // guarded by last_error_mutex

    std::mutex join_mutex;
    std::optional<WorkerThread> thread;  // guarded by join_mutex; taken by the first poll that sees it end

    std::atomic<std::uint64_t> lost_lines{0};
    std::atomic<std::uint16_t> log_retention_days{1};
    std::atomic<bool> file_log_serial{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> failed{false};
};

// One per scale; producers keep copies. A disabled handle has no folder and no
// thread and drops everything silently.
struct FileLogHandle {
    Sender<LogLine> sender;
    std::optional<std::filesystem::path> log_dir;
    std::shared_ptr<FileLogShared> shared;
};

// "Today" for the thread's pruning; tests inject a fixed date (or one that
// blocks, to hold the thread still).
using FileLogToday = std::function<LocalTime::Date()>;

// Starts the "dosya-log" thread for `log_dir`. Always returns a handle; when the
// thread cannot be created the handle is finished and failed with the reason
// in last_error.
FileLogHandle start_file_log(const std::filesystem::path& log_dir, bool file_log_serial,
                             std::uint16_t log_retention_days, FileLogToday today = {});

FileLogHandle new_disabled_file_log();

// Fire-and-forget; never waits for the disk or the queue.
void submit_log_line(const FileLogHandle& handle, LogKind kind, const LocalTime& time, std::string text);

// Producer-side refusal: counts the line, keeps an earlier last_error.
void count_rejected_log_line(FileLogShared& shared, std::string_view message);

// Applied settings; a changed retention wakes the thread to prune at once.
void set_file_log_options(const FileLogHandle& handle, bool file_log_serial, std::uint16_t log_retention_days);

// Sets closing and offers the thread a wake-up without waiting (the first two
// steps of a close; the fleet's shutdown then polls all loggers itself).
void request_file_log_close(const FileLogHandle& handle);

// Closes and waits up to 0.5 s; nothing when the logger closed cleanly,
// otherwise the text to report.
[[nodiscard]] std::optional<std::string> shutdown_file_log(const FileLogHandle& handle);

struct FileLogPoll {
    enum class State : std::uint8_t { Running, FinishedClean, FinishedWithText };
    State state = State::Running;
    std::string text;  // only for FinishedWithText

    bool running() const { return state == State::Running; }
    bool finished_cleanly() const { return state == State::FinishedClean; }
};

FileLogPoll poll_file_log_finished(const FileLogHandle& handle);

// Readers for the controller and the pages.
std::uint64_t file_log_lost_lines(const FileLogHandle& handle);
std::optional<std::string> file_log_last_error(const FileLogHandle& handle);

// The thread's own error rule (first error of a run of failures wins); it acts
// on the writer state owned by the thread, declared in log_writer.hpp.
struct LogWriterState;
void set_file_log_error(LogWriterState& writer, std::string_view message);

}  // namespace kantar
