/*
 * Serves one HTTP request per connection without blocking: serve_connection_step reads until
 * judge_request can answer, then writes that answer until it is fully sent. judge_request parses
 * the held bytes and answers in a fixed order: head errors, Host, method, body, then the GET
 * handler. retain_http_connections runs one step for each connection and packs the ones still
 * going to the front.
 */
#include "http/connection.hpp"

#include <array>
#include <optional>

#include "http/head_parser.hpp"
#include "http/http_response.hpp"
#include "http/routes.hpp"

namespace kantar {

namespace {

std::string plain(int minor, std::uint16_t status, std::string_view body, bool head_only) {
    return serialize_response(minor, text_response(status, body), head_only);
}

// What a receive or send leaves the connection to do when it moved no bytes:
// wait for the socket (Keep) or end (Close); nothing when bytes moved.
std::optional<ConnectionStep> step_without_bytes(const IoResult& io) {
    switch (io.kind) {
        case IoKind::WouldBlock:
        case IoKind::Interrupted:
            return ConnectionStep::Keep;
        case IoKind::Transient:
        case IoKind::Failed:
            return ConnectionStep::Close;
        case IoKind::Done:
            break;
    }
    // A completed receive or send that moved zero bytes ends the connection; for a receive that
    // means the peer closed.
    if (io.count == 0) return ConnectionStep::Close;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> judge_request(std::string_view held, const MeasurementHandles& handles,
                                         MeasurementGetFn get) {
    const HeadParse<RequestHead> parsed = parse_request_head(held);
    switch (parsed.status) {
        case HeadParseStatus::Incomplete:
            // The request never exceeds kMaxRequestBytes, so a head still incomplete at 8192 bytes
            // is answered with 431.
            if (held.size() < kMaxRequestBytes) return std::nullopt;
            // The version is unknown before a complete parse, so these answers use HTTP/1.1.
            return plain(1, 431, "İstek başlıkları çok uzun", false);
        case HeadParseStatus::TooManyHeaders:
            return plain(1, 431, "İstek başlıkları çok uzun", false);
        case HeadParseStatus::Error:
            return plain(1, 400, "Geçersiz HTTP isteği", false);
        case HeadParseStatus::Complete:
            break;
    }
    const RequestHead& head = parsed.head;
    const int minor = head.minor_version;
    const bool head_only = head.method == "HEAD";

    std::size_t hosts = 0;
    for (const HeadHeader& h : head.headers.list()) {
        if (ascii_iequals(h.name, "host")) ++hosts;
    }
    // Exactly one Host header is accepted; HTTP/1.0 may also send none.
    if (hosts > 1 || (hosts == 0 && minor == 1)) {
        return plain(minor, 400, "Geçersiz Host başlığı", head_only);
    }
    if (head.method != "GET") {
        HttpResponse r = text_response(405, "Yalnızca GET desteklenir");
        // A HEAD request gets the 405 head without a body, as head_only is passed.
        return serialize_response(minor, r, head_only);
    }
    if (request_has_body(head.headers.list())) {
        return plain(minor, 400, "Ölçüm isteği gövde içeremez", false);
    }
    HttpResponse r;
    try {
        // Any exception from the handler becomes a response instead of leaving the connection
        // step.
        r = get(head.target, handles);
    } catch (...) {
        r = measurement_panic_response(std::current_exception());
    }
    return serialize_response(minor, r, false);
}

ConnectionStep serve_connection_step(HttpConnection& c, const MeasurementHandles& handles, MeasurementGetFn get) {
    if (std::chrono::steady_clock::now() >= c.deadline) return ConnectionStep::Close;

    if (!c.response) {
        std::array<char, kReceiveChunk> chunk;
        // Example: 6000 bytes held gives room min(4096, 2192) = 2192, so the buffer stops at the
        // limit.
        const std::size_t room = std::min(kReceiveChunk, kMaxRequestBytes - c.request.size());
        const IoResult got = receive_some(c.socket, std::span<char>(chunk.data(), room));
        if (auto step = step_without_bytes(got)) return *step;
        c.request.append(chunk.data(), got.count);
        c.response = judge_request(c.request, handles, get);
        // Still incomplete: keep the bytes and wait for more.
        if (!c.response) return ConnectionStep::Keep;
        c.written = 0;
        // Writing starts a new deadline, so a slow read does not cut the response short.
        c.deadline = std::chrono::steady_clock::now() + kConnectionDeadline;
    }

    const std::string& out = *c.response;
    const IoResult sent = send_some(c.socket, std::span<const char>(out.data() + c.written, out.size() - c.written));
    if (auto step = step_without_bytes(sent)) return *step;
    c.written += sent.count;
    return c.written < out.size() ? ConnectionStep::Keep : ConnectionStep::Close;
}

void retain_http_connections(std::vector<HttpConnection>& connections, const MeasurementHandles& handles) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (serve_connection_step(connections[i], handles) == ConnectionStep::Keep) {
            // Moving down in place keeps the connections still open in their order.
            if (kept != i) connections[kept] = std::move(connections[i]);
            ++kept;
        } else {
            // Finished connections are closed explicitly before resize drops them.
            connections[i].socket.close();
        }
    }
    connections.resize(kept);
}

}  // namespace kantar
