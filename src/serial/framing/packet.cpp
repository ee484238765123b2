/*
 * Validates a completed frame and extracts its value text, decodes frame bytes by the configured
 * encoding, encodes sample text for sending, and formats serial log lines. parse_frame_value runs
 * its checks in order and returns the first failure's reason. Only the value field, taken from its
 * configured byte positions, is decoded with decode_frame_text, trimmed and checked as an integer.
 */
#include "serial/framing/packet.hpp"

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "measurement/measurement.hpp"
#include "serial/framing/cp1254.hpp"
#include "serial/framing/text_decode.hpp"
#include "settings/config.hpp"

namespace kantar {

namespace {
bool is_line_end(std::uint8_t b) { return b == '\r' || b == '\n'; }
}  // namespace

std::expected<std::string, std::string> parse_frame_value(const Config& config, std::span<const std::uint8_t> frame) {
    std::size_t usable = frame.size();
    while (usable > 0 && is_line_end(frame[usable - 1])) --usable;
    if (usable == 0) return std::unexpected(std::string("Boş paket"));

    const std::uint8_t first = frame[0];
    // Example: with valid_prefixes "+-", the frame "+001234\r\n" passes and "A001234" is rejected
    // with 0x41 in the reason.
    if (config.valid_prefixes.find(static_cast<char>(first)) == std::string::npos)
        return std::unexpected(fmt::format("Başlangıç karakteri kabul edilmiyor: 0x{:02X}", first));

    // The field is the half-open range [value_start, value_end). An empty or reversed range, or
    // one that ends past max_frame_bytes, is a settings error for every frame.
    if (config.value_end <= config.value_start || config.value_end > config.max_frame_bytes)
        return std::unexpected(std::string("Paket değer alanı ayarı geçersiz"));
    // Example: value_start 1 and value_end 7 on "+001234\r\n" leave 7 usable bytes and the field
    // "001234"; with 6 usable bytes the frame is too short.
    if (usable < config.value_end) return std::unexpected(std::string("Paket değer alanından kısa"));

    const auto field = frame.subspan(static_cast<std::size_t>(config.value_start),
                                     static_cast<std::size_t>(config.value_end - config.value_start));
    const std::string decoded = decode_frame_text(field, config.encoding);
    const std::string_view trimmed = trim_unicode_whitespace(decoded);
    // Syntax is checked before range; the parsed integer is discarded, and the trimmed text is
    // what gets returned.
    if (!has_number_syntax(trimmed)) return std::unexpected(std::string("Değer alanı sayı değil"));
    if (!parse_integer_value(trimmed)) return std::unexpected(std::string("Değer HTTP tam sayı aralığını aşıyor"));
    return std::string(trimmed);
}

std::string decode_frame_text(std::span<const std::uint8_t> bytes, const Choice<Encoding>& encoding) {
    // Byte-order marks are looked for only under Windows-1254; every other encoding decodes the
    // bytes as lossy UTF-8.
    if (encoding != Encoding::Windows1254) return decode_utf8_lossy(bytes);
    // Decode with byte-order-mark sniffing: a mark overrides the code page.
    if (bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return decode_utf8_lossy(bytes.subspan(3));
    // FF FE is the little-endian UTF-16 mark and FE FF the big-endian one; the mark is dropped
    // before decoding.
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16_lossy(bytes.subspan(2), false);
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16_lossy(bytes.subspan(2), true);
    return decode_cp1254(bytes);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_sample_packet(std::string_view text,
                                                                           const Choice<Encoding>& encoding) {
    std::vector<std::uint8_t> out;
    if (encoding != Encoding::Windows1254) {
        // Other encodings send the text's UTF-8 bytes unchanged.
        out.assign(text.begin(), text.end());
        return out;
    }
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // An invalid UTF-8 sequence or a character the code page lacks fails the whole sample, and
        // no partial bytes are returned.
        const auto c = utf8_next(text, i);
        const auto b = c ? unicode_to_cp1254(*c) : std::nullopt;
        if (!b) return std::unexpected(std::string("Örnek pakette Windows-1254 ile kodlanamayan karakter var."));
        out.push_back(*b);
    }
    return out;
}

std::string format_serial_log_line(std::string_view port_name, std::string_view text, std::string_view hex,
                                   const std::expected<std::string, std::string>& outcome) {
    // An accepted value and a rejection reason get different labels after the same port, text and
    // hex fields.
    if (outcome) return fmt::format("{} | ham: {} | HEX: {} | değer: {}", port_name, text, hex, *outcome);
    return fmt::format("{} | ham: {} | HEX: {} | geçersiz: {}", port_name, text, hex, outcome.error());
}

}  // namespace kantar
