// The export's create on Windows while a scanner or a deletion still pending
// holds the new name for a moment: the create is tried again, then its error counts.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/controller/export_file.hpp"
#include "common/os_error.hpp"
#include "support/busy_clock.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

constexpr DWORD kHeldCodes[] = {ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION};

// Refuses the create with `code` `refusals` times (negative: always), then
// creates the file for real.
ExportFileSteps held_steps(int& refusals, DWORD code, int& refused, testing::BusyClock& clock) {
    ExportFileSteps steps;
    steps.busy_wait = clock.wait();
    steps.write_new = [&refusals, code, &refused](const std::filesystem::path& path, std::string_view content) {
        if (refusals == 0) return write_new_file(path, content);
        if (refusals > 0) --refusals;
        ++refused;
        return NewFileResult{NewFileOutcome::NotCreated, system_error_text(static_cast<int>(code)),
                             static_cast<int>(code)};
    };
    return steps;
}

TEST(ExportFileWindows, ANameHeldForAMomentIsWrittenAfterAll) {
    for (const DWORD code : kHeldCodes) {
        SCOPED_TRACE(::testing::Message() << "code " << code);
        testing::TempDir dir;
        int refusals = 2;
        int refused = 0;
        testing::BusyClock clock;
        const auto before = peek_export_counter();
        auto path =
            write_export_file(dir.path(), "kantar-log.txt", "içerik", held_steps(refusals, code, refused, clock));
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(refused, 2);
        EXPECT_EQ(clock.pauses.size(), 2u);
        EXPECT_EQ(testing::read_file(*path), "içerik");
        // The same name was tried again, not the next one.
        EXPECT_EQ(peek_export_counter(), before + 1);
    }
}

TEST(ExportFileWindows, ANameHeldLongerThanTheLimitReportsTheCreateError) {
    for (const DWORD code : kHeldCodes) {
        SCOPED_TRACE(::testing::Message() << "code " << code);
        testing::TempDir dir;
        int refusals = -1;
        int refused = 0;
        testing::BusyClock clock;
        auto path =
            write_export_file(dir.path(), "kantar-log.txt", "içerik", held_steps(refusals, code, refused, clock));
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error(), "Kayıt dosyası oluşturulamadı: " + system_error_text(static_cast<int>(code)));
        EXPECT_EQ(clock.paused(), std::chrono::milliseconds(2000));
        EXPECT_GT(refused, 2);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace
}  // namespace kantar
