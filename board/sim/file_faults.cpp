// The firmware's file calls on the card and the flash, counted in one
// place: the census lists the counts, and the failures tests make of them
// (one armed on a path, board.conf's `fail_file_once` on the K-th call of a
// kind) strike by the same count, so that the firmware's handling of a
// card's I/O errors can be reached without a real bad card.
#include "board/board.h"
#include "board/sim/lasting_fault.h"
#include "board/sim/sim.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <unistd.h>
#include <unordered_map>

namespace sim {
namespace {

const char *const kCallNames[] = {"open",  "read",  "write",     "fsync",   "rename", "remove", "mkdir", "stat",
                                  "lseek", "ftruncate", "statvfs", "fstat", "fcntl",  "list",   "system"};
constexpr size_t kCalls = std::size(kCallNames);
static_assert(kCalls == (size_t)FileCall::system + 1, "a name for every file call");

struct Armed {
    FileCall call;
    std::string host;
    int err;
};

// board.conf's `fail_file_once`: the `nth` call of `call` fails with `err`.
struct Once {
    bool set = false;
    FileCall call = FileCall::open;
    uint64_t nth = 0;
    int err = EIO;
};

std::mutex g_lock;
std::vector<Armed> g_armed;
std::atomic<bool> g_any{false}; // path checks cost nothing while none is armed
std::atomic<uint64_t> g_counts[kCalls];
Once g_once;
// board.conf's `fail_file_from`: every call of `call` from the `from`-th on.
struct Lasting {
    FileCall call = FileCall::open;
    int err = EIO;
    LastingFault fault;
};
Lasting g_lasting;
// The file each firmware descriptor is open on, and whether it lies on a medium.
struct OpenFile {
    std::string host;
    bool counted;
};
std::unordered_map<int, OpenFile> g_fds;

thread_local int t_board_own = 0;

// A descriptor's link and a mapped path name a file alike.
std::string canonical(const std::string &host)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(host, ec);
    return ec ? host : p.string();
}

bool at_or_below(const std::string &host, const std::string &dir)
{
    return host.compare(0, dir.size(), dir) == 0 && (host.size() == dir.size() || host[dir.size()] == '/');
}

// The card's mount and the flash's folders: where the firmware's files live.
bool on_medium(const std::string &host)
{
    const std::string &r = root();
    return at_or_below(host, r + "/mnt/sdcard0") || at_or_below(host, r + "/dv") ||
           at_or_below(host, r + "/mnt/data_flash");
}

std::string firmware_name(const std::string &host)
{
    const std::string &r = root();
    return host.compare(0, r.size(), r) == 0 ? host.substr(r.size()) : host;
}

Hooks file_fault_hooks([] {
    std::lock_guard<std::mutex> lock(g_lock);
    g_armed.clear();
    g_any = false;
    for (auto &n : g_counts)
        n = 0;
    g_once = Once{};
    conf_fail_file("fail_file_once", g_once.call, g_once.err, g_once.nth);
    g_once.set = g_once.nth != 0;
    g_lasting = Lasting{};
    conf_fail_file("fail_file_from", g_lasting.call, g_lasting.err, g_lasting.fault.from);
});

// Counts the call; true (errno set) when board.conf's `fail_file_once` or
// `fail_file_from` names it. `target` is what the telling names: a path or
// a command.
bool count_fails(FileCall call, const std::string &target)
{
    const uint64_t n = ++g_counts[(size_t)call];
    int err;
    uint64_t failed = 0;
    bool tell = true;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        const bool once = g_once.set && g_once.call == call && g_once.nth == n;
        const bool lasting = !once && g_lasting.call == call && g_lasting.fault.strikes(n, tell);
        if (!once && !lasting)
            return false;
        if (once) {
            g_once.set = false;
            err = g_once.err;
        } else {
            err = g_lasting.err;
            failed = g_lasting.fault.failed;
        }
    }
    const char *name = kCallNames[(size_t)call], *why = err == ENOSPC ? "ENOSPC" : "EIO";
    if (!failed)
        event("board", "fail_file_once: %s call %llu failed (%s) on %s", name, (unsigned long long)n, why,
              target.c_str());
    else if (tell)
        event("board", "fail_file_from: %s call %llu failed (%s) on %s, %llu failed in all", name,
              (unsigned long long)n, why, target.c_str(), (unsigned long long)failed);
    errno = err;
    return true;
}

bool armed_fails(FileCall call, const std::string &host_path)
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

} // namespace

const char *file_call_name(FileCall call) { return kCallNames[(size_t)call]; }

bool file_call_by_name(const std::string &name, FileCall &call)
{
    for (size_t i = 0; i < kCalls; i++)
        if (name == kCallNames[i]) {
            call = (FileCall)i;
            return true;
        }
    return false;
}

BoardOwnCalls::BoardOwnCalls() { t_board_own++; }
BoardOwnCalls::~BoardOwnCalls() { t_board_own--; }

void fail_next_file_call(FileCall call, const std::string &path, int err)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_armed.push_back({call, canonical(bd_path(path.c_str())), err});
    g_any = true;
}

bool file_call_fails(FileCall call, const std::string &host_path)
{
    if (!t_board_own && on_medium(host_path) && count_fails(call, firmware_name(host_path)))
        return true;
    return armed_fails(call, host_path);
}

bool file_fd_call_fails(FileCall call, int fd)
{
    OpenFile file;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_fds.find(fd);
        if (it == g_fds.end())
            return false;
        file = it->second;
    }
    if (!t_board_own && file.counted && count_fails(call, firmware_name(file.host)))
        return true;
    return armed_fails(call, file.host);
}

bool shell_call_fails(const char *command)
{
    return !t_board_own && count_fails(FileCall::system, command);
}

void file_opened(int fd, const std::string &host_path)
{
    // The board's own descriptors (the shell's copies) are not the firmware's.
    const bool counted = !t_board_own && on_medium(host_path);
    std::lock_guard<std::mutex> lock(g_lock);
    g_fds[fd] = {host_path, counted};
}

void file_closed(int fd)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_fds.erase(fd);
}

std::vector<std::string> file_census()
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < kCalls; i++)
        if (const uint64_t n = g_counts[i])
            lines.push_back("file " + std::string(kCallNames[i]) + " " + std::to_string(n));
    return lines;
}

} // namespace sim
