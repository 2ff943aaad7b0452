// The camera binary started as a child on a board root of its own, one piece
// for camrun, camsweep and the end-to-end tests: its console a
// pseudo-terminal (so that it comes line by line, as on the camera's serial
// console, where into a file stdio would hold it back in blocks), copied to
// a file as it comes; every wait on it bounded.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace launch {

// Starts `argv` (argv[0] the program's path) as a child with `env` ("K=V")
// set over this process's environment and its standard input, output and
// error on `in`, `out` and `err` (-1: /dev/null); killed when this process
// ends, and in a session of its own when `own_session` (a terminal's ^C
// then reaches only the parent). Between the fork and the exec the child
// only calls the kernel: a child of a process with threads holds every lock
// they held (malloc's, stdio's). Its pid, -1 when it could not be forked.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int in, int out, int err,
            bool own_session = false);

class Camera {
public:
    using LineFn = std::function<void(const std::string &)>;

    Camera() = default;
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;
    ~Camera() { stop(); }

    // Starts `binary` on board root `root`, its console appended to
    // `console` as it comes and each of its lines (without the line's end)
    // handed to `on_line` on the copying thread. `env` ("K=V") comes over
    // this process's environment. False when it could not start.
    bool start(const std::string &binary, const std::string &root, const std::string &console,
               const LineFn &on_line = {}, const std::vector<std::string> &env = {}, bool own_session = false);

    // True once the process has ended (or never started); its wait status is
    // then kept, and all it wrote is in the console file.
    bool ended();
    // Waits at most `seconds` for the end; true when it came.
    bool wait_end(double seconds);
    int status() const { return status_; }
    pid_t pid() const { return pid_; }

    // A camera that is still running is asked to end through its own
    // shutdown (SIGTERM, which flushes its messages), given `grace` seconds,
    // then killed and given a few more; false when even then it was not gone.
    bool stop(double grace = 10);
    // True when stop() had to end it: it had not ended by itself.
    bool stopped() const { return stopped_; }

private:
    void finish_console();

    pid_t pid_ = -1;
    int master_ = -1, status_ = 0;
    bool done_ = true, stopped_ = false;
    std::thread copier_;
};

} // namespace launch
