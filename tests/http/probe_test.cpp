/*
 * Tests the local HTTP probe. judge_probe_response turns raw response bytes into a ProbeOutcome
 * made of a success flag and a text. probe_target replaces an unspecified address with loopback.
 * run_http_probe and http_probe_job connect, send one fixed request and judge the reply. RawServer
 * is a one-shot loopback server on its own thread: it records the request head and answers with
 * chosen bytes, so a test decides the exact reply. LoopbackServer runs the real server instead,
 * and connect_wait_step is checked on its own as a decision table.
 */
#include "http/probe.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "http/connect_wait.hpp"
#include "http_test_support.hpp"
#include "system_texts.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

// The success text is a fixed prefix followed by the integer text the judge took from the body,
// e.g. ok("1234").
ProbeOutcome ok(std::string_view body) { return {true, "Yerel test başarılı: " + std::string(body)}; }
ProbeOutcome fail(std::string_view text) { return {false, std::string(text)}; }

struct JudgeCase {
    const char* label;
    std::string bytes;
    ProbeOutcome expected;
};

TEST(ProbeJudge, Table) {
    const std::string h200 = "HTTP/1.1 200 OK\r\n";
    const auto invalid = fail("Geçersiz HTTP yanıtı.");
    const auto not_integer = fail("Ölçüm yanıtı yalnızca tam sayı içermiyor.");
    const JudgeCase cases[] = {
        {"our own zero", h200 + "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 1\r\n\r\n0", ok("0")},
        {"negative, no length", "HTTP/1.0 200 OK\r\n\r\n-12", ok("-12")},
        {"length with plus and blanks", h200 + "content-length:  +4 \r\n\r\n1234", ok("1234")},
        {"largest integer", h200 + "\r\n9223372036854775807", ok("9223372036854775807")},
        {"not HTTP", "hello world", invalid},
        {"version 2", "HTTP/2 200 OK\r\n\r\n0", invalid},
        {"33 headers",
         h200 +
             [] {
                 std::string s;
                 for (int i = 0; i < 33; ++i) s += "X" + std::to_string(i) + ": v\r\n";
                 return s;
             }() +
             "\r\n0",
         invalid},
        {"nothing", "", fail("HTTP yanıtı eksik.")},
        {"head cut off", h200 + "Content-Length: 1\r\n", fail("HTTP yanıtı eksik.")},
        {"503", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 1\r\n\r\n0",
         fail("HTTP sunucusu başarılı yanıt vermedi.")},
        {"404 with a bad body", "HTTP/1.1 404 Not Found\r\n\r\n\xFF", fail("HTTP sunucusu başarılı yanıt vermedi.")},
        {"body not UTF-8", h200 + "\r\n1\xFF", invalid},
        {"two equal lengths", h200 + "Content-Length: 1\r\nContent-Length: 1\r\n\r\n0",
         fail("HTTP yanıtında yinelenen uzunluk başlığı var.")},
        {"length of letters", h200 + "Content-Length: one\r\n\r\n0", fail("HTTP yanıtının uzunluk başlığı geçersiz.")},
        {"negative length", h200 + "Content-Length: -1\r\n\r\n0", fail("HTTP yanıtının uzunluk başlığı geçersiz.")},
        {"length overflows", h200 + "Content-Length: 18446744073709551616\r\n\r\n0",
         fail("HTTP yanıtının uzunluk başlığı geçersiz.")},
        {"chunked", h200 + "Transfer-Encoding: chunked\r\n\r\n1\r\n0\r\n0\r\n\r\n",
         fail("HTTP yanıtı desteklenmeyen aktarım kodlaması içeriyor.")},
        {"encoding before a doubled length",
         h200 + "transfer-encoding: x\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n0",
         fail("HTTP yanıtı desteklenmeyen aktarım kodlaması içeriyor.")},
        {"length larger than the body", h200 + "Content-Length: 5\r\n\r\n0",
         fail("HTTP yanıtının gövdesi eksik veya uzunluğu geçersiz.")},
        {"length smaller than the body", h200 + "Content-Length: 1\r\n\r\n12",
         fail("HTTP yanıtının gövdesi eksik veya uzunluğu geçersiz.")},
        {"digits and a line break", h200 + "\r\n12\r\n", not_integer},
        {"fraction", h200 + "\r\n12.5", not_integer},
        {"plus sign", h200 + "\r\n+7", not_integer},
        {"leading zeros", h200 + "\r\n007", not_integer},
        {"minus zero", h200 + "\r\n-0", not_integer},
        {"blank before", h200 + "\r\n 7", not_integer},
        {"empty body", h200 + "Content-Length: 0\r\n\r\n", not_integer},
        {"JSON", h200 + "\r\n{\"a\":1}", not_integer},
        {"too large for 64 bits", h200 + "\r\n9223372036854775808", not_integer},
    };
    // Each case carries a label, so a failing row names itself in the output.
    for (const auto& c : cases) EXPECT_EQ(judge_probe_response(c.bytes), c.expected) << c.label;
}

TEST(ProbeTarget, UnspecifiedBecomesLoopback) {
    EXPECT_EQ(probe_target(IpEndpoint::v4(0, 0, 0, 0, 8080)), IpEndpoint::v4(127, 0, 0, 1, 8080));
    EXPECT_EQ(probe_target(IpEndpoint::v4(10, 1, 2, 3, 81)), IpEndpoint::v4(10, 1, 2, 3, 81));
    // A default IpEndpoint marked v6 stands for the unspecified IPv6 address. It becomes [::1] on
    // the same port, and its scope id of 3 is reset to 0.
    IpEndpoint any6;
    any6.v6 = true;
    any6.port = 9000;
    any6.scope_id = 3;
    const IpEndpoint lo6 = probe_target(any6);
    EXPECT_TRUE(lo6.v6);
    EXPECT_EQ(lo6.to_string(), "[::1]:9000");
    EXPECT_EQ(lo6.scope_id, 0u);
}

// A one-shot server that reads the request head and answers `reply`.
class RawServer {
public:
    // The listen result is asserted but not checked before the move, so a listen failure shows up
    // as a test failure. The port is read before the thread starts, so port() is ready at once.
    explicit RawServer(std::string reply) {
        auto l = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
        EXPECT_TRUE(l.has_value());
        listener_ = std::move(*l);
        port_ = local_endpoint(listener_)->port;
        // The thread reads until a blank line or a 10-second deadline, polling in 10 ms steps so
        // the deadline is rechecked. It stores the request head, then sends the reply in partial
        // sends under the same deadline.
        thread_ = std::thread([this, reply = std::move(reply)] {
            AcceptResult a = accept_connection(listener_);  // blocking listener
            if (a.io.kind != IoKind::Done) return;
            std::string got;
            char buf[512];
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
                const PollEntry e{&a.connection, true, false};
                wait_ready({&e, 1}, 10ms);
                const IoResult r = receive_some(a.connection, buf);
                // A read of zero bytes means the client closed before finishing its head; the
                // thread then returns without recording anything or answering.
                if (r.kind == IoKind::Done && r.count == 0) return;
                if (r.kind == IoKind::Done) got.append(buf, r.count);
            }
            request_ = got;
            std::string_view rest = reply;
            while (!rest.empty() && std::chrono::steady_clock::now() < end) {
                const IoResult r = send_some(a.connection, rest);
                if (r.kind == IoKind::Done) rest.remove_prefix(r.count);
                // Only a failed send ends the loop early; a send that is neither done nor failed
                // is simply retried until the deadline.
                if (r.kind == IoKind::Failed) return;
            }
        });
    }
    // Joining here keeps the thread from outliving listener_ and request_, which it uses through
    // this.
    ~RawServer() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // What the client sent, once the answer has gone out.
    std::string request() {
        // The join orders the thread's write of request_ before this read, so the value is
        // complete.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::string request_;
};

TEST(ProbeOverLoopback, OwnRunningServer) {
    auto handles = testing::make_handles(true);
    testing::LoopbackServer server(handles);
    // Before any value is set, the real server answers 0, and the probe reports it as a success.
    EXPECT_EQ(run_http_probe({"127.0.0.1", server.port()}), ok("0"));
    testing::set_value(handles, "+001234.5");
    auto [tx, rx] = make_channel<ProbeOutcome>(1);
    // The host is trimmed of its blank and tab. The stored "+001234.5" reaches the probe as 1234.
    // The job sends exactly one outcome and then drops its sender, so a second receive reports
    // Disconnected.
    http_probe_job({{" 127.0.0.1\t", server.port()}, std::move(tx)});
    auto got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, ok("1234"));
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected) << "exactly one outcome";
}

TEST(ProbeOverLoopback, SendsTheFixedRequest) {
    RawServer raw("HTTP/1.0 200 OK\r\n\r\n5");
    EXPECT_EQ(run_http_probe({"127.0.0.1", raw.port()}), ok("5"));
    // The fixed request is 35 bytes: 16 for the request line, 17 for the Host line and 2 for the
    // closing blank line.
    EXPECT_EQ(raw.request(), "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(kProbeRequestBytes.size(), 35u);
}

TEST(ProbeOverLoopback, RefusedConnection) {
    std::uint16_t port = 0;
    {
        auto l = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
        ASSERT_TRUE(l.has_value());
        port = local_endpoint(*l)->port;
    }  // closed: nothing listens there now
    const auto outcome = run_http_probe({"127.0.0.1", port});
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.text, "Bağlantı kurulamadı: " + testing::connection_refused_text());
}

// After each wait of a connect in progress: a pending error fails it even
// when the wait ran out without a word (WSAPoll before Windows 10 2004 on a
// refusal), so the refusal's own text is given, not "timed out".
TEST(ConnectWait, PendingErrorDecidesBeforeTheWaitsAnswer) {
    // Each look holds three things in order: whether the wait reported the socket writable, the
    // pending socket error, and whether time remains before the deadline. A nonzero error gives
    // Failed whatever the other two say. Otherwise writable gives Connected, and an idle wait
    // gives WaitAgain while time remains and TimedOut when it does not.
    constexpr int kRefused = 10061;
    struct Case {
        const char* label;
        ConnectWaitLook look;
        ConnectWaitStep expected;
    };
    const Case cases[] = {
        {"writable, no error", {true, 0, true}, ConnectWaitStep::Connected},
        {"writable at the deadline", {true, 0, false}, ConnectWaitStep::Connected},
        {"reported with a refusal", {true, kRefused, true}, ConnectWaitStep::Failed},
        {"wait ran out, refusal pending", {false, kRefused, true}, ConnectWaitStep::Failed},
        {"deadline passed, refusal pending", {false, kRefused, false}, ConnectWaitStep::Failed},
        {"nothing yet", {false, 0, true}, ConnectWaitStep::WaitAgain},
        {"nothing by the deadline", {false, 0, false}, ConnectWaitStep::TimedOut},
    };
    for (const Case& c : cases) EXPECT_EQ(connect_wait_step(c.look), c.expected) << c.label;
}

TEST(ProbeOverLoopback, AnswerSizeLimit) {
    const std::string start = "HTTP/1.0 200 OK\r\nX-Pad: ";
    // The X-Pad value is padded so the whole answer is exactly total bytes. For 8192, the 24-byte
    // start and the 5-byte end leave 8163 padding bytes.
    auto answer_of = [&](std::size_t total) {
        const std::string end = "\r\n\r\n7";
        return start + std::string(total - start.size() - end.size(), 'p') + end;
    };
    {
        RawServer raw(answer_of(8192));
        EXPECT_EQ(run_http_probe({"127.0.0.1", raw.port()}), ok("7"));
    }
    {
        // One byte over 8192, counting the head and body together, is refused with the too-long
        // text, even though the body is still a valid integer.
        RawServer raw(answer_of(8193));
        EXPECT_EQ(run_http_probe({"127.0.0.1", raw.port()}), fail("HTTP yanıtı beklenenden uzun."));
    }
}

}  // namespace
}  // namespace kantar
