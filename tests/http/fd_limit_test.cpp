// Running out of descriptors pauses accepting instead of ending the server:
// a server process with a low soft limit of open files, 32 held connections
// and a client that keeps reconnecting.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "http_test_support.hpp"
#include "runtime/run_process.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;

// The path of the child program, given at build time by this macro.
const std::filesystem::path kChild = KANTAR_FD_LIMIT_CHILD;

// Counts the entries of /proc/<pid>/fd. An error stops the loop and returns the count so far,
// which is 0 if the directory cannot be opened. Unlike the child, nothing is subtracted: the
// iterator's descriptor belongs to this process, not the one counted.
long open_descriptors(int pid) {
    std::error_code ec;
    long n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The state letter follows ") " in /proc/<pid>/stat. rfind is used because the command name in the
// parentheses may itself hold a ')'. A zombie ('Z') counts as not running, and so does an
// unreadable file.
bool running(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

bool answers_weight(std::uint16_t port) {
    return testing::exchange(port, "GET / HTTP/1.0\r\n\r\n", 5s).bytes.ends_with("\r\n\r\n1234");
}

TEST(DescriptorLimit, RunningOutPausesAcceptingAndTheServerAnswersAgain) {
    testing::TempDir dir;
    const auto port_file = dir / "port";
    bool exhausted = false, alive_while_exhausted = false, answered_after = false;
    int reconnects_answered = 0;
    // The child gets 8 spare descriptors. The callback receives its pid while it runs, and the
    // whole run is bounded by 90 s.
    const testing::ProcessResult r = testing::run_process(kChild, {port_file.string(), "8"}, 90s, [&](int pid) {
        std::uint16_t port = 0;
        long limit = 0;
        // The child writes a temporary file and renames it, so a successful read sees both numbers
        // at once.
        if (!testing::wait_until([&] {
                std::ifstream in(port_file);
                return static_cast<bool>(in >> port >> limit);
            })) {
            ADD_FAILURE() << "the child never listened";
            ::kill(pid, SIGKILL);
            return;
        }
        EXPECT_TRUE(answers_weight(port));

        std::vector<Socket> held;
        // 32 held connections are far more than the 8 spare descriptors, so accepting them
        // exhausts the child.
        for (int i = 0; i < 32; ++i) held.push_back(testing::connect_loopback(port));
        std::atomic<bool> done{false};
        std::atomic<int> answered{0};
        std::thread reconnecting([&] {
            while (!done) {
                if (answers_weight(port)) ++answered;
            }
        });
        // The server takes descriptors until none is left.
        exhausted = testing::wait_until([&] { return open_descriptors(pid) >= limit; }, 10s);
        std::this_thread::sleep_for(300ms);  // accepts keep failing meanwhile
        alive_while_exhausted = running(pid);
        // Closing the held clients lets the server close its ends and get descriptors back.
        held.clear();
        answered_after = testing::wait_until([&] { return answers_weight(port); }, 15s);
        // Only answers counted after this snapshot prove the reconnecting client is served again
        // once the limit was hit.
        const int before = answered.load();
        EXPECT_TRUE(testing::wait_until([&] { return answered.load() > before; }, 15s))
            << "the reconnecting client is answered again";
        done = true;
        reconnecting.join();
        reconnects_answered = answered.load();
        ::kill(pid, SIGTERM);
    });
    EXPECT_TRUE(exhausted) << "the limit was never reached";
    EXPECT_TRUE(alive_while_exhausted) << r.err;
    EXPECT_TRUE(answered_after) << r.err;
    EXPECT_GT(reconnects_answered, 0);
    // A child that ended on its own exits with 1 after printing "HTTP hatası". Only the test's
    // SIGTERM gives this signal.
    EXPECT_EQ(r.signal, SIGTERM) << "ended by the test, not by itself: " << r.err;
}

}  // namespace
}  // namespace kantar
