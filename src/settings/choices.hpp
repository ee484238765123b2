// The settings picked from a fixed list: parity, flow control, line ending and
// text encoding. Each enum has one table of its stored names (the settings
// file's) and the labels the pages show. `Choice` holds a value, or a name read
// from a file that no table knows: that one is kept as read, so the checks
// refuse it, the load-time repair resets it and the file writes back the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kantar {

enum class Parity : std::uint8_t { None, Even, Odd };
enum class FlowControl : std::uint8_t { None, Software, Hardware };
enum class Delimiter : std::uint8_t { Lf, Cr, CrLf, None };
enum class Encoding : std::uint8_t { Windows1254, Utf8 };

template <typename E>
struct ChoiceName {
    E value;
    std::string_view name;   // in the settings file
    std::string_view label;  // on the pages
};

// One specialisation per enum; `table` lists its values in the pages' order.
template <typename E>
struct ChoiceNames;

template <>
struct ChoiceNames<Parity> {
    static constexpr std::array<ChoiceName<Parity>, 3> table{{
        {Parity::None, "None", "Yok"},
        {Parity::Even, "Even", "Çift"},
        {Parity::Odd, "Odd", "Tek"},
    }};
};

template <>
struct ChoiceNames<FlowControl> {
    static constexpr std::array<ChoiceName<FlowControl>, 3> table{{
        {FlowControl::None, "None", "Yok"},
        {FlowControl::Software, "Software", "Yazılım"},
        {FlowControl::Hardware, "Hardware", "Donanım"},
    }};
};

template <>
struct ChoiceNames<Delimiter> {
    static constexpr std::array<ChoiceName<Delimiter>, 4> table{{
        {Delimiter::Lf, "LF", "LF / \\n"},
        {Delimiter::Cr, "CR", "CR / \\r"},
        {Delimiter::CrLf, "CRLF", "CRLF"},
        {Delimiter::None, "None", "Yok"},
    }};
};

template <>
struct ChoiceNames<Encoding> {
    static constexpr std::array<ChoiceName<Encoding>, 2> table{{
        {Encoding::Windows1254, "Windows-1254", "Windows-1254"},
        {Encoding::Utf8, "UTF-8", "UTF-8"},
    }};
};

// Row i holds the enum's value i, so a value finds its row without a search.
template <typename E>
constexpr bool is_in_declaration_order() {
    const auto& table = ChoiceNames<E>::table;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].value) != i) return false;
    return true;
}
static_assert(is_in_declaration_order<Parity>());
static_assert(is_in_declaration_order<FlowControl>());
static_assert(is_in_declaration_order<Delimiter>());
static_assert(is_in_declaration_order<Encoding>());

// The row of a stored name (exact bytes, case matters), or nullptr.
template <typename E>
constexpr const ChoiceName<E>* find_choice_name(std::string_view name) {
    for (const ChoiceName<E>& row : ChoiceNames<E>::table)
        if (row.name == name) return &row;
    return nullptr;
}

template <typename E>
class Choice {
public:
    // Implicit, so a record reads `c.parity = Parity::Odd` and `c.parity == Parity::Odd`.
    Choice(E value) : value_(value) {}

    // The value of a stored name; any other name is kept as it is.
    static Choice from_name(std::string_view name) {
        if (const ChoiceName<E>* row = find_choice_name<E>(name)) return Choice(row->value);
        Choice unknown(E{});
        unknown.known_ = false;
        unknown.unknown_name_ = std::string(name);
        return unknown;
    }

    bool is_known() const { return known_; }
    std::optional<E> known() const { return is_known() ? std::optional<E>(value_) : std::nullopt; }
    // The stored name: the table's, or the unknown name as read.
    std::string_view name() const { return known_ ? row().name : std::string_view(unknown_name_); }
    // The label on the pages: the table's, or the unknown name as read.
    std::string_view label() const { return known_ ? row().label : std::string_view(unknown_name_); }

    bool operator==(const Choice&) const = default;

private:
    const ChoiceName<E>& row() const { return ChoiceNames<E>::table[static_cast<std::size_t>(value_)]; }

    E value_;
    bool known_ = true;
    std::string unknown_name_;  // empty when known
};

}  // namespace kantar
