// Strict reading of a settings-style JSON document into a small tree that
// keeps every member (duplicates too) and where each value ended, so the
// record readers can name problems with " at line {} column {}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kantar::json {

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct Node {
    enum class Kind { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    std::string text;  // string value, or the literal text of a float
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;  // in file order, duplicates kept
    Position pos;                                       // where the value (or, for a member, its key) was read
    std::vector<Position> key_pos;                      // parallel to members
};

// Whole-document read: one JSON value, surrounded only by blanks, tabs, CR and
// LF; no byte-order mark; nesting at most 127 arrays/objects deep.
[[nodiscard]] std::expected<Node, std::string> parse_document(std::string_view bytes);

// The JSON library's message without its "[json.exception.…] " prefix.
std::string library_message(std::string what);

// "{message} at line {} column {}".
std::string error_at(std::string_view message, Position pos);

// serde-like description of a value for "invalid type" texts, e.g. "integer `5`".
std::string describe(const Node& node);

// Value readers: the value, or an error text with the node's position.
[[nodiscard]] std::expected<std::string, std::string> read_string(const Node& node);
std::expected<bool, std::string> read_bool(const Node& node);
// An integer without sign, fraction or exponent of at most `max`; `type_name`
// ("u8", "u64", ...) names the expectation.
[[nodiscard]] std::expected<std::uint64_t, std::string> read_unsigned(const Node& node, std::uint64_t max,
                                                                      std::string_view type_name);

}  // namespace kantar::json
