/*
 * Counts and cuts UTF-8 text by character, treating bytes of the form 10xxxxxx as continuations. A
 * text is fitted to a width by measuring ever shorter truncated forms in the semibold button font.
 */
#include "app/ui/text_fit.hpp"

#include <algorithm>
#include <cfloat>

#include "app/ui/fonts.hpp"
#include "app/ui/theme.hpp"

namespace kantar {
namespace {

constexpr std::string_view kEllipsis = "…";

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t count_chars(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

std::string truncate_chars(std::string_view text, std::size_t limit) {
    if (count_chars(text) <= limit) return std::string(text);
    // One character place goes to the ellipsis, and a limit of 0 keeps nothing. For example,
    // "Kantarlar" (9 characters) at limit 5 keeps 4 and gives "Kant…".
    const std::size_t keep = limit == 0 ? 0 : limit - 1;
    std::size_t seen = 0;
    std::size_t cut = 0;
    // The loop stops on the lead byte of the first character not kept, after passing the
    // continuation bytes of the kept ones, so a multi-byte character is never split.
    for (; cut < text.size(); ++cut) {
        if (is_continuation(text[cut])) continue;
        if (seen == keep) break;
        ++seen;
    }
    std::string out(text.substr(0, cut));
    out += kEllipsis;
    return out;
}

float measure_text_width(std::string_view text, const ImFont* font, float size) {
    if (font == nullptr || text.empty()) return 0.0f;
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

std::string ellipsize_to_width(std::string_view text, float available_width) {
    // Leaves a 28 px margin with a floor of 20 px: with 40 px available, the text must fit in 20.
    const float limit = std::max(available_width - 28.0f, 20.0f);
    const ImFont* font = semibold_font(kButtonSize);
    std::size_t n = count_chars(text);
    std::string candidate;
    for (;;) {
        candidate = truncate_chars(text, n);
        // Each pass drops one character from the full text. At n = 1 the candidate is the bare
        // ellipsis, and the loop stops there.
        if (n < 2 || measure_text_width(candidate, font, kButtonSize) <= limit) break;
        --n;
    }
    return candidate;
}

std::string ellipsize_to_width(std::string_view text) {
    return ellipsize_to_width(text, ImGui::GetContentRegionAvail().x);
}

}  // namespace kantar
