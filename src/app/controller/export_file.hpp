// Writing one log export file: a name nobody has used yet (a process-wide
// counter, at most 32 tries), the whole content flushed to the disk, and no
// half-written file left behind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/busy_retry.hpp"

namespace kantar {

inline constexpr int kExportNameTries = 32;

// The counter value the next try will take (for tests that pre-create names).
std::uint64_t peek_export_counter();

// This process's id as used in export names.
std::uint64_t export_process_id();

// The platform's step: creates `path` only when no entry has that name (a link
// lying in wait included), writes `content` whole, flushes it to the disk and
// deletes the file again when that fails.
enum class NewFileOutcome { Written, Exists, NotCreated, NotCompleted };
struct NewFileResult {
    NewFileOutcome outcome = NewFileOutcome::Written;
    std::string error;  // the system's text, for NotCreated and NotCompleted
    int os_code = 0;    // the system's error number behind `error`
};
NewFileResult write_new_file(const std::filesystem::path& path, std::string_view content);

// The platform's step and how long a create refused for a name another program
// holds is tried again; tests replace either.
struct ExportFileSteps {
    std::function<NewFileResult(const std::filesystem::path&, std::string_view)> write_new = write_new_file;
    BusyWait busy_wait{};
};

// Creates `folder` when missing and writes "<stem>-<pid>-<counter>.txt" there,
// where the stem is `file_name` without its ".txt". The path, or the Turkish
// error text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_export_file(const std::filesystem::path& folder,
                                                                                  std::string_view file_name,
                                                                                  std::string_view content,
                                                                                  const ExportFileSteps& steps = {});

}  // namespace kantar
