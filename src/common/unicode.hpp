// Unicode text helpers on UTF-8: decoding, White_Space trimming, general
// categories and full lower case of the root locale. Built on our own tables
// (unicode_tables.cpp, generated from ICU), so the program needs no ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

// The code point that starts at text[i]; i moves past it. An ill-formed
// sequence gives nullopt and i moves past its maximal subpart (one U+FFFD's
// worth, the way ICU's U8_NEXT counts). Needs i < text.size().
std::optional<char32_t> utf8_next(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of a code point (surrogates are the caller's care).
void utf8_append(std::string& out, char32_t c);

// Same numbers as ICU's UCharCategory.
enum class GeneralCategory : std::uint8_t {
    Unassigned = 0,
    UppercaseLetter,
    LowercaseLetter,
    TitlecaseLetter,
    ModifierLetter,
    OtherLetter,
    NonSpacingMark,
    EnclosingMark,
    SpacingMark,
    DecimalNumber,
    LetterNumber,
    OtherNumber,
    SpaceSeparator,
    LineSeparator,
    ParagraphSeparator,
    Control,
    Format,
    PrivateUse,
    Surrogate,
    DashPunctuation,
    OpenPunctuation,
    ClosePunctuation,
    ConnectorPunctuation,
    OtherPunctuation,
    MathSymbol,
    CurrencySymbol,
    ModifierSymbol,
    OtherSymbol,
    InitialPunctuation,
    FinalPunctuation,
};

GeneralCategory general_category(char32_t c);
bool is_unicode_white_space(char32_t c);
bool is_grapheme_extend(char32_t c);
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

// Removes Unicode white space (White_Space property) at both ends. Trimming
// stops at ill-formed UTF-8, which is left as it is.
std::string_view trim_unicode_whitespace(std::string_view text);

// Full lower-case mapping of the root locale (no language tailoring:
// "İ" becomes "i̇", a final capital sigma "ς"), or nullopt for ill-formed UTF-8.
std::optional<std::string> unicode_lower(std::string_view text);

// The lower case that the logs search compares, for Turkish text typed on any
// keyboard: unicode_lower, except that a capital I stays "I", since it may
// stand for i or ı, and İ (also as I with a combining dot) becomes a plain i.
// nullopt for ill-formed UTF-8.
std::optional<std::string> search_fold(std::string_view text);

// Whether the text, folded by search_fold, holds a folded key. Letters match
// when equal, and a capital I on either side matches i, ı or I: "BAĞLI" finds
// "bağlı", "İZMİR" finds "izmir", "ılık" finds "ILIK"; i and ı stay apart.
// Text that is not well-formed UTF-8 is searched as it stands.
bool search_contains(std::string_view text, std::string_view folded_key);

}  // namespace kantar
