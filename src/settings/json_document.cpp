/*
 * Reads JSON through the nlohmann SAX interface into a Node tree while counting line and column.
 * CountingIterator hands bytes to the lexer and updates a Cursor. TreeBuilder holds a reference to
 * that same Cursor, stamps each value and key with the current position and keeps a stack of open
 * arrays and objects. parse_document then sorts the outcome into trailing characters, an embedded
 * NUL, a lexer error or the finished root. The read_* functions turn a Node into a value or an
 * error text naming the value and its position.
 */
#include "settings/json_document.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <optional>

namespace kantar::json {
namespace {

// The number of arrays and objects that may be open at once; open refuses the 128th.
constexpr std::size_t kMaxDepth = 127;

// Tracks how far the JSON lexer has read, as line and column.
struct Cursor {
    Position pos;
    // Counts the bytes consumed; TreeBuilder copies it into root_end_ so trailing_error knows
    // where the document stopped.
    std::size_t offset = 0;
};

class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, Cursor* cursor) : p_(p), cursor_(cursor) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        // Line and column change as the iterator steps past a byte, so a position counts bytes
        // already consumed, and a newline starts column 0 of the next line.
        if (*p_ == '\n') {
            ++cursor_->pos.line;
            cursor_->pos.column = 0;
        } else {
            ++cursor_->pos.column;
        }
        ++cursor_->offset;
        ++p_;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    // Only the pointers are compared, because both ends share the same Cursor.
    bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

private:
    const char* p_;
    Cursor* cursor_;
};

// pending_key holds the name passed to key() until add receives its value and files the two
// together.
struct Frame {
    Node node;
    std::string pending_key;
    Position pending_key_pos;
};

class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    explicit TreeBuilder(const Cursor& cursor) : cursor_(cursor) {}

    bool null() { return add(make(Node::Kind::Null)); }
    bool boolean(bool v) {
        Node n = make(Node::Kind::Boolean);
        n.boolean = v;
        return add(std::move(n));
    }
    bool number_integer(number_integer_t v) {
        // number_integer receives integers written with a minus sign, while non-negative ones come
        // through number_unsigned.
        Node n = make(Node::Kind::Negative);
        n.negative_value = v;
        return add(std::move(n));
    }
    bool number_unsigned(number_unsigned_t v) {
        Node n = make(Node::Kind::Unsigned);
        n.unsigned_value = v;
        return add(std::move(n));
    }
    bool number_float(number_float_t, const string_t& literal) {
        Node n = make(Node::Kind::Float);
        // Keeps the literal instead of the double, so messages show the digits as written and
        // read_unsigned can spot an integer too large for 64 bits.
        n.text = literal;
        return add(std::move(n));
    }
    bool string(string_t& v) {
        Node n = make(Node::Kind::String);
        n.text = std::move(v);
        return add(std::move(n));
    }
    bool binary(binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) { return open(Node::Kind::Object); }
    bool key(string_t& k) {
        stack_.back().pending_key = std::move(k);
        stack_.back().pending_key_pos = cursor_.pos;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Node::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
        // A parse error once a root exists means more input followed a complete value; it is only
        // flagged, and parse_document reports it through trailing_error.
        if (root_) {
            trailing_ = true;
            return false;
        }
        // Keep the lexer's reason but not its own position or the bytes it
        // last read (they may be ill-formed UTF-8).
        std::string reason = library_message(ex.what());
        // Strips everything up to the first ": ", which carries the lexer's own position.
        if (reason.starts_with("parse error")) {
            auto colon = reason.find(": ");
            if (colon != std::string::npos) reason.erase(0, colon + 2);
        }
        auto last_read = reason.find("; last read: '");
        if (last_read != std::string::npos) {
            auto expected = reason.rfind("'; expected ");
            // Cuts from "; last read: '" through the quote before "; expected", keeping ";
            // expected …". Without that tail, it cuts to the end.
            reason.erase(last_read, expected == std::string::npos || expected < last_read ? std::string::npos
                                                                                          : expected + 1 - last_read);
        }
        error_ = error_at(reason, cursor_.pos);
        return false;
    }

    std::optional<Node>& root() { return root_; }
    const std::string& error() const { return error_; }
    // The document was complete when the lexer met something after it.
    bool trailing() const { return trailing_; }
    std::size_t root_end() const { return root_end_; }

private:
    Node make(Node::Kind kind) const {
        Node n;
        n.kind = kind;
        n.pos = cursor_.pos;
        return n;
    }
    bool fail(std::string_view message) {
        error_ = error_at(message, cursor_.pos);
        return false;
    }
    bool add(Node n) {
        if (stack_.empty()) {
            root_ = std::move(n);
            root_end_ = cursor_.offset;
            return true;
        }
        Frame& top = stack_.back();
        if (top.node.kind == Node::Kind::Array) {
            top.node.items.push_back(std::move(n));
        } else {
            // Each member appends its key position as well, which keeps key_pos parallel to
            // members; a duplicate key becomes a separate entry.
            top.node.members.emplace_back(std::move(top.pending_key), std::move(n));
            top.node.key_pos.push_back(top.pending_key_pos);
        }
        return true;
    }
    bool open(Node::Kind kind) {
        // Counted for skipped members too: the depth limit holds for the whole document.
        if (stack_.size() + 1 > kMaxDepth) return fail("recursion limit exceeded");
        // With 127 frames already open, the next array or object fails in the check above.
        stack_.push_back(Frame{make(kind), {}, {}});
        return true;
    }
    bool close() {
        // Moves the finished node out, pops its frame and adds it to the parent, or makes it the
        // root once the stack is empty.
        Node n = std::move(stack_.back().node);
        stack_.pop_back();
        return add(std::move(n));
    }

    const Cursor& cursor_;
    std::vector<Frame> stack_;
    std::optional<Node> root_;
    std::size_t root_end_ = 0;
    bool trailing_ = false;
    std::string error_;
};

// Position after reading bytes[0..count).
Position position_after(std::string_view bytes, std::size_t count) {
    Position at{1, 0};
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ++at.line;
            at.column = 0;
        } else {
            ++at.column;
        }
    }
    return at;
}

// Names the first byte after the document that is not white space.
std::string trailing_error(std::string_view bytes, std::size_t root_end) {
    std::size_t i = root_end;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    // The i + 1 counts the offending byte itself, giving a 1-based column: for "{} x" with
    // root_end 2, i becomes 3 and the column is 4.
    return error_at("trailing characters", position_after(bytes, i + 1));
}

std::string escape_for_message(std::string_view text) {
    constexpr std::size_t kShown = 64;
    bool cut = false;
    if (text.size() > kShown) {
        std::size_t n = kShown;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        text = text.substr(0, n);
        cut = true;
    }
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += fmt::format("\\u{:04x}", u);
        } else {
            out += c;
        }
    }
    if (cut) out += "…";
    return out;
}

}  // namespace

std::string library_message(std::string what) {
    // Removes the bracketed library prefix up to and including "] ".
    if (what.starts_with("[json.exception.")) {
        auto close = what.find("] ");
        if (close != std::string::npos) what.erase(0, close + 2);
    }
    return what;
}

std::string error_at(std::string_view message, Position pos) {
    return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

std::expected<Node, std::string> parse_document(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(error_at("expected value", Position{1, 1}));
    }
    // The lexer treats a NUL byte as the end of input, so read only what comes
    // before it and judge the NUL ourselves.
    auto nul = bytes.find('\0');
    std::string_view text = nul == std::string_view::npos ? bytes : bytes.substr(0, nul);

    Cursor cursor;
    TreeBuilder builder(cursor);
    CountingIterator first(text.data(), &cursor);
    CountingIterator last(text.data() + text.size(), &cursor);
    // Parsing stops at the first builder callback that returns false, such as the depth limit, a
    // binary value or a parse error.
    bool ok = nlohmann::json::sax_parse(first, last, &builder);

    // Both extra text after the value and a NUL after a complete value are reported at the first
    // non-blank byte past root_end.
    if (builder.trailing() || (ok && nul != std::string_view::npos)) {
        return std::unexpected(trailing_error(bytes, builder.root_end()));
    }
    // If the text cut at the NUL ran out in the middle of a value, the error names the NUL itself,
    // at its 1-based column.
    if (!ok && nul != std::string_view::npos && builder.error().find("unexpected end of input") != std::string::npos) {
        return std::unexpected(error_at("unexpected NUL byte", position_after(bytes, nul + 1)));
    }
    if (!ok) return std::unexpected(builder.error());
    return std::move(*builder.root());
}

std::string describe(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Boolean:
            return fmt::format("boolean `{}`", node.boolean);
        case Node::Kind::Unsigned:
            return fmt::format("integer `{}`", node.unsigned_value);
        case Node::Kind::Negative:
            return fmt::format("integer `{}`", node.negative_value);
        case Node::Kind::Float:
            return fmt::format("floating point `{}`", node.text);
        case Node::Kind::String:
            return fmt::format("string \"{}\"", escape_for_message(node.text));
        case Node::Kind::Array:
            return "sequence";
        case Node::Kind::Object:
            return "map";
    }
    // Reached only for a kind outside the enumerators listed above.
    return "value";
}

std::expected<std::string, std::string> read_string(const Node& node) {
    if (node.kind != Node::Kind::String) {
        return std::unexpected(error_at(fmt::format("invalid type: {}, expected a string", describe(node)), node.pos));
    }
    return node.text;
}

[[nodiscard]] std::expected<bool, std::string> read_bool(const Node& node) {
    if (node.kind != Node::Kind::Boolean) {
        return std::unexpected(error_at(fmt::format("invalid type: {}, expected a boolean", describe(node)), node.pos));
    }
    return node.boolean;
}

std::expected<std::uint64_t, std::string> read_unsigned(const Node& node, std::uint64_t max,
                                                        std::string_view type_name) {
    auto invalid_value = [&](std::string_view shown) {
        return std::unexpected(
            error_at(fmt::format("invalid value: integer `{}`, expected {}", shown, type_name), node.pos));
    };
    switch (node.kind) {
        case Node::Kind::Unsigned:
            // For example, max 255 with 300 gives "invalid value: integer `300`, expected u8".
            if (node.unsigned_value > max) return invalid_value(std::to_string(node.unsigned_value));
            return node.unsigned_value;
        case Node::Kind::Negative:
            // A negative integer is reported as a value out of range, not as the wrong type.
            return invalid_value(std::to_string(node.negative_value));
        case Node::Kind::Float:
            // The lexer hands integers beyond 64 bits over as floats.
            if (node.text.find_first_of(".eE") == std::string::npos) return invalid_value(node.text);
            break;
        default:
            break;
    }
    return std::unexpected(error_at(fmt::format("invalid type: {}, expected {}", describe(node), type_name), node.pos));
}

}  // namespace kantar::json
