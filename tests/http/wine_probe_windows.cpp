// A console program the Linux-side wine suite drives: one scale's serial
// worker and HTTP server as the Windows program runs them, on a COM port
// that the suite has linked to a pty. It reports on stdout, one line per
// fact, and ends (stopping both workers) when its standard input does.
// With a log folder the worker writes its events through a file logger.
//
//   kantar_wine_probe COMn [log-folder]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common/utf16.hpp"
#include "file_log/file_log.hpp"
#include "http/server.hpp"
#include "http/socket.hpp"
#include "serial/worker/serial_worker.hpp"
#include "worker_link/data_channel.hpp"
#include "worker_link/mailbox.hpp"

namespace {

using namespace kantar;
using Clock = std::chrono::steady_clock;

std::atomic<bool> input_ended{false};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void watch_input() {
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {}
        input_ended = true;
    }).detach();
}

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

int run_scale(char** argv, const char* log_folder) {
    Config config;
    config.port_name = argv[0];
    config.delimiter = Delimiter::Lf;
    config.valid_prefixes = "A";
    config.value_start = 1;
    config.value_end = 8;
    config.max_frame_bytes = 32;
    config.read_timeout_ms = 100;
    config.encoding = Encoding::Utf8;
    config.auto_reconnect = false;
    config.stale_after_ms = 60'000;
    config.http_host = "127.0.0.1";
    {
        // A free port, found by binding port 0; the server takes it over.
        auto probe = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
        if (!probe) {
            say("http error: " + probe.error().text);
            return 1;
        }
        config.http_port = local_endpoint(*probe)->port;
    }

    EventMailbox mailbox = new_event_mailbox();
    SerialDataChannel data = new_packet_channel();
    auto measurement = std::make_shared<MeasurementMutex>();
    auto port_open = std::make_shared<std::atomic<bool>>(false);
    auto stale_after = std::make_shared<std::atomic<std::uint64_t>>(config.stale_after_ms);
    auto http = spawn_http_thread(config, mailbox.poster, measurement, stale_after, 1, {}, port_open);
    if (!http) {
        say("http error: " + http.error());
        return 1;
    }
    const FileLogHandle file_log =
        log_folder ? start_file_log(path_from_utf8(log_folder), false, 1) : new_disabled_file_log();
    auto serial = spawn_serial_thread(config, mailbox.poster, data.sender, file_log, measurement, 1, port_open);
    if (!serial) {
        say("serial error: " + serial.error());
        return 1;
    }
    while (!input_ended) {
        while (auto e = take_next_event(mailbox.receiver)) {
            if (auto* l = e->event.get_if<WorkerEvent::HttpListening>()) say("http " + std::to_string(l->bound_port));
            if (auto* h = e->event.get_if<WorkerEvent::HttpError>()) say("http error: " + h->message);
            if (e->event.is<WorkerEvent::SerialConnected>()) say("serial connected");
            if (auto* s = e->event.get_if<WorkerEvent::SerialError>()) say("serial error: " + s->message);
        }
        while (data.receiver.receiver.try_recv()) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto stopping = Clock::now();
    serial->request_stop();
    http->request_stop();
    (void)serial->join();
    const long serial_ms = elapsed_ms(stopping);
    (void)http->join();
    (void)shutdown_file_log(file_log);
    say("stopped serial " + std::to_string(serial_ms) + " http " + std::to_string(elapsed_ms(stopping)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    watch_input();
    if (argc == 2 || argc == 3) return run_scale(argv + 1, argc == 3 ? argv[2] : nullptr);
    say("usage: kantar_wine_probe COMn [log-folder]");
    return 2;
}
