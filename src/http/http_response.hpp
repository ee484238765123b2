// The fixed response form of the scale's HTTP server: six statuses, two
// content types, always "Connection: close".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "http/head_parser.hpp"

namespace kantar {

inline constexpr std::string_view kContentTypeText = "text/plain; charset=utf-8";
inline constexpr std::string_view kContentTypeJson = "application/json; charset=utf-8";

struct HttpResponse {
    std::uint16_t status = 200;                        // 200, 400, 404, 405, 431 or 503
    std::string_view content_type = kContentTypeText;  // one of the two above
    std::string body;

    bool operator==(const HttpResponse&) const = default;
};

inline HttpResponse text_response(std::uint16_t status, std::string_view body) {
    return {status, kContentTypeText, std::string(body)};
}

// Status line, the fixed headers ("Allow: GET" for 405) and the body; with
// `head_only` nothing follows the blank line, Content-Length still tells the
// body's size.
std::string serialize_response(int minor_version, const HttpResponse& response, bool head_only);

// True when the request announces a body: any Transfer-Encoding, or a
// Content-Length that is not a plain zero.
bool request_has_body(std::span<const HeadHeader> headers);

}  // namespace kantar
