// The HTTP settings page on a real ScaleSlot: the address it shows, the
// access mode derived from the draft host every frame, the server button
// acting at once on a real loopback server (fallback port included) and the
// self-test's result texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/controller/scale_slot.hpp"
#include "app/controller/worker_control.hpp"
#include "app/ui/pages/http_page.hpp"
#include "app/ui/theme.hpp"
#include "app_pages_http_logs/page_rig.hpp"
#include "http/socket.hpp"

namespace kantar {
namespace {

using testing::PageRig;

// One table row: the running host, the fleet's primary LAN address, the bound port, whether
// running settings exist, and the expected URL or none.
struct UrlCase {
    const char* host;
    std::optional<Ipv4Address> primary;
    std::optional<std::uint16_t> bound;
    bool running;
    std::optional<std::string> url;
};

TEST(FormatHttpUrl, TableOfHosts) {
    const Ipv4Address lan{192, 168, 1, 20};
    const std::vector<UrlCase> cases = {
        {"0.0.0.0", std::nullopt, 8080, true, std::nullopt},
        {"0.0.0.0", lan, 8080, true, "http://192.168.1.20:8080/"},
        {" 0.0.0.0\t", lan, 8080, true, "http://192.168.1.20:8080/"},
        {"127.0.0.1", lan, 8081, true, "http://127.0.0.1:8081/"},
        {"::", std::nullopt, 8080, true, "http://[::1]:8080/"},
        {"0:0:0:0:0:0:0:0", std::nullopt, 8080, true, "http://[::1]:8080/"},
        {"::0.0.0.0", std::nullopt, 8080, true, "http://[::1]:8080/"},
        {"fe80::1", std::nullopt, 8080, true, "http://[fe80::1]:8080/"},
        {"::1", std::nullopt, 8080, true, "http://[::1]:8080/"},
        {"kantar.local", std::nullopt, 65535, true, "http://kantar.local:65535/"},
        {"127.0.0.1", std::nullopt, std::nullopt, true, std::nullopt},  // not listening yet
        {"127.0.0.1", std::nullopt, 8080, false, std::nullopt},         // no running settings
    };
    PageRig rig;
    ScaleSlot& slot = rig.slot();
    for (const UrlCase& c : cases) {
        // Every row sets all inputs, and running is reset before it may be refilled, so nothing
        // carries over from the row before.
        slot.fleet->primary_ipv4 = c.primary;
        slot.bound_http_port = c.bound;
        slot.http.running.reset();
        if (c.running) {
            slot.http.running = slot.saved;
            slot.http.running->http_host = c.host;
            slot.http.running->http_port = 8080;
        }
        EXPECT_EQ(format_http_url(slot), c.url) << "host '" << c.host << "'";
    }
    // The slot is left with no bound port and no running settings.
    slot.bound_http_port.reset();
    slot.http.running.reset();
}

TEST(HttpAccessMode, DerivedFromTheTrimmedHost) {
    EXPECT_EQ(http_access_mode("127.0.0.1"), HttpAccessMode::ThisComputer);
    EXPECT_EQ(http_access_mode(" 127.0.0.1 "), HttpAccessMode::ThisComputer);
    EXPECT_EQ(http_access_mode("0.0.0.0"), HttpAccessMode::LocalNetwork);
    EXPECT_EQ(http_access_mode("\u00a00.0.0.0\n"), HttpAccessMode::LocalNetwork);
    EXPECT_EQ(http_access_mode(""), HttpAccessMode::Custom);
    EXPECT_EQ(http_access_mode("127.0.0.2"), HttpAccessMode::Custom);
    // No host at all is described as a custom address.
    EXPECT_EQ(active_access_text(std::nullopt), "Kullanılan erişim: özel adres");
    EXPECT_EQ(active_access_text(std::string("0.0.0.0")), "Kullanılan erişim: yerel ağ");
    EXPECT_EQ(active_access_text(std::string("127.0.0.1")), "Kullanılan erişim: yalnızca bu bilgisayar");
}

class HttpPage : public ::testing::Test {
protected:
    void SetUp() override {
        // A port free right now; the slot's saved settings listen there.
        port = testing::free_loopback_port();
        ASSERT_NE(port, 0);
        slot().saved.http_port = port;
        slot().draft = slot().saved;
    }
    void TearDown() override {
        // A server left running is stopped, and pumping waits until its thread is gone before the
        // rig is destroyed.
        if (slot().http.handle) {
            stop_http_server(slot(), AfterStop::StayOff);
            rig.pump_until([&] { return !slot().http.handle && !slot().http.stopping; });
        }
    }

    ScaleSlot& slot() { return rig.slot(); }
    void draw() { rig.draw(body); }
    bool click(std::string_view text, int occurrence = 0) { return rig.click_text(text, body, occurrence); }
    // Returns false if the start button is not drawn or the pump gives up before a port is bound.
    bool start_and_wait() {
        if (!click("Paylaşımı başlat")) return false;
        return rig.pump_until([&] { return slot().bound_http_port.has_value(); });
    }
    // The combo box's list entries, drawn in the toolkit's combo window.
    std::optional<testing::DrawnText> combo_entry(std::string_view text) {
        // Only texts in the list's popup window count, so the preview in the page's own window
        // never matches.
        for (const auto& t : rig.ui().texts())
            if (t.text == text && t.window.find("##Combo") != std::string::npos) return t;
        return std::nullopt;
    }
    ImU32 header_colour() {
        // The colour is read from the rig's ImGui context, which must be made current first.
        ImGui::SetCurrentContext(rig.ui().context());
        return ImGui::GetColorU32(ImGuiCol_Header);
    }
    // Shapes of the selected entry's fill inside the open list (the combo's
    // own frame shows the open fill beside it while the list is open).
    int selected_fills_in_list() {
        int n = 0;
        for (const auto& s : rig.ui().shapes())
            n += s.colour == header_colour() && s.window.find("##Combo") != std::string::npos;
        return n;
    }

    PageRig rig;
    std::uint16_t port = 0;
    // The body reads the slot fresh each time it is drawn.
    std::function<void()> body = [this] { show_http_page(slot()); };
};

TEST_F(HttpPage, StoppedServerShowsItsSettingsAndNoActivePort) {
    draw();
    EXPECT_TRUE(rig.find("Sunucu kapalı"));
    // The badge and the status text beside it are separate drawn texts.
    EXPECT_TRUE(rig.find("Kapalı"));  // the status text beside the badge
    EXPECT_TRUE(rig.find("Yalnızca bu bilgisayar"));
    EXPECT_TRUE(rig.find("TCP portu"));
    EXPECT_TRUE(rig.find("Ölçüm geçerlilik süresi (ms)"));
    EXPECT_TRUE(rig.find("Program açılınca başlat"));
    // The host field is hidden because the default host is a named mode, not a custom address.
    EXPECT_FALSE(rig.find("Dinlenecek IP / ana makine"));
    EXPECT_FALSE(rig.find("Aktif port"));
    EXPECT_FALSE(rig.find("Değişiklikler henüz kaydedilmedi"));
    EXPECT_TRUE(rig.find("Paylaşımı başlat"));
    EXPECT_TRUE(rig.find("Bağlantı yardımı"));
    EXPECT_TRUE(rig.find("Başka bilgisayarlardan erişim için Yerel ağ seçin."));
    // Both sections start closed.
    EXPECT_FALSE(rig.find("Bilgisayarın yerel IPv4 adresi"));
    EXPECT_FALSE(rig.find("GET /api/status"));
    // Clicking opens the section, and the next draw lays out its contents.
    ASSERT_TRUE(click("Teknik ayrıntılar · HTTP uç noktaları"));
    draw();
    for (const char* text :
         {"GET /", "GET /?_=123", "GET /api/status", "GET /health", "Güncel tartımı yalnızca tam sayı olarak döndürür.",
          "PAVRON sorgu biçimini destekler.", "JSON: ölçüm durumu, veri yaşı ve paket sayaçları.",
          "Güncel ölçüm varsa 200, yoksa 503 döndürür."})
        EXPECT_TRUE(rig.ui().has_text(text)) << text;
}

TEST_F(HttpPage, PaddedHostShowsItsModeWithNoEntryMarked) {
    // After trimming, the padded host still selects Yerel ağ as the preview. No entry equals it
    // exactly, so none is highlighted.
    slot().draft.http_host = " 0.0.0.0 ";
    draw();
    auto preview = rig.find("Yerel ağ");
    ASSERT_TRUE(preview);
    // Clicking the preview opens the list.
    ASSERT_TRUE(click("Yerel ağ"));
    draw();
    auto entry = combo_entry("Yerel ağ");
    ASSERT_TRUE(entry) << rig.ui().all_text();
    ASSERT_TRUE(combo_entry("Özel adres"));
    // No selected entry's fill anywhere in the open list.
    EXPECT_EQ(selected_fills_in_list(), 0);
    EXPECT_EQ(slot().draft.http_host, " 0.0.0.0 ");  // opening the list changes nothing

    // The exact host marks its entry.
    slot().draft.http_host = "0.0.0.0";
    draw();
    entry = combo_entry("Yerel ağ");
    ASSERT_TRUE(entry);
    EXPECT_GT(selected_fills_in_list(), 0);
}

TEST_F(HttpPage, CustomAddressEmptiesTheHostAndDisablesTheStart) {
    draw();
    // The default host shows "Yalnızca bu bilgisayar" as the preview, which opens the list.
    ASSERT_TRUE(click("Yalnızca bu bilgisayar"));
    draw();
    auto custom = combo_entry("Özel adres");
    ASSERT_TRUE(custom);
    // A click at the centre of the list entry.
    rig.ui().click(ImVec2((custom->min.x + custom->max.x) / 2, (custom->min.y + custom->max.y) / 2), body);
    // Choosing the custom address empties the host.
    EXPECT_EQ(slot().draft.http_host, "");
    draw();
    EXPECT_TRUE(rig.find("Özel adres"));
    EXPECT_TRUE(rig.find("Dinlenecek IP / ana makine"));
    EXPECT_TRUE(rig.ui().has_text("Yalnızca IP adresi veya ana makine adı yazın; port ve http:// eklemeyin."));
    EXPECT_TRUE(rig.find("Değişiklikler henüz kaydedilmedi. Kaydet ve uygula ile etkinleştirin."));
    // The draft differs from the saved settings; the button is disabled.
    ASSERT_TRUE(click("Kaydet ve başlat"));
    EXPECT_FALSE(slot().http.handle);
    EXPECT_FALSE(slot().apply.last_save);

    // Choosing "Özel adres" again while it is shown changes nothing.
    slot().draft.http_host = "kantar.local";
    draw();
    ASSERT_TRUE(click("Özel adres"));
    draw();
    custom = combo_entry("Özel adres");
    ASSERT_TRUE(custom);
    rig.ui().click(ImVec2((custom->min.x + custom->max.x) / 2, (custom->min.y + custom->max.y) / 2), body);
    EXPECT_EQ(slot().draft.http_host, "kantar.local");
    draw();
    EXPECT_FALSE(rig.ui().has_text("Yalnızca IP adresi veya ana makine adı yazın"));
}

TEST_F(HttpPage, StartAndStopActAtOnceOnARealServer) {
    draw();
    ASSERT_TRUE(click("Paylaşımı başlat"));
    // The click itself started the server thread, before any pump.
    EXPECT_TRUE(slot().http.handle);
    draw();
    // The server may or may not have bound by this frame, so either state is accepted.
    EXPECT_TRUE(rig.find("Sunucu başlatılıyor") || rig.find("Sunucu açık"));
    ASSERT_TRUE(rig.pump_until([&] { return slot().bound_http_port.has_value(); })) << slot().http.status;
    EXPECT_EQ(*slot().bound_http_port, port);

    draw();
    EXPECT_TRUE(rig.find("Sunucu açık"));
    auto active = rig.find(fmt::format("Aktif port: {}", port));
    ASSERT_TRUE(active);
    EXPECT_EQ(testing::rgb_of(active->colour), kAccent);
    // The active port is drawn at 20 px.
    EXPECT_NEAR(active->size, 20.0f, 0.5f);
    EXPECT_TRUE(rig.find("Kullanılan erişim: yalnızca bu bilgisayar"));
    const std::string url = fmt::format("http://127.0.0.1:{}/", port);
    EXPECT_TRUE(rig.find(url));
    // The port hint is absent because the bound port equals the configured one.
    EXPECT_FALSE(rig.ui().has_text("PAVRON bağlantısında açılan portu kullanın."));
    ASSERT_TRUE(click("Adresi kopyala"));
    // The clipboard is read through the rig's context, where the copy was made.
    ImGui::SetCurrentContext(rig.ui().context());
    EXPECT_STREQ(ImGui::GetClipboardText(), url.c_str());

    ASSERT_TRUE(click("Sunucuyu durdur"));
    // In the click's own frame the slot is already stopping and has no bound port.
    EXPECT_TRUE(slot().http.stopping);
    EXPECT_FALSE(slot().bound_http_port);
    // A single frame without pumping, so the stopping state is still shown.
    rig.ui().window_frame(body);
    EXPECT_TRUE(rig.find("Sunucu durduruluyor"));
    EXPECT_FALSE(rig.find("Aktif port"));
    // While it stops, the server button does nothing.
    ASSERT_TRUE(click("Sunucuyu durdur"));
    ASSERT_TRUE(rig.pump_until([&] { return !slot().http.handle && !slot().http.stopping; }));
    draw();
    EXPECT_TRUE(rig.find("Sunucu kapalı"));
    EXPECT_TRUE(rig.find("Paylaşımı başlat"));
}

TEST_F(HttpPage, FallbackPortIsShownWithItsHint) {
    // Someone else holds the configured port: the server falls back to another.
    auto holder = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    ASSERT_TRUE(holder);
    const std::uint16_t taken = local_endpoint(*holder)->port;
    slot().saved.http_port = taken;
    slot().draft = slot().saved;
    draw();
    ASSERT_TRUE(start_and_wait()) << slot().http.status;
    const std::uint16_t bound = *slot().bound_http_port;
    ASSERT_NE(bound, taken);
    draw();
    EXPECT_TRUE(rig.find(fmt::format("Aktif port: {}", bound)));
    EXPECT_TRUE(rig.find(fmt::format("http://127.0.0.1:{}/", bound)));
    auto hint = rig.find("PAVRON bağlantısında açılan portu kullanın.");
    ASSERT_TRUE(hint);
    // The fallback hint is drawn in the warning colour.
    EXPECT_EQ(testing::rgb_of(hint->colour), kWarningText);
    EXPECT_TRUE(
        rig.ui().has_text("PAVRON bağlantısında açılan portu kullanın. Kalıcı yapmak için sunucuyu "
                          "durdurup TCP portunu değiştirerek ayarları kaydedin."));
}

TEST_F(HttpPage, SelfTestOfTheRunningServerShowsItsResultInGreen) {
    draw();
    ASSERT_TRUE(start_and_wait()) << slot().http.status;
    draw();
    ASSERT_TRUE(click("Bağlantıyı test et"));
    // The click itself creates the probe task.
    ASSERT_TRUE(slot().probe_task);
    rig.ui().window_frame(body);
    // While the test runs, its button is replaced by the progress text.
    EXPECT_TRUE(rig.find("Test ediliyor…"));
    EXPECT_FALSE(rig.find("Bağlantıyı test et"));
    // The wait ends when an outcome exists and the task is cleared.
    ASSERT_TRUE(rig.pump_until([&] { return slot().probe_outcome.has_value() && !slot().probe_task; }));
    ASSERT_TRUE(slot().probe_outcome->success) << slot().probe_outcome->text;
    draw();
    auto shown = rig.find(slot().probe_outcome->text);
    ASSERT_TRUE(shown);
    EXPECT_EQ(testing::rgb_of(shown->colour), kSuccessText);
    EXPECT_TRUE(rig.find("Bağlantıyı test et"));
}

TEST(HttpPageProbe, FailedSelfTestShowsItsTextInAmber) {
    ScaleSlotOptions options;
    // The probe body sends a failing outcome without any network call; whether the send succeeded
    // is ignored.
    options.http_probe_body = [](HttpProbeContext context) {
        (void)context.result.try_send(ProbeOutcome{false, "Sunucu beklenmeyen yanıt verdi: deneme"});
    };
    PageRig rig(2, true, ImVec2(1280, 800), std::move(options));
    ScaleSlot& slot = rig.slot();
    slot.saved.http_port = testing::free_loopback_port();
    slot.draft = slot.saved;
    auto body = [&] { show_http_page(slot); };
    rig.draw(body);
    ASSERT_TRUE(rig.click_text("Paylaşımı başlat", body));
    ASSERT_TRUE(rig.pump_until([&] { return slot.bound_http_port.has_value(); })) << slot.http.status;
    rig.draw(body);
    ASSERT_TRUE(rig.click_text("Bağlantıyı test et", body));
    ASSERT_TRUE(rig.pump_until([&] { return slot.probe_outcome.has_value() && !slot.probe_task; }));
    rig.draw(body);
    auto shown = rig.find("Sunucu beklenmeyen yanıt verdi: deneme");
    ASSERT_TRUE(shown);
    EXPECT_EQ(testing::rgb_of(shown->colour), kWarningText);
    // No fixture is used here, so the test stops its own server and waits for it.
    stop_http_server(slot, AfterStop::StayOff);
    rig.pump_until([&] { return !slot.http.handle && !slot.http.stopping; });
}

TEST_F(HttpPage, ScheduledRetryIsStoppedByTheButton) {
    // A retry 30 s ahead on the slot's clock. The page shows the stop button during the wait, and
    // the click clears the retry.
    slot().http.retry_at = slot().now() + std::chrono::seconds(30);
    draw();
    ASSERT_TRUE(click("Sunucuyu durdur"));
    EXPECT_FALSE(slot().http.retry_at);
    // Nothing was running, so there is no handle to stop.
    EXPECT_FALSE(slot().http.handle);
    rig.pump_until([&] { return !slot().http.stopping; });
}

TEST_F(HttpPage, LocalNetworkWithoutPrimaryAddressShowsNoAddressRow) {
    slot().saved.http_host = "0.0.0.0";
    slot().draft = slot().saved;
    // Not a real listener: the page only reads the slot.
    slot().http.running = slot().saved;
    slot().bound_http_port = port;
    // Without a primary address, a local-network host has no URL and no copy button.
    slot().fleet->primary_ipv4.reset();
    slot().fleet->network_addresses.clear();
    draw();
    EXPECT_TRUE(rig.find(fmt::format("Aktif port: {}", port)));
    EXPECT_TRUE(rig.find("Kullanılan erişim: yerel ağ"));
    EXPECT_FALSE(rig.find("Adresi kopyala"));
    EXPECT_FALSE(rig.find("http://"));

    // With a primary address, the URL uses it together with the bound port.
    slot().fleet->primary_ipv4 = Ipv4Address{192, 168, 1, 20};
    slot().fleet->network_addresses = {{"eth0", {192, 168, 1, 20}}, {"wlan0", {10, 0, 0, 7}}};
    draw();
    EXPECT_TRUE(rig.find(fmt::format("http://192.168.1.20:{}/", port)));
    ASSERT_TRUE(click("Bu bilgisayarın ağ adresleri"));
    draw();
    EXPECT_TRUE(rig.find("Bilgisayarın yerel IPv4 adresi"));
    EXPECT_TRUE(rig.find("eth0: 192.168.1.20"));
    EXPECT_TRUE(rig.find("wlan0: 10.0.0.7"));
    slot().fleet->network_addresses.clear();
    slot().fleet->primary_ipv4.reset();
    draw();
    // With both cleared, the primary row shows "Bulunamadı" and the list shows its empty text.
    EXPECT_TRUE(rig.find("Bulunamadı"));
    EXPECT_TRUE(rig.find("Ağ adresi bulunamadı."));

    // "Yenile" asks the system at once, on this thread.
    slot().fleet->network_addresses = {{"sahte0", {10, 9, 8, 7}}};
    // The click replaces the fake list. The expected values come from the same two queries run
    // here.
    ASSERT_TRUE(click("Yenile"));
    EXPECT_EQ(slot().fleet->network_addresses, local_ipv4_interfaces());
    EXPECT_EQ(slot().fleet->primary_ipv4, primary_ipv4_address());
    // The faked fields are cleared before TearDown.
    slot().http.running.reset();
    slot().bound_http_port.reset();
}

}  // namespace
}  // namespace kantar
