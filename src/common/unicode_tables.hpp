// The Unicode data behind common/unicode.hpp, generated into
// unicode_tables.cpp by tools/unicode_tables/gen.cpp. Every table is sorted.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kantar::unicode_tables {

struct Range {
    char32_t first;
    char32_t last;
};

// A category run is (first code point << 5) | category; it lasts up to the
// next run's first code point.
inline constexpr unsigned kCategoryBits = 5;

// Code points first..last, every stride-th one, lower-case to c + delta.
struct LowerRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

// A code point whose full lower case is more than one code point (UTF-8).
struct SpecialLower {
    char32_t code_point;
    std::string_view lower;
};

extern const std::span<const Range> white_space;
extern const std::span<const Range> grapheme_extend;
extern const std::span<const Range> cased;
extern const std::span<const Range> case_ignorable;
extern const std::span<const std::uint32_t> category_runs;
extern const std::span<const LowerRun> lower_runs;
extern const std::span<const SpecialLower> special_lower;

}  // namespace kantar::unicode_tables
