// The writer suites' fixture: a writer on the temp folder's log folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "file_log/log_writer.hpp"
#include "log_test_support.hpp"

namespace kantar {

// Exact text that last_error must hold after the writer refuses a non-regular entry in place of a
// day's file; every case of the refusal table below expects this same text.
inline constexpr const char* kNotRegular = "Log hedefi normal bir dosya değil; kayıt yazılmadı.";

class LogWriterTest : public testing::LogFolderTest {
protected:
    // Each call gets its own FileLogShared, so counters and error text never carry over between
    // writers in one test; the retention is stored before any line or prune reads it.
    LogWriterState make_writer(std::uint16_t retention = 30) {
        LogWriterState w;
        w.log_dir = logs_;
        w.shared = std::make_shared<FileLogShared>();
        w.shared->log_retention_days.store(retention);
        return w;
    }
    // Takes last_error_mutex so the read cannot race a write of the text, and returns a copy, so
    // later changes to the shared text do not alter what the test compares.
    std::optional<std::string> last_error(const LogWriterState& w) {
        std::lock_guard lock(w.shared->last_error_mutex);
        return w.shared->last_error;
    }
};

// One file name for a pruning table and whether it must still exist after the prune.
struct PruneCase {
    const char* name;
    bool stays;
};

}  // namespace kantar
