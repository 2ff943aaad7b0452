// Test support: a fresh simulated board per test, and readers of what it saw.
#pragma once

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/sim/sim.h"
#include "tests/support/child.h"

namespace testsupport {

// A new empty board root below the test's BOARD_ROOT (or /tmp), unique per call.
std::string fresh_root(const std::string &tag = "t");

// Writes board.conf of a root before the board starts on it.
void write_conf(const std::string &root, const std::string &text);

// Lines of events.log whose text contains `needle` (all lines when empty).
std::vector<std::string> events(const std::string &needle = "");

// How many times the firmware made driver request `request` since the
// board's start, by the board's census.
uint64_t requests_made(unsigned long request);

// Reads a whole host file; empty when missing.
std::string read_file(const std::string &host_path);
void write_file(const std::string &host_path, const std::string &bytes);

// The names of this process's threads (as /proc/self/task/*/comm holds
// them, at most 15 characters) that start with `prefix`, sorted; with a
// `pid`, that process's.
std::vector<std::string> thread_names(const std::string &prefix, int pid = 0);

// Runs `work` in a child process on this process's board (run_in_child:
// forked with no other thread running, waited for with a bound), whose power
// goes right after the child's `n`th operation on a file of the card or the
// flash (n 0: once `work` is done), as `power cut` would; true when the power
// went (the child was killed), false when `work` ended first, or when the
// child could not run or did not end (the test fails, naming the cut). The
// child's output goes nowhere.
bool run_until_cut(unsigned n, const std::function<void()> &work, double seconds = kChildSeconds);

// How many times `what` occurs in `text`.
inline size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The failures the running test has had so far (0 outside a test).
inline int failures_so_far()
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return 0;
    int n = 0;
    for (int i = 0; i < test->result()->total_part_count(); i++)
        n += test->result()->GetTestPartResult(i).failed() ? 1 : 0;
    return n;
}

// Runs `fn` with standard output captured and returns what it printed. A
// failure's message goes to standard output too: when `fn` failed the test
// (a wait that ran out), what it printed is shown, so that the failure and
// what led to it are not lost with the capture.
template <class Fn> std::string capture_stdout(Fn &&fn)
{
    const int failed_before = failures_so_far();
    fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    if (failures_so_far() > failed_before)
        fputs(out.c_str(), stdout);
    return out;
}

template <class Fn> std::string capture_stderr(Fn &&fn)
{
    fflush(stderr);
    testing::internal::CaptureStderr();
    fn();
    fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

// Runs `start` with standard output going to a file of its own, and waits
// (at most `seconds`, failing the test and saying so after it) until what
// was printed holds `line`, as threads `start` left running print it; all
// that was printed meanwhile.
std::string printed_until(const std::function<void()> &start, const std::string &line, double seconds);

// Waits until `done` holds, at most `seconds`; whether it did.
template <class Fn> bool wait_until(Fn &&done, double seconds = 10)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testsupport

// Each test starts the board on a root of its own.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = testsupport::fresh_root(::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!conf_.empty())
            testsupport::write_conf(root_, conf_);
        sim::start(root_);
    }

    std::string root_;
    std::string conf_; // board.conf for the test, set before SetUp
};
