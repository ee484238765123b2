/*
 * Runs bodies on WorkerThread::spawn and checks what join reports. A normal return gives no text.
 * A thrown std::exception, std::string or C string gives its own text as both panic text and
 * detail. Anything else gives a fixed fallback text with no detail. Also checks that the thread
 * carries the given name and a stack of the worker size.
 */
#include "common/worker_thread.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "thread_probe.hpp"

using namespace kantar;

TEST(WorkerThread, PanicTextComesFromTheException) {
    struct Empty : std::exception {
        const char* what() const noexcept override { return ""; }
    };
    struct Case {
        std::function<void()> body;
        std::optional<std::string> expected;
        std::optional<std::string> detail;  // the payload's own text
    };
    // An exception whose what() is empty counts as having no text, like an int, so it gets the
    // fallback and no detail.
    std::vector<Case> cases = {
        {[] {}, std::nullopt, std::nullopt},
        {[] { throw std::runtime_error("port kırıldı"); }, "port kırıldı", "port kırıldı"},
        {[] { throw std::string("metin"); }, "metin", "metin"},
        {[] { throw "sabit"; }, "sabit", "sabit"},
        {[] { throw Empty(); }, "Beklenmedik işlem hatası", std::nullopt},
        {[] { throw 42; }, "Beklenmedik işlem hatası", std::nullopt},
    };
    for (auto& c : cases) {
        // Each case gets a fresh worker, so no panic state carries over from the case before.
        auto w = WorkerThread::spawn("deneme", c.body);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->join(), c.expected);
        // join has returned, so the thread must already count as finished.
        EXPECT_TRUE(w->is_finished());
        EXPECT_EQ(w->panic_detail(), c.detail) << c.expected.value_or("-");
    }
}

TEST(WorkerThread, ThreadCarriesItsName) {
    std::string name;
    // The name is read from inside the thread, so it shows what the system holds, not what the
    // object stores.
    auto w = WorkerThread::spawn("dosya-log", [&] { name = system_thread_name(); });
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->join().has_value());
    EXPECT_EQ(name, "dosya-log");
}

TEST(WorkerThread, StackIsSizedForTheWorkersNotTheSystemDefault) {
    std::size_t stack = 0;
    bool deep_use_ran = false;
    auto w = WorkerThread::spawn("yigin", [&] {
        // Measured before the large frame, which does not change the thread's stack size.
        stack = current_stack_size();
        // A quarter of the stack in one frame, as no worker body needs.
        volatile char buffer[kWorkerStackBytes / 4];
        // Writing every 512th byte touches each page of the buffer, and volatile keeps the writes
        // from being dropped.
        for (std::size_t i = 0; i < sizeof buffer; i += 512) buffer[i] = static_cast<char>(i);
        deep_use_ran = buffer[512] == static_cast<char>(512);
    });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->join(), std::nullopt);
    EXPECT_TRUE(deep_use_ran);
    EXPECT_GE(stack, kWorkerStackBytes);
    // Far below the 8 MiB default on Linux and the executable's 2 MiB on
    // Windows (ThreadSanitizer adds room of its own).
    EXPECT_LT(stack, std::size_t{2} << 20);
}
