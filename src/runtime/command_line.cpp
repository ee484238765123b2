/*
 * Reads options from an ArgumentList of raw argument bytes. has_argument and option_value compare
 * whole arguments, and the first match wins; path_option and renderer_option build on
 * option_value. Renderer names map to RendererChoice by index in renderer_names, so that array
 * must follow the enum's order. lossy_utf8 turns raw bytes into valid UTF-8 for checks and
 * messages.
 */
#include "runtime/command_line.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "common/utf8_path.hpp"

namespace kantar {

namespace {
// In RendererChoice's order; the GPU abstraction's value is the platform's own.
std::array<std::string_view, 4> renderer_names() { return {"auto", "opengl", kGpuRendererOption, "software"}; }
}  // namespace

// "& 3" keeps the index within the four names; a value of 5 reads index 1.
std::string_view renderer_name(RendererChoice choice) { return renderer_names()[static_cast<std::size_t>(choice) & 3]; }

std::optional<RendererChoice> renderer_from_name(std::string_view name) {
    const auto names = renderer_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<RendererChoice>(i);
    return std::nullopt;
}

// The fallback order is OpenGl, then Direct3d, then Software; any other value has no next
// renderer.
std::optional<RendererChoice> next_renderer(RendererChoice choice) {
    switch (choice) {
        case RendererChoice::OpenGl:
            return RendererChoice::Direct3d;
        case RendererChoice::Direct3d:
            return RendererChoice::Software;
        default:
            return std::nullopt;
    }
}

ArgumentList make_argument_list(int argc, const char* const* argv) {
    ArgumentList args;
    // A null argv entry becomes an empty string, so positions stay aligned with argv.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

bool has_argument(const ArgumentList& args, std::string_view option) {
    for (const auto& a : args)
        if (a == option) return true;
    return false;
}

// Each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode
// standard recommends and the usual lossy decoders do.
std::string lossy_utf8(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    while (i < n) {
        const std::uint8_t b = byte(i);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t need = 0;
        // lo and hi bound only the first continuation byte. They exclude overlong forms (E0, F0),
        // surrogates (ED) and values above U+10FFFF (F4).
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            need = 1;
        else if (b == 0xE0)
            need = 2, lo = 0xA0;
        else if (b >= 0xE1 && b <= 0xEC)
            need = 2;
        else if (b == 0xED)
            need = 2, hi = 0x9F;
        else if (b >= 0xEE && b <= 0xEF)
            need = 2;
        else if (b == 0xF0)
            need = 3, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3)
            need = 3;
        else if (b == 0xF4)
            need = 3, hi = 0x8F;
        // C0, C1, F5 to FF and a lone continuation byte start no sequence, and each becomes one
        // U+FFFD.
        if (need == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        // The loop stops at the first byte out of range or at the input's end. For "\xE2\x82" at
        // the end, k stops at 2, so both bytes give one U+FFFD.
        for (; k <= need && i + k < n; ++k) {
            const std::uint8_t c = byte(i + k);
            const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) break;
        }
        // k reaches need + 1 only when every continuation byte matched.
        if (k == need + 1) {
            out.append(bytes.substr(i, need + 1));
        } else {
            out += kReplacement;
        }
        // Only the accepted prefix is consumed. In "\xE2A", k is 1, so 'A' is read again and
        // copied.
        i += k;
    }
    return out;
}

OptionValue option_value(const ArgumentList& args, std::string_view option) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        OptionMessage missing{fmt::format("{} için değer eksik.", option)};
        if (i + 1 >= args.size()) return missing;
        const std::string text = lossy_utf8(args[i + 1]);
        // A following argument starting with "--" is taken as the next option, so "--renderer
        // --tray" reports a missing value. "--" itself counts as missing too, while "-x" is
        // accepted.
        if (text.size() >= 2 && text.starts_with("--")) return missing;
        // The raw bytes are returned; the lossy copy only served the check.
        return args[i + 1];
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> path_option(const ArgumentList& args, std::string_view option) {
    const OptionValue value = option_value(args, option);
    // A missing value also gives nullopt, so the caller cannot tell it from an absent option.
    if (!value || std::holds_alternative<OptionMessage>(*value)) return std::nullopt;
    return path_from_utf8(std::get<std::string>(*value));
}

std::expected<RendererChoice, std::string> parse_renderer_choice(std::string_view text) {
    if (auto choice = renderer_from_name(text)) return *choice;
    return std::unexpected(fmt::format("Geçersiz görüntüleme seçeneği: {}", text));
}

std::expected<RendererChoice, std::string> renderer_option(const ArgumentList& args) {
    const OptionValue value = option_value(args, kOptionRenderer);
    if (!value) return RendererChoice::Auto;
    if (const auto* message = std::get_if<OptionMessage>(&*value)) return std::unexpected(message->text);
    // Invalid bytes become U+FFFD before matching, so they match no name and the error text stays
    // valid UTF-8.
    return parse_renderer_choice(lossy_utf8(std::get<std::string>(*value)));
}

}  // namespace kantar
