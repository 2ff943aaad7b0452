// Test support: child processes. A child of a process that runs threads
// holds, from its first instruction, every lock those threads held at the
// fork (malloc's, the sanitizer's, the board's) and would wait on one of
// them for ever; so a child either runs in-process work forked while no
// other thread runs, or execs at once with everything it needs built
// before the fork. Every wait on a child is bounded and says what it
// waited for.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// How long a test waits for a child of its own to end: far more than any
// child's work takes on a loaded host; one still running then is stuck.
constexpr double kChildSeconds = 60;

// Waits at most `seconds` for child `pid` to end; its wait status. One
// still running then is killed, and the test fails naming `what` the child
// was doing and the wait; -1 then, or when it could not be waited for.
int wait_child(pid_t pid, const std::string &what, double seconds = kChildSeconds);

// Runs `work` in a child process, forked while this process runs no other
// thread (the board's own stopped across the fork), and waits for it as
// wait_child does; `work`'s result is the child's exit status. -1, and the
// test fails naming the threads, when this process runs others.
int run_in_child(const std::string &what, const std::function<int()> &work, double seconds = kChildSeconds);

// Starts `argv` (argv[0] the program's path) as a child with `env` ("K=V")
// set over this process's environment and its standard input, output and
// error on `in`, `out` and `err` (-1: /dev/null); killed when this process
// ends. Its pid, -1 when it could not be forked. Between the fork and the
// exec the child only calls the kernel.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int in, int out, int err);

} // namespace testsupport
