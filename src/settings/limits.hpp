// The number settings with a range. One row per field holds its bounds, the
// label the load-time repair reports, the message the checks refuse it with
// and how the repair mends it; the checks, the repair and the page fields all
// take their bounds from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kantar {

enum class LimitedField : std::uint8_t {
    BaudRate,
    DataBits,
    StopBits,
    ReadTimeout,
    StaleAfter,
    RetryInterval,
    MaxFrameBytes,
    HttpPort,
    LogRetentionDays,
};

// What the load-time repair does with a value outside the range.
enum class OutOfRange : std::uint8_t { ResetToDefault, Clamp };

struct FieldLimit {
    LimitedField field;
    std::uint64_t min;
    std::uint64_t max;
    std::string_view label;    // in the repair's list of changed fields
    std::string_view message;  // the check's refusal
    OutOfRange repair;
};

// Also the refusal for a parity, flow control, line ending or encoding outside its list.
inline constexpr std::string_view kSerialOptionsMessage = "Seri port seçeneklerinden biri geçersiz.";

inline constexpr std::array<FieldLimit, 9> kFieldLimits{{
    {LimitedField::BaudRate, 1, UINT32_MAX, "baud hızı", "Baud hızı sıfır olamaz.", OutOfRange::ResetToDefault},
    {LimitedField::DataBits, 5, 8, "veri bitleri", kSerialOptionsMessage, OutOfRange::ResetToDefault},
    {LimitedField::StopBits, 1, 2, "durma bitleri", kSerialOptionsMessage, OutOfRange::ResetToDefault},
    {LimitedField::ReadTimeout, 50, 60000, "okuma zaman aşımı", "Zaman aşımı 50 ile 60000 ms arasında olmalı.",
     OutOfRange::Clamp},
    {LimitedField::StaleAfter, 100, 300000, "veri bayatlama süresi",
     "Veri bayatlama süresi 100 ile 300000 ms arasında olmalı.", OutOfRange::Clamp},
    {LimitedField::RetryInterval, 250, 60000, "yeniden deneme aralığı",
     "Yeniden deneme aralığı 250 ile 60000 ms arasında olmalı.", OutOfRange::Clamp},
    {LimitedField::MaxFrameBytes, 1, 4096, "azami paket uzunluğu", "Paket uzunluğu 1 ile 4096 bayt arasında olmalı.",
     OutOfRange::Clamp},
    {LimitedField::HttpPort, 1, 65535, "TCP portu", "HTTP TCP portu 1 ile 65535 arasında olmalı.",
     OutOfRange::ResetToDefault},
    {LimitedField::LogRetentionDays, 1, 365, "log saklama süresi", "Log saklama süresi 1 ile 365 gün arasında olmalı.",
     OutOfRange::Clamp},
}};

// Row i holds field i, so a field finds its row without a search.
constexpr bool limits_in_field_order() {
    for (std::size_t i = 0; i < kFieldLimits.size(); ++i)
        if (static_cast<std::size_t>(kFieldLimits[i].field) != i) return false;
    return true;
}
static_assert(limits_in_field_order());

constexpr const FieldLimit& limit_of(LimitedField field) { return kFieldLimits[static_cast<std::size_t>(field)]; }

}  // namespace kantar
