// Failures of single file calls that tests arm, so that the firmware's
// handling of a card's I/O errors can be reached without a real bad card.
#include "board/board.h"
#include "board/sim/sim.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace sim {
namespace {

struct Armed {
    FileCall call;
    std::string host;
    int err;
};

std::mutex g_lock;
std::vector<Armed> g_armed;
std::atomic<bool> g_any{false}; // the seam's calls cost nothing while none is armed

// A descriptor's link and a mapped path name a file alike.
std::string canonical(const std::string &host)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(host, ec);
    return ec ? host : p.string();
}

Hooks file_fault_hooks([] {
    std::lock_guard<std::mutex> lock(g_lock);
    g_armed.clear();
    g_any = false;
});

} // namespace

void fail_next_file_call(FileCall call, const std::string &path, int err)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_armed.push_back({call, canonical(bd_path(path.c_str())), err});
    g_any = true;
}

bool file_call_fails(FileCall call, const std::string &host_path)
{
    if (!g_any)
        return false;
    const std::string host = canonical(host_path);
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_armed.begin(); it != g_armed.end(); ++it) {
        if (it->call != call || it->host != host)
            continue;
        const int err = it->err;
        g_armed.erase(it);
        g_any = !g_armed.empty();
        event("file", "%s: failed as armed (%s)", host.c_str(), strerror(err));
        errno = err;
        return true;
    }
    return false;
}

bool file_read_fails(int fd)
{
    if (!g_any)
        return false;
    char host[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), host, sizeof host - 1);
    if (n <= 0)
        return false;
    return file_call_fails(FileCall::read, std::string(host, (size_t)n));
}

} // namespace sim
