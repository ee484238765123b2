#include "common/unicode.hpp"

#include <algorithm>

#include "common/unicode_tables.hpp"

namespace kantar {

namespace {

namespace tables = unicode_tables;

std::uint8_t byte_at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }
bool is_trail(std::uint8_t b) { return (b & 0xC0) == 0x80; }

bool in_ranges(std::span<const tables::Range> ranges, char32_t c) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const tables::Range& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

// The code point that ends just before text[end], as ICU's U8_PREV finds it:
// trail bytes back to a lead at or after `start` that decodes forward to
// exactly `end`. On success `end` moves to the code point's first byte.
std::optional<char32_t> utf8_prev(std::string_view text, std::size_t start, std::size_t& end) {
    const std::uint8_t last = byte_at(text, end - 1);
    if (last < 0x80) {
        --end;
        return last;
    }
    if (!is_trail(last)) return std::nullopt;
    for (std::size_t length = 2; length <= 4 && length <= end - start; ++length) {
        if (is_trail(byte_at(text, end - length))) continue;
        std::size_t i = end - length;
        const auto c = utf8_next(text.substr(0, end), i);
        if (!c || i != end) return std::nullopt;
        end -= length;
        return c;
    }
    return std::nullopt;
}

// Whether the first code point in the given direction that is not
// case-ignorable is cased (the Final_Sigma context).
bool cased_after(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        const auto c = utf8_next(text, i);
        if (!c) return false;
        if (!is_case_ignorable(*c)) return is_cased(*c);
    }
    return false;
}

bool cased_before(std::string_view text, std::size_t i) {
    while (i > 0) {
        const auto c = utf8_prev(text, 0, i);
        if (!c) return false;
        if (!is_case_ignorable(*c)) return is_cased(*c);
    }
    return false;
}

void append_lower(std::string& out, char32_t c) {
    for (const auto& special : tables::special_lower) {
        if (special.code_point == c) {
            out += special.lower;
            return;
        }
    }
    const auto runs = tables::lower_runs;
    auto it = std::upper_bound(runs.begin(), runs.end(), c,
                               [](char32_t v, const tables::LowerRun& r) { return v < r.first; });
    if (it != runs.begin()) {
        const auto& run = *std::prev(it);
        if (c <= run.last && (c - run.first) % run.stride == 0)
            c = static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
    }
    utf8_append(out, c);
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kCapitalDottedI = 0x0130;
constexpr std::string_view kCombiningDot = "\u0307";
constexpr std::string_view kDotlessI = "ı";

// The root locale's full lower case; for the search, a capital I is kept (it
// may be i or ı) and a capital dotted I, in one code point or two, is i.
std::optional<std::string> lower_text(std::string_view text, bool for_search) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t b = byte_at(text, i);
        if (b < 0x80) {
            ++i;
            if (for_search && b == 'I') {
                const bool dotted = text.substr(i).starts_with(kCombiningDot);
                if (dotted) i += kCombiningDot.size();
                out.push_back(dotted ? 'i' : 'I');
                continue;
            }
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
            continue;
        }
        const std::size_t start = i;
        const auto c = utf8_next(text, i);
        if (!c) return std::nullopt;
        if (for_search && *c == kCapitalDottedI) {
            out.push_back('i');
            continue;
        }
        // Final_Sigma: a capital sigma after a cased letter and not before one
        // (case-ignorable code points between are skipped).
        if (*c == kCapitalSigma && cased_before(text, start) && !cased_after(text, i))
            utf8_append(out, kFinalSigma);
        else
            append_lower(out, *c);
    }
    return out;
}

// The bytes at text[i] of an i or a dotless ı (a folded capital I is either).
std::size_t i_letter_length(std::string_view text, std::size_t i) {
    if (text[i] == 'i' || text[i] == 'I') return 1;
    return text.substr(i).starts_with(kDotlessI) ? kDotlessI.size() : 0;
}

// Whether folded text (fold applied to each of its bytes) holds the key at
// text[t]. An I and the ı it may stand for differ in length, so the two
// sides advance apart.
template <class Fold>
bool folded_match_at(std::string_view text, std::size_t t, std::string_view key, Fold fold) {
    for (std::size_t k = 0; k < key.size();) {
        if (t == text.size()) return false;
        const char tc = fold(text[t]);
        if (key[k] == 'I' || tc == 'I') {
            const std::size_t text_length = tc == 'I' ? 1 : i_letter_length(text, t);
            const std::size_t key_length = key[k] == 'I' ? 1 : i_letter_length(key, k);
            if (text_length == 0 || key_length == 0) return false;
            t += text_length;
            k += key_length;
            continue;
        }
        if (tc != key[k]) return false;
        ++t;
        ++k;
    }
    return true;
}

template <class Fold>
bool folded_contains(std::string_view text, std::string_view key, Fold fold) {
    for (std::size_t t = 0; t < text.size(); ++t)
        if (folded_match_at(text, t, key, fold)) return true;
    return false;
}

}  // namespace

std::optional<char32_t> utf8_next(std::string_view text, std::size_t& i) {
    const std::uint8_t lead = byte_at(text, i++);
    if (lead < 0x80) return lead;
    // Valid second bytes are narrower after some leads (no overlong forms,
    // no surrogates, nothing above U+10FFFF).
    std::size_t trail_count = 0;
    char32_t c = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail_count = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail_count = 2;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail_count = 3;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < trail_count; ++k) {
        if (i == text.size()) return std::nullopt;
        const std::uint8_t b = byte_at(text, i);
        if (b < low || b > high) return std::nullopt;
        low = 0x80;
        high = 0xBF;
        c = (c << 6) | (b & 0x3F);
        ++i;
    }
    return c;
}

void utf8_append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

GeneralCategory general_category(char32_t c) {
    if (c > 0x10FFFF) return GeneralCategory::Unassigned;
    const auto runs = tables::category_runs;
    const std::uint32_t key =
        (static_cast<std::uint32_t>(c) << tables::kCategoryBits) | ((1u << tables::kCategoryBits) - 1);
    const auto it = std::upper_bound(runs.begin(), runs.end(), key);
    return static_cast<GeneralCategory>(*std::prev(it) & ((1u << tables::kCategoryBits) - 1));
}

bool is_unicode_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return in_ranges(tables::white_space, c);
}

bool is_grapheme_extend(char32_t c) { return in_ranges(tables::grapheme_extend, c); }
bool is_cased(char32_t c) { return in_ranges(tables::cased, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(tables::case_ignorable, c); }

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        if (const std::uint8_t b = byte_at(text, begin); b < 0x80) {
            if (!is_unicode_white_space(b)) break;
            ++begin;
            continue;
        }
        std::size_t i = begin;
        const auto c = utf8_next(text, i);
        if (!c || !is_unicode_white_space(*c)) break;
        begin = i;
    }
    std::size_t end = text.size();
    while (end > begin) {
        if (const std::uint8_t b = byte_at(text, end - 1); b < 0x80) {
            if (!is_unicode_white_space(b)) break;
            --end;
            continue;
        }
        std::size_t i = end;
        const auto c = utf8_prev(text, begin, i);
        if (!c || !is_unicode_white_space(*c)) break;
        end = i;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> unicode_lower(std::string_view text) { return lower_text(text, false); }

std::optional<std::string> search_fold(std::string_view text) { return lower_text(text, true); }

bool search_contains(std::string_view text, std::string_view folded_key) {
    if (folded_key.empty()) return true;
    const auto as_is = [](char c) { return c; };
    // An ASCII text folds byte by byte, so it is searched in place: the
    // serial-data filter runs over 10,000 lines every frame.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
        return folded_contains(text, folded_key, [](char c) {
            return c >= 'A' && c <= 'Z' && c != 'I' ? static_cast<char>(c + ('a' - 'A')) : c;
        });
    }
    if (const auto folded = search_fold(text)) return folded_contains(*folded, folded_key, as_is);
    return folded_contains(text, folded_key, as_is);
}

}  // namespace kantar
