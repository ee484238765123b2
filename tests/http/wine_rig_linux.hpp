// The Linux side of the tests that run the Windows build under wine: only
// Linux can make a pty, so a test here makes one, links a COM name of the
// wine prefix to it, starts the Windows probe program under wine and talks
// to both ends.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kantar::testing {

struct WineSetup {
    std::filesystem::path probe_exe;
    std::filesystem::path prefix;
};

// The Windows build's probe named by the environment variable `probe_variable`
// (KANTAR_WINE_SERIAL_PROBE: the serial layer; KANTAR_WINE_PROBE: a scale's
// workers) and a made wine prefix (WINEPREFIX); else the reason to skip.
std::expected<WineSetup, std::string> wine_setup(const char* probe_variable);

// <prefix>/dosdevices/comN -> `target`: COM`number`, or the first free name
// from COM20 on when none is asked for (tests run in parallel). Removed again
// by the destructor.
class ComLink {
public:
    ComLink(const WineSetup& setup, const std::string& target, std::optional<int> number = std::nullopt);
    ~ComLink();
    ComLink(const ComLink&) = delete;
    ComLink& operator=(const ComLink&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // "COM23"

private:
    std::filesystem::path link_;
    std::string name_;
};

// The probe under wine, its output in a file (wine's services keep a pipe
// open forever), its input a pipe whose end ends the probe.
class WineProbe {
public:
    WineProbe(const WineSetup& setup, const std::vector<std::string>& args);
    ~WineProbe();  // ends its input, waits a while, then kills it by its id
    WineProbe(const WineProbe&) = delete;
    WineProbe& operator=(const WineProbe&) = delete;

    bool started() const { return pid_ > 0; }
    // The first output line not returned before that starts with `prefix`
    // (two threads' lines come in either order), waiting in short polls up
    // to `timeout`.
    std::optional<std::string> next_line(std::string_view prefix,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string output() const;  // everything so far, for messages
    // Writes `line` and a line end to its input; false once that is closed.
    bool send_line(std::string_view line);
    void end_input();
    // Exit status once it has ended within `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // The context switches so far of the probe's thread named `name` (wine
    // hands a thread's description to Linux as its name): one at least for
    // every time it slept and woke. Nothing when there is no such thread.
    std::optional<long long> thread_switches(std::string_view name) const;

private:
    std::vector<std::string> lines() const;

    std::filesystem::path output_file_;
    int input_ = -1;
    int pid_ = -1;
    std::vector<bool> taken_;  // lines already returned
};

}  // namespace kantar::testing
