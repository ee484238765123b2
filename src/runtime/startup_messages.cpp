/*
 * Formats the start-up failure and already-running box texts, each ending with the log path as
 * UTF-8, and joins logging with showing the failure box.
 */
#include "runtime/startup_messages.hpp"

#include <fmt/format.h>

#include "common/utf8_path.hpp"
#include "runtime/message_box.hpp"
#include "runtime/startup_log.hpp"

namespace kantar {

std::string startup_failure_text(std::string_view message, const std::filesystem::path& log_path) {
    return fmt::format(
        "PAVRON Kantar başlatılamadı.\n\n{}\n\nWindows Update'i ve ekran kartı sürücünüzü güncelleyin, ardından "
        "bilgisayarı yeniden başlatın. Sorun devam ederse aşağıdaki günlük dosyasını destek ekibine iletin:\n{}",
        message, path_to_utf8(log_path));
}

std::string already_running_text(const std::filesystem::path& log_path) {
    return fmt::format(
        "PAVRON Kantar zaten çalışıyor veya başlatılıyor. İlk açılışta ekran kartı denetimi bir dakika kadar "
        "sürebilir.\n\nBiraz bekleyin ve kısayolu yeniden açın. Pencere hâlâ görünmüyorsa Görev Yöneticisi'nde "
        "PAVRON Kantar işlemini ve aşağıdaki başlangıç günlüğünü kontrol edin:\n{}",
        path_to_utf8(log_path));
}

// Logging comes first, because the box shows the path that append_startup_log returns; the box is
// shown even if the append failed.
void show_startup_failure(std::string_view message) {
    const std::filesystem::path log = append_startup_log(message);
    show_message_box(startup_failure_text(message, log), true);
}

}  // namespace kantar
