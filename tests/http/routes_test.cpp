/*
 * Tests the measurement routes and how responses are written. handle_measurement_get takes a
 * request target and the shared handles and returns an HttpResponse. It cuts the query before
 * routing, gives the integer part of a fresh value on /, and returns a JSON document on
 * /api/status and /health. /health answers 503 whenever the value is not fresh. The handles carry
 * the shared record, a changeable stale time and the port-open flag, and every request reads all
 * three again. serialize_response turns a response into bytes for HTTP/1.0 or 1.1, with or without
 * the body.
 */
#include "http/routes.hpp"

#include <gtest/gtest.h>

#include "http/http_response.hpp"
#include "http_test_support.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::make_handles;
using testing::set_value;

bool has(const std::string& body, std::string_view part) { return body.find(part) != std::string::npos; }

TEST(HttpRoutes, FreshValue) {
    auto h = make_handles(true);
    // "+001234.5" becomes 1234 on /, dropping the sign, the leading zeros and the fraction, while
    // /api/status still shows the raw text.
    set_value(h, "+001234.5");
    EXPECT_EQ(handle_measurement_get("/", h), text_response(200, "1234"));
    const auto status = handle_measurement_get("/api/status", h);
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.content_type, kContentTypeJson);
    EXPECT_TRUE(has(status.body,
                    "\"status\":\"fresh\",\"connected\":true,\"fresh\":true,"
                    "\"value\":\"+001234.5\",\"integer_value\":\"1234\""))
        << status.body;
    const auto health = handle_measurement_get("/health", h);
    EXPECT_EQ(health.status, 200);
    // /health and /api/status with a fresh value begin with the same 40 bytes, so both come from
    // the same document.
    EXPECT_EQ(health.body.substr(0, 40), status.body.substr(0, 40));
    set_value(h, "-00012.99");
    // The query after ? is ignored, and "-00012.99" becomes -12: the fraction is cut, not rounded.
    EXPECT_EQ(handle_measurement_get("/?x", h).body, "-12");
}

TEST(HttpRoutes, StaleValueAndAChangedStaleTimeOnTheNextRequest) {
    // The value is 6000 ms old. It is fresh under a 10000 ms stale time, but lowering the stale
    // time to 5000 makes the very next request treat it as stale. The record itself is not
    // touched.
    auto h = make_handles(true, 10000);
    set_value(h, "77", 6000ms);
    EXPECT_EQ(handle_measurement_get("/", h).body, "77");
    h.stale_after->store(5000);
    EXPECT_EQ(handle_measurement_get("/", h), text_response(200, "0"));
    const auto health = handle_measurement_get("/health", h);
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.content_type, kContentTypeJson);
    EXPECT_TRUE(has(health.body,
                    "\"status\":\"stale\",\"connected\":true,\"fresh\":false,"
                    "\"value\":null,\"integer_value\":null"))
        << health.body;
    EXPECT_TRUE(has(health.body, "\"stale_after_ms\":5000")) << health.body;
    EXPECT_EQ(handle_measurement_get("/api/status", h).status, 200);
}

TEST(HttpRoutes, ClosedPortHidesTheSharedRecord) {
    // When the port is closed, the record's contents are hidden: / gives 0, and diagnostics report
    // 0 received bytes even though the record holds 999.
    auto h = make_handles(false);
    set_value(h, "55");
    h.measurement->lock()->received_bytes = 999;
    EXPECT_EQ(handle_measurement_get("/", h).body, "0");
    const auto status = handle_measurement_get("/api/status", h);
    EXPECT_EQ(status.status, 200);
    EXPECT_TRUE(has(status.body, "\"status\":\"disconnected\",\"connected\":false")) << status.body;
    EXPECT_TRUE(has(status.body, "\"received_bytes\":0,")) << status.body;
    EXPECT_EQ(handle_measurement_get("/health", h).status, 503);
}

TEST(HttpRoutes, BrokenRecordIsUnavailable) {
    auto h = make_handles(true);
    set_value(h, "55");
    h.measurement->mark_broken();
    EXPECT_EQ(handle_measurement_get("/", h).body, "0");
    const auto status = handle_measurement_get("/api/status", h);
    EXPECT_EQ(status.status, 200);
    EXPECT_TRUE(has(status.body, "\"status\":\"unavailable\"")) << status.body;
    EXPECT_EQ(handle_measurement_get("/health", h).status, 503);
    // The attempt released the lock again.
    EXPECT_TRUE(h.measurement->try_lock().has_value());
}

TEST(HttpRoutes, UnknownPathsAreNotFoundWithoutTouchingTheLock) {
    auto h = make_handles(true);
    h.measurement->lock()->connected = true;
    std::atomic<bool> locked{false}, release{false};
    // The holder keeps the record locked until release. If any of the 404 paths took the lock, it
    // would block and the test would hang.
    std::thread holder([&] {
        auto g = h.measurement->lock();
        locked = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(testing::wait_until([&] { return locked.load(); }));
    for (std::string_view path :
         {"/health/", "/API/STATUS", "/api/status/", "", "//", "/index.html", "http://host/", "*"}) {
        EXPECT_EQ(handle_measurement_get(path, h), text_response(404, "Bulunamadı")) << path;
    }
    EXPECT_EQ(route_get_request("/api/status?x=1", *h.measurement, 5000).status, 404)
        << "the query is cut by handle_measurement_get, not by the router";
    // The earlier lock set connected with no value, and that state was published when it was
    // released. The status route answers it from that published copy while the holder still has
    // the lock.
    EXPECT_NE(handle_measurement_get("/api/status", h).body.find("\"status\":\"waiting\""), std::string::npos)
        << "a held record is answered from its published copy, through the same route";
    release = true;
    holder.join();
}

TEST(HttpRoutes, PanicResponseDiscardsThePayload) {
    // Whatever the exception carries, the body is only the fixed 503 text.
    const auto r = measurement_panic_response(std::make_exception_ptr(std::runtime_error("secret")));
    EXPECT_EQ(r, text_response(503, "Ölçüm isteği işlenemedi"));
}

TEST(HttpResponseForm, StatusLinesAndHeadFlag) {
    struct Case {
        std::uint16_t status;
        const char* line;
    } cases[] = {
        {200, "HTTP/1.1 200 OK\r\n"},
        {400, "HTTP/1.1 400 Bad Request\r\n"},
        {404, "HTTP/1.1 404 Not Found\r\n"},
        {405, "HTTP/1.1 405 Method Not Allowed\r\n"},
        {431, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {503, "HTTP/1.1 503 Service Unavailable\r\n"},
    };
    for (const auto& c : cases) {
        const std::string extra = c.status == 405 ? "Allow: GET\r\n" : "";
        const std::string head = std::string(c.line) +
                                 "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\n"
                                 "Cache-Control: no-store\r\nConnection: close\r\n" +
                                 extra + "\r\n";
        // The first argument picks the minor version, 1 for HTTP/1.1 and 0 for HTTP/1.0. With the
        // head flag set, the body is left off but Content-Length still reads 3. Only 405 adds an
        // Allow line, placed after Connection.
        EXPECT_EQ(serialize_response(1, text_response(c.status, "abc"), false), head + "abc");
        EXPECT_EQ(serialize_response(1, text_response(c.status, "abc"), true), head);
    }
    HttpResponse json{200, kContentTypeJson, "{}"};
    EXPECT_EQ(serialize_response(0, json, false),
              "HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 2\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n{}");
}

}  // namespace
}  // namespace kantar
