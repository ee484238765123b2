/*
 * Builds the temp folder, the environment guards and the sandboxed home on the platform layer,
 * plus whole-file read and write helpers. A SandboxedHome destroys its guards before its folder,
 * since its members are destroyed in reverse order, so the variables are restored before the
 * folder is removed.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <memory>
#include <sstream>

namespace kantar::testing {

TempDir::TempDir() : path_(detail::make_temp_dir()) {}

// Every error lands in `ec` and is ignored, so the destructor never throws.
TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::remove_all(path_, ec);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is captured before the change, so the destructor restores it, or unsets the
    // variable again if it was absent.
    old_ = detail::get_env(name_);
    detail::set_env(name_, value);
}

EnvGuard::~EnvGuard() { detail::set_env(name_, old_); }

SandboxedHome::SandboxedHome() {
    auto appdata = dir_.path() / "appdata";
    auto xdg = dir_.path() / "xdg";
    auto home = dir_.path() / "home";
    for (auto& p : {appdata, xdg, home}) std::filesystem::create_directories(p);
    // The guards are held by pointer because EnvGuard can be neither copied nor moved.
    env_.push_back(std::make_unique<EnvGuard>("APPDATA", appdata.string()));
    env_.push_back(std::make_unique<EnvGuard>("XDG_CONFIG_HOME", xdg.string()));
    env_.push_back(std::make_unique<EnvGuard>("HOME", home.string()));
}

// A missing or unreadable file yields an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates any existing file; write errors are not reported.
void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kantar::testing
