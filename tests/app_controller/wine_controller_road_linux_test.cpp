// The Windows program's controller under wine, driven from Linux: a pty
// stands in for the cable, linked into the wine prefix as a COM port; the
// Windows probe builds a scale on it and starts it through the pages'
// actions; this side writes the indicator's bytes and asks the scale's
// HTTP server.
#include <gtest/gtest.h>

#include <string>

#include "http_test_support.hpp"
#include "pty_pair.hpp"
#include "support/telegram.hpp"
#include "wine_rig_linux.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

TEST(WineControllerRoad, ActionsStartAndStopAScaleOnAComPort) {
    const auto found = testing::wine_setup("KANTAR_WINE_CONTROLLER_PROBE");
    if (!found) GTEST_SKIP() << found.error();
    testing::PtyPair pty;
    testing::ComLink com(*found, pty.slave_path());
    ASSERT_TRUE(com.ok()) << "no free COM name in the prefix";
    testing::WineProbe probe(*found, {com.name()});

    // "Kantara bağlan" and "Paylaşımı başlat" on a saved scale.
    ASSERT_TRUE(probe.next_line("serial Bağlı: " + com.name())) << probe.output();
    ASSERT_TRUE(probe.next_line("event Bağlı: " + com.name() + " (deneme 1)")) << probe.output();
    auto listening = probe.next_line("listening ");
    ASSERT_TRUE(listening) << probe.output();
    const auto port = static_cast<std::uint16_t>(std::stoi(listening->substr(10)));
    auto configured = probe.next_line("http port ");
    ASSERT_TRUE(configured) << probe.output();
    EXPECT_EQ(*configured, "http port " + std::to_string(port)) << "the saved port is the one bound";

    auto get = [port](std::string_view path) {
        return testing::exchange(port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: kantar\r\n\r\n").bytes;
    };
    EXPECT_TRUE(get("/").ends_with("\r\n\r\n0")) << get("/");
    ASSERT_TRUE(pty.write_all(testing::telegram(1234)));
    EXPECT_TRUE(testing::wait_until([&] { return get("/").ends_with("\r\n\r\n1234"); }, 10s)) << get("/");
    ASSERT_TRUE(pty.write_all(testing::telegram(-42)));
    EXPECT_TRUE(testing::wait_until([&] { return get("/").ends_with("\r\n\r\n-42"); }, 10s)) << get("/");
    const std::string fresh = get("/api/status");
    EXPECT_NE(fresh.find("\"status\":\"fresh\",\"connected\":true"), std::string::npos) << fresh;

    // "Bağlantıyı kapat": the worker ends, the server stops showing the old
    // value, and a later telegram reaches nothing.
    ASSERT_TRUE(probe.send_line("disconnect"));
    ASSERT_TRUE(probe.next_line("serial Kapatılıyor…")) << probe.output();
    ASSERT_TRUE(probe.next_line("serial Kapalı", 10s)) << probe.output();
    EXPECT_TRUE(probe.next_line("event Seri bağlantı kapatıldı.")) << probe.output();
    EXPECT_TRUE(get("/").ends_with("\r\n\r\n0")) << get("/");
    const std::string closed = get("/api/status");
    EXPECT_NE(closed.find("\"connected\":false"), std::string::npos) << closed;
    ASSERT_TRUE(pty.write_all(testing::telegram(777)));
    EXPECT_FALSE(testing::wait_until([&] { return !get("/").ends_with("\r\n\r\n0"); }, 1s)) << get("/");

    // "Sunucuyu durdur": the port is let go.
    ASSERT_TRUE(probe.send_line("stop"));
    ASSERT_TRUE(probe.next_line("http Kapalı", 10s)) << probe.output();
    EXPECT_TRUE(probe.next_line("event HTTP sunucusu kapatıldı.")) << probe.output();
    EXPECT_TRUE(testing::wait_until([&] { return !testing::connect_loopback(port).valid(); }, 10s));

    probe.end_input();
    ASSERT_TRUE(probe.next_line("ended", 20s)) << probe.output();
    EXPECT_EQ(probe.wait_exit(10s), 0);
}

}  // namespace
}  // namespace kantar
