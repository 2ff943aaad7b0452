/*
 * Test helpers for a simulated board: unique per-test roots and host files, readers of the board's
 * event log and request census, thread listings from /proc, a child process whose power is cut,
 * and a stdout capture that waits for a line. Only fresh_root keeps state, a process-wide counter;
 * the rest read or write files each call.
 */
#include "tests/support/board_fixture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

bool run_until_cut(unsigned n, const std::function<void()> &work, double seconds)
{
    // A zero n names the case where the whole of work runs before the cut.
    const std::string what = n ? "work cut after operation " + std::to_string(n) : "work run to its end, then cut";
    const int status = run_in_child(what, [&] {
        int null = open("/dev/null", O_WRONLY);
        // Both standard output and error of the child go to /dev/null.
        dup2(null, 1);
        dup2(null, 2);
        sim::cut_power_after_operation(n);
        work();
        // With n zero no operation triggers the cut, so it is made here once work returns.
        if (n == 0)
            sim::control("power cut");
        return 0;
    }, seconds);
    // -1 means the child could not run or never ended; a normal exit or another signal means work
    // ended before the power went.
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::string fresh_root(const std::string &tag)
{
    // Counter and pid together keep names unique across calls and processes, e.g. tag "a b" in pid
    // 1234 gives "a_b.1234.0", then "a_b.1234.1".
    static std::atomic<int> counter{0};
    const char *env = getenv("BOARD_ROOT");
    fs::path base = env && *env ? fs::path(env) : fs::temp_directory_path() / "camera-test";
    std::string safe;
    for (char c : tag)
        safe += isalnum((unsigned char)c) ? c : '_';
    fs::path p = base / (safe + "." + std::to_string(getpid()) + "." + std::to_string(counter++));
    std::error_code ec;
    // Clears anything left at that path by an earlier process with the same pid; a failure here is
    // ignored.
    fs::remove_all(p, ec);
    fs::create_directories(p);
    return p.string();
}

void write_conf(const std::string &root, const std::string &text)
{
    fs::create_directories(root);
    write_file(root + "/board.conf", text);
}

std::string read_file(const std::string &host_path)
{
    std::ifstream in(host_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &host_path, const std::string &bytes)
{
    fs::create_directories(fs::path(host_path).parent_path());
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> events(const std::string &needle)
{
    std::ifstream in(sim::root() + "/events.log");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        if (needle.empty() || line.find(needle) != std::string::npos)
            out.push_back(line);
    return out;
}

uint64_t requests_made(unsigned long request)
{
    char head[32];
    snprintf(head, sizeof head, "request 0x%08X ", (unsigned)request);
    for (const std::string &line : sim::request_census())
        if (line.rfind(head, 0) == 0)
            return strtoull(line.c_str() + strlen(head), nullptr, 10);
    return 0;
}

std::vector<std::string> thread_names(const std::string &prefix, int pid)
{
    std::vector<std::string> names;
    std::error_code ec;
    const std::string tasks = pid ? "/proc/" + std::to_string(pid) + "/task" : "/proc/self/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string name = read_file((task.path() / "comm").string());
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        // An empty prefix matches every thread.
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string printed_until(const std::function<void()> &start, const std::string &line, double seconds)
{
    char path[] = "/tmp/printedXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "no file for standard output: " << strerror(errno);
        // start still runs so the threads it launches exist; nothing was captured, so the result
        // is empty.
        start();
        return "";
    }
    // Flushes first so output buffered before the redirect is not written into the file.
    fflush(stdout);
    const int saved = dup(1);
    dup2(fd, 1);
    start();
    const bool said = wait_until(
        [&] {
            // stdio buffers in this process, so each poll flushes before reading the file back.
            fflush(stdout);
            return read_file(path).find(line) != std::string::npos;
        },
        seconds);
    fflush(stdout);
    // fd 1 returns to where it pointed before; the file is read once more for anything printed
    // since the last poll.
    dup2(saved, 1);
    close(saved);
    close(fd);
    const std::string out = read_file(path);
    unlink(path);
    EXPECT_TRUE(said) << "waited " << seconds << " s for \"" << line << "\" on standard output: " << out;
    return out;
}

} // namespace testsupport
