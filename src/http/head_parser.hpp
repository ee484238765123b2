// HTTP/1.x message-head parser: request heads for the server, response heads
// for the self-test. Pure functions over bytes with a fixed number of header
// slots; nothing is copied, every view points into the given buffer.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace kantar {

inline constexpr std::size_t kHeadHeaderSlots = 32;

enum class HeadParseStatus {
    Complete,        // the head ends within the buffer; `length` is its size
    Incomplete,      // no fault so far, the end of the head has not arrived
    TooManyHeaders,  // a header line beyond the slots began
    Error,           // bad start line, bad header, or a version other than 1.0/1.1
};

struct HeadHeader {
    std::string_view name;
    std::string_view value;  // leading and trailing blanks and tabs removed
};

struct HeadHeaders {
    std::array<HeadHeader, kHeadHeaderSlots> slots{};
    std::size_t count = 0;
    std::span<const HeadHeader> list() const { return {slots.data(), count}; }
};

struct RequestHead {
    std::string_view method;
    std::string_view target;
    int minor_version = 0;  // 0 or 1
    HeadHeaders headers;
};

struct ResponseHead {
    int minor_version = 0;
    int status = 0;  // three digits
    std::string_view reason;
    HeadHeaders headers;
};

template <class Head>
struct HeadParse {
    HeadParseStatus status = HeadParseStatus::Incomplete;
    std::size_t length = 0;  // bytes of the head, blank line included; Complete only
    Head head;
};

// Request line: a method token (any token, any case), one blank, a target of
// visible bytes, one blank, "HTTP/1.0" or "HTTP/1.1". Lines end in CR LF or a
// bare LF; empty lines before the request line are skipped.
HeadParse<RequestHead> parse_request_head(std::string_view bytes);

// Status line: "HTTP/1.0" or "HTTP/1.1", one blank, three digits, then an
// optional blank and reason text.
HeadParse<ResponseHead> parse_response_head(std::string_view bytes);

// ASCII case-insensitive equality, for header names.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace kantar
