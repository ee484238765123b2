/*
 * On Linux the process is never under wine, the folder comes from mkdtemp, and variables go
 * through setenv and unsetenv.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>

namespace kantar::testing {

bool under_wine() { return false; }

}  // namespace kantar::testing

namespace kantar::testing::detail {

std::filesystem::path make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kantar-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in `tmpl`'s buffer in place, so `tmpl` then holds the folder it
    // created.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

// The overwrite flag 1 replaces a value that is already set.
void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::optional<std::string> get_env(const std::string& name) {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
}

}  // namespace kantar::testing::detail
