// What a caught panic becomes: its own text (a standard exception's what(),
// a thrown string) or none, the failed start's text built from it, and the
// crash.log description, which ends at the place when there is no text.
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "common/worker_thread.hpp"
#include "runtime/crash_log.hpp"
#include "runtime/gui_launch.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

// One thrown value with its expected own text (nullopt when it has none) and the start-failure
// message built from that text.
struct ThrownCase {
    const char* name;
    std::exception_ptr thrown;
    std::optional<std::string> own_text;
    const char* start_failure;
};

TEST(PanicText, OwnTextStartFailureAndCrashDescription) {
    const char* c_text = "c metni";
    // An empty exception text or an empty string counts as no text, the same as an int, while a
    // thrown const char* is read.
    const ThrownCase cases[] = {
        {"exception", std::make_exception_ptr(std::runtime_error("pencere bozuk")), "pencere bozuk",
         "Program hatası: pencere bozuk"},
        {"empty exception", std::make_exception_ptr(std::runtime_error("")), std::nullopt,
         "Program hatası: Beklenmeyen başlatma hatası"},
        {"string", std::make_exception_ptr(std::string("metin atıldı")), "metin atıldı",
         "Program hatası: metin atıldı"},
        {"empty string", std::make_exception_ptr(std::string()), std::nullopt,
         "Program hatası: Beklenmeyen başlatma hatası"},
        {"C string", std::make_exception_ptr(c_text), "c metni", "Program hatası: c metni"},
        {"int", std::make_exception_ptr(7), std::nullopt, "Program hatası: Beklenmeyen başlatma hatası"},
    };
    // The place is recorded once, and the expected description writes it as file:line:column.
    const auto here = std::source_location::current();
    const std::string place = fmt::format("{}:{}:{}", here.file_name(), here.line(), here.column());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> text = panic_payload_text(c.thrown);
        EXPECT_EQ(text, c.own_text);
        EXPECT_EQ(startup_panic_text(text), c.start_failure);
        // panic_payload_message puts the default text where panic_payload_text gives nullopt.
        EXPECT_EQ(panic_payload_message(c.thrown), c.own_text.value_or("Beklenmedik işlem hatası"))
            << "elsewhere the panic text falls back to the default";
        const std::string description = panic_description(PanicInfo{"main", text, here});
        // With a text, the description is "panicked at <place>:\n<text>"; without one, it ends
        // right after the place.
        EXPECT_EQ(description, c.own_text ? "panicked at " + place + ":\n" + *c.own_text : "panicked at " + place);
    }
    // A fatal signal has no place but always its name.
    EXPECT_EQ(panic_description(PanicInfo{"", "SIGSEGV", std::nullopt}), "panicked at :\nSIGSEGV");
    // With neither text nor place, nothing follows "panicked at ".
    EXPECT_EQ(panic_description(PanicInfo{"", std::nullopt, std::nullopt}), "panicked at ");
}

// This previous report hook does nothing, so the only output observed is the file that
// write_crash_log writes.
void no_previous_report(const PanicInfo&) {}

TEST(PanicText, CrashLogLineOfAPanicWithoutText) {
    testing::SandboxedHome home;
    write_crash_log(&no_previous_report, PanicInfo{"seri", std::nullopt, std::source_location::current()});
    const std::string log = testing::read_file(home.settings_dir() / "crash.log");
    // A single newline means the whole entry is one line, because a panic without text adds no
    // ":\n" part.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("] windows-pavron-kantar v1.3.6 'seri' thread'i çöktü: panicked at "), std::string::npos) << log;
    EXPECT_FALSE(log.ends_with(":\n")) << log;
    // Unlike panic_payload_message, the log does not put in the default text.
    EXPECT_EQ(log.find("Beklenmedik işlem hatası"), std::string::npos) << log;
}

}  // namespace
}  // namespace kantar
