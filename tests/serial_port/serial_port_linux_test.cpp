/*
 * Tests SerialPort on Linux against a pty. Each test opens the slave path through
 * SerialPort::open, then checks the line through tcgetattr or TCGETS2 on the helper's own slave
 * descriptor, or feeds bytes into the master and reads them back. The cases cover hang-up,
 * exclusive access within one process and across processes, open failures and moves. settings_for
 * gives every test the same 50 ms read timeout, and read_bytes builds on it by polling until it
 * has a byte count or two seconds have passed. A pty does not keep parity or data bits, so these
 * are checked on the termios record that detail::fill_line_settings fills.
 */
#include "serial/port/serial_port.hpp"
#include "serial/port/termios_setup_linux.hpp"

#include <gtest/gtest.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>

#include "pty_pair.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::PtyPair;

// Only the port name and the 50 ms read timeout differ from the defaults.
// ReadsBytesExactlyAndTimesOut measures that timeout.
SerialPortSettings settings_for(const PtyPair& pty) {
    SerialPortSettings s;
    s.port_name = pty.slave_path();
    s.read_timeout = 50ms;
    return s;
}

// Reads until `want` bytes arrived or two seconds passed.
std::string read_bytes(SerialPort& port, std::size_t want) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    std::array<std::uint8_t, 64> buf{};
    // The loop stops on the byte count, on the deadline or on a lasting error, and returns
    // whatever has arrived.
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        auto n = port.read(buf);
        if (n)
            got.append(reinterpret_cast<const char*>(buf.data()), *n);
        else if (!n.error().is_transient())
            break;
    }
    return got;
}

// One line configuration: the values requested from SerialPort and the termios constants they must
// turn into.
struct LineCase {
    std::uint32_t baud;
    speed_t speed;
    std::uint8_t data_bits;
    tcflag_t csize;
    SerialParity parity;
    SerialStopBits stop;
    SerialFlowControl flow;
};

TEST(SerialPort, AppliesLineSettings) {
    // The four cases together cover every data size, parity, both stop settings and all three flow
    // modes.
    const LineCase cases[] = {
        {9600, B9600, 8, CS8, SerialParity::None, SerialStopBits::One, SerialFlowControl::None},
        {19200, B19200, 7, CS7, SerialParity::Even, SerialStopBits::Two, SerialFlowControl::Software},
        {115200, B115200, 6, CS6, SerialParity::Odd, SerialStopBits::One, SerialFlowControl::Hardware},
        {2400, B2400, 5, CS5, SerialParity::None, SerialStopBits::Two, SerialFlowControl::None},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags every failure in this round with the case's baud rate.
        SCOPED_TRACE(c.baud);
        // A fresh pty for each case, so settings from the previous case cannot carry over.
        PtyPair pty;
        auto s = settings_for(pty);
        s.baud_rate = c.baud;
        s.data_bits = c.data_bits;
        s.parity = c.parity;
        s.stop_bits = c.stop;
        s.flow_control = c.flow;
        auto port = SerialPort::open(s);
        ASSERT_TRUE(port) << port.error();

        termios tio{};
        // Reads through the helper's slave descriptor, a different descriptor on the same
        // terminal, so it sees what the port applied.
        ASSERT_EQ(tcgetattr(pty.slave_fd(), &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        // A pty keeps CS8 and no parity whatever it is told; those two are
        // checked on the requested record below.
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stop == SerialStopBits::Two);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.flow == SerialFlowControl::Hardware);
        EXPECT_EQ((tio.c_iflag & IXON) != 0, c.flow == SerialFlowControl::Software);
        EXPECT_EQ((tio.c_iflag & IXOFF) != 0, c.flow == SerialFlowControl::Software);
        EXPECT_TRUE(tio.c_cflag & CLOCAL);
        EXPECT_TRUE(tio.c_cflag & CREAD);
        // The line must be raw: no canonical line assembly, no echo, no signal characters.
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG)) << "line must be raw";
        EXPECT_FALSE(tio.c_iflag & ICRNL) << "CR must arrive as CR";
        // With VMIN and VTIME both 0, a kernel read returns at once with what is buffered. The 50
        // ms wait must therefore come from the port's own waiting, not from the terminal.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(SerialPort, RequestsDataBitsAndParity) {
    const LineCase cases[] = {
        {9600, B9600, 8, CS8, SerialParity::None, SerialStopBits::One, SerialFlowControl::None},
        {9600, B9600, 7, CS7, SerialParity::Even, SerialStopBits::Two, SerialFlowControl::Software},
        {9600, B9600, 6, CS6, SerialParity::Odd, SerialStopBits::One, SerialFlowControl::Hardware},
        {9600, B9600, 5, CS5, SerialParity::None, SerialStopBits::Two, SerialFlowControl::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.data_bits));
        termios tio{};
        // The record starts with every flag the settings might clear. This shows that
        // fill_line_settings clears them, not only that it sets the wanted ones.
        tio.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CRTSCTS;  // leftovers of a previous user
        tio.c_iflag = IXON | IXOFF | IXANY | ICRNL;
        tio.c_lflag = ICANON | ECHO;
        SerialPortSettings s;
        s.data_bits = c.data_bits;
        s.parity = c.parity;
        s.stop_bits = c.stop;
        s.flow_control = c.flow;
        // Called directly with no device, so CSIZE and the parity bits can be checked as
        // requested, which a pty would not keep.
        detail::fill_line_settings(tio, s);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.csize);
        EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parity != SerialParity::None);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.parity == SerialParity::Odd);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stop == SerialStopBits::Two);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.flow == SerialFlowControl::Hardware);
        EXPECT_EQ((tio.c_iflag & (IXON | IXOFF)) != 0, c.flow == SerialFlowControl::Software);
        // IXANY and ICRNL must be cleared in every case, whatever the flow mode.
        EXPECT_FALSE(tio.c_iflag & (IXANY | ICRNL));
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
    }
}

TEST(SerialPort, NonStandardRateGoesThroughTermios2) {
    PtyPair pty;
    auto s = settings_for(pty);
    // 12345 has no B-constant, so the rate must go through termios2 with BOTHER. Otherwise
    // output_speed_termios2 reports -2.
    s.baud_rate = 12345;
    auto port = SerialPort::open(s);
    ASSERT_TRUE(port) << port.error();
    EXPECT_EQ(testing::output_speed_termios2(pty.slave_fd()), 12345);
}

TEST(SerialPort, ReadsBytesExactlyAndTimesOut) {
    PtyPair pty;
    auto port = SerialPort::open(settings_for(pty));
    ASSERT_TRUE(port) << port.error();

    std::array<std::uint8_t, 64> buf{};
    const auto start = std::chrono::steady_clock::now();
    auto idle = port->read(buf);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error().kind, SerialReadError::Kind::TimedOut);
    // The lower bound of 45 ms leaves room for clock granularity below the 50 ms timeout. The 1 s
    // upper bound catches a read that blocks.
    EXPECT_GE(waited, 45ms);
    EXPECT_LT(waited, 1s);

    // CR, LF, XON-free control bytes and 8-bit bytes all arrive untouched.
    const std::string telegram = "\x02+001234.5 kg\r\n\xDD\xFF\x7F";
    ASSERT_TRUE(pty.write_all(telegram));
    EXPECT_EQ(read_bytes(*port, telegram.size()), telegram);
}

TEST(SerialPort, ReadNeverReturnsMoreThanTheBuffer) {
    PtyPair pty;
    auto port = SerialPort::open(settings_for(pty));
    ASSERT_TRUE(port) << port.error();
    // 200 bytes against a 64-byte buffer take at least four reads: 64 + 64 + 64 + 8.
    ASSERT_TRUE(pty.write_all(std::string(200, 'x')));
    std::array<std::uint8_t, 64> buf{};
    std::size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (total < 200 && std::chrono::steady_clock::now() < deadline) {
        auto n = port->read(buf);
        // Timeouts and other failed reads are skipped here. The deadline bounds the loop.
        if (!n) continue;
        EXPECT_LE(*n, 64u);
        total += *n;
    }
    EXPECT_EQ(total, 200u);
}

TEST(SerialPort, HangUpIsAReadError) {
    PtyPair pty;
    auto port = SerialPort::open(settings_for(pty));
    ASSERT_TRUE(port) << port.error();
    ASSERT_TRUE(pty.write_all("AB"));
    EXPECT_EQ(read_bytes(*port, 2), "AB");
    pty.close_master();

    std::array<std::uint8_t, 64> buf{};
    // The first read after the master closes must already fail, with a lasting error that carries
    // a message.
    auto r = port->read(buf);
    ASSERT_FALSE(r) << "a closed master must not read as data or as silence";
    EXPECT_FALSE(r.error().is_transient());
    EXPECT_FALSE(r.error().message.empty());
}

TEST(SerialPort, SecondOpenIsRefusedAndTheFirstKeepsEveryByte) {
    PtyPair pty;
    auto first = SerialPort::open(settings_for(pty));
    ASSERT_TRUE(first) << first.error();
    // While the first port is open, the terminal carries the exclusive mark.
    EXPECT_EQ(testing::exclusive_mark_of(pty.slave_path()), 1);

    auto second = SerialPort::open(settings_for(pty));
    ASSERT_FALSE(second);
    // The refusal carries the system text for EBUSY unchanged.
    EXPECT_EQ(second.error(), "Device or resource busy");

    std::string sent;
    // Each telegram is 17 bytes, from "ST,GS,+001000kg\r\n" to "+001049", 850 bytes in all. That
    // is many 64-byte reads, and all of them must reach the first port.
    for (int i = 0; i < 50; ++i) sent += "ST,GS,+00" + std::to_string(1000 + i) + "kg\r\n";
    ASSERT_TRUE(pty.write_all(sent));
    EXPECT_EQ(read_bytes(*first, sent.size()), sent);

    first->close();
    // Closing must clear TIOCEXCL as well as the descriptor. The reopen below then shows that no
    // lock is left either.
    EXPECT_EQ(testing::exclusive_mark_of(pty.slave_path()), 0) << "the exclusive mark must not outlive the port";
    auto again = SerialPort::open(settings_for(pty));
    EXPECT_TRUE(again) << "a closed port must open again: " << (again ? "" : again.error());
}

TEST(SerialPort, SecondOpenThroughALinkIsRefusedToo) {
    PtyPair pty;
    testing::TempDir dir;
    const auto link = dir / "ttyUSB0";
    std::filesystem::create_symlink(pty.slave_path(), link);
    auto first = SerialPort::open(settings_for(pty));
    ASSERT_TRUE(first) << first.error();
    auto s = settings_for(pty);
    s.port_name = link.string();
    // The link leads to the same terminal, so the refusal follows the device, not the name it is
    // opened by.
    auto second = SerialPort::open(s);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Device or resource busy");
}

TEST(SerialPort, PortOpenInAnotherProcessIsBusyUntilItIsFree) {
    PtyPair pty;
    testing::TempDir dir;
    const auto link = dir / "ttyUSB0";
    std::filesystem::create_symlink(pty.slave_path(), link);
    // The child holds the slave open as its standard input and sets no exclusive mark of its own.
    testing::OtherProcessHolding terminal(pty.slave_path());
    for (const std::string& name : {pty.slave_path(), link.string()}) {
        auto s = settings_for(pty);
        s.port_name = name;
        auto refused = SerialPort::open(s);
        ASSERT_FALSE(refused) << name << ": a second reader would split the stream";
        EXPECT_EQ(refused.error(), "Device or resource busy") << name;
    }
    // The refused opens must not leave TIOCEXCL set behind them.
    EXPECT_EQ(testing::exclusive_mark_of(pty.slave_path()), 0) << "a refused open must not leave the mark";

    // release kills and reaps the child, so its descriptor is gone before the next open.
    terminal.release();
    auto port = SerialPort::open(settings_for(pty));
    ASSERT_TRUE(port) << port.error();
    ASSERT_TRUE(pty.write_all("AB"));
    EXPECT_EQ(read_bytes(*port, 2), "AB");
}

TEST(SerialPort, OpenFailuresCarryTheSystemText) {
    testing::TempDir dir;
    testing::write_file(dir / "plain.txt", "not a tty");
    PtyPair pty;
    struct Case {
        std::string name;
        std::uint32_t baud;
        std::string text;
    } cases[] = {
        {(dir / "missing").string(), 9600, "No such file or directory"},
        {(dir / "plain.txt").string(), 9600, "Inappropriate ioctl for device"},
        {pty.slave_path(), 0, "Invalid argument"},
    };
    for (const auto& c : cases) {
        SerialPortSettings s;
        s.port_name = c.name;
        s.baud_rate = c.baud;
        auto port = SerialPort::open(s);
        ASSERT_FALSE(port) << c.name;
        EXPECT_EQ(port.error(), c.text) << c.name;
    }
    // The baud-0 case got as far as the pty itself, and it must not have left the mark behind.
    EXPECT_EQ(testing::exclusive_mark_of(pty.slave_path()), 0) << "a failed open must not leave the mark";
    auto ok = SerialPort::open(settings_for(pty));
    EXPECT_TRUE(ok) << "a failed open must not leave the lock behind";
}

TEST(SerialPort, MovedPortKeepsTheDescriptor) {
    PtyPair pty;
    auto opened = SerialPort::open(settings_for(pty));
    ASSERT_TRUE(opened) << opened.error();
    SerialPort port = std::move(*opened);
    // The moved-from port reports closed, while the moved-to port reads the bytes.
    EXPECT_FALSE(opened->is_open());
    ASSERT_TRUE(port.is_open());
    ASSERT_TRUE(pty.write_all("xyz"));
    EXPECT_EQ(read_bytes(port, 3), "xyz");
    SerialPort closed;
    std::array<std::uint8_t, 64> buf{};
    // A default-constructed port was never opened, and reading it must fail.
    EXPECT_FALSE(closed.read(buf));
}

}  // namespace
}  // namespace kantar
