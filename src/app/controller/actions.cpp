/*
 * Carries out the page buttons for one scale slot: each start first saves an edited draft, clears
 * the retry counting and hands over to the worker control, each stop hands over with
 * AfterStop::StayOff, and start at login and the address refresh write their outcome into
 * slot.fleet. Starts and stops do nothing while that worker is stopping or after the slot has a
 * fatal error.
 */
#include "app/controller/actions.hpp"

#include "app/controller/logs.hpp"
#include "app/controller/save_apply.hpp"
#include "app/controller/worker_control.hpp"
#include "shell/autostart.hpp"
#include "http/network_address.hpp"
#include "shell/explorer.hpp"

namespace kantar {

namespace {
// Refused while a stop of that worker is under way or once the scale's control has stopped with a
// fatal error.
bool refused(const ScaleSlot& slot, bool stopping) { return stopping || slot.fatal_error.has_value(); }
}  // namespace

void connect_serial(ScaleSlot& slot) {
    if (refused(slot, slot.serial.stopping)) return;
    // A failed save returns before the retry state is touched, so a later retry schedule stays as
    // it was.
    if (has_unsaved_changes(slot) && !save_and_apply(slot, true)) return;
    // Retry time, uptime and attempt count are cleared so the fresh start counts its retries from
    // zero.
    slot.serial.retry_at.reset();
    slot.serial.up_since.reset();
    slot.serial.retry_attempts = 0;
    start_serial_worker(slot);
}

void disconnect_serial(ScaleSlot& slot) {
    if (refused(slot, slot.serial.stopping)) return;
    stop_serial_worker(slot, AfterStop::StayOff);
}

void start_http_sharing(ScaleSlot& slot) {
    if (refused(slot, slot.http.stopping)) return;
    // A failed save starts nothing; the action bar shows why.
    if (has_unsaved_changes(slot) && !save_and_apply(slot, true)) return;
    // Cleared as for the serial worker, so the server's retries count from zero again.
    slot.http.retry_at.reset();
    slot.http.up_since.reset();
    slot.http.retry_attempts = 0;
    start_http_server(slot);
}

void stop_http_sharing(ScaleSlot& slot) {
    if (refused(slot, slot.http.stopping)) return;
    stop_http_server(slot, AfterStop::StayOff);
}

void set_start_at_login(ScaleSlot& slot, bool enabled) {
    auto written = write_autostart(enabled);
    if (written) {
        // On success the fleet holds the new setting and the log says which one.
        slot.fleet->autostart_state = enabled;
        log_event(slot, enabled ? kAutostartEnabledText : kAutostartDisabledText, LogLevel::Info);
        return;
    }
    // A failure is stored as the error itself, so the page can show it in place of a state.
    slot.fleet->autostart_state = std::unexpected(written.error());
    log_event(slot, written.error(), LogLevel::Error);
}

void open_folder(const std::filesystem::path& folder) { open_in_explorer(folder); }

void open_web_page(std::string_view url) { open_in_browser(url); }

void refresh_network_addresses(ScaleSlot& slot) {
    // Quick enough for the GUI thread: one UDP socket and one interface query.
    slot.fleet->primary_ipv4 = primary_ipv4_address();
    slot.fleet->network_addresses = local_ipv4_interfaces();
}

}  // namespace kantar
