// A console program the Linux-side wine suite drives: one scale as the
// Windows program's controller runs it, on a COM port that the suite has
// linked to a pty, started and stopped through the pages' own actions. It
// reports on stdout, one line per fact, and takes one command per input line:
// "disconnect" (Bağlantıyı kapat), "stop" (Sunucuyu durdur). The end of its
// input ends it.
//
//   kantar_wine_controller_probe COMn
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/controller/controller.hpp"
#include "settings/config_file.hpp"
#include "settings/paths.hpp"
#include "support/loopback_port.hpp"
#include "support/telegram.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kantar;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Input lines, read on their own thread; the actions run on the main one,
// as they run on the window's thread in the program.
class Commands {
public:
    Commands() {
        std::thread([this] {
            std::string line;
            for (int ch; (ch = std::fgetc(stdin)) != EOF;) {
                if (ch == '\r') continue;
                if (ch != '\n') {
                    line += static_cast<char>(ch);
                    continue;
                }
                std::lock_guard lock(mutex_);
                lines_.push_back(std::exchange(line, {}));
            }
            ended_ = true;
        }).detach();
    }
    std::optional<std::string> next() {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) return std::nullopt;
        std::string line = lines_.front();
        lines_.erase(lines_.begin());
        return line;
    }
    bool ended() const { return ended_; }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<bool> ended_{false};
};

std::string message_of(const LogEntry& e) {
    const auto cut = e.text.find("] ");
    return cut == std::string::npos ? e.text : e.text.substr(cut + 2);
}

int run(const std::string& com) {
    Commands commands;
    testing::SandboxedHome home;

    Config config = testing::telegram_settings(com);
    config.http_host = "127.0.0.1";
    config.http_port = testing::free_loopback_port();
    if (config.http_port == 0) {
        say("http error: no free port on 127.0.0.1");
        return 1;
    }
    const auto path = scale_config_path(2);
    if (auto saved = save_config(path, config); !saved) {
        say("settings error: " + saved.error());
        return 1;
    }
    ScaleSlot slot(2, true, path);
    say("http port " + std::to_string(config.http_port));

    connect_serial(slot);
    start_http_sharing(slot);

    std::string serial_status, http_status;
    std::optional<std::uint16_t> bound;
    std::size_t events_seen = 0;
    // Until the input ends and both workers are off.
    // Said after the events and again after each command, so a state an
    // action sets is seen even when the worker's answer comes before the next pass.
    const auto report = [&] {
        if (slot.serial.status != serial_status) say("serial " + (serial_status = slot.serial.status));
        if (slot.http.status != http_status) say("http " + (http_status = slot.http.status));
        if (slot.bound_http_port != bound && (bound = slot.bound_http_port)) say("listening " + std::to_string(*bound));
        // The events list is newest first; the probe's few lines stay far below its cap.
        for (std::size_t i = slot.events.size() - events_seen; i-- > 0;) say("event " + message_of(slot.events[i]));
        events_seen = slot.events.size();
    };
    while (!commands.ended() || slot.serial.handle || slot.http.handle) {
        poll_worker_events(slot);
        report();
        while (auto command = commands.next()) {
            if (*command == "disconnect") disconnect_serial(slot);
            if (*command == "stop") stop_http_sharing(slot);
            report();
        }
        if (commands.ended() && slot.serial.wanted) disconnect_serial(slot);
        if (commands.ended() && slot.http.wanted) stop_http_sharing(slot);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    say("ended");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return run(argv[1]);
    say("usage: kantar_wine_controller_probe COMn");
    return 2;
}
