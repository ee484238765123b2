/*
 * Parses HTTP/1.x request and response heads over a borrowed byte view without copying anything. A
 * Cursor walks the bytes, and each of its steps reports Ok, More or Bad; status_of turns More into
 * Incomplete and Bad into Error. Both entry points skip leading empty lines, parse their own start
 * line, then hand over to parse_headers, which fills the fixed header slots up to the blank line
 * and records the head's length. Incomplete lets a caller retry from the same start once more
 * bytes arrive, and every returned view points into the given buffer, so that buffer must stay
 * alive while the result is used.
 */
#include "http/head_parser.hpp"

namespace kantar {

namespace {

// Each step either consumed its part, ran out of bytes (the head may still be
// fine once more arrives), or found a fault in what is already there.
enum class Step { Ok, More, Bad };

// Accepts digits, letters and the listed punctuation, and never any byte of 0x80 or above. OR-ing
// 0x20 folds upper case onto lower case, so 'G' (0x47) becomes 'g' (0x67), and only letters land
// in a..z this way.
bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

// Any byte above the blank except DEL, so bytes of 0x80 and above pass, while a blank or a control
// byte ends the target.
bool is_target_char(unsigned char c) { return c > 0x20 && c != 0x7F; }

// Field values and reason phrases: tab, blank, visible ASCII and obs-text.
bool is_text_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

// A read position over a borrowed view. peek reads buf_[pos_] unchecked, so callers test at_end
// first, and slice expects from <= to.
class Cursor {
public:
    explicit Cursor(std::string_view b) : buf_(b) {}

    bool at_end() const { return pos_ >= buf_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(buf_[pos_]); }
    std::size_t pos() const { return pos_; }
    void advance(std::size_t n = 1) { pos_ += n; }
    std::string_view slice(std::size_t from, std::size_t to) const { return buf_.substr(from, to - from); }

    // A line end: CR LF or a bare LF.
    Step line_end() {
        if (at_end()) return Step::More;
        if (peek() == '\n') {
            advance();
            return Step::Ok;
        }
        // A lone CR at the very end gives More because its LF may still arrive. A CR followed by
        // anything but LF gives Bad.
        if (peek() != '\r') return Step::Bad;
        advance();
        if (at_end()) return Step::More;
        if (peek() != '\n') return Step::Bad;
        advance();
        return Step::Ok;
    }

    // Is a line end (or the start of one) next?
    bool line_end_next() const { return !at_end() && (peek() == '\r' || peek() == '\n'); }

    // Compares byte by byte, so a buffer that ends partway through the text gives More rather than
    // Bad. For example, "HTTP/" checked against "HTTP/1." returns More.
    Step literal(std::string_view text) {
        for (char c : text) {
            if (at_end()) return Step::More;
            if (buf_[pos_] != c) return Step::Bad;
            advance();
        }
        return Step::Ok;
    }

    // One or more token characters, ended by `stop` (consumed).
    Step token_until(char stop, std::string_view& out) {
        const std::size_t start = pos_;
        while (!at_end() && is_token_char(peek())) advance();
        // Running out of bytes inside the token, or before it starts, gives More. An empty token,
        // or a stopper other than `stop` (such as a tab), gives Bad.
        if (at_end()) return Step::More;
        if (pos_ == start || buf_[pos_] != stop) return Step::Bad;
        out = slice(start, pos_);
        advance();
        return Step::Ok;
    }

    // "HTTP/1.0" or "HTTP/1.1".
    Step version(int& minor) {
        if (Step s = literal("HTTP/1."); s != Step::Ok) return s;
        if (at_end()) return Step::More;
        // Only minor versions 0 and 1 are accepted, so "HTTP/1.2" is Bad; minor receives the
        // digit's numeric value.
        if (peek() != '0' && peek() != '1') return Step::Bad;
        minor = peek() - '0';
        advance();
        return Step::Ok;
    }

    // More when the bytes end on the CR of an empty line whose LF has not
    // arrived yet: the client may have been cut between the two.
    Step skip_empty_lines() {
        for (;;) {
            if (at_end()) return Step::Ok;
            if (peek() == '\n') {
                advance();
            } else if (peek() == '\r' && pos_ + 1 == buf_.size()) {
                return Step::More;
            } else if (peek() == '\r' && buf_[pos_ + 1] == '\n') {
                advance(2);
            } else {
                // Any other byte ends the skipping. An empty buffer also returns Ok, and the
                // start-line parse that follows then reports Incomplete.
                return Step::Ok;
            }
        }
    }

private:
    std::string_view buf_;
    std::size_t pos_ = 0;
};

// Trims only blanks and tabs, so "  a b\t" becomes "a b".
std::string_view trim_blanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// The status a step that did not succeed leaves the parse in.
HeadParseStatus status_of(Step s) { return s == Step::More ? HeadParseStatus::Incomplete : HeadParseStatus::Error; }

// The header block up to and including the blank line.
template <class Head>
void parse_headers(Cursor& c, HeadParse<Head>& out) {
    HeadHeaders& h = out.head.headers;
    for (;;) {
        if (c.at_end()) {
            out.status = HeadParseStatus::Incomplete;
            return;
        }
        // A line that starts with CR or LF is the blank line ending the head. On success, length
        // counts every byte consumed, so bytes.substr(length) is the body.
        if (c.line_end_next()) {
            const Step s = c.line_end();
            out.status = s == Step::Ok ? HeadParseStatus::Complete : status_of(s);
            if (s == Step::Ok) out.length = c.pos();
            return;
        }
        // The check runs before the line is parsed. Exactly 32 headers followed by the blank line
        // still complete; TooManyHeaders appears only once a 33rd line has begun.
        if (h.count == kHeadHeaderSlots) {
            out.status = HeadParseStatus::TooManyHeaders;
            return;
        }
        HeadHeader header;
        // The name must be a non-empty token followed directly by ':'. A blank before the colon,
        // or a continuation line starting with a blank, is therefore Error.
        if (Step s = c.token_until(':', header.name); s != Step::Ok) {
            out.status = status_of(s);
            return;
        }
        const std::size_t value_start = c.pos();
        while (!c.at_end() && is_text_char(c.peek())) c.advance();
        if (c.at_end()) {
            out.status = HeadParseStatus::Incomplete;
            return;
        }
        const std::size_t value_end = c.pos();
        if (Step s = c.line_end(); s != Step::Ok) {
            out.status = status_of(s);
            return;
        }
        // Blanks around the value are trimmed only after the line end is accepted, and the value
        // is stored as a view into the buffer.
        header.value = trim_blanks(c.slice(value_start, value_end));
        h.slots[h.count++] = header;
    }
}

}  // namespace

// Folds only A to Z, so bytes of 0x80 and above must match exactly; strings of different sizes are
// never equal.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
        if (x != y) return false;
    }
    return true;
}

HeadParse<RequestHead> parse_request_head(std::string_view bytes) {
    HeadParse<RequestHead> out;
    Cursor c(bytes);
    // Only More stops the parse here; out still carries its default Incomplete status.
    if (c.skip_empty_lines() == Step::More) return out;  // Incomplete

    // A method followed by two blanks leaves the target empty, which then fails below as Error.
    if (Step s = c.token_until(' ', out.head.method); s != Step::Ok) {
        out.status = status_of(s);
        return out;
    }
    const std::size_t target_start = c.pos();
    while (!c.at_end() && is_target_char(c.peek())) c.advance();
    if (c.at_end()) {
        out.status = HeadParseStatus::Incomplete;
        return out;
    }
    // The target must be non-empty and end with exactly one blank; a tab or a CR after it is
    // Error.
    if (c.pos() == target_start || c.peek() != ' ') {
        out.status = HeadParseStatus::Error;
        return out;
    }
    out.head.target = c.slice(target_start, c.pos());
    c.advance();
    if (Step s = c.version(out.head.minor_version); s != Step::Ok) {
        out.status = status_of(s);
        return out;
    }
    // Nothing may follow the version but the line end, so a trailing blank after "HTTP/1.1" is
    // Bad.
    if (Step s = c.line_end(); s != Step::Ok) {
        out.status = status_of(s);
        return out;
    }
    parse_headers(c, out);
    return out;
}

HeadParse<ResponseHead> parse_response_head(std::string_view bytes) {
    HeadParse<ResponseHead> out;
    Cursor c(bytes);
    if (c.skip_empty_lines() == Step::More) return out;  // Incomplete

    if (Step s = c.version(out.head.minor_version); s != Step::Ok) {
        out.status = status_of(s);
        return out;
    }
    // Exactly one blank is allowed between the version and the code.
    if (Step s = c.literal(" "); s != Step::Ok) {
        out.status = status_of(s);
        return out;
    }
    int code = 0;
    // Takes exactly three digits: "204" gives 2*100 + 0*10 + 4 = 204. A fourth digit is neither a
    // blank nor a line end, so line_end later reports Bad.
    for (int i = 0; i < 3; ++i) {
        if (c.at_end()) {
            out.status = HeadParseStatus::Incomplete;
            return out;
        }
        if (c.peek() < '0' || c.peek() > '9') {
            out.status = HeadParseStatus::Error;
            return out;
        }
        code = code * 10 + (c.peek() - '0');
        c.advance();
    }
    out.head.status = code;
    // One more byte is needed to tell a reason phrase from the line end.
    if (c.at_end()) {
        out.status = HeadParseStatus::Incomplete;
        return out;
    }
    // The reason phrase is optional and may be empty, so "HTTP/1.1 200 \r\n" gives an empty
    // reason.
    if (c.peek() == ' ') {
        c.advance();
        const std::size_t reason_start = c.pos();
        while (!c.at_end() && is_text_char(c.peek())) c.advance();
        if (c.at_end()) {
            out.status = HeadParseStatus::Incomplete;
            return out;
        }
        out.head.reason = c.slice(reason_start, c.pos());
    }
    if (Step s = c.line_end(); s != Step::Ok) {
        out.status = status_of(s);
        return out;
    }
    parse_headers(c, out);
    return out;
}

}  // namespace kantar
