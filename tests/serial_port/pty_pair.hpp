// A pseudo-terminal standing in for a serial cable: the slave's path is the
// port name, writing to the master is the indicator sending, closing the
// master is pulling the plug. Write only after the port is open: earlier
// bytes meet the default (cooked, echoing) line settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kantar::testing {

class PtyPair {
public:
    PtyPair();  // fails the test (ADD_FAILURE) when no pty can be had
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master_fd() const { return master_; }
    int slave_fd() const { return slave_; }  // kept open so the pty outlives reconnects

    // Writes everything, waiting while the pty is full.
    bool write_all(std::string_view bytes) const;
    void close_master();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

// Another program holding a port open, as a terminal program would: a child
// process ("sleep") with the path open as its standard input. Ended, by its
// id, in release() or the destructor.
class OtherProcessHolding {
public:
    explicit OtherProcessHolding(const std::string& path);  // ADD_FAILURE when it cannot start
    ~OtherProcessHolding();
    OtherProcessHolding(const OtherProcessHolding&) = delete;
    OtherProcessHolding& operator=(const OtherProcessHolding&) = delete;

    void release();

private:
    int pid_ = -1;
};

// TIOCGEXCL on a fresh descriptor of `path`: 1 marked exclusive, 0 not, -1 error.
int exclusive_mark_of(const std::string& path);

// The custom output speed TCGETS2 reports for `fd`: -1 on error, -2 when the
// line runs at a rate of the fixed table instead.
long output_speed_termios2(int fd);

}  // namespace kantar::testing
