// Save and apply: check the draft, write it, make it the saved settings and
// restart only the running workers whose settings changed; then follow the
// apply until the restarted workers are up or one of them failed. The text
// after "Kaydet ve uygula" is derived from that one state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/config.hpp"

namespace kantar {

struct ScaleSlot;
enum class WorkerKind : std::uint8_t;

// A save attempt that was not refused: the draft as it was and where it went.
struct SaveRecord {
    Config draft;
    std::expected<std::filesystem::path, std::string> outcome;  // path written, or the error
};

enum class ApplyPhase : std::uint8_t {
    Idle,      // saved; links that are closed take the settings when they open
    Applying,  // restarted workers are awaited
    Applied,
    Retrying,  // the serial worker retries the port the new settings name
    Failed,
};

struct SaveApplyState {
    std::optional<SaveRecord> last_save;
    ApplyPhase phase = ApplyPhase::Idle;
    std::string detail;           // Retrying: the worker's message; Failed: the whole text
    bool serial_pending = false;  // the restarted serial worker is awaited
    bool http_pending = false;    // the HTTP server starts again once stopped, and is awaited
};

// The text after "Kaydet ve uygula" once a save went through.
std::string apply_feedback_text(const SaveApplyState& state);
// A failure was reported for the apply (the text is shown as a warning).
bool apply_failed(const SaveApplyState& state);

// True when the settings were saved (restarts may follow); false when the
// call was refused or the save failed.
[[nodiscard]] bool save_and_apply(ScaleSlot& slot, bool apply);
// Applies settings saved earlier without apply, as a save with apply would
// have: the running workers whose settings differ restart, with the same
// texts. Refused, with no effect, while a worker stops or after a fatal error.
void apply_saved_settings(ScaleSlot& slot);

// The worker an apply waited for is up: the apply is done unless the other
// worker is still awaited or a failure was reported.
void apply_worker_up(ScaleSlot& slot, WorkerKind kind);
// The awaited serial worker could not open the port and retries by itself.
void apply_serial_retrying(ScaleSlot& slot, std::string_view message);
// The serial worker whose retry the apply waited on was stopped or ended:
// the notice stays, but a later connect no longer completes the apply.
void end_apply_retry(ScaleSlot& slot);
// An apply that waits on the worker failed: the text reads "<lead>: <reason>".
void fail_pending_apply(ScaleSlot& slot, WorkerKind kind, std::string_view lead, std::string_view reason);

}  // namespace kantar
