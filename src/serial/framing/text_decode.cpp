/*
 * Turns raw bytes into UTF-8 text in three ways: a UTF-8 decoder, a UTF-16 decoder for either byte
 * order, and a Windows-1254 single-byte mapping. All three build their output with utf8_append and
 * never fail. A malformed or cut-off sequence adds one U+FFFD and decoding goes on.
 */
#include "serial/framing/text_decode.hpp"

#include <optional>

#include "common/unicode.hpp"
#include "serial/framing/cp1254.hpp"

namespace kantar {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}

// The WHATWG UTF-8 decoder: a byte that breaks a sequence ends it with one
// U+FFFD and is looked at again as the start of the next one.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // cp collects the code point's bits, needed and seen count continuation bytes, and lower/upper
    // bound the next continuation byte, normally 0x80 to 0xBF.
    char32_t cp = 0;
    int needed = 0, seen = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint8_t b = bytes[i];
        if (needed == 0) {
            ++i;
            if (b < 0x80) {
                out.push_back(static_cast<char>(b));
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                cp = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // Narrowed bounds refuse overlong forms and surrogates: after E0 the next byte
                // must be at least A0, and after ED at most 9F, which keeps out U+D800 to U+DFFF.
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                cp = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // After F0 the next byte must be at least 90, so there are no overlongs; after F4
                // it may be at most 8F, so nothing lies above U+10FFFF.
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                cp = b & 0x07;
            } else {
                // Continuation bytes 80 to BF, C0, C1 and F5 to FF cannot start a sequence.
                utf8_append(out, kReplacement);
            }
            continue;
        }
        // i is not advanced here, so the byte that broke the sequence is read again as a new
        // start; for example E2 41 gives U+FFFD then "A".
        if (b < lower || b > upper) {
            cp = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            utf8_append(out, kReplacement);
            continue;  // reprocess b
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        if (++seen == needed) {
            utf8_append(out, cp);
            cp = 0;
            needed = seen = 0;
        }
    }
    // A sequence cut off by the end of the input adds one final U+FFFD.
    if (needed != 0) utf8_append(out, kReplacement);
    return out;
}

// The WHATWG UTF-16 decoder: unpaired surrogates and an odd last byte each
// become U+FFFD.
std::string decode_utf16_lossy(std::span<const std::uint8_t> bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    std::optional<char16_t> lead;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = big_endian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                                         : static_cast<char16_t>((bytes[i + 1] << 8) | bytes[i]);
        if (lead) {
            const char16_t l = *lead;
            lead.reset();
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                utf8_append(out, 0x10000 + ((char32_t(l) - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            utf8_append(out, kReplacement);  // and handle `unit` on its own below
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            utf8_append(out, kReplacement);
        } else {
            utf8_append(out, unit);
        }
    }
    // A lead surrogate left at the end, an odd trailing byte, or both together add just one
    // U+FFFD.
    if (lead || i < bytes.size()) utf8_append(out, kReplacement);
    return out;
}

std::string decode_cp1254(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each byte becomes exactly one code point, so the output has one character per input byte.
    for (std::uint8_t b : bytes) utf8_append(out, cp1254_to_unicode(b));
    return out;
}

}  // namespace kantar
