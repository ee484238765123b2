#include "serial/framing/display.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "serial/framing/packet.hpp"

namespace kantar {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_printable(UChar32 c) {
    if (c == ' ') return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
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
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto len = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < len;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, len, c);
        if (c < 0) c = 0xFFFD;  // our texts are valid UTF-8; be safe anyway
        switch (c) {
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            default: break;
        }
        if (c < 0x80 && c >= 0x20 && c != 0x7F) {
            out.push_back(static_cast<char>(c));
        } else if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (c == 0xFFFD && utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)) != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(utf8.substr(static_cast<std::size_t>(start),
                                   static_cast<std::size_t>(i - start)));
        }
    }
    out.push_back('"');
    return out;
}

FrameDisplay frame_text_and_hex(std::span<const std::uint8_t> bytes, std::string_view encoding) {
    return {quote_display_text(decode_frame_text(bytes, encoding)), bytes_to_hex_text(bytes)};
}

}  // namespace kantar
