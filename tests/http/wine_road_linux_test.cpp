// The Windows serial layer and the Windows program's main road under wine,
// driven from Linux: a pty stands in for the cable, linked into the wine
// prefix as a COM port; the Windows probe opens it; this side writes the
// indicator's bytes, pulls the plug and asks the Windows HTTP server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http_test_support.hpp"
#include "pty_pair.hpp"
#include "wine_rig_linux.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

// Skips, with the reason, where no Windows build or wine prefix is there.
#define WINE_SETUP_OR_SKIP(name, variable)                   \
    const auto name##_found = testing::wine_setup(variable); \
    if (!name##_found) GTEST_SKIP() << name##_found.error(); \
    const testing::WineSetup& name = *name##_found

std::vector<std::string> port_args(const std::string& com, const char* baud, const char* bits, const char* parity,
                                   const char* stop, const char* flow, const char* timeout_ms = "100") {
    return {com, baud, bits, parity, stop, flow, timeout_ms};
}

std::string hex_of(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

termios line_of(const testing::PtyPair& pty) {
    termios t{};
    ::tcgetattr(pty.slave_fd(), &t);
    return t;
}

TEST(WineSerialPort, BytesArriveExactlyAndAnIdleReadTimesOut) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_SERIAL_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path());
    ASSERT_TRUE(com.ok());
    testing::WineProbe probe(wine, port_args(com.name(), "9600", "8", "N", "1", "N"));
    ASSERT_TRUE(probe.next_line("open")) << probe.output();
    ASSERT_TRUE(probe.output().starts_with("open ok")) << probe.output();

    // Raw once opened: CR kept, no echo, 9600 8N1.
    const termios t = line_of(pty);
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);

    const std::string bytes("A+001234 kg\r\n\x00\xff\x13\x11 end", 21);
    ASSERT_TRUE(pty.write_all(bytes));
    std::string got;
    while (got.size() < hex_of(bytes).size()) {
        auto line = probe.next_line("data ", 10s);
        ASSERT_TRUE(line) << probe.output();
        got += line->substr(5);
    }
    EXPECT_EQ(got, hex_of(bytes));

    // Nothing more: the read ends after its 100 ms time-out, not before.
    auto idle = probe.next_line("timeout ", 10s);
    ASSERT_TRUE(idle) << probe.output();
    const long ms = std::stol(idle->substr(8));
    EXPECT_GE(ms, 95);
    EXPECT_LT(ms, 2000);
}

struct LineCase {
    const char* baud;
    const char* stop;
    const char* flow;
    speed_t speed;
    tcflag_t cflags;  // must all be set
    tcflag_t iflags;
};

TEST(WineSerialPort, StopBitsFlowControlAndSpeedReachTheLine) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_SERIAL_PROBE");
    const LineCase cases[] = {
        {"19200", "2", "H", B19200, CSTOPB | CRTSCTS, 0},
        {"115200", "1", "S", B115200, 0, IXON | IXOFF},
        {"4800", "1", "N", B4800, 0, 0},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::string(c.baud) + " stop " + c.stop + " flow " + c.flow);
        testing::PtyPair pty;
        testing::ComLink com(wine, pty.slave_path());
        ASSERT_TRUE(com.ok());
        testing::WineProbe probe(wine, port_args(com.name(), c.baud, "8", "N", c.stop, c.flow));
        auto opened = probe.next_line("open");
        ASSERT_TRUE(opened && *opened == "open ok") << probe.output();
        const termios t = line_of(pty);
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & c.cflags, c.cflags);
        EXPECT_EQ(t.c_iflag & c.iflags, c.iflags);
        if (c.cflags == 0) {
            EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
        }
        if (c.iflags == 0) {
            EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
        }
    }
}

TEST(WineSerialPort, DataBitsAndParityReachTheLine) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_SERIAL_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path());
    ASSERT_TRUE(com.ok());
    testing::WineProbe probe(wine, port_args(com.name(), "9600", "7", "E", "1", "N"));
    auto opened = probe.next_line("open");
    ASSERT_TRUE(opened && *opened == "open ok") << probe.output();
    const termios t = line_of(pty);
    if ((t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & PARENB))
        GTEST_SKIP() << "a pty forces CS8 and drops PARENB: data bits and parity cannot be shown on it";
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
}

TEST(WineSerialPort, NonStandardRateReachesTheLine) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_SERIAL_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path());
    ASSERT_TRUE(com.ok());
    testing::WineProbe probe(wine, port_args(com.name(), "250000", "8", "N", "1", "N"));
    auto opened = probe.next_line("open");
    ASSERT_TRUE(opened && *opened == "open ok") << probe.output();
    const long speed = testing::output_speed_termios2(pty.slave_fd());
    const termios t = line_of(pty);
    if (speed == -2 && ::cfgetospeed(&t) == B38400)
        GTEST_SKIP() << "under wine a rate outside the termios table reaches a pty as 38400";
    EXPECT_EQ(speed, 250000);
}

TEST(WineSerialPort, HangUpIsAReadError) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_SERIAL_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path());
    ASSERT_TRUE(com.ok());
    testing::WineProbe probe(wine, port_args(com.name(), "9600", "8", "N", "1", "N"));
    auto opened = probe.next_line("open");
    ASSERT_TRUE(opened && *opened == "open ok") << probe.output();
    pty.close_master();
    auto error = probe.next_line("error: ", 10s);
    ASSERT_TRUE(error) << probe.output();
    EXPECT_GT(error->size(), 7u) << "the system's text";
    EXPECT_EQ(probe.wait_exit(10s), 0);
}

TEST(WineSerialPort, MissingPortIsRefusedWithTheSystemText) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_SERIAL_PROBE");
    testing::PtyPair pty;
    // A name claimed, then left without its link: no such COM port.
    std::string name;
    {
        testing::ComLink com(wine, pty.slave_path());
        ASSERT_TRUE(com.ok());
        name = com.name();
    }
    testing::WineProbe probe(wine, port_args(name, "9600", "8", "N", "1", "N"));
    auto opened = probe.next_line("open");
    ASSERT_TRUE(opened) << probe.output();
    EXPECT_TRUE(opened->starts_with("open failed: ")) << *opened;
    EXPECT_GT(opened->size(), std::string("open failed: ").size());
}

TEST(WineSerialPort, SecondOpenIsRefused) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_SERIAL_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path());
    ASSERT_TRUE(com.ok());
    testing::WineProbe first(wine, port_args(com.name(), "9600", "8", "N", "1", "N"));
    auto opened = first.next_line("open");
    ASSERT_TRUE(opened && *opened == "open ok") << first.output();
    testing::WineProbe second(wine, port_args(com.name(), "9600", "8", "N", "1", "N"));
    auto again = second.next_line("open");
    ASSERT_TRUE(again) << second.output();
    if (*again == "open ok")
        GTEST_SKIP() << "wine opens a COM port twice; Windows refuses the second open (ERROR_ACCESS_DENIED)";
    EXPECT_TRUE(again->starts_with("open failed: ")) << *again;
}

// The must-show road: a telegram on COM5 reaches the record of the Windows
// program and its HTTP server answers it to a Linux client on 127.0.0.1.
TEST(WineRoad, TelegramOnCom5IsServedByTheWindowsHttpServer) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path(), 5);
    ASSERT_TRUE(com.ok()) << "COM5 of the prefix is taken";
    ASSERT_EQ(com.name(), "COM5");
    testing::WineProbe probe(wine, {"COM5"});
    auto http = probe.next_line("http ");
    ASSERT_TRUE(http && !http->starts_with("http error")) << probe.output();
    const auto port = static_cast<std::uint16_t>(std::stoi(http->substr(5)));
    ASSERT_TRUE(probe.next_line("serial connected")) << probe.output();

    auto get = [port](std::string_view path) {
        return testing::exchange(port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: kantar\r\n\r\n").bytes;
    };
    EXPECT_TRUE(get("/").ends_with("\r\n\r\n0"));
    ASSERT_TRUE(pty.write_all("A+001234 kg\r\n"));
    EXPECT_TRUE(testing::wait_until([&] { return get("/").ends_with("\r\n\r\n1234"); }, 10s)) << get("/");
    ASSERT_TRUE(pty.write_all("A-000042 kg\r\n"));
    EXPECT_TRUE(testing::wait_until([&] { return get("/").ends_with("\r\n\r\n-42"); }, 10s)) << get("/");
    const std::string status = get("/api/status");
    EXPECT_NE(status.find("\"status\":\"fresh\",\"connected\":true"), std::string::npos) << status;

    // The serial worker sleeps in port reads; a stop still ends it promptly.
    probe.end_input();
    auto stopped = probe.next_line("stopped ", 20s);
    ASSERT_TRUE(stopped) << probe.output();
    const long serial_ms = std::stol(stopped->substr(std::string("stopped serial ").size()));
    EXPECT_LT(serial_ms, 1000) << *stopped;
    EXPECT_EQ(probe.wait_exit(10s), 0);
}

// The threads of a scale that has just connected: its first turns (the
// port listing, the first log lines) are over once none of them has woken
// for longer than the file logger waits to flush (1 s).
void wait_until_settled(const testing::WineProbe& probe, std::initializer_list<std::string_view> threads) {
    auto sample = [&] {
        long long sum = 0;
        for (std::string_view t : threads) sum += probe.thread_switches(t).value_or(-1'000'000);
        return sum;
    };
    long long before = sample();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1200ms);
        const long long now = sample();
        if (now == before) return;
        before = now;
    }
}

using Clock = std::chrono::steady_clock;

// An idle scale sleeps: through seconds of silence its serial worker, HTTP
// server and file logger wake at most about once a second, and still a
// telegram is read at once and a stop ends the worker at once.
TEST(WineRoad, IdleScaleSleepsYetWakesAtOnceForATelegramAndAStop) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path());
    ASSERT_TRUE(com.ok());
    char folder_pattern[] = "/tmp/kantar-wine-logs-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_pattern), nullptr);
    const std::string folder = folder_pattern;
    testing::WineProbe probe(wine, {com.name(), "Z:" + folder});
    auto http = probe.next_line("http ");
    ASSERT_TRUE(http && !http->starts_with("http error")) << probe.output();
    const auto port = static_cast<std::uint16_t>(std::stoi(http->substr(5)));
    ASSERT_TRUE(probe.next_line("serial connected")) << probe.output();

    const std::initializer_list<std::string_view> threads = {"seri", "http", "dosya-log"};
    wait_until_settled(probe, threads);
    std::vector<long long> before;
    for (std::string_view t : threads) {
        const auto n = probe.thread_switches(t);
        ASSERT_TRUE(n) << "no thread named " << t << " in the probe";
        before.push_back(*n);
    }
    // The silence itself is what is measured.
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(4s);
    const double idle_seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
    std::size_t i = 0;
    for (std::string_view t : threads) {
        const long long woke = probe.thread_switches(t).value_or(0) - before[i++];
        EXPECT_LE(static_cast<double>(woke), idle_seconds)
            << t << " woke " << woke << " times in " << idle_seconds << " s";
    }

    auto get = [port] { return testing::exchange(port, "GET / HTTP/1.1\r\nHost: kantar\r\n\r\n").bytes; };
    const auto written = Clock::now();
    ASSERT_TRUE(pty.write_all("A+001234 kg\r\n"));
    ASSERT_TRUE(testing::wait_until([&] { return get().ends_with("\r\n\r\n1234"); }, 10s)) << get();
    // Read within the port's interval time-out; the bound is loose.
    EXPECT_LT(Clock::now() - written, 2s);

    probe.end_input();
    auto stopped = probe.next_line("stopped ", 20s);
    ASSERT_TRUE(stopped) << probe.output();
    const long serial_ms = std::stol(stopped->substr(std::string("stopped serial ").size()));
    EXPECT_LT(serial_ms, 2000) << *stopped;
    EXPECT_EQ(probe.wait_exit(10s), 0);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// A worker asleep in a wait without a time-out still sees the plug pulled.
TEST(WineRoad, HangUpAfterALongIdleEndsTheRead) {
    WINE_SETUP_OR_SKIP(wine, "KANTAR_WINE_PROBE");
    testing::PtyPair pty;
    testing::ComLink com(wine, pty.slave_path());
    ASSERT_TRUE(com.ok());
    testing::WineProbe probe(wine, {com.name()});
    ASSERT_TRUE(probe.next_line("serial connected")) << probe.output();
    std::this_thread::sleep_for(3s);  // the silence before the hang-up
    pty.close_master();
    auto error = probe.next_line("serial error: ", 10s);
    ASSERT_TRUE(error) << probe.output();
    EXPECT_TRUE(error->starts_with("serial error: Seri okuma hatası: ")) << *error;
    EXPECT_GT(error->size(), std::string("serial error: Seri okuma hatası: ").size()) << "the system's text";
}

}  // namespace
}  // namespace kantar
