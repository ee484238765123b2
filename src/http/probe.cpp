/*
 * Runs the server self-test. It resolves the host, connects to the first address that accepts
 * (turning an unspecified address into loopback), sends one fixed GET, reads until the peer
 * closes, and judges the bytes. Reading is bounded by an overall deadline and by a byte limit.
 * Judging requires a complete head with status 200, a UTF-8 body matching any Content-Length, and
 * a body that is exactly an integer. Every failure becomes a false outcome with a text for the
 * user.
 */
#include "http/probe.hpp"

#include <array>

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "common/try.hpp"
#include "http/head_parser.hpp"
#include "http/text_checks.hpp"
#include "measurement/measurement.hpp"

namespace kantar {

namespace {

ProbeOutcome failure(std::string text) { return {false, std::move(text)}; }

constexpr std::size_t kProbeReadChunk = 1024;

}  // namespace

IpEndpoint probe_target(IpEndpoint resolved) {
    // A specific address is used as it is; only an unspecified one is replaced, keeping its family
    // and port.
    if (!resolved.is_unspecified()) return resolved;
    IpEndpoint loopback;
    loopback.v6 = resolved.v6;
    loopback.port = resolved.port;
    if (resolved.v6) {
        loopback.address[15] = 1;  // ::1, no flow information or scope
    } else {
        loopback.address = {127, 0, 0, 1};
    }
    return loopback;
}

std::expected<std::string, std::string> read_probe_response(const Socket& stream,
                                                            std::chrono::steady_clock::time_point deadline) {
    std::string held;
    std::array<char, kProbeReadChunk> chunk;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::unexpected(std::string("HTTP yanıtı zaman aşımına uğradı."));
        // The read time-out is recomputed each round from what is left of the deadline and rounded
        // up, so it never becomes zero while time remains: 0.4 µs left gives 1 µs.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now);
        KANTAR_TRY(set_read_timeout(stream, left));
        // Allows reading at most one byte past the limit, so an oversized answer is caught without
        // reading further. With 8,000 bytes held, room is min(1024, 8193 - 8000) = 193.
        const std::size_t room = std::min(kProbeReadChunk, kProbeResponseLimit + 1 - held.size());
        const IoResult got = receive_some(stream, std::span<char>(chunk.data(), room));
        switch (got.kind) {
            case IoKind::Interrupted:
                continue;
            // With a read time-out set, WouldBlock means the time ran out.
            case IoKind::WouldBlock:  // the read time-out ran out
                return std::unexpected(std::string("HTTP yanıtı zaman aşımına uğradı."));
            case IoKind::Transient:
            case IoKind::Failed:
                return std::unexpected(got.error);
            case IoKind::Done:
                break;
        }
        // A zero-byte read means the server closed; everything held is the answer, even if it is
        // empty.
        if (got.count == 0) return held;
        held.append(chunk.data(), got.count);
        if (held.size() > kProbeResponseLimit) {
            return std::unexpected(std::string("HTTP yanıtı beklenenden uzun."));
        }
    }
}

ProbeOutcome judge_probe_response(std::string_view bytes) {
    const HeadParse<ResponseHead> parsed = parse_response_head(bytes);
    if (parsed.status == HeadParseStatus::Error || parsed.status == HeadParseStatus::TooManyHeaders) {
        return failure("Geçersiz HTTP yanıtı.");
    }
    // An Incomplete head here means the server closed before sending the blank line.
    if (parsed.status == HeadParseStatus::Incomplete) return failure("HTTP yanıtı eksik.");
    if (parsed.head.status != 200) return failure("HTTP sunucusu başarılı yanıt vermedi.");
    // The server closes instead of framing, so the body is everything after the head.
    const std::string_view body = bytes.substr(parsed.length);
    if (!is_valid_utf8(body)) return failure("Geçersiz HTTP yanıtı.");

    std::optional<std::uint64_t> length;
    for (const HeadHeader& h : parsed.head.headers.list()) {
        if (ascii_iequals(h.name, "content-length")) {
            // A second Content-Length fails even when it equals the first.
            if (length) return failure("HTTP yanıtında yinelenen uzunluk başlığı var.");
            length = parse_content_length(h.value);
            if (!length) return failure("HTTP yanıtının uzunluk başlığı geçersiz.");
        } else if (ascii_iequals(h.name, "transfer-encoding")) {
            return failure("HTTP yanıtı desteklenmeyen aktarım kodlaması içeriyor.");
        }
    }
    // Without Content-Length, the body is whatever arrived before the close.
    if (length && *length != body.size()) {
        return failure("HTTP yanıtının gövdesi eksik veya uzunluğu geçersiz.");
    }
    const auto integer = parse_integer_value(body);
    // The parsed value must equal the whole body, so any bytes around the number fail.
    if (!integer || *integer != body) return failure("Ölçüm yanıtı yalnızca tam sayı içermiyor.");
    return {true, fmt::format("Yerel test başarılı: {}", body)};
}

ProbeOutcome run_http_probe(const ProbeRequest& request) {
    const std::string_view host = trim_unicode_whitespace(request.host);
    auto addresses = resolve_tcp(host, request.port);
    if (!addresses) return failure(fmt::format("Adres çözümlenemedi: {}", addresses.error()));

    // Holds the last connection error, or this text when resolution returned no addresses.
    std::string pending = "Adres bulunamadı.";
    Socket stream;
    for (const IpEndpoint& resolved : *addresses) {
        auto connected = connect_with_timeout(probe_target(resolved), kProbeTimeout);
        if (connected) {
            stream = std::move(*connected);
            break;
        }
        pending = fmt::format("Bağlantı kurulamadı: {}", connected.error());
    }
    if (!stream.valid()) return failure(std::move(pending));

    if (auto t = set_read_timeout(stream, kProbeTimeout); !t) return failure(t.error());
    if (auto t = set_write_timeout(stream, kProbeTimeout); !t) return failure(t.error());
    if (auto sent = send_all(stream, kProbeRequestBytes); !sent) return failure(sent.error());

    // The deadline starts after sending, so the read may last up to kProbeTimeout beyond the
    // connect and send.
    auto bytes = read_probe_response(stream, std::chrono::steady_clock::now() + kProbeTimeout);
    if (!bytes) return failure(std::move(bytes.error()));
    return judge_probe_response(*bytes);
}

void http_probe_job(HttpProbeContext context) {
    // The outcome is dropped when the receiver is gone, since try_send's result is ignored.
    ProbeOutcome outcome = run_http_probe(context.request);
    (void)context.result.try_send(std::move(outcome));
}

}  // namespace kantar
