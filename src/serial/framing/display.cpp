/*
 * Produces the two display forms of serial bytes: upper-case hex pairs looked up per nibble, and
 * the decoded text as a quoted literal with escapes. frame_text_and_hex decodes with the
 * configured encoding first and then builds both forms.
 */
#include "serial/framing/display.hpp"

#include <fmt/format.h>

#include "common/unicode.hpp"
#include "serial/framing/packet.hpp"

namespace kantar {

namespace {
// Indexed by a nibble: the byte 0x2B gives '2' from the high nibble and 'B' from the low one.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The plain space is the only separator treated as printable; any other space, line or paragraph
// separator is escaped.
bool is_printable(char32_t c) {
    if (c == ' ') return true;
    switch (general_category(c)) {
        case GeneralCategory::Control:
        case GeneralCategory::Format:
        case GeneralCategory::Surrogate:
        case GeneralCategory::PrivateUse:
        case GeneralCategory::Unassigned:
        case GeneralCategory::LineSeparator:
        case GeneralCategory::ParagraphSeparator:
        case GeneralCategory::SpaceSeparator:
            return false;
        default:
            return true;
    }
}
}  // namespace

std::vector<std::string> bytes_to_hex_pairs(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> pairs;
    pairs.reserve(bytes.size());
    for (std::uint8_t b : bytes) pairs.push_back({kHexDigits[b >> 4], kHexDigits[b & 0xF]});
    return pairs;
}

std::string bytes_to_hex_text(std::span<const std::uint8_t> bytes) {
    std::string out;
    if (bytes.empty()) return out;
    // Two digits per byte plus one blank between bytes: 3 bytes give 8 characters. The empty check
    // keeps size * 3 - 1 from wrapping around.
    out.reserve(bytes.size() * 3 - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(' ');
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 0xF]);
    }
    return out;
}

std::string quote_display_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        // Our texts are valid UTF-8; be safe anyway.
        const char32_t c = utf8_next(utf8, i).value_or(0xFFFD);
        switch (c) {
            case 0:
                out += "\\0";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '"':
                out += "\\\"";
                continue;
            default:
                break;
        }
        if (c < 0x80 && c >= 0x20 && c != 0x7F) {
            out.push_back(static_cast<char>(c));
        } else if (is_grapheme_extend(c) || !is_printable(c)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (c == 0xFFFD && utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)) !=
                                      "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";
        } else {
            // Any other character is copied as its original UTF-8 bytes.
            out.append(utf8.substr(start, i - start));
        }
    }
    out.push_back('"');
    return out;
}

FrameDisplay frame_text_and_hex(std::span<const std::uint8_t> bytes, const Choice<Encoding>& encoding) {
    return {quote_display_text(decode_frame_text(bytes, encoding)), bytes_to_hex_text(bytes)};
}

}  // namespace kantar
