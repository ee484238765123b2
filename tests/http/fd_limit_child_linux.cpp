// A scale's HTTP server in a process of its own whose soft limit of open
// files leaves only a few descriptors spare. Usage:
//   http_fd_limit_child <port file> <spare descriptors>
// Writes "<port> <limit>" into the port file once it listens, then serves
// until it is killed; an accept loop that ends prints "HTTP hatası: …" and
// exits 1.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "http/accept_loop.hpp"
#include "http_test_support.hpp"

int main(int argc, char** argv) {
    using namespace kantar;
    if (argc != 3) return 2;
    const std::filesystem::path port_file = argv[1];
    const int spare = std::stoi(argv[2]);

    MeasurementHandles handles = testing::make_handles(true, 3'600'000);
    testing::set_value(handles, "1234");
    auto listener = listen_tcp(IpEndpoint::v4(127, 0, 0, 1, 0));
    if (!listener) return 3;
    const auto local = local_endpoint(*listener);
    if (!local) return 3;
    StopSignal stop{false};

    std::error_code ec;
    long open_now = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++open_now;
    --open_now;  // the iterator's own descriptor
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
    const rlim_t soft = static_cast<rlim_t>(open_now + 1 + spare);  // +1: the port file, written next
    {
        const auto temp = port_file.string() + ".tmp";
        std::ofstream(temp) << local->port << ' ' << soft << '\n';
        std::filesystem::rename(temp, port_file, ec);
        if (ec) return 5;
    }
    limit.rlim_cur = soft;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;

    auto served = http_accept_loop(std::move(*listener), stop, handles);
    if (!served) {
        std::fprintf(stderr, "HTTP hatası: %s\n", served.error().c_str());
        return 1;
    }
    return 0;
}
