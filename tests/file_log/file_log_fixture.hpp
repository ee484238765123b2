// The logger's test fixture: a held "today" for its thread and waits for
// the thread to finish.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "file_log/file_log.hpp"
#include "log_test_support.hpp"

namespace kantar::testing {

const LocalTime::Date kToday{2025, 3, 31};

// A "today" for the thread that counts its calls and, while shut, holds the
// thread at its first pruning, before it takes anything from the queue.
struct Gate {
    std::promise<void> promise;
    std::shared_future<void> opened = promise.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> is_open{false};

    void open() {
        if (!is_open.exchange(true)) promise.set_value();
    }
};

class FileLogTest : public testing::LogFolderTest {
protected:
    ~FileLogTest() override { gate_->open(); }

    FileLogToday today(bool shut = false) {
        if (!shut) gate_->open();
        return [gate = gate_] {
            ++gate->calls;
            gate->opened.wait();
            return kToday;
        };
    }
    LocalTime now() const { return local_at(2025, 3, 31, 10, 0, 0, 0); }
    std::filesystem::path events_file() const { return logs_ / "olaylar-2025-03-31.log"; }
    std::filesystem::path serial_file() const { return logs_ / "seri-2025-03-31.log"; }

    static FileLogPoll wait_finished(const FileLogHandle& h) {
        FileLogPoll poll;
        EXPECT_TRUE(wait_until([&] { return !(poll = poll_file_log_finished(h)).running(); }));
        return poll;
    }

    // The close without its half-second deadline, for tests about what the
    // close reports rather than how soon: a busy machine, a sanitizer or
    // wine may take the thread longer. The deadline has its own tests.
    static std::optional<std::string> close_and_wait(const FileLogHandle& h) {
        request_file_log_close(h);
        const FileLogPoll poll = wait_finished(h);
        if (poll.finished_cleanly()) return std::nullopt;
        return poll.text;
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace kantar::testing
