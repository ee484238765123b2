// The management dialogs through the headless driver: rename with its limit,
// add and remove, the remove confirmation and the unsaved-changes question.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/controller/event_pump.hpp"
#include "app/controller/save_apply.hpp"
#include "app/controller/worker_control.hpp"
#include "app/fleet/dialogs.hpp"
#include "app/fleet/management.hpp"
#include "app/ui/text_fit.hpp"
#include "app_fleet/fleet_rig.hpp"
#include "http/http_test_support.hpp"
#include "pty_pair.hpp"
#include "settings/config_file.hpp"
#include "support/telegram.hpp"

namespace kantar::testing {
namespace {

// Raising the flag only asks for the dialog; the two frames draw it, so has_text, find_text and
// click_text, which read what the last frame drew, can find its contents.
void open_manage(FleetRig& rig, FleetApp& app) {
    app.manage_open = true;
    rig.run_frame(app);
    rig.run_frame(app);
}

// Scale 1 is selected at start and cannot be removed: hovering the disabled button shows why, and
// clicking it leaves remove_open false, so the question never opens.
TEST(FleetDialogs, ManageDialogShowsTheSelectedScaleAndDisabledHints) {
    FleetRig rig;
    auto app = two_scales(rig);
    open_manage(rig, *app);
    EXPECT_TRUE(rig.ui().has_text("Seçili kantar: Bir"));
    EXPECT_TRUE(rig.ui().has_text("Ad değişikliği bağlantıları ve kayıt dosyalarını etkilemez."));
    // hover_text holds the mouse on the label for two frames before the hint is looked for.
    ASSERT_TRUE(rig.hover_text(*app, "Kaldır"));
    EXPECT_TRUE(rig.ui().has_text("İlk kantar ortak program ayarlarını içerir;")) << "scale 1 cannot be removed";
    ASSERT_TRUE(rig.click_text(*app, "Kaldır"));
    EXPECT_FALSE(app->remove_open) << "disabled";
}

// A catalog of exactly 32 scales, the most allowed: the add button is disabled, its hint names the
// limit, and a click neither adds a slot nor sets an error message.
TEST(FleetDialogs, ThirtyTwoScalesDisableAdding) {
    FleetRig rig;
    ScaleCatalog full;
    // Ids 1 to 32 named K1 to K32, with next_id one past the last, as a saved catalog holds them.
    for (std::uint64_t id = 1; id <= 32; ++id) full.profiles.push_back({id, "K" + std::to_string(id)});
    full.next_id = 33;
    rig.write_catalog(full);
    auto app = rig.make_fleet();
    open_manage(rig, *app);
    ASSERT_TRUE(rig.hover_text(*app, "+ Kantar ekle"));
    EXPECT_TRUE(rig.ui().has_text("En fazla 32 kantar eklenebilir."));
    ASSERT_TRUE(rig.click_text(*app, "+ Kantar ekle"));
    EXPECT_EQ(app->slots.size(), 32u);
    EXPECT_FALSE(app->message);
}

// Adding to the two-scale fleet appends a third slot, closes the manage dialog and selects the new
// slot at index 2 on its serial connection page, with no message left.
TEST(FleetDialogs, AddClosesTheDialogOnTheNewScalesSerialPage) {
    FleetRig rig;
    auto app = two_scales(rig);
    open_manage(rig, *app);
    ASSERT_TRUE(rig.click_text(*app, "+ Kantar ekle"));
    ASSERT_EQ(app->slots.size(), 3u);
    EXPECT_FALSE(app->manage_open);
    EXPECT_EQ(app->selected, 2u);
    EXPECT_EQ(app->slots[2]->ui.page, Page::SerialConnection);
    EXPECT_FALSE(app->message);
}

// The limit counts UTF-8 characters: 85 copies of the two-byte 'ş' are typed, 170 bytes, and the
// field keeps 80 of them, 160 bytes, rather than cutting at 80 bytes.
TEST(FleetDialogs, NameFieldKeepsEightyCharactersNotBytes) {
    FleetRig rig;
    auto app = two_scales(rig);
    open_manage(rig, *app);
    auto field = rig.ui().find_text("Örneğin: Giriş kantarı");
    ASSERT_FALSE(field);  // the field holds the name, so the hint is not drawn
    // The field's text: the last "Bir" drawn (the side panel's card comes first).
    std::optional<DrawnText> in_field;
    for (const auto& t : rig.ui().texts())
        if (t.text == "Bir") in_field = t;
    ASSERT_TRUE(in_field);
    // A click just past the end of the name, halfway down its line, lands inside the field and
    // puts the caret after the text.
    rig.click(*app, ImVec2(in_field->max.x + 2.0f, (in_field->min.y + in_field->max.y) / 2));
    // Select all and type 85 two-byte characters.
    rig.ui().set_key_down(ImGuiKey_A, true);
    // GetIO reads the current ImGui context, so the rig's context is made current before Ctrl is
    // set by hand; key and modifier are held for one frame and then both released.
    ImGui::SetCurrentContext(rig.ui().context());
    ImGui::GetIO().KeyCtrl = true;
    rig.run_frame(*app);
    rig.ui().set_key_down(ImGuiKey_A, false);
    ImGui::GetIO().KeyCtrl = false;
    std::string typed;
    // Each 'ş' is two bytes in UTF-8, so 85 of them make 170 bytes, five characters past the
    // limit.
    for (int i = 0; i < 85; ++i) typed += "ş";
    rig.ui().type_text(typed);
    // Two frames let the typed characters reach the field and name_draft before it is checked.
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_EQ(count_chars(app->name_draft), 80u) << app->name_draft.size() << " bytes";
    EXPECT_EQ(app->name_draft.size(), 160u);

    // clamp_chars on single-byte text: 90 'x' are cut to 80 characters, which here are also 80
    // bytes.
    std::string too_long(90, 'x');
    clamp_chars(too_long, kMaxScaleNameChars);
    EXPECT_EQ(too_long.size(), 80u);
}

// Index 1 is scale id 2, and pending_names is keyed by id; Vazgeç puts the stored 'İki' back into
// the draft, drops id 2's pending name and clears the old message.
TEST(FleetDialogs, CancelRestoresTheStoredNameAndForgetsThePendingOne) {
    FleetRig rig;
    auto app = two_scales(rig);
    select_scale(*app, 1);
    app->name_draft = "Çıkış kantarı";
    app->pending_names[2] = "Çıkış kantarı";
    app->message = "eski ileti";
    open_manage(rig, *app);
    ASSERT_TRUE(rig.click_text(*app, "Vazgeç"));
    EXPECT_EQ(app->name_draft, "İki");
    EXPECT_FALSE(app->pending_names.contains(2));
    EXPECT_FALSE(app->message);
}

// 'BIR' clashes with scale 1's 'Bir' under ASCII case folding, so renaming scale 2 to it fails;
// the error goes into message while the typed text stays to be corrected.
TEST(FleetDialogs, DuplicateNameShowsTheCatalogMessageAndKeepsTheText) {
    FleetRig rig;
    auto app = two_scales(rig);
    select_scale(*app, 1);
    app->name_draft = "BIR";
    open_manage(rig, *app);
    ASSERT_TRUE(rig.click_text(*app, "Adı kaydet"));
    ASSERT_TRUE(app->message);
    EXPECT_EQ(app->name_draft, "BIR");
    // The message is drawn from the next frame on, under the failure heading.
    rig.run_frame(*app);
    EXPECT_TRUE(rig.ui().has_text("İşlem tamamlanamadı"));
    EXPECT_TRUE(rig.ui().has_text(*app->message));
    // A good name clears the message.
    app->name_draft = "Giriş";
    rig.run_frame(*app);
    ASSERT_TRUE(rig.click_text(*app, "Adı kaydet"));
    EXPECT_FALSE(app->message);
    EXPECT_EQ(app->catalog.profiles[1].name, "Giriş");
}

// A running serial worker blocks removal: the question shows the stop-first hint, its Kaldır
// button does nothing, and Vazgeç closes only the question, leaving the manage dialog open.
TEST(FleetDialogs, RemoveConfirmationWhileTheSerialWorkerRuns) {
    FleetRig rig;
    auto app = two_scales(rig);
    select_scale(*app, 1);
    // A port path that does not exist; starting still leaves a worker handle, which is all the
    // blocked removal needs. saved is set equal to draft so the slot carries no unsaved change.
    app->slots[1]->draft.port_name = "/nonexistent/tty-remove";
    app->slots[1]->saved = app->slots[1]->draft;
    start_serial_worker(*app->slots[1]);
    ASSERT_TRUE(app->slots[1]->serial.handle);
    app->manage_open = true;
    app->remove_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_TRUE(rig.ui().has_text("İki listeden kaldırılsın mı?"));
    EXPECT_TRUE(rig.ui().has_text("Önce bağlantıları durdurun"));
    // The question takes the manage dialog's place on screen, so the selected-scale line is not
    // drawn while both flags are set.
    EXPECT_FALSE(rig.ui().has_text("Seçili kantar:")) << "the manage dialog is covered";
    ASSERT_TRUE(rig.click_text(*app, "Kaldır"));
    EXPECT_EQ(app->slots.size(), 2u) << "disabled";
    EXPECT_TRUE(app->remove_open);
    ASSERT_TRUE(rig.click_text(*app, "Vazgeç"));
    EXPECT_FALSE(app->remove_open);
    EXPECT_TRUE(app->manage_open);
}

// With no worker running, the same question shows no stop hint, and Kaldır removes scale 2 at
// once, closing the question and leaving no message.
TEST(FleetDialogs, RemoveConfirmedRemovesTheScale) {
    FleetRig rig;
    auto app = two_scales(rig);
    select_scale(*app, 1);
    app->manage_open = true;
    app->remove_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_FALSE(rig.ui().has_text("Önce bağlantıları durdurun"));
    ASSERT_TRUE(rig.click_text(*app, "Kaldır"));
    EXPECT_EQ(app->slots.size(), 1u);
    EXPECT_FALSE(app->remove_open);
    EXPECT_FALSE(app->message);
}

// "Kaldır" is as tall as "Vazgeç" beside it, on the same top line, whether it
// is enabled or not.
TEST(FleetDialogs, RemoveConfirmationButtonsShareHeightAndTop) {
    FleetRig rig;
    auto app = two_scales(rig);
    select_scale(*app, 1);
    app->manage_open = true;
    app->remove_open = true;
    // The enabled pass must come first: the worker started in the second pass is never stopped,
    // and the app with its open dialogs carries over between passes.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "worker running: disabled" : "enabled");
        if (running) {
            app->slots[1]->draft.port_name = "/nonexistent/tty-remove-buttons";
            app->slots[1]->saved = app->slots[1]->draft;
            start_serial_worker(*app->slots[1]);
            ASSERT_TRUE(app->slots[1]->serial.handle);
        }
        rig.run_frame(*app);
        rig.run_frame(*app);
        auto cancel = rig.ui().find_text("Vazgeç");
        auto remove = rig.ui().find_text("Kaldır");
        ASSERT_TRUE(cancel && remove) << rig.ui().all_text();
        auto cancel_frame = rig.ui().frame_around(*cancel);
        auto remove_frame = rig.ui().frame_around(*remove);
        ASSERT_TRUE(cancel_frame && remove_frame);
        // 32 px is the buttons' height; Kaldır must be at least 72 px wide with half a pixel of
        // slack, sit right of Vazgeç, and have its label on the same line top.
        EXPECT_NEAR(cancel_frame->height(), 32.0f, 0.5f);
        EXPECT_NEAR(remove_frame->height(), cancel_frame->height(), 0.5f);
        EXPECT_NEAR(remove_frame->min.y, cancel_frame->min.y, 0.5f);
        EXPECT_GE(remove_frame->width(), 71.5f) << "at least the pages' 72 px";
        EXPECT_GT(remove_frame->min.x, cancel_frame->max.x) << "side by side";
        EXPECT_NEAR(remove->line_top, cancel->line_top, 0.5f) << "labels on one line";
    }
}

// (5, 790) is at the bottom left of the 1280×800 screen, outside the dialog on its dimmed
// backdrop; the dialog is then reopened and closed by Escape held for one frame.
TEST(FleetDialogs, ClickOutsideAndEscapeCloseTheModal) {
    FleetRig rig;
    auto app = two_scales(rig);
    open_manage(rig, *app);
    rig.click(*app, ImVec2(5.0f, 790.0f));
    EXPECT_FALSE(app->manage_open) << "a click on the dimmed area";
    open_manage(rig, *app);
    rig.ui().set_key_down(ImGuiKey_Escape, true);
    rig.run_frame(*app);
    rig.ui().set_key_down(ImGuiKey_Escape, false);
    EXPECT_FALSE(app->manage_open);
}

// Escape leaves the typed text in name_draft, and since that differs from the stored name, a later
// window close request is cancelled and the unsaved-changes question opens.
TEST(FleetDialogs, EscapeWhileTypingANameClosesAndKeepsTheText) {
    FleetRig rig;
    auto app = two_scales(rig);
    open_manage(rig, *app);
    std::optional<DrawnText> in_field;
    for (const auto& t : rig.ui().texts())
        if (t.text == "Bir") in_field = t;
    ASSERT_TRUE(in_field);
    // Clicking right after 'Bir' puts the caret at its end, so the typed text is appended.
    rig.click(*app, ImVec2(in_field->max.x + 2.0f, (in_field->min.y + in_field->max.y) / 2));
    rig.ui().type_text(" girişi");
    rig.run_frame(*app);
    ASSERT_EQ(app->name_draft, "Bir girişi");
    rig.ui().set_key_down(ImGuiKey_Escape, true);
    rig.run_frame(*app);
    rig.ui().set_key_down(ImGuiKey_Escape, false);
    rig.run_frame(*app);
    EXPECT_FALSE(app->manage_open);
    EXPECT_EQ(app->name_draft, "Bir girişi") << "the typed name stays";
    // So the close asks about it.
    Frame::Facts close;
    close.close_requested = true;
    const auto r = rig.run_frame(*app, close);
    EXPECT_TRUE(r.cancel_close);
    EXPECT_TRUE(app->unsaved_open);
}

// The unsaved-changes question hides the manage dialog while both are open; 'Düzenlemeye dön'
// closes only the question and clears the fleet's exiting flag, and the manage dialog shows again.
TEST(FleetDialogs, UnsavedDialogCoversTheManageDialogAndGivesItBack) {
    FleetRig rig;
    auto app = two_scales(rig);
    // A changed baud rate on scale 2 gives the list one entry.
    app->slots[1]->draft.baud_rate = 4800;
    open_manage(rig, *app);
    app->unsaved_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_FALSE(rig.ui().has_text("Seçili kantar:"));
    EXPECT_TRUE(rig.ui().has_text("Aşağıdaki kantarlarda değişiklik var."));
    EXPECT_TRUE(rig.ui().find_text("İki")) << "lists the scale with changes";
    // exiting is set by hand first so the test sees the button clear it; the slots share this
    // fleet state, so slot 0's pointer reaches the fleet's flag.
    app->slots[0]->fleet->exiting = true;
    ASSERT_TRUE(rig.click_text(*app, "Düzenlemeye dön"));
    EXPECT_FALSE(app->unsaved_open);
    EXPECT_FALSE(app->slots[0]->fleet->exiting);
    rig.run_frame(*app);
    rig.run_frame(*app);
    EXPECT_TRUE(rig.ui().has_text("Seçili kantar:")) << "the manage dialog is back";
}

// The scroll area of the unsaved-changes list, as the last frame laid it out.
const ImGuiWindow* unsaved_list_window(FleetRig& rig) {
    for (const ImGuiWindow* w : rig.ui().context()->Windows)
        if (w->Active && std::string_view(w->Name).find("unsaved_scales") != std::string_view::npos) return w;
    return nullptr;
}

// Only scales with a changed draft are listed, so 2 scales give one row and 32 give 31; the list
// grows to its rows up to a cap that shrinks with the screen, 260 px at 800 px high and 200 px at
// 500 px.
TEST(FleetDialogs, UnsavedListIsSizedToItsEntriesUpToItsLimit) {
    struct Case {
        int scales;
        float screen_height;
        float expected_height;  // 0: the entries' own height
    } cases[] = {{2, 800.0f, 0.0f}, {32, 800.0f, 260.0f}, {32, 500.0f, 200.0f}};
    for (const auto& c : cases) {
        RigOptions options;
        options.display_size = ImVec2(1280.0f, c.screen_height);
        FleetRig rig(options);
        ScaleCatalog catalog;
        for (int id = 1; id <= c.scales; ++id)
            catalog.profiles.push_back({std::uint64_t(id), "K" + std::to_string(id)});
        catalog.next_id = std::uint64_t(c.scales) + 1;
        rig.write_catalog(catalog);
        // Each scale after the first gets 8080 plus its id, so no two of the 32 share a port.
        for (int id = 2; id <= c.scales; ++id) {
            Config config;
            config.http_port = static_cast<std::uint16_t>(8080 + id);
            rig.write_config(std::uint64_t(id), config);
        }
        auto app = rig.make_fleet();
        // Index 0 keeps its draft, so the list holds one entry fewer than there are scales.
        for (int i = 1; i < c.scales; ++i) app->slots[static_cast<std::size_t>(i)]->draft.baud_rate = 4800;
        app->unsaved_open = true;
        rig.run_frame(*app);
        rig.run_frame(*app);
        const ImGuiWindow* list = unsaved_list_window(rig);
        ASSERT_TRUE(list) << c.scales;
        if (c.expected_height == 0.0f) {
            // One entry: one line high, no blank space and no scrolling.
            const float line = ImGui::GetFontSize();
            // A single line: at least the font size, at most two pixels more, and nothing to
            // scroll.
            EXPECT_GE(list->Size.y, line) << c.scales;
            EXPECT_LE(list->Size.y, line + 2.0f) << c.scales;
            EXPECT_EQ(list->ScrollMax.y, 0.0f);
        } else {
            // The capped height is exact, and a positive ScrollMax shows the rows beyond it are
            // reached by scrolling.
            EXPECT_EQ(list->Size.y, c.expected_height) << c.scales << " at " << c.screen_height;
            EXPECT_GT(list->ScrollMax.y, 0.0f) << "the rest is scrolled to";
        }
    }
}

// While a worker is stopping, 'Kaydet ve çık' is drawn in another colour than 'Kaydetmeden çık',
// and a click on it neither allows the exit nor closes the question.
TEST(FleetDialogs, SaveAndExitIsDisabledWhileAWorkerStops) {
    FleetRig rig;
    auto app = two_scales(rig);
    app->slots[1]->draft.baud_rate = 4800;
    // Stopping as the dialog is drawn (the pump would finish a stop without a worker).
    ScaleSlot* second = app->slots[1].get();
    // The hook runs for each drawn scale and sets scale 2's stopping flag every frame; the lambda
    // holds a raw pointer to that slot, which lives as long as app.
    app->options.draw_scale = [second](ScaleSlot&, ImGuiContext*, std::string_view) {
        second->http.stopping = true;
        return true;
    };
    app->unsaved_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    ASSERT_TRUE(rig.click_text(*app, "Kaydet ve çık"));
    EXPECT_FALSE(app->allow_exit);
    EXPECT_TRUE(app->unsaved_open);
    auto label = rig.ui().find_text("Kaydet ve çık");
    ASSERT_TRUE(label);
    EXPECT_NE(label->colour, rig.ui().find_text("Kaydetmeden çık")->colour) << "drawn disabled";
    // The hook is swapped to clear the flag and one frame runs, so the test does not end with
    // scale 2 still stopping.
    app->options.draw_scale = [second](ScaleSlot&, ImGuiContext*, std::string_view) {
        second->http.stopping = false;
        return true;
    };
    rig.run_frame(*app);
}

// Port 0 makes scale 2's save fail: the question stays, the failed outcome is kept in the slot's
// apply state and listed in red under its name. Once the port is valid, the same button saves,
// allows the exit and asks the frame to close.
TEST(FleetDialogs, SaveAndExitWithAFailingScaleKeepsTheDialogAndListsTheError) {
    FleetRig rig;
    auto app = two_scales(rig);
    app->slots[1]->draft.http_port = 0;
    app->unsaved_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    // Filled from the release frame below, the frame whose requests carry the close.
    Frame::Requests last;
    ASSERT_TRUE(rig.click_text(*app, "Kaydet ve çık"));
    EXPECT_FALSE(app->allow_exit);
    EXPECT_TRUE(app->unsaved_open);
    ASSERT_TRUE(app->slots[1]->apply.last_save);
    ASSERT_FALSE(app->slots[1]->apply.last_save->outcome);
    rig.run_frame(*app);
    // Only the error's first 20 bytes are searched for, since the wrapped message is drawn as
    // several runs.
    const auto err = rig.ui().find_text(app->slots[1]->apply.last_save->outcome.error().substr(0, 20));
    ASSERT_TRUE(err) << rig.ui().all_text();
    EXPECT_EQ(rgb_of(err->colour), IM_COL32(165, 52, 42, 255));
    const ImGuiWindow* list = unsaved_list_window(rig);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ScrollMax.y, 0.0f) << "the list is as high as its name and wrapped error";
    EXPECT_GT(list->Size.y, 2 * ImGui::GetFontSize());

    // Fixed: the save goes through and the window is told to close.
    app->slots[1]->draft.http_port = 8090;
    // A frame first, so the button is drawn again with the corrected draft; the click is then done
    // by hand, hover, press and release, because click() gives back no requests.
    rig.run_frame(*app);
    auto button = rig.ui().find_text("Kaydet ve çık");
    ASSERT_TRUE(button);
    const ImVec2 at((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2);
    rig.ui().move_mouse(at);
    rig.run_frame(*app);
    rig.ui().set_mouse_down(true);
    rig.run_frame(*app);
    rig.ui().set_mouse_down(false);
    last = rig.run_frame(*app);
    EXPECT_TRUE(app->allow_exit);
    EXPECT_TRUE(last.close);
    EXPECT_EQ(load_config(app->slots[1]->config_path).config.http_port, 8090);
}

// The exit that does not happen leaves nothing saved but unapplied: scale 1,
// with its pty and its server up, moves its server to all addresses and its
// port to another speed while scale 2's draft is refused.
TEST(FleetDialogs, SaveAndExitThatStaysAppliesWhatItSaved) {
    // free_port_run(2) gives scale 1 base and scale 2 base + 1; scale 1's settings point its
    // serial side at the pty's slave end and start both of its workers on their own.
    FleetRig rig;
    rig.write_catalog({{{1, "Bir"}, {2, "İki"}}, 3});
    const std::uint16_t base = free_port_run(2);
    PtyPair pty;
    Config first = telegram_settings(pty.slave_path());
    first.http_port = base;
    first.auto_start_http = true;
    first.auto_start_serial = true;
    rig.write_config(1, first);
    Config second;
    second.http_port = static_cast<std::uint16_t>(base + 1);
    rig.write_config(2, second);
    auto app = rig.make_fleet();
    ScaleSlot& one = *app->slots[0];
    // Both workers report being up through these status prefixes.
    const auto up = [&] {
        return one.serial.status.starts_with("Bağlı: ") && one.http.status.starts_with("Çalışıyor: ");
    };
    ASSERT_TRUE(rig.frames_until(*app, up)) << one.serial.status << " / " << one.http.status;
    // Before the change the server listens on loopback only.
    ASSERT_EQ(listening_address(base), "127.0.0.1");

    // Host and baud change on scale 1; scale 2's refused draft keeps the exit from happening, yet
    // scale 1's save must still be written and applied.
    one.draft.http_host = "0.0.0.0";
    one.draft.baud_rate = 19200;
    app->slots[1]->draft.http_port = 0;  // refused by the checks
    app->unsaved_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    ASSERT_TRUE(rig.click_text(*app, "Kaydet ve çık"));
    EXPECT_FALSE(app->allow_exit);
    EXPECT_TRUE(app->unsaved_open);
    EXPECT_EQ(load_config(one.config_path).config.http_host, "0.0.0.0");
    EXPECT_EQ(one.saved, one.draft);
    // Right after the click both workers are being restarted with the saved settings.
    EXPECT_EQ(apply_feedback_text(one.apply), "Ayarlar kaydedildi; bağlantılar uygulanıyor…");
    EXPECT_EQ(one.http.status, "Uygulanıyor…");
    EXPECT_EQ(one.serial.status, "Uygulanıyor…");

    const auto applied = [&] { return apply_feedback_text(one.apply) == "Ayarlar kaydedildi ve uygulandı."; };
    // Up to 30 s for the restart to finish, with feedback and statuses in the failure text.
    ASSERT_TRUE(rig.frames_until(*app, applied, std::chrono::seconds(30)))
        << apply_feedback_text(one.apply) << " / " << one.serial.status << " / " << one.http.status;
    EXPECT_TRUE(up());
    EXPECT_EQ(listening_address(base), "0.0.0.0") << "the server runs on what the page shows as saved";
    ASSERT_TRUE(one.http.running);
    EXPECT_EQ(one.http.running->http_host, "0.0.0.0");
    ASSERT_TRUE(one.serial.running);
    EXPECT_EQ(one.serial.running->baud_rate, 19200u);
    // The restarted pair still carries the weight (sent again until it is read, so it is fresh).
    std::string reply;
    // Each try writes a telegram for the weight 1234 to the pty and asks the server; a reply
    // ending in the blank line and '1234' shows the body carries that weight.
    EXPECT_TRUE(rig.frames_until(
        *app,
        [&] {
            // A failed write counts as a failed try, retried on the next frame.
            if (!pty.write_all(telegram(1234))) return false;
            reply = exchange(base, "GET / HTTP/1.0\r\n\r\n").bytes;
            return reply.ends_with("\r\n\r\n1234");
        },
        std::chrono::seconds(30)))
        << reply;
    ASSERT_TRUE(app->slots[1]->apply.last_save);
    EXPECT_FALSE(app->slots[1]->apply.last_save->outcome) << "the refused scale still shows its error";
}

// A scale stopped by a panic refuses every save; the dialog says so instead
// of leaving the button dead, and the other scales' drafts are still saved.
TEST(FleetDialogs, SaveAndExitNamesAStoppedScaleThatCannotBeSaved) {
    // Scale 2 is stopped by stop_scale_after_panic; both drafts change, and the click writes scale
    // 1's file while scale 2's keeps the 9600 it was written with. The message naming scale 2 is
    // set only by the click and drawn in red from the next frame.
    FleetRig rig;
    auto app = two_scales(rig);
    stop_scale_after_panic(*app->slots[1], "deneme");
    app->slots[0]->draft.baud_rate = 4800;
    app->slots[1]->draft.baud_rate = 19200;
    app->unsaved_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    const std::string text =
        "Kontrolü durdurulan kantar kaydedilemez: İki. Değişikliklerini bırakmak için Kaydetmeden çık ile çıkın.";
    EXPECT_FALSE(rig.ui().has_text(text));
    ASSERT_TRUE(rig.click_text(*app, "Kaydet ve çık"));
    EXPECT_FALSE(app->allow_exit);
    EXPECT_TRUE(app->unsaved_open);
    EXPECT_EQ(app->message, text);
    rig.run_frame(*app);
    // Only the first 30 bytes, as the long message wraps over several runs.
    const auto shown = rig.ui().find_text(text.substr(0, 30));
    ASSERT_TRUE(shown) << rig.ui().all_text();
    EXPECT_EQ(rgb_of(shown->colour), IM_COL32(165, 52, 42, 255));
    EXPECT_EQ(load_config(app->slots[0]->config_path).config.baud_rate, 4800u);
    EXPECT_EQ(load_config(app->slots[1]->config_path).config.baud_rate, 9600u);

    // Leaving without saving still works.
    ASSERT_TRUE(rig.click_text(*app, "Kaydetmeden çık"));
    EXPECT_TRUE(app->allow_exit);
}

// Leaving without saving allows the exit and writes nothing, so scale 2's file keeps 9600, and a
// later close request goes through.
TEST(FleetDialogs, ExitWithoutSavingDropsTheDrafts) {
    FleetRig rig;
    auto app = two_scales(rig);
    app->slots[1]->draft.baud_rate = 4800;
    app->unsaved_open = true;
    rig.run_frame(*app);
    rig.run_frame(*app);
    auto button = rig.ui().find_text("Kaydetmeden çık");
    ASSERT_TRUE(button);
    // The centre of the found label, clicked through the rig's hover, press and release frames.
    rig.click(*app, ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
    EXPECT_TRUE(app->allow_exit);
    EXPECT_EQ(load_config(app->slots[1]->config_path).config.baud_rate, 9600u);
    Frame::Facts close;
    close.close_requested = true;
    const auto r = rig.run_frame(*app, close);
    EXPECT_FALSE(r.cancel_close) << "an allowed exit is never intercepted";
}

// A dialog is its content's maximum wide, or the screen less 64 px, plus its
// 24 px margins: measured on the drawn dialog.
TEST(FleetDialogs, ContentWidths) {
    // Widths traced as min(content maximum, screen − 64): manage at 1280 gives min(480, 1216) =
    // 480, manage at 500 gives min(480, 436) = 436, remove at 500 gives min(420, 436) = 420; the
    // drawn dialog adds 48 px.
    struct Case {
        float screen;
        bool remove;  // the remove question (420 at most), else the manage dialog (480)
        float content;
    };
    const Case cases[] = {{1280.0f, false, 480.0f}, {500.0f, false, 436.0f}, {500.0f, true, 420.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} px, {}", c.screen, c.remove ? "remove" : "manage"));
        RigOptions options;
        options.display_size = ImVec2(c.screen, 800.0f);
        FleetRig rig(options);
        auto app = two_scales(rig);
        if (c.remove) select_scale(*app, 1);
        app->manage_open = true;
        app->remove_open = c.remove;
        for (int i = 0; i < 3; ++i) rig.run_frame(*app);
        auto anchor = rig.ui().find_text(c.remove ? "İki listeden kaldırılsın mı?" : "Seçili kantar: Bir");
        ASSERT_TRUE(anchor) << rig.ui().all_text();
        float width = 0.0f;
        // The widest opaque white shape in the anchor text's window is taken as the dialog's
        // background, whose width is the content plus both margins.
        for (const auto& shape : rig.ui().shapes())
            if (shape.window == anchor->window && shape.colour == IM_COL32(255, 255, 255, 255))
                width = std::max(width, shape.width());
        EXPECT_NEAR(width, c.content + 48.0f, 2.0f);
    }
}

}  // namespace
}  // namespace kantar::testing
