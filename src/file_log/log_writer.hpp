// The "dosya-log" thread's side: the two daily files behind write buffers,
// opening with its refusals, the once-a-second flush, pruning by retention and
// the thread body. Nothing here is touched by producers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/channel.hpp"
#include "common/local_time.hpp"
#include "file_log/file_log.hpp"
#include "file_log/log_fs.hpp"

namespace kantar {

inline constexpr std::size_t kLogWriteBufferBytes = 8192;

// An append-only file behind a write buffer of kLogWriteBufferBytes.
class BufferedLogFile {
public:
    explicit BufferedLogFile(log_fs::AppendFile file);
    // Buffers the bytes, writing the buffer out first when they do not fit.
    [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);
    // Writes the buffer out; what could not be written stays buffered.
    [[nodiscard]] std::expected<void, std::string> flush();
    bool holds_unwritten() const { return !buffer_.empty(); }

private:
    log_fs::AppendFile file_;
    std::string buffer_;
};

struct LogFileSlot {
    std::optional<BufferedLogFile> file;
    LocalTime::Date date;  // of the open file
    // The last open failed: a file held for longer than the wait is not
    // waited for again on every line, only once an open has gone through.
    bool open_failed = false;
};

struct LogWriterState {
    std::filesystem::path log_dir;
    LogFileSlot events;
    LogFileSlot serial;
    std::shared_ptr<FileLogShared> shared;
    std::optional<LocalTime::Date> current_date;  // latest date pruned for
    bool error_seen = false;
    // The writer's own date, the most a line's date may prune for; empty: the local clock.
    FileLogToday today;
    // Runs between the look at a day's path and its open, where another
    // process may put something else there; tests plant entries with it.
    std::function<void(const std::filesystem::path&)> before_open;
    // How long an open refused for a file another program holds is tried again.
    BusyWait busy_wait{};
};

// "olaylar-YYYY-MM-DD.log" or "seri-YYYY-MM-DD.log".
std::string log_file_name(LogKind kind, const LocalTime::Date& date);

void write_log_line(LogWriterState& writer, LogKind kind, const LocalTime& time, std::string_view text);
void flush_log_files(LogWriterState& writer);
void rotate_and_prune_logs(LogWriterState& writer, const LocalTime::Date& today);
// Closes both files without flushing (call flush_log_files first).
void close_log_files(LogWriterState& writer);

// The thread body: runs until closing is set or every sender is gone, then
// drains the queue, flushes, sets finished and closes the files.
void file_log_thread_main(Receiver<LogLine>& queue, LogWriterState& writer, const FileLogToday& today);

}  // namespace kantar
