/*
 * Checks the line framer through the fixture with every frame rejected, so only the framing is
 * compared. A table of delimiter and size cases is fed whole and cut at many positions. Idle
 * flushes are checked for pending frames and skip reports. A last test uses the default settings
 * to see accepted values reach the record.
 */
#include <gtest/gtest.h>

#include "frame_fixture.hpp"

namespace kantar {
namespace {

using testing::FrameFixture;
using testing::with;

// One table row: outputs use the fixture's "P:" and "O:" strings, and discarded is the sum of all
// "O:" counts, e.g. 3 in overlong_skipped.
struct FramingCase {
    const char* name;
    std::string delimiter;
    std::uint64_t max_frame_bytes;
    std::string input;
    std::vector<std::string> outputs;  // in order
    std::uint64_t discarded;
    bool pending_after;  // a frame is still being collected
};

// Prefix '#' is no start character, so every frame is rejected; framing is
// what is checked here.
const std::vector<FramingCase> kCases = {
    {"lf_two_frames", "LF", 18, "AB\nCD\n", {"P:AB\n", "P:CD\n"}, 0, false},
    {"crlf_pair", "CRLF", 18, "AB\r\nCD", {"P:AB\r\n"}, 0, true},
    {"crlf_lone_lf_stays", "CRLF", 18, "A\nB\r\n", {"P:A\nB\r\n"}, 0, false},
    {"cr_leading_dropped", "CR", 18, "\r\n12\r", {"P:12\r"}, 0, false},
    {"cr_then_lf_next_frame", "CR", 18, "12\r\n34\r", {"P:12\r", "P:34\r"}, 0, false},
    {"lf_keeps_device_crlf", "LF", 18, "12\r\n", {"P:12\r\n"}, 0, false},
    {"overlong_skipped", "LF", 4, "ABCDEFG\nXY\n", {"P:ABCD", "O:3", "P:XY\n"}, 3, false},
    {"terminator_at_max", "LF", 4, "ABC\n", {"P:ABC\n"}, 0, false},
    {"none_fixed_length", "None", 4, "ABCDEFGHIJ", {"P:ABCD", "P:EFGH"}, 0, true},
    {"none_drops_leading_line_ends", "None", 3, "\r\nAB\nCD\r\n", {"P:AB\n", "P:CD\r"}, 0, false},
    {"skip_ignores_cr_lf", "CRLF", 4, "ABCDE\rF\nG\r\nH", {"P:ABCD", "O:3"}, 3, true},
    {"overlong_exact_no_report", "LF", 2, "AB\nC\n", {"P:AB", "P:C\n"}, 0, false},
    {"leading_terminators_never_frame", "LF", 18, "\n\n\r\nX\n", {"P:X\n"}, 0, false},
    {"crlf_cut_at_max_cr", "CRLF", 4, "ABC\r\nZ\r\n", {"P:ABC\r", "P:Z\r\n"}, 0, false},
};

// In overlong_skipped with max 4, "ABCD" is cut at the limit and E, F and G are skipped. They are
// reported as 3 when the LF ends the skip, and then "XY\n" frames normally.
class Framing : public ::testing::TestWithParam<FramingCase> {};

// Everything after the last packet is flushed as a packet when pending, so
// the "pending" expectation and the packet list are checked separately.
std::vector<std::string> run(const FramingCase& c, const std::vector<std::size_t>& cuts, FrameFixture& fx,
                             LineFramer& framer) {
    // Feeds the pieces between consecutive cut positions and then the rest, so cuts must be
    // ascending and inside the input. For example, cuts {2,4} on "AB\nCD\n" feed "AB", then "\nC",
    // then "D\n".
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        fx.feed(framer, std::string_view(c.input).substr(from, cut - from));
        from = cut;
    }
    fx.feed(framer, std::string_view(c.input).substr(from));
    return fx.drain();
}

TEST_P(Framing, SamePacketsWhereverTheStreamIsCut) {
    const FramingCase& c = GetParam();
    // Cut sets are: none, each single position, each ascending pair, and every byte on its own.
    // For a 6-byte input that makes 1 + 5 + 10 + 1 = 17 runs.
    std::vector<std::vector<std::size_t>> cut_sets = {{}};
    for (std::size_t k = 1; k < c.input.size(); ++k) cut_sets.push_back({k});
    for (std::size_t a = 1; a < c.input.size(); ++a)
        for (std::size_t b = a + 1; b < c.input.size(); ++b) cut_sets.push_back({a, b});
    std::vector<std::size_t> every;
    for (std::size_t k = 1; k < c.input.size(); ++k) every.push_back(k);
    cut_sets.push_back(every);

    for (const auto& cuts : cut_sets) {
        // Same settings as with(), built anew for each cut set so no framer state or record
        // carries over between runs.
        Config cfg;
        cfg.delimiter = Choice<Delimiter>::from_name(c.delimiter);
        cfg.max_frame_bytes = c.max_frame_bytes;
        cfg.valid_prefixes = "#";
        FrameFixture fx(cfg);
        LineFramer framer(cfg.max_frame_bytes);
        std::string where = "cuts:";
        for (auto k : cuts) where += " " + std::to_string(k);
        EXPECT_EQ(run(c, cuts, fx, framer), c.outputs) << where;
        const MeasurementState rec = fx.record();
        // received_bytes counts every input byte, including line ends dropped before a frame and
        // bytes that were skipped.
        EXPECT_EQ(rec.received_bytes, c.input.size()) << where;
        EXPECT_EQ(rec.discarded_bytes, c.discarded) << where;
        std::uint64_t packets = 0;
        for (const auto& o : c.outputs) packets += o.starts_with("P:");
        EXPECT_EQ(rec.invalid_packets, packets) << where;
        // pending_after is true when bytes follow the last frame, as "H" does in
        // skip_ignores_cr_lf. There, under CRLF, the lone CR and LF inside the skip are not
        // counted (E, F and G make 3), and only the CRLF ends the skip.
        EXPECT_EQ(framer.has_pending_frame(), c.pending_after) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// With no delimiter, frames have a fixed length, so "IJ" waits until an idle flush emits it as a
// short frame.
TEST(FramingFlush, CompletesAPendingFrameAfterTheIdleTime) {
    FrameFixture fx(with("None", 4));
    LineFramer f(4);
    fx.feed(f, "ABCDEFGHIJ");
    EXPECT_TRUE(f.needs_idle_flush());
    fx.flush(f);
    EXPECT_EQ(fx.drain(), (std::vector<std::string>{"P:ABCD", "P:EFGH", "P:IJ"}));
    EXPECT_FALSE(f.needs_idle_flush());
    fx.flush(f);  // nothing pending: nothing handled
    EXPECT_TRUE(fx.drain().empty());
    EXPECT_EQ(fx.record().invalid_packets, 3u);
}

TEST(FramingFlush, ReportsSkippedBytesSoFarAndKeepsSkipping) {
    FrameFixture fx(with("LF", 4));
    LineFramer f(4);
    fx.feed(f, "ABCDEFG");
    EXPECT_TRUE(f.is_skipping());
    EXPECT_TRUE(f.needs_idle_flush());
    fx.flush(f);
    EXPECT_TRUE(f.is_skipping());
    EXPECT_FALSE(f.needs_idle_flush());  // count reported, nothing pending
    fx.feed(f, "HI\nXY\n");
    EXPECT_EQ(fx.drain(), (std::vector<std::string>{"P:ABCD", "O:3", "O:2", "P:XY\n"}));
    EXPECT_EQ(fx.record().discarded_bytes, 5u);
}

// Filling exactly max bytes enters skip mode with nothing skipped yet, so no flush is needed. The
// LF that follows ends the skip without an "O:" report.
TEST(FramingFlush, SkippingWithNothingSkippedNeedsNoFlush) {
    FrameFixture fx(with("LF", 4));
    LineFramer f(4);
    fx.feed(f, "ABCD");
    EXPECT_TRUE(f.is_skipping());
    EXPECT_FALSE(f.needs_idle_flush());
    fx.flush(f);
    fx.feed(f, "\n");
    EXPECT_EQ(fx.drain(), (std::vector<std::string>{"P:ABCD"}));
}

}  // namespace
}  // namespace kantar

namespace kantar {
namespace {

// The frame split across the two feeds still yields A's value "-00007", from bytes 2 up to 8. Q is
// refused and last_error carries its byte in hex. received_bytes is 27 + 14 = 41.
TEST(FramingRecord, AcceptedFramesReachTheRecord) {
    Config cfg;  // LF, "J@BAC", value bytes 2..8
    testing::FrameFixture fx(cfg);
    LineFramer f(cfg.max_frame_bytes);
    fx.feed(f, "\r\nJ +00120 kg\r\nA -00007 kg\r");
    fx.feed(f, "\nQ +00001 kg\r\n");
    const MeasurementState rec = fx.record();
    EXPECT_EQ(rec.value, "-00007");
    EXPECT_EQ(rec.valid_packets, 2u);
    EXPECT_EQ(rec.invalid_packets, 1u);
    EXPECT_EQ(rec.last_error, "Başlangıç karakteri kabul edilmiyor: 0x51");
    EXPECT_EQ(rec.received_bytes, 41u);
}

}  // namespace
}  // namespace kantar
