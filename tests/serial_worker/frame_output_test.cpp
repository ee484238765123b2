// The framer's results on their way out of the serial worker: the record
// under its lock, the serial log and the data channel, fed through the real
// framer as the read loop feeds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "serial/worker/frame_output.hpp"
#include "serial_framing/frame_fixture.hpp"
#include "settings/config.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using testing::bytes_of;
using testing::with;

// Real record, real data channel, and a file logger that is disabled unless
// a test starts one.
struct FrameRig {
    // Every rig owns its own record and channel, so tests share no counters. The file log stays
    // disabled unless a test passes one in.
    explicit FrameRig(Config c = {}, FileLogHandle log = new_disabled_file_log())
        : config(std::move(c)), channel(new_packet_channel()), file_log(std::move(log)) {}

    // The context is built on each call, so a channel or config a test replaces afterwards is used
    // by the next feed. The 7 is the generation that the packets carry.
    FrameContext context() { return FrameContext{config, channel.sender, file_log, measurement, 7}; }

    // No flush: bytes after the last terminator stay pending inside f.
    void feed(LineFramer& f, std::string_view chunk) {
        const auto b = bytes_of(chunk);
        apply_framing_result(context(), frame_serial_bytes(config, f, b));
    }
    // One line as the read loop handles it: its bytes, then an idle flush.
    void handle(std::string_view line) {
        // A fresh framer for each line, so nothing pending carries over. Its size limit is read
        // from the config at call time.
        LineFramer f(config.max_frame_bytes);
        feed(f, line);
        apply_framing_result(context(), flush_serial_frame(config, f));
    }

    // What reached the data channel so far, in order: "P:<raw frame>" for a
    // packet and "O:<count>" for an overlong-line report.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        // try_recv returns nothing once the channel is empty, so draining never blocks.
        while (auto e = channel.receiver.receiver.try_recv()) {
            if (auto* p = e->event.get_if<WorkerEvent::Packet>()) {
                out.push_back("P:" + std::string(p->raw.begin(), p->raw.end()));
            } else if (auto* o = e->event.get_if<WorkerEvent::OverlongLine>()) {
                out.push_back("O:" + std::to_string(o->skipped_bytes));
            } else {
                // Any other event kind shows as "?", so a comparison of whole lists notices it.
                out.push_back("?");
            }
        }
        return out;
    }

    std::vector<WorkerEvent::Packet> drain_packets() {
        std::vector<WorkerEvent::Packet> out;
        while (auto e = channel.receiver.receiver.try_recv())
            if (auto* p = e->event.get_if<WorkerEvent::Packet>()) out.push_back(*p);
        return out;
    }

    // A copy taken under the lock, so assertions never read a record that is being changed.
    MeasurementState record() { return *measurement.lock(); }

    Config config;
    SerialDataChannel channel;
    FileLogHandle file_log;
    MeasurementMutex measurement;
};

TEST(FramingChannel, FullChannelLosesTheReportButCountsTheBytes) {
    // The config ends lines at LF and allows 2 bytes. "ABCDE\n" therefore gives the packet AB and
    // a report of the 3 skipped bytes CDE.
    Config cfg = with("LF", 2);
    FrameRig fx(cfg);
    // Capacity 1: AB fills the channel, so the overlong report finds no room.
    fx.channel = new_packet_channel(1);
    LineFramer f(2);
    fx.feed(f, "ABCDE\n");  // packet AB fills the channel; the report is lost
    EXPECT_EQ(fx.drain(), (std::vector<std::string>{"P:AB"}));
    // The lost report is counted on the channel's shared drop counter.
    EXPECT_EQ(fx.channel.receiver.dropped->load(), 1u);
    // The record still counts all 3 discarded bytes, although the report about them was lost.
    EXPECT_EQ(fx.record().discarded_bytes, 3u);
}

TEST(FramingChannel, ClosedChannelLosesEventsSilently) {
    FrameRig fx(with("LF", 2));
    // With the receiver closed, every send fails. These failures are not counted as drops.
    fx.channel.receiver.receiver.close();
    LineFramer f(2);
    fx.feed(f, "ABCDE\n");
    EXPECT_EQ(fx.channel.sender.dropped->load(), 0u);
    // The record is still kept: the AB frame counts as invalid.
    EXPECT_EQ(fx.record().invalid_packets, 1u);
}

TEST(FramingRecord, BrokenLockCountsNothing) {
    FrameRig fx(with("LF", 2));
    fx.measurement.mark_broken();
    LineFramer f(2);
    // "ABCDE\nX\n" yields AB, three skipped bytes, then the packet "X\n".
    fx.feed(f, "ABCDE\nX\n");
    const MeasurementState rec = fx.record();
    EXPECT_EQ(rec.received_bytes, 0u);
    EXPECT_EQ(rec.discarded_bytes, 0u);
    EXPECT_EQ(rec.invalid_packets, 0u);
    EXPECT_FALSE(rec.last_packet_at.has_value());
    // Display events still flow.
    EXPECT_EQ(fx.drain(), (std::vector<std::string>{"P:AB", "O:3", "P:X\n"}));
}

TEST(HandleFrame, AcceptedPacketUpdatesTheRecordAndIsSent) {
    Config cfg;
    cfg.port_name = "COM3";
    FrameRig fx(cfg);
    LineFramer f(cfg.max_frame_bytes);
    // A complete frame leaves the framer empty, so its room returns to where it started.
    const auto room = f.frame_room();
    fx.feed(f, "J +01234\r\n");
    EXPECT_FALSE(f.has_pending_frame());
    EXPECT_EQ(f.frame_room(), room);

    const MeasurementState rec = fx.record();
    EXPECT_EQ(rec.value, "+01234");
    EXPECT_EQ(rec.valid_packets, 1u);
    EXPECT_EQ(rec.invalid_packets, 0u);
    ASSERT_TRUE(rec.last_valid_at && rec.last_packet_at);
    EXPECT_EQ(*rec.last_valid_at, *rec.last_packet_at);
    EXPECT_FALSE(rec.last_error);

    const auto packets = fx.drain_packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].outcome.value_or("?"), "+01234");
    // text is the quoted, escaped form of the frame. hex is upper-case bytes separated by spaces.
    EXPECT_EQ(packets[0].text, "\"J +01234\\r\\n\"");
    EXPECT_EQ(packets[0].hex, "4A 20 2B 30 31 32 33 34 0D 0A");
    EXPECT_EQ(packets[0].raw, bytes_of("J +01234\r\n"));
    // The generation comes from the rig's context.
    EXPECT_EQ(packets[0].generation, 7u);
}

TEST(HandleFrame, RejectionsAreCountedAndKeptAcrossLaterAcceptance) {
    FrameRig fx;
    fx.handle("J+000100\n");
    const auto first_valid = *fx.record().last_valid_at;

    // The line "J" plus twenty 9s plus "\n" is 22 bytes, so the limit is raised to 32 to let it
    // through framing. The value is then rejected instead.
    fx.config.value_start = 1;
    fx.config.value_end = 21;
    fx.config.max_frame_bytes = 32;
    fx.handle("J99999999999999999999\n");
    MeasurementState rec = fx.record();
    EXPECT_EQ(rec.value, "000100") << "a rejection leaves the value";
    EXPECT_EQ(rec.last_error, "Değer HTTP tam sayı aralığını aşıyor");
    EXPECT_EQ(rec.invalid_packets, 1u);
    // A rejection moves last_packet_at but leaves last_valid_at where the first acceptance put it.
    EXPECT_EQ(*rec.last_valid_at, first_valid);
    EXPECT_GE(*rec.last_packet_at, first_valid);

    fx.config = Config{};
    fx.handle("J+000200\n");
    rec = fx.record();
    EXPECT_EQ(rec.value, "000200");
    EXPECT_EQ(rec.valid_packets, 2u);
    // The error text from the rejection outlives the later acceptance.
    EXPECT_EQ(rec.last_error, "Değer HTTP tam sayı aralığını aşıyor");

    fx.handle("");
    // Three packets: the first line, the rejected line and the third line. The empty line adds
    // none.
    EXPECT_EQ(fx.drain_packets().size(), 3u) << "an empty line is ignored";
}

TEST(HandleFrame, BrokenLockRecordsNothingButStillReports) {
    FrameRig fx;
    fx.measurement.mark_broken();
    fx.handle("J+000100\n");
    const MeasurementState rec = fx.record();
    // "0" is the value a record starts with, and here nothing replaced it.
    EXPECT_EQ(rec.value, "0");
    EXPECT_EQ(rec.valid_packets, 0u);
    EXPECT_FALSE(rec.last_packet_at);
    EXPECT_EQ(fx.drain_packets().size(), 1u);
}

// Collects every line from files whose names start with "seri-". A final piece without a newline
// is not taken.
std::vector<std::string> serial_log_lines(const std::filesystem::path& dir) {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(dir)) return lines;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.path().filename().string().starts_with("seri-")) continue;
        const std::string body = testing::read_file(e.path());
        std::size_t from = 0;
        for (std::size_t nl; (nl = body.find('\n', from)) != std::string::npos; from = nl + 1)
            lines.push_back(body.substr(from, nl - from));
    }
    return lines;
}

TEST(HandleFrame, WritesTheSerialLogLineWhenSerialLoggingIsOn) {
    testing::TempDir dir;
    Config cfg;
    cfg.port_name = "COM3";
    // The true argument turns serial logging on.
    FrameRig fx(cfg, start_file_log(dir.path(), true, 30));
    fx.handle("J +01234\r\n");
    // The literal is split so that "\x02" cannot take the following "1" as another hex digit.
    fx.handle(
        "X\x02"
        "1\n");
    // Shutting down the log writes out its lines, and here it must report no error.
    EXPECT_EQ(shutdown_file_log(fx.file_log), std::nullopt);

    const auto lines = serial_log_lines(dir.path());
    ASSERT_EQ(lines.size(), 2u);
    // "YYYY-MM-DD HH:MM:SS.mmm " in front of the text.
    ASSERT_GE(lines[0].size(), 24u);
    // The 24 characters skipped are the timestamp and its trailing space: 10 + 1 + 12 + 1.
    EXPECT_EQ(lines[0].substr(24),
              "COM3 | ham: \"J +01234\\r\\n\" | HEX: 4A 20 2B 30 31 32 33 34 0D 0A | değer: +01234");
    EXPECT_EQ(lines[1].substr(24),
              "COM3 | ham: \"X\\u{2}1\\n\" | HEX: 58 02 31 0A | geçersiz: "
              "Başlangıç karakteri kabul edilmiyor: 0x58");
}

TEST(HandleFrame, SerialLoggingOffSubmitsNothing) {
    testing::TempDir dir;
    FrameRig fx(Config{}, start_file_log(dir.path(), false, 30));
    fx.handle("J +01234\r\n");
    EXPECT_EQ(fx.drain_packets().size(), 1u) << "the packet event is sent either way";
    EXPECT_EQ(shutdown_file_log(fx.file_log), std::nullopt);
    // No line was lost, because nothing was submitted.
    EXPECT_EQ(file_log_lost_lines(fx.file_log), 0u);
    EXPECT_TRUE(serial_log_lines(dir.path()).empty());
}

}  // namespace
}  // namespace kantar
