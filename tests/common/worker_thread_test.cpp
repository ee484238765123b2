#include "common/worker_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

using namespace kantar;

TEST(WorkerThread, PanicTextComesFromTheException) {
    struct Empty : std::exception {
        const char* what() const noexcept override { return ""; }
    };
    struct Case {
        std::function<void()> body;
        std::optional<std::string> expected;
    };
    std::vector<Case> cases = {
        {[] {}, std::nullopt},
        {[] { throw std::runtime_error("port kırıldı"); }, "port kırıldı"},
        {[] { throw Empty(); }, "Beklenmedik işlem hatası"},
        {[] { throw 42; }, "Beklenmedik işlem hatası"},
    };
    for (auto& c : cases) {
        auto w = WorkerThread::spawn("deneme", c.body);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->join(), c.expected);
        EXPECT_TRUE(w->is_finished());
    }
}

TEST(WorkerThread, ThreadCarriesItsName) {
    std::string name;
    auto w = WorkerThread::spawn("dosya-log", [&] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
    });
    ASSERT_TRUE(w);
    w->join();
    EXPECT_EQ(name, "dosya-log");
}
