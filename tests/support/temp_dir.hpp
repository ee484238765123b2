// Test fixtures shared by all suites: a private temp folder that is removed
// afterwards, and an environment that points every per-user path into it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kantar::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for the guard's lifetime.
class EnvGuard {
public:
    EnvGuard(std::string name, std::optional<std::string> value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// APPDATA, XDG_CONFIG_HOME and HOME all inside one temp folder, so no test can
// touch the real settings or autostart files.
class SandboxedHome {
public:
    SandboxedHome();
    const std::filesystem::path& root() const { return dir_.path(); }
    // The settings folder the program computes in this sandbox.
    std::filesystem::path settings_dir() const { return dir_.path() / "appdata" / "Merovix"; }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<EnvGuard>> env_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

// True when a Windows test runs under wine (which cannot show everything).
bool under_wine();
// Windows tests only: Windows always shows windows; wine only on the display
// DISPLAY names.
bool windows_can_be_shown();

// Platform layer of the fixtures.
namespace detail {
std::filesystem::path make_temp_dir();
// Sets (nullopt: removes) a variable of the process environment.
void set_env(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> get_env(const std::string& name);
}  // namespace detail

}  // namespace kantar::testing
