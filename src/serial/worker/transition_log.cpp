/*
 * Turns the serial worker's connect and error events into events-log lines and delivers each one
 * twice: the line goes to the events log file first, then the event is posted to the mailbox. Any
 * other event kind throws while the line is built, before anything is written or posted.
 */
#include "serial/worker/transition_log.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "file_log/file_log.hpp"

namespace kantar {

std::string serial_transition_line(const WorkerEvent& event, std::string_view port_name) {
    if (const auto* c = event.get_if<WorkerEvent::SerialConnected>())
        return fmt::format("Bilgi: Bağlı: {} (deneme {})", port_name, c->attempt);
    if (const auto* e = event.get_if<WorkerEvent::SerialError>())
        return fmt::format("Hata: {}{}", e->will_retry ? "Yeniden bağlanacak: " : "", e->message);
    throw std::logic_error("log_serial_transition yalnızca seri bağlantı durum geçişlerini kaydeder");
}

void log_serial_transition(const MailboxPoster& poster, const FileLogHandle& file_log, WorkerEvent event,
                           std::string_view port_name) {
    // The line is built before post_event, which takes the event by move.
    submit_log_line(file_log, LogKind::Events, local_now(), serial_transition_line(event, port_name));
    post_event(poster, std::move(event));
}

}  // namespace kantar
