// The escaping rules of freedesktop Desktop Entry files, for the login start
// entry: values are escaped as strings, and the Exec value is a command line
// whose quoted arguments protect the program path from the launcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kantar {

// One argument of an Exec line, always double-quoted: `"`, `` ` ``, `$` and
// `\` get a backslash, and `%` is doubled so it is no field code.
std::string quote_exec_argument(std::string_view arg);
// The Exec line split back into arguments (quoted and plain ones, `%%`);
// nothing for an unbalanced quote, a bad escape or a field code.
std::optional<std::vector<std::string>> split_exec_line(std::string_view line);

// A value as stored in the file: `\` becomes `\\`, and line feed, carriage
// return and tab become `\n`, `\r`, `\t`; a leading blank becomes `\s`.
std::string escape_desktop_value(std::string_view value);
std::string unescape_desktop_value(std::string_view stored);

// The value of `key` in the group "[Desktop Entry]", unescaped; nothing when
// the group or key is missing.
std::optional<std::string> find_desktop_entry_value(std::string_view file, std::string_view key);

}  // namespace kantar
