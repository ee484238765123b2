/*
 * Implements the Desktop Entry escaping and lookup rules. quote_exec_argument and split_exec_line
 * are paired for the Exec command line: quoting adds a backslash before the four reserved
 * characters and doubles `%`, and splitting accepts only that quoted form or plain words,
 * returning nothing for anything else. escape_desktop_value and unescape_desktop_value handle the
 * string-level escapes of a stored value. find_desktop_entry_value scans the file text line by
 * line and unescapes the first match.
 */
#include "shell/desktop_entry.hpp"

namespace kantar {

// Example: a\b%c becomes "a\\b%%c", with the surrounding quotes included.
std::string quote_exec_argument(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// Runs of spaces or tabs separate arguments; a blank or empty line gives an empty vector, not
// nothing, while "" gives one empty argument.
std::optional<std::vector<std::string>> split_exec_line(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::string arg;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    // A backslash at the end, or before any character other than the four that
                    // quote_exec_argument escapes, makes the whole line invalid.
                    if (i >= line.size()) return std::nullopt;
                    char n = line[i++];
                    if (n != '"' && n != '`' && n != '$' && n != '\\') return std::nullopt;
                    arg += n;
                } else if (c == '%') {
                    // A lone `%` is a field code such as %f, which is refused rather than
                    // expanded.
                    if (i >= line.size() || line[i] != '%') return std::nullopt;
                    ++i;
                    arg += '%';
                } else {
                    arg += c;
                }
            }
            if (!closed) return std::nullopt;
            // A closing quote must end the argument, so "a"b is rejected instead of joined.
            if (i < line.size() && !is_blank(line[i])) return std::nullopt;
        } else {
            while (i < line.size() && !is_blank(line[i])) {
                char c = line[i++];
                if (c == '%') {
                    if (i >= line.size() || line[i] != '%') return std::nullopt;
                    ++i;
                    arg += '%';
                } else if (c == '"' || c == '\\' || c == '`' || c == '$') {
                    return std::nullopt;
                } else {
                    arg += c;
                }
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// Only a blank at index 0 is escaped: " a b" is stored as "\sa b".
std::string escape_desktop_value(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case ' ':
                // Readers drop blanks after "=", so a leading one must be escaped.
                out += (i == 0) ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescape_desktop_value(std::string_view stored) {
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        char c = stored[i];
        // A backslash as the last character has nothing to escape and is copied unchanged.
        if (c != '\\' || i + 1 >= stored.size()) {
            out += c;
            continue;
        }
        char n = stored[++i];
        switch (n) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Not a string escape (e.g. ";" in lists): kept as it stands.
                out += '\\';
                out += n;
        }
    }
    return out;
}

std::optional<std::string> find_desktop_entry_value(std::string_view file, std::string_view key) {
    bool in_group = false;
    std::size_t pos = 0;
    // Using <= reads a last line that has no line feed; after a final line feed it yields one
    // empty line, which is skipped.
    while (pos <= file.size()) {
        std::size_t end = file.find('\n', pos);
        if (end == std::string_view::npos) end = file.size();
        std::string_view line = file.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header closes the group, and a later [Desktop Entry] header opens it
            // again.
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = line.substr(0, eq);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name != key) continue;
        std::string_view value = line.substr(eq + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        return unescape_desktop_value(value);
    }
    return std::nullopt;
}

}  // namespace kantar
