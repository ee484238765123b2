// Which refusals on Windows are a passing hold worth waiting for: a sharing
// or lock violation, and "access denied" or ReplaceFileW's own codes unless
// the refusal lasts (a read-only file). Nothing the check makes stays behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/busy_retry.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

namespace fs = std::filesystem;

TEST(BusyWindows, AccessDeniedPassesUnlessAFileIsReadOnly) {
    testing::TempDir dir;
    const fs::path plain = dir / "config.json";
    const fs::path locked = dir / "config.json.bak";
    std::ofstream(plain) << "{}";
    std::ofstream(locked) << "{}";
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    const fs::path missing = dir / "profiles.json";

    struct Case {
        DWORD code;
        fs::path file, other;  // `other` empty: one file
        bool busy;
    };
    const Case cases[] = {
        {ERROR_SHARING_VIOLATION, plain, {}, true},
        {ERROR_LOCK_VIOLATION, locked, {}, true},
        {ERROR_ACCESS_DENIED, plain, {}, true},  // a scanner's hold, a deletion still pending
        {ERROR_ACCESS_DENIED, missing, {}, true},
        {ERROR_ACCESS_DENIED, locked, {}, false},
        {ERROR_ACCESS_DENIED, plain, locked, false},
        {ERROR_UNABLE_TO_REMOVE_REPLACED, plain, {}, true},
        {ERROR_UNABLE_TO_REMOVE_REPLACED, locked, plain, false},
        {ERROR_UNABLE_TO_MOVE_REPLACEMENT, plain, {}, true},
        {ERROR_FILE_NOT_FOUND, plain, {}, false},
        {ERROR_WRITE_PROTECT, plain, {}, false},
    };
    for (const Case& c : cases) {
        const int code = static_cast<int>(c.code);
        const bool busy =
            c.other.empty() ? os_error_is_busy(code, {c.file}) : os_error_is_busy(code, {c.file, c.other});
        EXPECT_EQ(busy, c.busy) << "code " << c.code << ", " << c.file.filename() << " " << c.other.filename();
    }
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "the folder's probe is gone";
}

}  // namespace
}  // namespace kantar
