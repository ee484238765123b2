// The settings save (its atomic replacement with backup) with a fault at
// every step: each call of a file operation in turn fails cleanly, fails after
// doing half of its work (a half-written temporary file, a rename that
// happened but reported an error), fails with every later call failing too
// (so the recovery fails as well), or the process "dies" right after it (the
// folder as it was at that moment is loaded). In every case the settings
// that load afterwards must be the old or the new record, never the
// defaults or an older backup; a reported success must have the new record.
//   soak_settings_faults
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/atomic_file.hpp"
#include "settings/config.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"
#include "support/temp_dir.hpp"

using namespace kantar;
namespace fs = std::filesystem;

namespace {

enum class Mode { Fail, Half, Crash, FailFromHere };
const char* name_of(Mode m) {
    switch (m) {
        case Mode::Fail:
            return "fails";
        case Mode::Half:
            return "half done";
        case Mode::Crash:
            return "crash after";
        case Mode::FailFromHere:
            return "fails, and all after it";
    }
    return "";
}

Config record(int n) {
    Config c;
    c.port_name = "COM" + std::to_string(n);
    c.http_port = static_cast<std::uint16_t>(8000 + n);
    return c;
}

std::string text_of(const Config& c) { return *config_to_pretty_json(c); }

struct Counts {
    int cases = 0, lost = 0, false_success = 0, failed_saves = 0, leftover_temps = 0;
};

// The folder's files after a run, for the "crash" snapshots and the checks.
void copy_folder(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) fs::copy(e.path(), to / e.path().filename());
}

int temp_files_in(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".tmp";
    return n;
}

// The loaded record is the old or the new one (or, with no old file, the new or the defaults).
bool content_kept(const fs::path& target, const std::optional<Config>& old_config, const Config& new_config) {
    const LoadedConfig loaded = load_config(target);
    if (loaded.config == new_config) return true;
    if (old_config) return loaded.config == *old_config;
    return loaded.config == Config{} && !loaded.warning;
}

}  // namespace

int main() {
    testing::TempDir dir;
    Counts total;
    // States before the save: no file yet; a file; a file and an older backup.
    for (int state = 0; state < 3; ++state) {
        const std::optional<Config> old_config = state > 0 ? std::optional(record(1)) : std::nullopt;
        const Config new_config = record(2);
        int steps = -1;  // learnt from the first, fault-free run
        for (int k = -1; k < steps || k == -1; ++k) {
            for (Mode mode : {Mode::Fail, Mode::Half, Mode::Crash, Mode::FailFromHere}) {
                if (k == -1 && mode != Mode::Fail) continue;
                const fs::path folder = dir / ("s" + std::to_string(state));
                const fs::path target = folder / "config.json";
                fs::remove_all(folder);
                fs::create_directories(folder);
                if (old_config) {
                    std::FILE* f = std::fopen(target.c_str(), "wb");
                    const std::string t = text_of(*old_config);
                    std::fwrite(t.data(), 1, t.size(), f);
                    std::fclose(f);
                }
                if (state == 2) fs::copy(target, backup_path(target));  // then made older:
                if (state == 2) {
                    std::FILE* f = std::fopen(backup_path(target).c_str(), "wb");
                    const std::string t = text_of(record(0));
                    std::fwrite(t.data(), 1, t.size(), f);
                    std::fclose(f);
                }

                int call = 0;
                std::vector<fs::path> crash_snapshots;
                // Runs one operation under the fault plan of this case.
                auto step = [&](auto&& real, auto&& half) -> std::expected<void, FileError> {
                    const int me = call++;
                    const FileError injected{FileErrorKind::Other, "injected fault"};
                    if (me == k && mode == Mode::Fail) return std::unexpected(injected);
                    if (me >= k && mode == Mode::FailFromHere) return std::unexpected(injected);
                    if (me == k && mode == Mode::Half) {
                        half();
                        return std::unexpected(injected);
                    }
                    auto r = real();
                    if (me == k && mode == Mode::Crash) {
                        const fs::path snap = dir / "crash";
                        copy_folder(folder, snap);
                        crash_snapshots.push_back(snap);
                    }
                    return r;
                };
                FileOps ops;
                ops.write_new_file = [&](const fs::path& p, std::string_view b) {
                    return step([&] { return os::write_new_file(p, b); },
                                [&] {
                                    std::FILE* f = std::fopen(p.c_str(), "wb");
                                    std::fwrite(b.data(), 1, b.size() / 2, f);
                                    std::fclose(f);
                                });
                };
                ops.rename = [&](const fs::path& a, const fs::path& b) {
                    return step([&] { return os::rename_file(a, b); }, [&] { (void)os::rename_file(a, b); });
                };
                ops.remove = [&](const fs::path& p) {
                    return step([&] { return os::remove_file(p); }, [&] { (void)os::remove_file(p); });
                };
                ops.entry_type = [&](const fs::path& p) -> std::expected<EntryType, FileError> {
                    std::expected<EntryType, FileError> out;
                    auto r = step(
                        [&]() -> std::expected<void, FileError> {
                            out = os::entry_type(p);
                            return {};
                        },
                        [] {});
                    if (!r) return std::unexpected(r.error());
                    return out;
                };

                // As save_config does it: the old bytes become the backup when they read.
                auto current = read_file_limited(target, kSettingsFileLimit);
                const auto old_bytes = valid_backup_bytes(current ? std::optional(*current) : std::nullopt);
                const auto saved =
                    write_atomic_with_backup(target, text_of(new_config), old_bytes, kSettingsFileLimit, ops);
                if (k == -1) {
                    steps = call;
                    std::printf("state %d (%s): %d file operations in a save\n", state,
                                state == 0   ? "no file"
                                : state == 1 ? "a file"
                                             : "a file and an older backup",
                                steps);
                    if (!saved) std::printf("  the fault-free save failed: %s\n", saved.error().text.c_str());
                }
                ++total.cases;
                const bool kept = content_kept(target, old_config, new_config);
                bool crash_kept = true;
                for (const auto& snap : crash_snapshots)
                    crash_kept = crash_kept && content_kept(snap / "config.json", old_config, new_config);
                const bool success_ok = !saved || load_config(target).config == new_config;
                const int temps = temp_files_in(folder);
                total.lost += !kept || !crash_kept;
                total.false_success += !success_ok;
                total.failed_saves += !saved;
                total.leftover_temps += temps;
                if (!kept || !crash_kept || !success_ok) {
                    std::printf("  FAULT: state %d, operation %d %s: %s%s%s (save %s%s)\n", state, k, name_of(mode),
                                kept ? "" : "content lost", crash_kept ? "" : " content lost at the crash point",
                                success_ok ? "" : " success reported without the new record",
                                saved ? "succeeded" : "failed: ", saved ? "" : saved.error().text.c_str());
                }
                if (temps > 0) {
                    std::printf("  state %d, operation %d %s: %d temporary file(s) left; save %s\n", state, k,
                                name_of(mode), temps, saved ? "succeeded" : saved.error().text.c_str());
                }
            }
            if (k == -1 && steps < 0) break;
        }
    }
    std::printf(
        "soak_settings_faults: %d cases, content lost in %d, false successes %d, failed saves %d, "
        "temporary files left %d\n",
        total.cases, total.lost, total.false_success, total.failed_saves, total.leftover_temps);
    std::printf("%s\n", total.lost == 0 && total.false_success == 0 ? "OK" : "FAILED");
    return total.lost == 0 && total.false_success == 0 ? 0 : 1;
}
