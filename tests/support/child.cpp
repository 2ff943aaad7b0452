/*
 * Runs test work in forked children and waits for them with a bound, reporting every failure to
 * the running test and returning -1. run_in_child forks only when no other thread runs, then hands
 * the pid to wait_child, which polls waitpid and kills a child that outlives its time.
 */
#include "tests/support/child.h"

#include "board/sim/sim.h"
#include "tests/support/board_fixture.h"
#include "tools/launch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// How long a killed child may take to be gone.
constexpr double kKilledSeconds = 10;

std::string joined(const std::vector<std::string> &names)
{
    std::string all;
    for (const std::string &name : names)
        all += (all.empty() ? "" : ", ") + name;
    return all;
}

} // namespace

int wait_child(pid_t pid, const std::string &what, double seconds)
{
    int status = 0, err = 0;
    auto reaped = [&] {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        // EINTR counts as not yet reaped; any other error ends the wait.
        err = got < 0 && errno != EINTR ? errno : 0;
        return got == pid || err;
    };
    if (wait_until(reaped, seconds)) {
        if (!err)
            return status;
        ADD_FAILURE() << "could not wait for the child (" << what << "): " << strerror(err);
        return -1;
    }
    // After the time runs out the child is killed and reaped for up to kKilledSeconds; the result
    // is -1 either way.
    kill(pid, SIGKILL);
    const bool gone = wait_until(reaped, kKilledSeconds) && !err;
    ADD_FAILURE() << "waited " << seconds << " s for the child (" << what << ") to end: it had not; killed"
                  << (gone ? "" : ", and still not gone");
    return -1;
}

int run_in_child(const std::string &what, const std::function<int()> &work, double seconds)
{
    // Flushing before the fork keeps the child from writing buffered output a second time.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = sim::fork_without_threads();
    if (pid == 0)
        _exit(work());
    if (pid < 0 && errno == EBUSY) {
        ADD_FAILURE() << "no child (" << what << ") forked: this process runs other threads, whose locks the "
                      << "child would hold: " << joined(thread_names(""));
        return -1;
    }
    if (pid < 0) {
        ADD_FAILURE() << "could not fork the child (" << what << "): " << strerror(errno);
        return -1;
    }
    return wait_child(pid, what, seconds);
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int in, int out, int err)
{
    return launch::spawn(argv, env, in, out, err);
}

} // namespace testsupport
