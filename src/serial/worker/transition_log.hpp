// The serial worker's state transitions: written to the scale's events log
// file, then posted to the mailbox.
#pragma once

#include <string>
#include <string_view>

#include "worker_link/events.hpp"
#include "worker_link/mailbox.hpp"

namespace kantar {

struct FileLogHandle;

// "Bilgi: Bağlı: {port} (deneme {n})" or "Hata: [Yeniden bağlanacak: ]{message}".
// Any other kind is a programming error and throws (a panic of the caller).
std::string serial_transition_line(const WorkerEvent& event, std::string_view port_name);

void log_serial_transition(const MailboxPoster& poster, const FileLogHandle& file_log, WorkerEvent event,
                           std::string_view port_name);

}  // namespace kantar
