/*
 * Table tests for the HTTP head parsers. Each input, request or response, is mapped to one of four
 * statuses: Complete, Incomplete, Error or TooManyHeaders. The prefix tests cut a valid head at
 * every length and expect Incomplete each time, so a head that arrives in pieces is never taken
 * for a bad one. The field tests check what a Complete parse yields: method, target, version,
 * trimmed header values, and the length consumed up to the body. A last test pins ascii_iequals to
 * ASCII case folding only.
 */
#include "http/head_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kantar {
namespace {

using S = HeadParseStatus;

// Builds n distinct header lines, "X-H0: v\r\n", "X-H1: v\r\n" and so on, to probe the header
// limit: 32 lines parse Complete and 33 give TooManyHeaders.
std::string headers(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-H" + std::to_string(i) + ": v\r\n";
    return out;
}

struct RequestCase {
    const char* label;
    std::string bytes;
    S status;
};

// The 33rd header is reported as soon as it begins, before the blank line arrives. "HTTP/2 seen
// early" fails on a mere prefix. So these refusals come before the head is complete.
TEST(RequestHeadParser, StatusTable) {
    const RequestCase cases[] = {
        {"minimal 1.0", "GET / HTTP/1.0\r\n\r\n", S::Complete},
        {"1.1 with host", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", S::Complete},
        {"bare LF line ends", "GET / HTTP/1.1\nHost: x\n\n", S::Complete},
        {"lower-case method", "get / HTTP/1.1\r\nHost: x\r\n\r\n", S::Complete},
        {"any token method", "M-SEARCH * HTTP/1.1\r\n\r\n", S::Complete},
        {"leading empty line", "\r\nGET / HTTP/1.0\r\n\r\n", S::Complete},
        {"empty value", "GET / HTTP/1.0\r\nX:\r\n\r\n", S::Complete},
        {"obs-text value", "GET / HTTP/1.0\r\nX: \xC3\xA7\r\n\r\n", S::Complete},
        {"empty", "", S::Incomplete},
        {"method only", "GET", S::Incomplete},
        {"partial version", "GET / HTTP/1", S::Incomplete},
        {"no blank line", "GET / HTTP/1.1\r\nHost: x\r\n", S::Incomplete},
        {"CR at the end", "GET / HTTP/1.1\r\nHost: x\r\n\r", S::Incomplete},
        {"partial header name", "GET / HTTP/1.1\r\nHo", S::Incomplete},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", S::Error},
        {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", S::Error},
        {"HTTP/2 seen early", "GET / HTTP/2", S::Error},
        {"lower-case http", "GET / http/1.1\r\n\r\n", S::Error},
        {"two blanks", "GET  / HTTP/1.1\r\n\r\n", S::Error},
        {"no target", "GET HTTP/1.1\r\n\r\n", S::Error},
        {"blank before colon", "GET / HTTP/1.0\r\nHost : x\r\n\r\n", S::Error},
        {"folded header", "GET / HTTP/1.0\r\nX: a\r\n b\r\n\r\n", S::Error},
        {"no colon", "GET / HTTP/1.0\r\nHost\r\n\r\n", S::Error},
        {"CR without LF", "GET / HTTP/1.0\rX\r\n\r\n", S::Error},
        {"control byte in value", std::string("GET / HTTP/1.0\r\nX: a\x01\r\n\r\n"), S::Error},
        {"TLS hello", std::string("\x16\x03\x01\x02\x00", 5), S::Error},
        {"32 headers", "GET / HTTP/1.0\r\n" + headers(32) + "\r\n", S::Complete},
        {"33 headers", "GET / HTTP/1.0\r\n" + headers(33) + "\r\n", S::TooManyHeaders},
        {"33rd begun, head incomplete", "GET / HTTP/1.0\r\n" + headers(32) + "X", S::TooManyHeaders},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_request_head(c.bytes).status, c.status) << c.label;
    }
}

TEST(RequestHeadParser, FieldsAndLengthOfACompleteHead) {
    // Values lose spaces and tabs on both sides, so "  example \t" reads as "example". An empty
    // value stays an empty string.
    const std::string head = "GET /api/status?x=1 HTTP/1.1\r\nHost:  example \t\r\nX-Empty:\r\n\r\n";
    const std::string bytes = head + "BODY";
    const auto r = parse_request_head(bytes);
    ASSERT_EQ(r.status, S::Complete);
    // The length ends at the blank line, so the trailing "BODY" is not counted.
    EXPECT_EQ(r.length, head.size());
    EXPECT_EQ(r.head.method, "GET");
    EXPECT_EQ(r.head.target, "/api/status?x=1");
    EXPECT_EQ(r.head.minor_version, 1);
    ASSERT_EQ(r.head.headers.count, 2u);
    EXPECT_EQ(r.head.headers.list()[0].name, "Host");
    EXPECT_EQ(r.head.headers.list()[0].value, "example");
    EXPECT_EQ(r.head.headers.list()[1].name, "X-Empty");
    EXPECT_EQ(r.head.headers.list()[1].value, "");
}

// The second head starts with CRLF, CRLF and a bare LF. A cut between a CR and its LF must still
// wait for more bytes and not be called an error.
TEST(RequestHeadParser, EveryPrefixOfAValidHeadIsIncomplete) {
    // Leading empty lines too: a cut between their CR and LF is no error.
    for (const std::string head :
         {"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", "\r\n\r\n\nGET / HTTP/1.0\r\n\r\n"}) {
        for (std::size_t n = 0; n < head.size(); ++n) {
            EXPECT_EQ(parse_request_head(head.substr(0, n)).status, S::Incomplete) << n << ": " << head;
        }
        EXPECT_EQ(parse_request_head(head).status, S::Complete) << head;
    }
}

// The leading CRLF is skipped here too, and any cut inside it is still Incomplete.
TEST(ResponseHeadParser, EveryPrefixOfAValidHeadIsIncomplete) {
    const std::string head = "\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n";
    for (std::size_t n = 0; n < head.size(); ++n) {
        EXPECT_EQ(parse_response_head(head.substr(0, n)).status, S::Incomplete) << n;
    }
    EXPECT_EQ(parse_response_head(head).status, S::Complete);
}

struct ResponseCase {
    const char* label;
    std::string bytes;
    S status;
    int code;
};

TEST(ResponseHeadParser, StatusTable) {
    const ResponseCase cases[] = {
        {"ok", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n0", S::Complete, 200},
        {"1.0, no reason", "HTTP/1.0 503\r\n\r\n", S::Complete, 503},
        {"empty reason", "HTTP/1.0 404 \r\n\r\n", S::Complete, 404},
        {"partial", "HTTP/1.1 20", S::Incomplete, 0},
        {"no blank line", "HTTP/1.1 200 OK\r\nA: b\r\n", S::Incomplete, 200},
        {"two-digit code", "HTTP/1.1 20 OK\r\n\r\n", S::Error, 0},
        {"four-digit code", "HTTP/1.1 2000 OK\r\n\r\n", S::Error, 0},
        {"version 2", "HTTP/2 200 OK\r\n\r\n", S::Error, 0},
        {"not http", "hello\r\n\r\n", S::Error, 0},
        {"33 headers", "HTTP/1.1 200 OK\r\n" + headers(33) + "\r\n", S::TooManyHeaders, 200},
    };
    for (const auto& c : cases) {
        const auto r = parse_response_head(c.bytes);
        EXPECT_EQ(r.status, c.status) << c.label;
        // The code is checked only for Complete rows. The 0 and 200 given for the other rows are
        // not asserted.
        if (c.status == S::Complete) {
            EXPECT_EQ(r.head.status, c.code) << c.label;
        }
    }
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n0";
    const auto r = parse_response_head(bytes);
    EXPECT_EQ(r.head.reason, "OK");
    // r.length marks where the body starts, here the single byte "0".
    EXPECT_EQ(bytes.substr(r.length), "0");
}

TEST(AsciiIequals, IgnoresOnlyAsciiCase) {
    EXPECT_TRUE(ascii_iequals("Content-Length", "content-length"));
    EXPECT_TRUE(ascii_iequals("HOST", "host"));
    EXPECT_FALSE(ascii_iequals("host", "hos"));
    // Non-ASCII bytes that differ are not folded, even where they spell the same letter in another
    // case.
    EXPECT_FALSE(ascii_iequals("ho\xC5\x9Ft", "HO\xC5\x9ET"));
}

}  // namespace
}  // namespace kantar
