// The server over real loopback connections: the order of the request
// checks, the exact response bytes, the connection limit and the
// measurement lock that is never waited for.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "http/connection.hpp"
#include "http/head_parser.hpp"
#include "http_test_support.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::exchange;
using testing::LoopbackServer;
using testing::make_handles;

// An HTTP answer split into its status line, its head up to and including the blank line, and its
// body.
struct Answer {
    std::string status_line;
    std::string body;
    std::string head;
};

// Splits an answer and checks its Content-Length against the body.
Answer split(const std::string& bytes) {
    Answer a;
    const auto line_end = bytes.find("\r\n");
    const auto head_end = bytes.find("\r\n\r\n");
    // Without both a line end and a blank line, all three parts stay empty, so the comparisons
    // fail instead of reading past the end.
    if (line_end == std::string::npos || head_end == std::string::npos) return a;
    a.status_line = bytes.substr(0, line_end);
    a.head = bytes.substr(0, head_end + 4);
    a.body = bytes.substr(head_end + 4);
    return a;
}

// Adds n header lines with distinct names, each ending in CRLF.
std::string many_headers(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-Filler-" + std::to_string(i) + ": v\r\n";
    return out;
}

// A complete head of exactly `total` bytes, padded in one header value.
std::string head_of_size(std::size_t total) {
    // For 8192 bytes, the 23-byte start and the 4-byte end leave 8165 padding bytes in the X-Pad
    // value.
    const std::string start = "GET / HTTP/1.0\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(total - start.size() - end.size(), 'a') + end;
}

// The expected error bodies, compared byte for byte with what the server sends.
const std::string kBadHost = "Geçersiz Host başlığı";
const std::string kHasBody = "Ölçüm isteği gövde içeremez";
const std::string kTooLong = "İstek başlıkları çok uzun";
const std::string kBadRequest = "Geçersiz HTTP isteği";
const std::string kOnlyGet = "Yalnızca GET desteklenir";

struct CheckCase {
    const char* label;
    std::string request;
    std::string status_line;
    std::string body;  // "{json}" stands for any status document
};

// Each case uses a new connection, and every answer must end in a close, with a Content-Length
// equal to the body's size. The cases fix the order of checks. An unparseable version line or
// header line gives a 1.1 answer of 400. The method is checked before Host, and Host before any
// body. A 1.1 request needs exactly one Host, and a 1.0 request may omit it but not repeat it,
// even with an equal value.
TEST(HttpRequestChecks, TableOverLoopback) {
    auto handles = make_handles(true);
    LoopbackServer server(handles);
    const std::string ok10 = "HTTP/1.0 200 OK";
    const std::string ok11 = "HTTP/1.1 200 OK";
    const std::string bad10 = "HTTP/1.0 400 Bad Request";
    const std::string bad11 = "HTTP/1.1 400 Bad Request";
    const std::string large = "HTTP/1.1 431 Request Header Fields Too Large";
    // Content-Length passes only when every copy is a zero with optional plus, leading zeros and
    // surrounding blanks, as the no-break-space case shows. Every other value, and any
    // Transfer-Encoding, is treated as a body. 32 header lines pass and 33 give 431.
    const CheckCase cases[] = {
        {"1.0 without headers", "GET / HTTP/1.0\r\n\r\n", ok10, "0"},
        {"1.1 with Host", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", ok11, "0"},
        {"1.1 without Host", "GET / HTTP/1.1\r\n\r\n", bad11, kBadHost},
        {"two Hosts, 1.1", "GET / HTTP/1.1\r\nHOST: a\r\nhost: a\r\n\r\n", bad11, kBadHost},
        {"two Hosts, 1.0", "GET / HTTP/1.0\r\nHost: a\r\nhOsT: b\r\n\r\n", bad10, kBadHost},
        {"POST", "POST / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", kOnlyGet},
        {"lower-case get", "get / HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed", kOnlyGet},
        {"Content-Length 0", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", ok11, "0"},
        {"Content-Length +0", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: +0\r\n\r\n", ok11, "0"},
        {"Content-Length 0 in blanks", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length:   0  \r\n\r\n", ok11, "0"},
        {"Content-Length 0, no-break space", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\xC2\xA0\r\n\r\n", ok11,
         "0"},
        {"two zero lengths", "GET / HTTP/1.0\r\nContent-Length: 0\r\ncontent-length: 00\r\n\r\n", ok10, "0"},
        {"Content-Length 5", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde", bad11, kHasBody},
        {"Content-Length letters", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", bad11, kHasBody},
        {"Content-Length empty", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\r\n", bad11, kHasBody},
        {"Content-Length lone sign", "GET / HTTP/1.0\r\nContent-Length: +\r\n\r\n", bad10, kHasBody},
        {"Content-Length negative", "GET / HTTP/1.0\r\nContent-Length: -0\r\n\r\n", bad10, kHasBody},
        {"Content-Length overflow", "GET / HTTP/1.0\r\nContent-Length: 18446744073709551616\r\n\r\n", bad10, kHasBody},
        {"Content-Length not UTF-8", "GET / HTTP/1.0\r\nContent-Length: 0\xFF\r\n\r\n", bad10, kHasBody},
        {"zero then five", "GET / HTTP/1.0\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n", bad10, kHasBody},
        {"Transfer-Encoding", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", bad11, kHasBody},
        {"Transfer-Encoding empty", "GET / HTTP/1.0\r\ntransfer-encoding:\r\n\r\n", bad10, kHasBody},
        {"Host checked before the body", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", bad11, kBadHost},
        {"POST with a body is 405", "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcde",
         "HTTP/1.0 405 Method Not Allowed", kOnlyGet},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", bad11, kBadRequest},
        {"HTTP/1.2", "GET / HTTP/1.2\r\nHost: x\r\n\r\n", bad11, kBadRequest},
        {"bad header line", "GET / HTTP/1.0\r\nNo colon here\r\n\r\n", bad11, kBadRequest},
        {"32 headers", "GET / HTTP/1.1\r\nHost: x\r\n" + many_headers(31) + "\r\n", ok11, "0"},
        {"33 headers", "GET / HTTP/1.0\r\nHost: x\r\n" + many_headers(32) + "\r\n", large, kTooLong},
        {"head of 8,192 bytes", head_of_size(8192), ok10, "0"},
        {"head of 8,193 bytes", head_of_size(8193), large, kTooLong},
        {"8,192 bytes, no end", "GET / HTTP/1.0\r\nX: " + std::string(8192 - 19, 'a'), large, kTooLong},
        {"two requests in one write", "GET / HTTP/1.0\r\n\r\nGET /api/status HTTP/1.0\r\n\r\n", ok10, "0"},
        {"query on /", "GET /?a=1 HTTP/1.0\r\n\r\n", ok10, "0"},
        {"status with a query", "GET /api/status?x=1 HTTP/1.0\r\n\r\n", ok10, "{json}"},
        {"health, trailing slash", "GET /health/ HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", "Bulunamadı"},
        {"status in capitals", "GET /API/STATUS HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found", "Bulunamadı"},
    };
    for (const auto& c : cases) {
        const auto got = exchange(server.port(), c.request);
        EXPECT_TRUE(got.closed) << c.label << ": the server must close after its answer";
        const Answer a = split(got.bytes);
        EXPECT_EQ(a.status_line, c.status_line) << c.label;
        if (c.body == "{json}") {
            EXPECT_TRUE(a.body.starts_with("{\"schema_version\":1,")) << c.label << ": " << a.body;
        } else {
            EXPECT_EQ(a.body, c.body) << c.label;
        }
        EXPECT_NE(a.head.find("\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n"), std::string::npos)
            << c.label;
    }
    // stop returns the accept loop's own result, and a value means the loop ended without an
    // error.
    EXPECT_TRUE(server.stop().has_value());
}

TEST(HttpResponseBytes, ExactOverLoopback) {
    auto handles = make_handles(true);
    testing::set_value(handles, "+001234.5");
    LoopbackServer server(handles);

    // The 404 body is 11 bytes because its last letter takes two bytes in UTF-8, so Content-Length
    // counts bytes, not letters.
    EXPECT_EQ(exchange(server.port(), "GET /nope HTTP/1.1\r\nHost: a\r\n\r\n").bytes,
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 11\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
              "Bulunamadı");
    // HEAD is refused with 405 and Allow: GET. It keeps the Content-Length of the 405 body but
    // sends no body bytes.
    EXPECT_EQ(exchange(server.port(), "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n").bytes,
              "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 25\r\nCache-Control: no-store\r\nConnection: close\r\n"
              "Allow: GET\r\n\r\n");
    // HEAD is answered with its own version and no body, even for a bad Host.
    EXPECT_EQ(exchange(server.port(), "HEAD / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n").bytes,
              "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 26\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
    // With the value "+001234.5", / answers the 4 bytes 1234.
    EXPECT_EQ(exchange(server.port(), "GET / HTTP/1.0\r\n\r\n").bytes,
              "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 4\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n1234");
    const auto status = exchange(server.port(), "GET /api/status HTTP/1.1\r\nHost: a\r\n\r\n");
    const Answer a = split(status.bytes);
    EXPECT_EQ(a.head,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(a.body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
    EXPECT_NE(a.body.find("\"status\":\"fresh\""), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"integer_value\":\"1234\""), std::string::npos) << a.body;
}

TEST(HttpConnections, HeadSplitOverSegmentsIsAnsweredOnceComplete) {
    LoopbackServer server(make_handles(true));
    Socket s = testing::connect_loopback(server.port());
    ASSERT_TRUE(s.valid());
    // The head arrives in six writes, one of them splitting CRLF. The server must hold its answer
    // until the blank line is complete, so each 30 ms read before the last write sees no bytes and
    // no close.
    for (std::string_view part : {"GE", "T / HT", "TP/1.1\r\nHo", "st: a\r", "\n\r", "\n"}) {
        ASSERT_TRUE(send_all(s, part).has_value());
        // Nothing comes back while the head is incomplete.
        if (part != "\n") {
            const auto early = testing::read_until_close(s, 30ms);
            EXPECT_TRUE(early.bytes.empty() && !early.closed) << part;
        }
    }
    const auto got = testing::read_until_close(s, 10s);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << got.bytes;
}

TEST(HttpConnections, ClientThatShutsItsSendingSideStillGetsTheAnswer) {
    LoopbackServer server(make_handles(true));
    Socket s = testing::connect_loopback(server.port());
    ASSERT_TRUE(s.valid());
    // The client shuts its sending side after a complete request. The server must still answer
    // before closing, so seeing the end of input does not drop a request already read.
    ASSERT_TRUE(send_all(s, "GET / HTTP/1.0\r\n\r\n").has_value());
    shutdown_write(s);
    const auto got = testing::read_until_close(s, 10s);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.bytes.starts_with("HTTP/1.0 200 OK\r\n")) << got.bytes;
}

TEST(HttpConnections, ClientThatClosesWithoutSendingGetsNothingAndTheServerGoesOn) {
    LoopbackServer server(make_handles(true));
    {
        Socket s = testing::connect_loopback(server.port());
        ASSERT_TRUE(s.valid());
    }
    // The first client closes without sending anything. A second one shuts its sending side at
    // once and gets a close with no bytes. The third exchange shows that neither stopped the
    // server.
    Socket half = testing::connect_loopback(server.port());
    shutdown_write(half);
    const auto got = testing::read_until_close(half, 10s);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.bytes.empty());
    EXPECT_TRUE(exchange(server.port(), "GET / HTTP/1.0\r\n\r\n").bytes.starts_with("HTTP/1.0 200"));
}

TEST(HttpConnections, The33rdConnectionIsShutDownWithoutAByteWhileThe32AreServed) {
    LoopbackServer server(make_handles(true));
    std::vector<Socket> open;
    for (int i = 0; i < 32; ++i) {
        // 32 idle connections fill the server's limit. None of them has sent anything yet, so all
        // are still held open.
        open.push_back(testing::connect_loopback(server.port()));
        ASSERT_TRUE(open.back().valid()) << i;
    }
    // Connections are queued and accepted in order, so this one is the 33rd.
    Socket extra = testing::connect_loopback(server.port());
    ASSERT_TRUE(extra.valid());
    const auto start = std::chrono::steady_clock::now();
    const auto refused = testing::read_until_close(extra, 10s);
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(refused.bytes.empty());
    // A shutdown, not the 2-second deadline of an idle connection.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);

    // The 32 held connections are still served in full once they send their requests.
    for (auto& s : open) ASSERT_TRUE(send_all(s, "GET / HTTP/1.0\r\n\r\n").has_value());
    for (auto& s : open) {
        const auto got = testing::read_until_close(s, 10s);
        EXPECT_TRUE(got.bytes.starts_with("HTTP/1.0 200 OK\r\n")) << got.bytes;
    }
}

// Two handlers that throw: one a std::exception with text, one a plain int with no text. Both must
// produce the same fixed 503.
HttpResponse panicking_get(std::string_view, const MeasurementHandles&) { throw std::runtime_error("gizli ayrıntı"); }
HttpResponse panicking_get_without_text(std::string_view, const MeasurementHandles&) { throw 42; }

// A server-side connection of a fresh client that has sent `request`.
struct StepRig {
    Socket listener;
    Socket client;
    HttpConnection connection;
    explicit StepRig(std::string_view request) {
        auto l = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
        if (!l) return;
        listener = std::move(*l);
        client = testing::connect_loopback(local_endpoint(listener)->port);
        AcceptResult a = accept_connection(listener);
        connection.socket = std::move(a.connection);
        connection.deadline = std::chrono::steady_clock::now() + kConnectionDeadline;
        if (!client.valid() || !send_all(client, request)) return;
        const PollEntry e{&connection.socket, true, false};
        wait_ready({&e, 1}, 5000ms);
    }
};

TEST(HttpConnections, AHandlerPanicIsAnswered503ThroughTheConnectionStep) {
    const auto handles = make_handles(true);
    const std::string body = "Ölçüm isteği işlenemedi";
    for (const MeasurementGetFn get : {&panicking_get, &panicking_get_without_text}) {
        StepRig rig("GET /api/status HTTP/1.1\r\nHost: a\r\n\r\n");
        ASSERT_TRUE(rig.connection.socket.valid());
        // A single step reads the head, catches the handler's exception, writes the whole 503 and
        // returns Close.
        EXPECT_EQ(serve_connection_step(rig.connection, handles, get), ConnectionStep::Close)
            << "the whole answer fits at once";
        // Closing the server side lets the client's read end right after the answer, instead of
        // waiting out its time-out.
        rig.connection.socket.close();
        EXPECT_EQ(testing::read_until_close(rig.client, 5s).bytes,
                  "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "Content-Length: " +
                      std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    }
    // The next request on the same thread is served as usual.
    StepRig next("GET / HTTP/1.0\r\n\r\n");
    // Without a handler argument, the step uses the normal route and answers 0 for an empty
    // record. A thrown exception in the step before does not affect it.
    EXPECT_EQ(serve_connection_step(next.connection, handles), ConnectionStep::Close);
    next.connection.socket.close();
    EXPECT_TRUE(testing::read_until_close(next.client, 5s).bytes.ends_with("\r\n\r\n0"));
}

TEST(HttpRoutes, GetWhileAnotherThreadHoldsTheRecordAnswersThePublishedRecordAtOnce) {
    auto handles = make_handles(true);
    testing::set_value(handles, "42");
    LoopbackServer server(handles);
    {
        // The test thread holds the lock for the whole block. A write under the lock is only
        // published when the lock is released.
        auto held = handles.measurement->lock();  // held by this test thread throughout
        // Not yet released, so not yet published: the answers keep the last weight.
        held->value = "43";
        // A server waiting for the lock would let these reads run into their time-out.
        const auto status = exchange(server.port(), "GET /api/status HTTP/1.0\r\n\r\n", 5s);
        EXPECT_TRUE(status.closed);
        EXPECT_TRUE(status.bytes.starts_with("HTTP/1.0 200 OK\r\n")) << status.bytes;
        EXPECT_NE(status.bytes.find("\"status\":\"fresh\",\"connected\":true,\"fresh\":true,"
                                    "\"value\":\"42\",\"integer_value\":\"42\""),
                  std::string::npos)
            << status.bytes;
        const auto health = exchange(server.port(), "GET /health HTTP/1.0\r\n\r\n", 5s);
        EXPECT_TRUE(health.bytes.starts_with("HTTP/1.0 200 OK\r\n")) << health.bytes;
        const auto value = exchange(server.port(), "GET / HTTP/1.0\r\n\r\n", 5s);
        EXPECT_TRUE(value.bytes.ends_with("\r\n\r\n42")) << value.bytes;
    }
    // Releasing the lock publishes 43, which the next request serves.
    EXPECT_TRUE(exchange(server.port(), "GET / HTTP/1.0\r\n\r\n").bytes.ends_with("\r\n\r\n43"));

    // Only the broken mark gives the empty record's "unavailable" document.
    handles.measurement->mark_broken();
    const auto status = exchange(server.port(), "GET /api/status HTTP/1.0\r\n\r\n", 5s);
    EXPECT_NE(status.bytes.find("{\"schema_version\":1,\"app_version\":\"1.3.6\","
                                "\"status\":\"unavailable\",\"connected\":false,\"fresh\":false,"
                                "\"value\":null,\"integer_value\":null,\"last_valid_age_ms\":null,"
                                "\"last_packet_age_ms\":null,\"stale_after_ms\":5000,"
                                "\"diagnostics\":{\"received_bytes\":0,\"valid_packets\":0,"
                                "\"invalid_packets\":0,\"discarded_bytes\":0,\"last_error\":null}}"),
              std::string::npos)
        << status.bytes;
    EXPECT_TRUE(exchange(server.port(), "GET /health HTTP/1.0\r\n\r\n")
                    .bytes.starts_with("HTTP/1.0 503 Service Unavailable\r\n"));
    EXPECT_TRUE(exchange(server.port(), "GET / HTTP/1.0\r\n\r\n").bytes.ends_with("\r\n\r\n0"));
}

}  // namespace
}  // namespace kantar
