/*
 * Starts the camera binary as a child and copies its console into a file. The child's standard
 * output and error are one end of a raw pseudo-terminal, and a thread reads the other end,
 * optionally splitting it into lines for a callback. spawn does the fork and exec. Camera::start
 * builds the terminal, spawns the child, closes its own copy of the child's end and starts the
 * copier. ended() reaps the child without blocking and then joins the copier; wait_end and stop
 * are built on it.
 */
#include "tools/launch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace launch {
namespace {

// How long a killed camera may take to be gone.
constexpr double kKilledSeconds = 10;

// Copies the console until the camera's end of the terminal is gone; each
// line (ended by \n or \r) also to `on_line`.
void copy_console(int master, const std::string &path, const Camera::LineFn &on_line)
{
    FILE *out = fopen(path.c_str(), "a");
    char buf[4096];
    std::string line;
    ssize_t n;
    // A read that returns 0, or fails with anything but EINTR, ends the copy. That is how the
    // terminal shows that no process holds the camera's end any more.
    while ((n = read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n <= 0)
            continue;
        if (out) {
            fwrite(buf, 1, (size_t)n, out);
            fflush(out);
        }
        // `line` lasts across reads, so a line split between two reads comes out whole. Empty
        // lines are never handed on, so ab\r\ncd gives "ab" and "cd".
        for (ssize_t i = 0; on_line && i < n; i++) {
            if (buf[i] != '\n' && buf[i] != '\r') {
                line += buf[i];
            } else if (!line.empty()) {
                on_line(line);
                line.clear();
            }
        }
    }
    if (on_line && !line.empty())
        on_line(line);
    if (out)
        fclose(out);
}

// A pseudo-terminal that passes bytes as they are: its master in `master`,
// its other end returned (-1 when none could be made).
int open_console(int &master)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    // ptsname_r: plain ptsname shares one buffer among the threads, and a
    // camera started beside another would open that one's terminal.
    char name[64];
    const int console = ptsname_r(master, name, sizeof name) == 0 ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios t;
    if (console < 0 || tcgetattr(console, &t) != 0) {
        if (console >= 0)
            close(console);
        return -1;
    }
    // Raw mode on the camera's end means no echo and no turning \n into \r\n, so the file gets the
    // bytes as written.
    cfmakeraw(&t);
    tcsetattr(console, TCSANOW, &t);
    return console;
}

} // namespace

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int in, int out, int err,
            bool own_session)
{
    std::vector<std::string> vars(env);
    for (char **e = environ; *e; ++e) {
        const char *eq = strchr(*e, '=');
        // The key length includes the '=', so "PATH=/bin" is replaced by an `env` entry "PATH=/x"
        // but not by "PATHX=1".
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
    // Opened before the fork, because the child only calls the kernel. Any of in, out or err below
    // 0 is replaced by this descriptor.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int fds[3] = {in < 0 ? null : in, out < 0 ? null : out, err < 0 ? null : err};

    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // a parent that dies leaves no child behind
        if (own_session)
            setsid();
        for (int fd = 0; fd < 3; ++fd)
            dup2(fds[fd], fd);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (null >= 0)
        close(null);
    return pid;
}

bool Camera::start(const std::string &binary, const std::string &root, const std::string &console_path,
                   const LineFn &on_line, const std::vector<std::string> &env, bool own_session)
{
    // A child that is still running makes start refuse. A previous child that has ended has its
    // copier joined and its master closed before the new terminal is opened.
    if (!ended())
        return false;
    finish_console();
    const int console = open_console(master_);
    if (console < 0) {
        finish_console();
        return false;
    }
    std::vector<std::string> vars = {"BOARD_ROOT=" + root};
    vars.insert(vars.end(), env.begin(), env.end());
    pid_ = spawn({binary}, vars, -1, console, console, own_session);
    // Only the camera holds its console now: the copy ends with it.
    close(console);
    if (pid_ < 0) {
        finish_console();
        return false;
    }
    done_ = false;
    stopped_ = false;
    status_ = 0;
    copier_ = std::thread(copy_console, master_, console_path, on_line);
    return true;
}

bool Camera::ended()
{
    if (pid_ <= 0 || done_)
        return true;
    int status = 0;
    // Polls without blocking. ECHILD means there is no such child left to wait for, and the status
    // is then recorded as -1.
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_ || (got < 0 && errno == ECHILD)) {
        status_ = got == pid_ ? status : -1;
        done_ = true;
        finish_console();
    }
    return done_;
}

bool Camera::wait_end(double seconds)
{
    // The deadline is checked every 20 ms, so 0.5 seconds gives about 25 polls. A zero or negative
    // wait still checks once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (!ended()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Camera::stop(double grace)
{
    if (!ended()) {
        // Set only when a signal has to be sent, so a child that had already ended counts as not
        // stopped.
        stopped_ = true;
        kill(pid_, SIGTERM);
        if (!wait_end(grace)) {
            kill(pid_, SIGKILL);
            wait_end(kKilledSeconds);
        }
    }
    const bool gone = ended();
    if (gone)
        finish_console();
    return gone;
}

void Camera::finish_console()
{
    // Joined before the close so the copying thread never reads a closed descriptor. The join
    // returns only once every holder of the camera's end has closed it.
    if (copier_.joinable())
        copier_.join();
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

} // namespace launch
