/*
 * Tests the live page: the weight and connection states by measurement age, drawing while the
 * measurement lock is held on another thread, the digit size rule, the column split at 680 points,
 * when the connect button shows and what it does, the HTTP pill and the page link buttons, and the
 * short status text for the fleet list. LiveTest draws show_live_page alone in a window the size
 * of the display, so set_display_size changes the page width. Most tests freeze the fixture's
 * clock, so the age given to set_measurement stays exact across frames. LockHolder keeps the
 * measurement lock taken until it is destroyed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/ui/pages/live_page.hpp"
#include "app_pages_live_serial/page_fixture.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
using testing::PageFixture;

// The live page over the whole display.
void page_window(ScaleSlot& slot) {
    // The window takes the current display size every frame, so a resize applies on the next
    // frame.
    testing::page_window("page", ImGui::GetIO().DisplaySize, [&] { show_live_page(slot); });
}

struct LiveTest : ::testing::Test {
    PageFixture f;
    std::function<void()> body = [this] { page_window(*f.slot); };
    void frames(int n = 5) {
        for (int i = 0; i < n; ++i) f.ui.frame(body);
    }
    void click_text(std::string_view text) { testing::click_text(f.ui, text, body); }
};

// Holds the measurement lock on another thread until released.
class LockHolder {
public:
    // The constructor returns only after the thread has taken the measurement lock and set held_.
    // The thread then keeps the guard while it waits for release_. thread_ is declared last, so
    // the mutex, condition variable and flags exist before the thread starts using them.
    explicit LockHolder(MeasurementMutex& m)
        : thread_([this, &m] {
              auto guard = m.lock();
              std::unique_lock lock(mutex_);
              held_ = true;
              cv_.notify_all();
              cv_.wait(lock, [this] { return release_; });
          }) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return held_; });
    }
    // Setting release_ under the mutex and then notifying lets the thread leave its wait. Its
    // guard goes out of scope and releases the measurement, and join waits for that.
    ~LockHolder() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool held_ = false, release_ = false;
    std::thread thread_;
};

// The stale time here is 5000 ms. An age of exactly 5000 ms is still "Güncel"; 5001 ms is stale. A
// stale value is replaced by "—" in the muted colour, while the age line still reads 5.0 sn.
TEST_F(LiveTest, StatesOfTheWeightAndTheConnection) {
    struct Case {
        const char* name;
        bool connected;
        std::optional<std::chrono::milliseconds> age;
        const char* badge;
        const char* value;
        ImU32 value_colour;
        const char* age_line;
        const char* hint;
    };
    const Case cases[] = {
        {"no port", false, std::nullopt, "Ölçüm yok", "—", kMutedText, "Henüz geçerli ölçüm alınmadı",
         "Ölçüm almak için kantarın COM portunu seçin."},
        {"open without value", true, std::nullopt, "Ölçüm bekleniyor", "—", kMutedText, "Henüz geçerli ölçüm alınmadı",
         "Port açık. Geçerli bir tartım paketi bekleniyor."},
        {"fresh", true, 1200ms, "Güncel", "12345", kAccent, "Son geçerli ölçüm: 1.2 sn önce", nullptr},
        {"age equal to the stale time", true, 5000ms, "Güncel", "12345", kAccent, "Son geçerli ölçüm: 5.0 sn önce",
         nullptr},
        {"older", true, 5001ms, "Veri güncel değil", "—", kMutedText, "Son geçerli ölçüm: 5.0 sn önce",
         "Son ölçümün geçerlilik süresi doldu. Kantarın veri gönderdiğini kontrol edin."},
    };
    // With the clock frozen, the age given to set_measurement stays the same over the five frames
    // of each case.
    f.clock->freeze();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.set_measurement(c.connected, c.age);
        frames();
        EXPECT_TRUE(f.ui.has_text("TARTIM DEĞERİ"));
        EXPECT_TRUE(f.ui.has_text(c.badge)) << f.ui.all_text();
        auto value = f.ui.find_text(c.value);
        ASSERT_TRUE(value) << f.ui.all_text();
        EXPECT_EQ(value->colour, c.value_colour);
        EXPECT_TRUE(f.ui.has_text(c.age_line)) << f.ui.all_text();
        if (c.hint) {
            EXPECT_TRUE(f.ui.has_text(c.hint)) << f.ui.all_text();
        }
        EXPECT_EQ(f.ui.has_text("Seri bağlantı açık"), c.connected);
        // The packet settings link appears only when the port is open but there is no value to
        // show: while waiting, or when the value is stale.
        EXPECT_EQ(f.ui.has_text("Paket ayarlarını kontrol et"), c.connected && std::string(c.value) == "—");
        // A stale value text is never shown.
        if (std::string(c.value) == "—") {
            EXPECT_FALSE(f.ui.has_text("12345"));
        }
    }
}

TEST_F(LiveTest, ABusyMeasurementLockShowsTheNotConnectedStateWithoutWaiting) {
    f.clock->freeze();
    f.set_measurement(true, 100ms);
    frames();
    ASSERT_TRUE(f.ui.has_text("Güncel"));
    {
        LockHolder holder(*f.slot->measurement);
        const auto start = std::chrono::steady_clock::now();
        // The frame must finish in under 2 s while the lock is held elsewhere. The page shows the
        // not-connected state instead of the old value, and the status text agrees.
        f.ui.frame(body);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_TRUE(f.ui.has_text("Ölçüm yok"));
        EXPECT_TRUE(f.ui.has_text("Seri bağlantı kapalı"));
        EXPECT_FALSE(f.ui.has_text("12345"));
        EXPECT_EQ(scale_status_text(*f.slot), "Kapalı");
    }
    // Once the holder is gone, the very next frame reads the measurement again and shows it as
    // fresh.
    f.ui.frame(body);
    EXPECT_TRUE(f.ui.has_text("Güncel"));

    // A record with a broken mark, or a closed port, reads the same.
    f.slot->measurement->mark_broken();
    f.ui.frame(body);
    EXPECT_TRUE(f.ui.has_text("Ölçüm yok"));
    f.slot->measurement->lock().clear_broken();
    f.slot->port_open->store(false);
    f.ui.frame(body);
    EXPECT_TRUE(f.ui.has_text("Ölçüm yok"));
}

// The four checks fit width / (0.62 × characters), clamped to 18..72. For 400 and 5: 129 px
// becomes 72. For 200 and 20: 16.1 px becomes 18. For 200 and 5: 64.5 px stays. Zero characters
// count as one: 161 px becomes 72.
TEST(WeightDigits, SizeRuleAndItsClamps) {
    EXPECT_FLOAT_EQ(weight_digit_size(400.0f, 5), 72.0f);   // 129 px, drawn at 72
    EXPECT_FLOAT_EQ(weight_digit_size(200.0f, 20), 18.0f);  // 16.1 px, drawn at 18
    EXPECT_NEAR(weight_digit_size(200.0f, 5), 200.0f / 3.1f, 0.01f);
    EXPECT_FLOAT_EQ(weight_digit_size(100.0f, 0), 72.0f);  // at least one character
}

TEST_F(LiveTest, DrawnDigitsFollowTheRuleAndTheColumnsSplitAt680) {
    f.clock->freeze();
    // Wide column: five digits at the largest size.
    f.set_measurement(true, 10ms, "12345");
    frames();
    ASSERT_TRUE(f.ui.find_text("12345"));
    EXPECT_NEAR(f.ui.find_text("12345")->size, 72.0f, 0.5f);

    // 680 px inside the frame (20 px margins): side by side.
    f.ui.set_display_size(ImVec2(720.0f, 800.0f));
    frames();
    auto weight = f.ui.find_text("TARTIM DEĞERİ");
    auto connection = f.ui.find_text("BAĞLANTI VE YAYIN");
    ASSERT_TRUE(weight && connection);
    EXPECT_GT(connection->min.x, weight->max.x);
    // Both columns start at one top: the weight column's first row is its badge
    // (the label beside it is centred on it), the connection column's its heading.
    auto badge = f.ui.find_text("Güncel");
    ASSERT_TRUE(badge);
    auto badge_frame = f.ui.frame_around(*badge);
    ASSERT_TRUE(badge_frame);
    // The weight column starts with its badge row, so the connection heading's line top must be
    // within 2 points of the badge frame's top.
    EXPECT_NEAR(connection->line_top, badge_frame->min.y, 2.0f);
    // The left column is 680 - 300 = 380 wide: 5 characters give 122.6 px, drawn at 72.
    EXPECT_NEAR(f.ui.find_text("12345")->size, 72.0f, 0.5f);

    // At 719 the inside is 679, so the columns stack. The connection heading then starts more than
    // 40 points below the weight label.
    f.ui.set_display_size(ImVec2(719.0f, 800.0f));
    frames();
    weight = f.ui.find_text("TARTIM DEĞERİ");
    connection = f.ui.find_text("BAĞLANTI VE YAYIN");
    ASSERT_TRUE(weight && connection);
    EXPECT_GT(connection->min.y, weight->max.y + 40.0f);

    // A long value in a narrow window: the smallest size.
    f.ui.set_display_size(ImVec2(200.0f, 800.0f));
    f.set_measurement(true, 10ms, "12345678901234567890");
    frames();
    // 160 / 12.4 = 12.9 px: drawn at 18, wider than the column (clipped by the frame).
    auto digits = f.ui.find_text("1234567");
    ASSERT_TRUE(digits) << f.ui.all_text();
    EXPECT_NEAR(digits->size, 18.0f, 0.5f);
}

// The connect button needs a chosen port that is either in the port list or set to reconnect on
// its own. Without a port, the link reads "COM portu seç"; otherwise it reads "Bağlantı ayarları".
// Saved is set equal to the draft, so no case has a pending draft.
TEST_F(LiveTest, ConnectButtonTextsAndWhenItShows) {
    struct Case {
        const char* port;
        bool in_list;
        bool auto_reconnect;
        bool shown;
    };
    const Case cases[] = {
        {"", false, true, false},
        {"/dev/ttyKANTAR1", true, false, true},
        {"/dev/ttyKANTAR1", false, true, true},
        {"/dev/ttyKANTAR1", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.port << " " << c.in_list << " " << c.auto_reconnect);
        f.slot->draft.port_name = c.port;
        f.slot->draft.auto_reconnect = c.auto_reconnect;
        f.slot->saved = f.slot->draft;
        f.slot->fleet->port_list = c.in_list ? std::vector<std::string>{c.port} : std::vector<std::string>{};
        frames();
        EXPECT_EQ(f.ui.has_text("Kantara bağlan"), c.shown) << f.ui.all_text();
        EXPECT_TRUE(f.ui.has_text(std::string(c.port).empty() ? "COM portu seç" : "Bağlantı ayarları"));
    }
    f.slot->fleet->port_list = {"/dev/ttyKANTAR1"};
    // Changing the baud rate makes the draft differ from the saved settings, so the button becomes
    // "Kaydet ve bağlan".
    f.slot->draft.baud_rate = 19200;
    frames();
    EXPECT_TRUE(f.ui.has_text("Kaydet ve bağlan"));
    // A pending retry turns the button into "Yeniden denemeyi durdur". Clicking it clears retry_at
    // and leaves the worker stopping.
    f.slot->serial.retry_at = f.slot->now() + 1s;
    frames();
    EXPECT_TRUE(f.ui.has_text("Yeniden denemeyi durdur"));
    click_text("Yeniden denemeyi durdur");
    EXPECT_FALSE(f.slot->serial.retry_at);
    EXPECT_TRUE(f.slot->serial.stopping);
    frames();
    // While stopping the button is drawn but does nothing.
    EXPECT_TRUE(f.ui.has_text("Bağlantı kapatılıyor"));
    EXPECT_TRUE(f.ui.has_text("Kaydet ve bağlan"));
    // While stopping, the button is drawn but a click records no save and starts no worker.
    click_text("Kaydet ve bağlan");
    EXPECT_FALSE(f.slot->apply.last_save);
    EXPECT_FALSE(f.slot->serial.handle);
}

// A draft with 9 data bits is refused by the save, so the failed last_save starts no worker.
TEST_F(LiveTest, ConnectStartsTheWorkerAndAFailedSaveStartsNothing) {
    f.slot->draft.port_name = "/dev/ttyKANTARYOK";
    f.slot->draft.data_bits = 9;  // refused by the save
    f.slot->fleet->port_list = {"/dev/ttyKANTARYOK"};
    frames();
    click_text("Kaydet ve bağlan");
    ASSERT_TRUE(f.slot->apply.last_save);
    EXPECT_FALSE(f.slot->apply.last_save->outcome);
    EXPECT_FALSE(f.slot->serial.handle);

    f.slot->draft.data_bits = 8;
    // A successful connect saves the draft, starts a new worker with a higher generation and
    // resets the retry count from 2 to 0. The pill then shows the port and the default 9600 baud.
    const std::uint64_t generation = f.slot->serial.generation;
    f.slot->serial.retry_attempts = 2;
    frames();
    click_text("Kaydet ve bağlan");
    EXPECT_EQ(f.slot->saved.port_name, "/dev/ttyKANTARYOK");
    EXPECT_TRUE(f.slot->serial.handle);
    EXPECT_GT(f.slot->serial.generation, generation);
    EXPECT_EQ(f.slot->serial.retry_attempts, 0);
    ASSERT_TRUE(f.slot->serial.running);
    frames();
    // A worker exists: the button is gone, the pill and the status say so.
    EXPECT_FALSE(f.ui.has_text("Kantara bağlan"));
    EXPECT_TRUE(f.ui.has_text("/dev/ttyKANTARYOK · 9600 baud"));
}

TEST_F(LiveTest, HttpPillAndThePageButtons) {
    frames();
    EXPECT_TRUE(f.ui.has_text("HTTP kapalı"));
    // A status text without a bound port gives the "check HTTP" hint, with the status drawn muted.
    // Once a port is bound, the pill shows its TCP number and the status text goes.
    f.slot->http.status = "Port 8080 kullanımda.";
    frames();
    EXPECT_TRUE(f.ui.has_text("HTTP bağlantısını kontrol edin"));
    EXPECT_EQ(f.ui.find_text("Port 8080 kullanımda.")->colour, kMutedText);
    f.slot->bound_http_port = 8091;
    frames();
    EXPECT_TRUE(f.ui.has_text("HTTP açık"));
    EXPECT_TRUE(f.ui.has_text("TCP 8091"));
    EXPECT_FALSE(f.ui.has_text("Port 8080 kullanımda."));
    f.slot->http.stopping = true;
    frames();
    EXPECT_TRUE(f.ui.has_text("HTTP durduruluyor"));
    click_text("HTTP ayarları");
    EXPECT_EQ(f.slot->ui.page, Page::HttpServer);

    // An open port with no value shows the packet settings link, which leads to PacketParsing. The
    // page is set back to Live before the closed state is checked, whose link leads to
    // SerialConnection.
    f.clock->freeze();
    f.set_measurement(true, std::nullopt);
    frames();
    click_text("Paket ayarlarını kontrol et");
    EXPECT_EQ(f.slot->ui.page, Page::PacketParsing);
    f.slot->ui.page = Page::Live;
    f.set_measurement(false, std::nullopt);
    frames();
    click_text("COM portu seç");
    EXPECT_EQ(f.slot->ui.page, Page::SerialConnection);
}

// The thresholds match the page: 5000 ms is current and 5001 ms is stale. A closed port or a
// broken mark gives "Kapalı". Stopping wins even while the mark is still broken, so it is checked
// first.
TEST_F(LiveTest, StatusTextForTheFleetList) {
    f.clock->freeze();
    EXPECT_EQ(scale_status_text(*f.slot), "Kapalı");
    f.set_measurement(true, std::nullopt);
    EXPECT_EQ(scale_status_text(*f.slot), "Veri bekleniyor");
    f.set_measurement(true, 5000ms);
    EXPECT_EQ(scale_status_text(*f.slot), "Bağlı · Güncel");
    f.set_measurement(true, 5001ms);
    EXPECT_EQ(scale_status_text(*f.slot), "Bağlı · Bayat veri");
    f.slot->port_open->store(false);
    EXPECT_EQ(scale_status_text(*f.slot), "Kapalı");
    f.slot->port_open->store(true);
    f.slot->measurement->mark_broken();
    EXPECT_EQ(scale_status_text(*f.slot), "Kapalı");
    f.slot->serial.stopping = true;
    EXPECT_EQ(scale_status_text(*f.slot), "Durduruluyor");
}

}  // namespace
}  // namespace kantar
