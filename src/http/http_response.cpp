/*
 * Builds the server's fixed response bytes and decides whether a request head announces a body.
 * serialize_response writes the status line and fixed headers in a single format call, adds Allow
 * only for 405, and appends the body unless only the head is wanted. request_has_body scans the
 * parsed header list with ascii_iequals.
 */
#include "http/http_response.hpp"

#include <fmt/format.h>

#include "http/text_checks.hpp"

namespace kantar {

namespace {

std::string_view reason_of(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Service Unavailable";  // never produced; keeps the line well-formed
    }
}

}  // namespace

std::string serialize_response(int minor_version, const HttpResponse& response, bool head_only) {
    // extra carries its own CR LF, so the format's final "\r\n" is always the blank line that ends
    // the head.
    const std::string_view extra = response.status == 405 ? "Allow: GET\r\n" : "";
    std::string out = fmt::format(
        "HTTP/1.{} {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n{}\r\n",
        minor_version, response.status, reason_of(response.status), response.content_type, response.body.size(), extra);
    if (!head_only) out += response.body;
    return out;
}

bool request_has_body(std::span<const HeadHeader> headers) {
    for (const HeadHeader& h : headers) {
        if (ascii_iequals(h.name, "content-length")) {
            const auto length = parse_content_length(h.value);
            // A value that parse_content_length rejects counts as a body. A zero does not stop the
            // scan, so a later Transfer-Encoding or non-zero Content-Length still returns true.
            if (!length || *length != 0) return true;
        } else if (ascii_iequals(h.name, "transfer-encoding")) {
            return true;
        }
    }
    return false;
}

}  // namespace kantar
