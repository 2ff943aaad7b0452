// camrun run by the end-to-end tests: without a terminal (its output in a
// file, its exit status), or on a pseudo-terminal of its own whose keys the
// test types; the camera it starts found by its parent, and what the
// camera's console said, matched by the firmware's own words.
#pragma once

#include "core/console_words.h"
#include "tests/e2e/e2e_support.h"

#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>

namespace e2e {

// Runs camrun on `root` with its standard input and output on `in` and
// `out`; its pid. The camera it starts takes a segmentation fault as the
// signal it is (no sanitizer report in its place).
inline pid_t spawn_camrun(const std::string &root, int in, int out, const char *seconds)
{
    return testsupport::spawn({bin_dir() + "/camrun", "-r", root, "-s", seconds},
                              {"ASAN_OPTIONS=detect_leaks=0:handle_segv=0"}, in, out, out);
}

// camrun's exit status, once it has ended within `seconds`; -1 (the test
// failed, naming the wait) when it had not and was killed, or ended by a signal.
inline int wait_exit(pid_t pid, double seconds)
{
    const int status = testsupport::wait_child(pid, "camrun", seconds);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The camera camrun `parent` runs, 0 while there is none.
inline pid_t camera_of(pid_t parent)
{
    DIR *proc = opendir("/proc");
    pid_t found = 0;
    for (dirent *e; proc && !found && (e = readdir(proc));) {
        const pid_t pid = (pid_t)atoi(e->d_name);
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        if (pid <= 0 || !std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks, its ')' is the last.
        const size_t close = line.rfind(')');
        int ppid = 0;
        if (close != std::string::npos && sscanf(line.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent &&
            line.find("(camera)") != std::string::npos)
            found = pid;
    }
    if (proc)
        closedir(proc);
    return found;
}

// The console lines of camera.log under `root` that are `word` but for the
// blanks at their ends.
inline size_t said_lines(const std::string &root, const char *word)
{
    std::istringstream log(testsupport::read_file(root + "/camera.log"));
    size_t n = 0;
    for (std::string line; std::getline(log, line);) {
        const size_t b = line.find_first_not_of(" \r"), e = line.find_last_not_of(" \r");
        n += b != std::string::npos && line.compare(b, e - b + 1, word) == 0;
    }
    return n;
}

// The recordings the camera started, as its console tells them.
inline size_t recordings_started(const std::string &root) { return said_lines(root, console_words::kRecStarted); }

// Waits for the camera on `root` to start a recording; false (the test
// failed, naming the wait) when none started within 90 s.
inline bool wait_recording(const std::string &root)
{
    const bool started = testsupport::wait_until([&] { return recordings_started(root) > 0; }, 90);
    EXPECT_TRUE(started) << "waited 90 s for the camera to start its recording";
    return started;
}

// The recording has started and holds a second of pictures at least.
inline bool pictures_recorded(const std::string &root)
{
    if (!wait_recording(root))
        return false;
    const bool recorded = testsupport::wait_until(
        [&] { return testsupport::read_file(root + "/events.log").find("venc chn 1 key picture 2") != std::string::npos; },
        90);
    EXPECT_TRUE(recorded) << "waited 90 s for the recording's second key picture";
    return recorded;
}

// camrun without a terminal on a fresh root holding `conf`: all it printed
// and its exit status (-1 when it had not ended in time). `prepare` runs
// on the root before the start, `during` once camrun runs.
struct BatchRun {
    std::string root, printed;
    int exit = -1;
};

using RootFn = std::function<void(const std::string &root)>;
using DuringFn = std::function<void(const std::string &root, pid_t camrun)>;

inline BatchRun run_batch(const std::string &root, const char *seconds, const DuringFn &during = {})
{
    BatchRun run;
    run.root = root;
    const std::string log = run.root + ".out";
    int in = open("/dev/null", O_RDONLY), out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = spawn_camrun(run.root, in, out, seconds);
    close(in);
    close(out);
    if (during)
        during(run.root, pid);
    run.exit = wait_exit(pid, 180);
    run.printed = testsupport::read_file(log);
    return run;
}

inline BatchRun run_batch(const std::string &tag, const std::string &conf, const char *seconds,
                          const DuringFn &during = {}, const RootFn &prepare = {})
{
    const std::string root = testsupport::fresh_root(tag);
    testsupport::write_conf(root, conf);
    if (prepare)
        prepare(root);
    return run_batch(root, seconds, during);
}

// The exit status of a run that should have recorded whole: 0, or 1 when
// the camera itself failed the recording (a host too loaded to give it
// enough pictures), which camrun then says.
inline int clean_exit(const BatchRun &run)
{
    return testsupport::read_file(run.root + "/camera.log").find(console_words::kRecEndFailed) == std::string::npos
               ? 0
               : 1;
}

// Reads what the terminal shows until `text` appears at or after `from`.
inline bool read_until(int master, std::string &seen, const std::string &text, double seconds, size_t from = 0)
{
    auto end = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (seen.find(text, from) == std::string::npos) {
        if (Clock::now() > end)
            return false;
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, (size_t)n);
        }
    }
    return true;
}

// camrun on a pseudo-terminal of its own, on a fresh root holding `conf`;
// the test types its keys and reads what the terminal shows.
struct OnATerminal {
    std::string root, seen;
    int master = -1;
    pid_t pid = -1;

    OnATerminal(const std::string &tag, const std::string &conf, const RootFn &prepare = {})
    {
        root = testsupport::fresh_root(tag);
        testsupport::write_conf(root, conf);
        if (prepare)
            prepare(root);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        pid = spawn_camrun(root, slave, slave, "4");
        close(slave);
    }
    ~OnATerminal()
    {
        // A test that stopped half-way: ^C ends the camera through its signal path.
        if (pid > 0) {
            kill(pid, SIGINT);
            wait_exit(pid, 30);
        }
        if (master >= 0)
            close(master);
    }
    bool started() const { return pid > 0; }
    bool shows(const std::string &text, double seconds, size_t from = 0)
    {
        return read_until(master, seen, text, seconds, from);
    }
    bool key(char c) { return write(master, &c, 1) == 1; }
    size_t keys_told() const { return said_lines(root, console_words::kKeysOn); }
    // A tap counts once the camera reads its keys (after its battery blink):
    // it says so for the `after`+1-th time in camera.log.
    bool keys_on(size_t after = 0)
    {
        return testsupport::wait_until([&] { return keys_told() > after; }, 60);
    }
    // q leaves once the camera is off; camrun's exit status. (A camrun that
    // has left already takes no key.)
    int leave()
    {
        key('q');
        const int status = wait_exit(pid, 30);
        pid = -1;
        return status;
    }
    // The power key first when the camera is still on, then q once the
    // status line says it is off; camrun's exit status.
    int switch_off_and_leave()
    {
        if (camera_of(pid) > 0 && key('q')) {
            EXPECT_TRUE(testsupport::wait_until([&] { return camera_of(pid) == 0; }, 30))
                << "waited 30 s for the camera to switch off after q";
        }
        EXPECT_TRUE(shows("[off]", 10, seen.size())) << "waited 10 s for the status line to say the camera is off";
        return leave();
    }
};

} // namespace e2e
