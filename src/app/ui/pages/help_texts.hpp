// The two help texts of the general settings page's collapsing sections
// "İlk bağlantıyı nasıl kurarım?" and "Program açılmazsa veya simge eksikse".
#pragma once

#include <array>
#include <string_view>

namespace kantar {

inline constexpr std::array<std::string_view, 4> kFirstConnectionHelp = {
    "1. Seri bağlantı: kantarın COM portunu, baud hızını ve iletişim ayarlarını seçin.",
    "2. Paket ayrıştırma: gelen ham veriye göre sayı alanını ve paket bitişini ayarlayın.",
    "3. Kaydet ve uygula ile ayarları kaydedin; Canlı izleme bölümünde gerçek ölçümü kontrol edin.",
    "4. HTTP sunucusunu açın ve gösterilen adresi PAVRON bağlantısında kullanın. Her kantar için farklı "
    "COM ve HTTP portu seçin.",
};

inline constexpr std::array<std::string_view, 3> kSetupNotesHelp = {
    "Yeni Setup dosyasını mevcut kurulumun üzerine çalıştırın. Masaüstü kısayolu oluştur seçeneği "
    "varsayılan seçilidir; ayarlarınız korunur.",
    "Başlat menüsündeki PAVRON Kantar - Açılış tanısı, görüntülemeyi sınar ve destek için rapor oluşturur. "
    "Kurulum yardımı aynı menüdedir.",
    "Program OpenGL, Direct3D ve yazılımsal görüntülemeyi otomatik dener. USB–seri sürücüsü için cihaz "
    "üreticisinin doğru sürücüsünü kullanın.",
};

// One wrapped label per line, in the body style and colour.
void help_first_connection();
void help_setup_notes();

}  // namespace kantar
