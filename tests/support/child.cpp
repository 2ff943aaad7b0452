#include "tests/support/child.h"

#include "board/sim/sim.h"
#include "tests/support/board_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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
        err = got < 0 && errno != EINTR ? errno : 0;
        return got == pid || err;
    };
    if (wait_until(reaped, seconds)) {
        if (!err)
            return status;
        ADD_FAILURE() << "could not wait for the child (" << what << "): " << strerror(err);
        return -1;
    }
    kill(pid, SIGKILL);
    const bool gone = wait_until(reaped, kKilledSeconds) && !err;
    ADD_FAILURE() << "waited " << seconds << " s for the child (" << what << ") to end: it had not; killed"
                  << (gone ? "" : ", and still not gone");
    return -1;
}

int run_in_child(const std::string &what, const std::function<int()> &work, double seconds)
{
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
    std::vector<std::string> vars(env);
    for (char **e = environ; *e; ++e) {
        const char *eq = strchr(*e, '=');
        const size_t key = eq ? (size_t)(eq - *e) + 1 : strlen(*e);
        bool set = false;
        for (const std::string &v : env)
            set = set || v.compare(0, key, *e, key) == 0;
        if (!set)
            vars.push_back(*e);
    }
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &v : vars)
        envp.push_back(const_cast<char *>(v.c_str()));
    envp.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int fds[3] = {in < 0 ? null : in, out < 0 ? null : out, err < 0 ? null : err};

    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // a test that dies leaves no child behind
        for (int fd = 0; fd < 3; ++fd)
            dup2(fds[fd], fd);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (null >= 0)
        close(null);
    return pid;
}

} // namespace testsupport
