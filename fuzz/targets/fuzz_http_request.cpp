// The HTTP request path: one connection's bytes through the real connection
// step (receive, head parser, request checks, routes, send) on a local socket
// pair, once whole and once cut at fuzzer-chosen points. Beyond not crashing:
// both give the same answer; the answer is one well-formed response with
// "Connection: close" and a Content-Length that fits its body; no answer only
// when the bytes never formed a judgeable head.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "http/connection.hpp"
#include "socket_pair.hpp"

namespace {

using namespace kantar;

enum class RecordState { PortClosed, Waiting, Fresh };

MeasurementHandles make_handles(RecordState state, std::uint64_t stale_ms, const std::string& value) {
    MeasurementHandles h;
    h.port_open = std::make_shared<std::atomic<bool>>(state != RecordState::PortClosed);
    h.stale_after = std::make_shared<std::atomic<std::uint64_t>>(stale_ms);
    h.measurement = std::make_shared<MeasurementMutex>();
    if (state != RecordState::PortClosed) {
        auto g = h.measurement->lock();
        g->connected = true;
        if (state == RecordState::Fresh) {
            g->value = value;
            g->last_valid_at = MonoClock::now();
            g->last_packet_at = g->last_valid_at;
        }
    }
    return h;
}

// Steps the connection until it waits for more bytes or is done.
bool run_until_idle(HttpConnection& c, const MeasurementHandles& h) {
    for (;;) {
        const std::size_t held = c.request.size();
        const bool was_writing = c.writing();
        const std::size_t written = c.written;
        if (serve_connection_step(c, h) == ConnectionStep::Close) return false;
        if (c.request.size() == held && c.writing() == was_writing && c.written == written) return true;
    }
}

std::string read_all(const Socket& s) {
    std::string out;
    char buf[4096];
    for (;;) {
        const IoResult got = receive_some(s, std::span<char>(buf, sizeof buf));
        if (got.kind == IoKind::Interrupted) continue;
        if (got.kind != IoKind::Done || got.count == 0) return out;
        out.append(buf, got.count);
    }
}

// The server's answer to these chunks, sent one after the other, each read
// before the next is sent, then the client's end of sending.
std::string serve(const std::vector<std::string_view>& chunks, const MeasurementHandles& h) {
    auto [client, server] = fuzz::socket_pair();
    FUZZ_CHECK(set_nonblocking(server).has_value());
    HttpConnection c{std::move(server), {}, std::nullopt, std::chrono::steady_clock::now() + std::chrono::hours(1), 0};
    bool open = true;
    for (std::string_view chunk : chunks) {
        if (!open) break;
        fuzz::send_best_effort(client, chunk);
        open = run_until_idle(c, h);
    }
    if (open) {
        shutdown_write(client);
        while (run_until_idle(c, h)) {}
    }
    FUZZ_CHECK(c.request.size() <= kMaxRequestBytes);
    c.socket.close();
    return read_all(client);
}

std::string_view first_line(std::string_view r) { return r.substr(0, r.find("\r\n")); }

void check_form(std::string_view r) {
    FUZZ_CHECK(r.starts_with("HTTP/1.0 ") || r.starts_with("HTTP/1.1 "));
    const std::size_t end = r.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view head = r.substr(0, end + 2);
    FUZZ_CHECK(head.find("\r\nConnection: close\r\n") != std::string_view::npos);
    const std::size_t at = head.find("\r\nContent-Length: ");
    FUZZ_CHECK(at != std::string_view::npos);
    const std::size_t body = r.size() - (end + 4);
    const std::size_t length = std::stoull(std::string(head.substr(at + 18)));
    FUZZ_CHECK(body == length || body == 0);  // a HEAD answer has no body
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto state = static_cast<RecordState>(in.ConsumeIntegralInRange<int>(0, 2));
    const std::uint64_t stale_ms = in.ConsumeIntegralInRange<std::uint64_t>(100, 300000);
    // The record only ever holds a value that passed the number rule.
    std::string value = in.ConsumeBool() ? "-" : "";
    value += std::to_string(in.ConsumeIntegral<std::uint64_t>());
    if (in.ConsumeBool()) value += "." + std::to_string(in.ConsumeIntegral<std::uint16_t>());
    std::vector<std::size_t> cuts(in.ConsumeIntegralInRange<std::size_t>(0, 12));
    for (auto& cut : cuts) cut = in.ConsumeIntegral<std::uint16_t>();
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        cut = std::min(cut, bytes.size());
        if (cut <= from) continue;
        pieces.push_back(std::string_view(bytes).substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(std::string_view(bytes).substr(from));

    const MeasurementHandles h = make_handles(state, stale_ms, value);
    const std::string whole = serve({bytes}, h);
    const std::string split = serve(pieces, h);

    if (std::getenv("FUZZ_DEBUG")) {
        std::fprintf(stderr, "state %d, %zu pieces:", static_cast<int>(state), pieces.size());
        for (auto p : pieces) std::fprintf(stderr, " [%.*s]", static_cast<int>(p.size()), p.data());
        std::fprintf(stderr, "\nwhole: %s\nsplit: %s\n", whole.c_str(), split.c_str());
    }
    const auto expected = judge_request(std::string_view(bytes).substr(0, kMaxRequestBytes), h);
    FUZZ_CHECK(whole.empty() == !expected.has_value());
    if (whole.empty()) {
        FUZZ_CHECK(split.empty());
        return 0;
    }
    check_form(whole);
    check_form(split);
    // A fresh value's document carries its age in milliseconds, which may
    // tick between the two runs; the status line must agree regardless.
    if (state == RecordState::Fresh) {
        FUZZ_CHECK(first_line(whole) == first_line(split));
    } else {
        FUZZ_CHECK(whole == split);
        FUZZ_CHECK(whole == *expected);
    }
    return 0;
}
