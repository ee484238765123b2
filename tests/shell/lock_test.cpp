// The single-instance lock between real processes: a helper program holds
// it, util-linux flock sees it, and SIGKILL releases it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <vector>
#include <system_error>

#include <gtest/gtest.h>

#include "shell/instance_lock.hpp"
#include "shell/x_session.hpp"
#include "support/temp_dir.hpp"

namespace kantar {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ChildProcess;

// A helper holding (or trying) the lock; its first line is the outcome.
struct LockHolder {
    std::optional<ChildProcess> process;
    // The write end of the helper's input. Closing it ends the helper's wait and frees the lock.
    int to_child = -1;
    int from_child = -1;
    // The helper's first line without its newline; it stays empty if the pipes or the spawn
    // failed.
    std::string outcome;

    explicit LockHolder(const fs::path& lock) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        // The child's ends are copied to descriptors 10 or above, away from 0 and 1, which they
        // are mapped onto.
        int child_in = ::fcntl(in[0], F_DUPFD_CLOEXEC, 10);
        int child_out = ::fcntl(out[1], F_DUPFD_CLOEXEC, 10);
        ::close(in[0]);
        ::close(out[1]);
        to_child = in[1];
        from_child = out[0];
        process = ChildProcess::spawn({SHELL_TEST_HELPER, "lock", lock.string()}, {{child_in, 0}, {child_out, 1}});
        ::close(child_in);
        ::close(child_out);
        char c;
        while (process && ::read(from_child, &c, 1) == 1 && c != '\n') outcome += c;
    }
    // Closing to_child lets a helper that holds the lock see end of input and exit. The wait then
    // reaps it, for up to 10 seconds.
    ~LockHolder() {
        if (to_child >= 0) ::close(to_child);
        if (from_child >= 0) ::close(from_child);
        if (process) process->wait_for_exit(10s);
    }
};

// util-linux flock -n: 0 when it could take the lock, 1 when it is held.
int flock_command(const fs::path& lock) {
    auto p = ChildProcess::spawn({"flock", "-n", lock.string(), "true"});
    // Returns -1 when flock cannot be started or does not exit normally within 30 seconds.
    if (!p) return -1;
    auto st = p->wait_for_exit(30s);
    return st && WIFEXITED(*st) ? WEXITSTATUS(*st) : -1;
}

TEST(InstanceLock, FirstStartCreatesFolderAndFile) {
    testing::SandboxedHome home;
    auto path = home.settings_dir() / "instance.lock";
    // settings_dir does not exist yet, so acquiring must create the folder as well as the file.
    ASSERT_FALSE(fs::exists(home.settings_dir()));
    auto r = acquire_instance_lock(path);
    ASSERT_EQ(r.status, InstanceLockStatus::Acquired) << r.error;
    EXPECT_TRUE(r.lock.held());
    EXPECT_TRUE(fs::is_regular_file(path));
    // An outside flock -n gets 1 while the lock is held and 0 after release, so the lock is one
    // that flock(2) callers see.
    EXPECT_EQ(flock_command(path), 1) << "util-linux flock sees the lock";
    r.lock.release();
    EXPECT_EQ(flock_command(path), 0);
}

TEST(InstanceLock, SecondCopyFindsItRunningUntilTheFirstIsKilled) {
    testing::SandboxedHome home;
    auto path = home.settings_dir() / "instance.lock";
    LockHolder first(path);
    ASSERT_EQ(first.outcome, "Acquired");
    {
        // The second helper, in its own scope, gets AlreadyRunning and exits; so does this
        // process's own attempt below.
        LockHolder second(path);
        EXPECT_EQ(second.outcome, "AlreadyRunning");
    }
    EXPECT_EQ(acquire_instance_lock(path).status, InstanceLockStatus::AlreadyRunning);
    EXPECT_EQ(flock_command(path), 1);

    // SIGKILL gives the helper no chance to unlock. The system drops the lock when the killed
    // process's descriptors close.
    first.process->signal(SIGKILL);
    ASSERT_TRUE(first.process->wait_for_exit(10s));
    LockHolder third(path);
    EXPECT_EQ(third.outcome, "Acquired") << "the system dropped the killed copy's lock";
}

TEST(InstanceLock, LockTakenByFlockCommandIsSeen) {
    testing::SandboxedHome home;
    auto path = home.root() / "instance.lock";
    testing::write_file(path, "");
    auto holder = ChildProcess::spawn({"flock", "-n", path.string(), "sleep", "60"});
    ASSERT_TRUE(holder);
    // The test retries because flock may not have taken the lock yet when the spawn returns.
    EXPECT_TRUE(testing::wait_until(
        [&] { return acquire_instance_lock(path).status == InstanceLockStatus::AlreadyRunning; }, 20s));
}

TEST(InstanceLock, StaleFileIsTakenAndNeverTruncated) {
    testing::SandboxedHome home;
    auto path = home.root() / "instance.lock";
    testing::write_file(path, "left by a crashed copy");
    auto r = acquire_instance_lock(path);
    ASSERT_EQ(r.status, InstanceLockStatus::Acquired) << r.error;
    // The content is left as it was: acquiring must not truncate the file.
    EXPECT_EQ(testing::read_file(path), "left by a crashed copy");
}

TEST(InstanceLock, ChildrenDoNotInheritIt) {
    testing::SandboxedHome home;
    auto path = home.root() / "instance.lock";
    auto r = acquire_instance_lock(path);
    ASSERT_EQ(r.status, InstanceLockStatus::Acquired) << r.error;
    // The child starts while the lock is held. If the lock's descriptor leaked into it, the lock
    // would outlive release while the child runs.
    auto child = ChildProcess::spawn({"sleep", "60"});
    ASSERT_TRUE(child);
    r.lock.release();
    EXPECT_TRUE(child->running());
    EXPECT_EQ(flock_command(path), 0) << "a running child must not keep the lock";
}

TEST(InstanceLock, FolderThatCannotBeMadeIsAnErrorWithPathAndText) {
    testing::SandboxedHome home;
    testing::write_file(home.root() / "file", "x");
    auto path = home.root() / "file" / "sub" / "instance.lock";
    auto r = acquire_instance_lock(path);
    EXPECT_EQ(r.status, InstanceLockStatus::Error);
    EXPECT_FALSE(r.lock.held());
    // Folder creation fails because one part of the path is a plain file. The error is the path, a
    // colon and ENOTDIR's system text.
    EXPECT_EQ(r.error, path.string() + ": " + std::system_category().message(ENOTDIR));
}

TEST(InstanceLock, ReadOnlyFileIsAnError) {
    // root bypasses permission bits, so the EACCES case cannot arise for it.
    if (::geteuid() == 0) GTEST_SKIP() << "root opens read-only files for writing";
    testing::SandboxedHome home;
    auto path = home.root() / "instance.lock";
    testing::write_file(path, "");
    // With owner_read only, opening for writing fails with EACCES.
    fs::permissions(path, fs::perms::owner_read);
    auto r = acquire_instance_lock(path);
    EXPECT_EQ(r.status, InstanceLockStatus::Error);
    EXPECT_EQ(r.error, path.string() + ": " + std::system_category().message(EACCES));
}

// Called off the test thread, so a lock that blocks fails the test instead of hanging it.
InstanceLockResult acquire_within(const fs::path& path, std::chrono::seconds limit) {
    auto pending = std::async(std::launch::async, [path] { return acquire_instance_lock(path); });
    // On timeout the failure is recorded, but the result is still awaited, because the async
    // future's get or destructor would block anyway.
    if (pending.wait_for(limit) == std::future_status::timeout) {
        ADD_FAILURE() << "the lock blocked on " << path;
        int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets a FIFO's open return
        auto r = pending.get();
        if (reader >= 0) ::close(reader);
        return r;
    }
    return pending.get();
}

// Whatever stands at the lock's path that is not a plain file: an error with
// the path and the reason, at once, and nothing behind a link is touched.
TEST(InstanceLock, NonFilesAtTheLockPathAreErrors) {
    testing::SandboxedHome home;
    // The file a link points at. It is created for the first link case and removed for the
    // dangling one, in that order.
    const auto target = home.root() / "elsewhere";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string reason;
    };
    // A FIFO with no reader gives ENXIO and a folder gives EISDIR. Both links give ELOOP, whether
    // or not the target exists.
    const std::vector<Case> cases = {
        {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         std::system_category().message(ENXIO)},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }, std::system_category().message(EISDIR)},
        {"link to a file",
         [&](const fs::path& at) {
             testing::write_file(target, "");
             fs::create_symlink(target, at);
         },
         std::system_category().message(ELOOP)},
        {"dangling link",
         [&](const fs::path& at) {
             fs::remove(target);
             fs::create_symlink(target, at);
         },
         std::system_category().message(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, named after the case, so the planted objects do not
        // collide.
        const auto path = home.root() / c.name / "instance.lock";
        fs::create_directories(path.parent_path());
        c.plant(path);
        // A blocking open on the FIFO would otherwise hang the whole test.
        auto r = acquire_within(path, 10s);
        EXPECT_EQ(r.status, InstanceLockStatus::Error);
        EXPECT_FALSE(r.lock.held());
        EXPECT_EQ(r.error, path.string() + ": " + c.reason);
    }
    EXPECT_FALSE(fs::exists(target)) << "the dangling link's target was not created";
}

TEST(InstanceLock, FifoWithAReaderIsNotTakenForTheLockFile) {
    testing::SandboxedHome home;
    const auto path = home.root() / "instance.lock";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // O_NONBLOCK lets this read-side open return at once with no writer present.
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto r = acquire_within(path, 10s);
    ::close(reader);
    EXPECT_EQ(r.status, InstanceLockStatus::Error);
    EXPECT_FALSE(r.lock.held());
    // With a reader present, opening for writing succeeds, so only a later file-type check refuses
    // it. That check reports the code's own text, not a system one.
    EXPECT_EQ(r.error, path.string() + ": Kilit hedefi normal bir dosya değil.");
}

}  // namespace
}  // namespace kantar
