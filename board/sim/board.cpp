// The simulated board's core: its root, configuration, event log, device table
// and the board calls that don't belong to one device.
#include "board/board.h"
#include "board/sim/sim.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <shared_mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sim {

void phys_clear();
bool reg_map_record(void *virt, size_t length, uint32_t phys);
void reg_map_drop(void *virt, size_t length);

namespace {

// The two callbacks one Hooks object registers; either may be empty, and do_start then skips it.
struct HookPair {
    std::function<void()> on_start, on_stop;
};

// A function-local static, so Hooks objects built during static initialisation in any translation
// unit find the list already constructed.
std::vector<HookPair> &hooks()
{
    static std::vector<HookPair> list;
    return list;
}

// Keyed by the exact path string bd_open and bd_stat receive: no normalisation, so "/dev//x" does
// not match "/dev/x". Built the same way as hooks() so static DeviceRegistration objects can fill
// it.
std::map<std::string, DeviceFactory> &factories()
{
    static std::map<std::string, DeviceFactory> table;
    return table;
}

// Serialises start and the lazy start in ensure_started, so only one do_start runs at a time.
std::mutex g_start_lock;
// Stored with release only after do_start returns, so a thread that reads true with acquire also
// sees the root, trace flag, clock zero and event log it set up.
std::atomic<bool> g_started{false};
thread_local bool t_starting = false; // the starting thread may use the board it builds
// Guarded: a thread a test left running may still resolve a path while the
// next test's board takes a new root.
std::mutex g_root_lock;
// Absolute, lexically normalised, with no trailing slash unless it is "/" itself.
std::string g_root;
// Written only in do_start and read without a lock by tracing().
bool g_trace = false;
// The zero of board_ms, reset on every start, so events.log times count from the latest start.
std::chrono::steady_clock::time_point g_t0;

std::mutex g_event_lock;
// Null before the first start or when fopen failed; event_text then drops every line.
FILE *g_events = nullptr;

std::shared_mutex g_dev_lock;
// Sparse: a slot is null for any descriptor that is not a device. Lookups take the shared lock;
// attach and detach take it exclusively.
std::vector<std::shared_ptr<Device>> g_devs; // indexed by descriptor

std::mutex g_world_lock;
World g_world;

std::mutex g_node_lock;
// A path absent from the map is served by its driver; node_hooks empties the map on each start.
std::map<std::string, Node> g_nodes; // device paths whose node is not the driver's

Node node_of(const char *path)
{
    std::lock_guard<std::mutex> lock(g_node_lock);
    auto it = g_nodes.find(path);
    return it == g_nodes.end() ? Node::device : it->second;
}

// Has only an on_start; do_start runs every on_stop before any on_start, so node overrides from
// the previous board are gone by the time the new one is built.
Hooks node_hooks([] {
    std::lock_guard<std::mutex> lock(g_node_lock);
    g_nodes.clear();
});

// The surroundings at power-on: each setting board.conf gave, its value
// checked as it was read.
void world_from_conf()
{
    // Built in a local and assigned once under the lock, so world() never copies a half-filled
    // World.
    World w;
    for (const std::string &key : world_setting_keys()) {
        // A key that is absent or given as empty leaves the World default in place.
        const std::string value = conf(key, "");
        if (!value.empty())
            world_setting(w, key, value);
    }
    std::lock_guard<std::mutex> lock(g_world_lock);
    g_world = w;
}

// Runs with g_start_lock held, either from start or ensure_started.
void do_start(const std::string &root)
{
    // Calls made inside do_start (event, root, the hooks) reach ensure_started; this flag makes
    // them return at once rather than lock g_start_lock again, which this thread already holds.
    t_starting = true;
    std::error_code ec;
    // Errors land in ec and are ignored; a directory that cannot be made shows up later when files
    // under it fail to open.
    fs::create_directories(root, ec);
    // For example "./board-root/" from /tmp normalises to "/tmp/board-root/", and the loop strips
    // it to "/tmp/board-root". The size check keeps a root of "/" as it is.
    std::string new_root = fs::absolute(root, ec).lexically_normal().string();
    while (new_root.size() > 1 && new_root.back() == '/')
        new_root.pop_back();
    {
        std::lock_guard<std::mutex> lock(g_root_lock);
        g_root = new_root;
    }
    fs::create_directories(new_root + "/dv/config", ec);
    fs::create_directories(new_root + "/mnt", ec);
    fs::create_directories(new_root + "/proc", ec);
    fs::create_directories(new_root + "/home", ec); // the pipeline configuration file
    // The root file system's flash partition and tuning folder (updates land there).
    fs::create_directories(new_root + "/mnt/data_flash", ec);
    fs::create_directories(new_root + "/dv/iq_config", ec);

    // The configuration is read before the trace flag is taken from it. Its messages go to
    // conf_told only after the new events.log is open, so they land in this board's log.
    const std::vector<std::string> conf_said = read_conf(new_root + "/board.conf");
    g_trace = conf_int("trace", 0) != 0;
    g_t0 = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(g_event_lock);
        // The previous board's log is closed, and mode "w" empties any old events.log under the
        // new root.
        if (g_events)
            fclose(g_events);
        g_events = fopen((new_root + "/events.log").c_str(), "w");
    }
    for (const std::string &said : conf_said)
        conf_told(said);
    world_from_conf();
    // Physical memory is emptied before the hooks run, so no start hook sees blocks left from the
    // previous board.
    phys_clear();
    // Stop hooks run on the first start too, before any start hook, so every module is torn down
    // before any is built again.
    for (auto &h : hooks())
        if (h.on_stop)
            h.on_stop();
    for (auto &h : hooks())
        if (h.on_start)
            h.on_start();
    // Logged while t_starting is still set, so event's ensure_started returns at once.
    event("board", "start %s", new_root.c_str());
    t_starting = false;
}

} // namespace

// May be called again to restart on another root; g_started stays true between calls.
void start(const std::string &root)
{
    std::lock_guard<std::mutex> lock(g_start_lock);
    do_start(root);
    g_started.store(true, std::memory_order_release);
}

// Double-checked: the acquire load is the fast path, and the relaxed load under the lock is enough
// because the lock orders it after any completed start.
void ensure_started()
{
    if (g_started.load(std::memory_order_acquire) || t_starting)
        return;
    std::lock_guard<std::mutex> lock(g_start_lock);
    if (g_started.load(std::memory_order_relaxed))
        return;
    // An unset or empty BOARD_ROOT falls back to ./board-root under the current directory.
    const char *env = getenv("BOARD_ROOT");
    do_start(env && *env ? env : "./board-root");
    g_started.store(true, std::memory_order_release);
}

std::string root()
{
    ensure_started();
    // Returned by copy under the lock, because a later start may replace g_root.
    std::lock_guard<std::mutex> lock(g_root_lock);
    return g_root;
}

// Registrations are kept for the life of the process; nothing removes them.
Hooks::Hooks(std::function<void()> on_start, std::function<void()> on_stop)
{
    hooks().push_back({std::move(on_start), std::move(on_stop)});
}

// Logs first, then lets the media, census and control socket finish before flushing. _exit skips
// static destructors and atexit handlers.
void power_off()
{
    event("power", "off");
    medium_power_lost();
    write_census();
    control_socket_unlink();
    fflush(stdout);
    fflush(stderr);
    {
        std::lock_guard<std::mutex> lock(g_event_lock);
        if (g_events)
            fflush(g_events);
    }
    _exit(0);
}

// Nothing is flushed: the process kills itself with SIGKILL. _exit(137), the usual status for
// death by signal 9, runs only if kill returns.
void power_cut()
{
    // events.log is written through line by line; everything else the
    // process holds goes with it, and the media lose what they had not synced.
    venc_power_lost();
    medium_power_lost();
    kill(getpid(), SIGKILL);
    _exit(137);
}

uint64_t board_ms()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - g_t0)
        .count();
}

bool tracing() { return g_trace; }

// Backslash is doubled so every escape is unambiguous: "a\nb\\" becomes "a\x0Ab\\\\". Every byte
// from 0x7F up, UTF-8 included, is escaped byte by byte.
std::string printable(const std::string &text)
{
    std::string out;
    for (const char ch : text) {
        const unsigned char c = (unsigned char)ch;
        char esc[8];
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            snprintf(esc, sizeof esc, "\\x%02X", c), out += esc;
        else
            out += (char)c;
    }
    return out;
}

void event(const char *source, const char *fmt, ...)
{
    // Messages longer than 511 characters are cut off by vsnprintf.
    char what[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    event_text(source, what);
}

void event_text(const char *source, const std::string &what)
{
    // An event logged before any start lazily starts the board under BOARD_ROOT.
    ensure_started();
    const std::string shown = printable(what);
    std::lock_guard<std::mutex> lock(g_event_lock);
    if (!g_events)
        return;
    fprintf(g_events, "%llu %s %s\n", (unsigned long long)board_ms(), source, shown.c_str());
    // Flushed after every line, which is why events.log survives power_cut.
    fflush(g_events);
}

void with_world(const std::function<void(World &)> &fn)
{
    ensure_started();
    std::lock_guard<std::mutex> lock(g_world_lock);
    // fn runs with g_world_lock held, so it must not call world or with_world, since the mutex is
    // not recursive.
    fn(g_world);
}

World world()
{
    ensure_started();
    std::lock_guard<std::mutex> lock(g_world_lock);
    return g_world;
}

// ---- devices ------------------------------------------------------------------

Device::~Device() = default;
// Defaults for a driver that does not override these calls: every request is refused with EINVAL.
int Device::ioctl(unsigned long, void *) { return fail(EINVAL); }
ssize_t Device::read(void *, size_t) { return fail(EINVAL); }
ssize_t Device::write(const void *, size_t) { return fail(EINVAL); }

void *Device::mmap(void *addr, size_t length, int prot, int flags, off_t offset)
{
    // Physical addresses are 32-bit, so a negative offset, or a span reaching past 4 GiB, is
    // refused before the cast below could wrap.
    if (offset < 0 || (uint64_t)offset + length > (1ull << 32)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Maps the shared file that backs physical memory, so a driver's mapping shares pages with
    // what sim::phys reads.
    void *virt = ::mmap(addr, length, prot, flags, phys_fd(), offset);
    // Register accesses through the mapping must find the hooked registers it covers.
    if (virt != MAP_FAILED && !reg_map_record(virt, length, (uint32_t)offset)) {
        ::munmap(virt, length);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return virt;
}

// A no-op once detach_device has set fd_ to -1.
void Device::set_readable(bool on)
{
    if (fd_ < 0)
        return;
    // An eventfd is readable while its counter is non-zero; reading clears it.
    uint64_t v = 1;
    // Writing 1 twice leaves the counter at 2, and a single read still clears it to zero.
    // EFD_NONBLOCK makes a read of a zero counter fail at once rather than block.
    if (on)
        (void)::write(fd_, &v, sizeof v);
    else
        (void)::read(fd_, &v, sizeof v);
}

// A second registration under the same path replaces the first.
DeviceRegistration::DeviceRegistration(const char *path, DeviceFactory factory)
{
    factories()[path] = std::move(factory);
}

// A file node gets an empty host file (emptying any existing one); any other node removes the host
// file. Setting Node::device drops the override.
void set_node(const std::string &path, Node node)
{
    ensure_started();
    std::string mapped = bd_path(path.c_str());
    std::error_code ec;
    if (node == Node::file) {
        std::filesystem::create_directories(std::filesystem::path(mapped).parent_path(), ec);
        FILE *f = fopen(mapped.c_str(), "w");
        if (f)
            fclose(f);
    } else {
        std::filesystem::remove(mapped, ec);
    }
    std::lock_guard<std::mutex> lock(g_node_lock);
    if (node == Node::device)
        g_nodes.erase(path);
    else
        g_nodes[path] = node;
}

// The usual shape of a failed call: errno set, -1 returned.
int fail(int err)
{
    errno = err;
    return -1;
}

// This process, for the kernel's checked copies: asked once (getpid is a
// system call, and every request record goes through here), and again in a
// forked child.
static pid_t self_pid()
{
    // Initialised once, thread-safely; the fork handler refreshes it in the child, whose pid
    // differs.
    static pid_t pid = [] {
        pthread_atfork(nullptr, nullptr, [] { pid = getpid(); });
        return getpid();
    }();
    return pid;
}

// The program's image and its writable part (data and bss), from the linker.
extern "C" char __executable_start, __data_start, _end;

// True when [p, p + n) lies in the calling thread's stack between the caller
// and the stack's top, or in the program's own image (its statics; only the
// writable part when `write`): memory that is mapped for sure, where most
// request records live, so it needs no check by the kernel.
static bool surely_mapped(const void *p, size_t n, bool write)
{
    uintptr_t a = (uintptr_t)p;
    // Reads may come from the whole image, read-only parts included; writes only into data and
    // bss, since text and constants may be mapped read-only.
    uintptr_t image_lo = (uintptr_t)(write ? &__data_start : &__executable_start), image_hi = (uintptr_t)&_end;
    if (a >= image_lo && a < image_hi && n <= image_hi - a)
        return true;
    // Computed once per thread; 0 when the stack attributes cannot be read, and then the stack
    // test below never passes.
    thread_local uintptr_t top = [] {
        pthread_attr_t attr;
        void *lo = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return (uintptr_t)0;
        pthread_attr_getstack(&attr, &lo, &size);
        pthread_attr_destroy(&attr);
        return (uintptr_t)lo + size;
    }();
    // The stack grows down, so everything from this frame up to the top belongs to live frames,
    // the caller's included.
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    return a >= here && a < top && n <= top - a;
}

bool copy_from_user(void *dst, const void *src, size_t n)
{
    // Null on either side fails; a zero-length copy then succeeds without touching memory.
    if (!src || !dst)
        return false;
    if (n == 0)
        return true;
    if (surely_mapped(src, n, false)) {
        memcpy(dst, src, n);
        return true;
    }
    // Ask the kernel to read it first: a bad address fails instead of faulting.
    struct iovec local = {dst, n}, remote = {const_cast<void *>(src), n};
    // Reading through the kernel reports a bad address as a short count rather than a fault. A
    // partial read also counts as failure.
    if (process_vm_readv(self_pid(), &local, 1, &remote, 1, 0) != (ssize_t)n)
        return false;
    memcpy(dst, src, n); // the plain copy lets the sanitizers check the record's size
    return true;
}

bool copy_to_user(void *dst, const void *src, size_t n)
{
    if (!src || !dst)
        return false;
    if (n == 0)
        return true;
    if (surely_mapped(dst, n, true)) {
        memcpy(dst, src, n);
        return true;
    }
    // Same check for writes: the kernel writes the record first, so an unmapped or read-only
    // destination fails here.
    struct iovec local = {const_cast<void *>(src), n}, remote = {dst, n};
    if (process_vm_writev(self_pid(), &local, 1, &remote, 1, 0) != (ssize_t)n)
        return false;
    memcpy(dst, src, n);
    return true;
}

int attach_device(const std::string &path, std::shared_ptr<Device> dev)
{
    // An eventfd gives the device a real descriptor number that cannot collide with a host file's,
    // and one poll and select can wait on through set_readable.
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return -1;
    dev->fd_ = fd;
    dev->path_ = path;
    std::unique_lock<std::shared_mutex> lock(g_dev_lock);
    // Grows with 64 spare slots, so consecutive opens rarely resize.
    if ((size_t)fd >= g_devs.size())
        g_devs.resize(fd + 64);
    g_devs[fd] = std::move(dev);
    return fd;
}

// The slot is emptied under the lock, but the device is released outside it. If this was the last
// holder, its destructor runs without g_dev_lock held. The eventfd itself is closed by bd_close.
void detach_device(int fd)
{
    std::shared_ptr<Device> dev;
    {
        std::unique_lock<std::shared_mutex> lock(g_dev_lock);
        if (fd >= 0 && (size_t)fd < g_devs.size())
            dev.swap(g_devs[fd]);
    }
    if (dev)
        dev->fd_ = -1;
}

// Returns a shared_ptr copy, so a device closed on another thread lives until the current call on
// it ends.
std::shared_ptr<Device> find_device(int fd)
{
    std::shared_lock<std::shared_mutex> lock(g_dev_lock);
    if (fd < 0 || (size_t)fd >= g_devs.size())
        return nullptr;
    return g_devs[fd];
}

// Splits on blanks with single or double quotes. For example a "b c" '' gives three words: a, b c
// and an empty one. Quoted text joins adjacent text, so ab"c d" gives abc d. An unclosed quote
// keeps the rest of the line as its last word.
std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> out;
    std::string cur;
    bool in_word = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (in_word)
                out.push_back(cur);
            cur.clear();
            in_word = false;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word)
        out.push_back(cur);
    return out;
}

} // namespace sim

using namespace sim;

// ---- board calls -------------------------------------------------------------------

int bd_open(const char *path, int flags, mode_t mode)
{
    ensure_started();
    if (!path)
        return fail(EFAULT);
    auto it = factories().find(path);
    Node node = node_of(path);
    // A registered path whose node is overridden, or any unregistered path, is handled as a file;
    // under /dev/ only an explicit file node reaches the host.
    if (it == factories().end() || node != Node::device) {
        if (strncmp(path, "/dev/", 5) == 0 && node != Node::file) {
            event("trace", "open %s: no such device", path);
            return fail(ENOENT);
        }
        std::string host = bd_path(path);
        if (file_call_fails(FileCall::open, host))
            return -1;
        int fd = card_file_open(host, flags, mode);
        if (fd >= 0) {
            medium_opened(fd, host, flags);
            file_opened(fd, host);
        }
        return fd;
    }
    // Called with the open flags; a null result means the driver refused.
    std::shared_ptr<Device> dev = it->second(flags);
    if (!dev)
        return -1; // the factory set errno
    int fd = attach_device(path, std::move(dev));
    if (tracing())
        event("trace", "open %s = %d", path, fd);
    return fd;
}

int bd_stat(const char *path, struct stat *buf)
{
    ensure_started();
    if (!path || !buf)
        return fail(EFAULT);
    Node node = node_of(path);
    // A device is reported as a character device with mode 0666 and every other field zero.
    if (factories().count(path) && node == Node::device) {
        memset(buf, 0, sizeof *buf);
        buf->st_mode = S_IFCHR | 0666;
        return 0;
    }
    if (strncmp(path, "/dev/", 5) == 0 && node != Node::file)
        return fail(ENOENT);
    const std::string host = bd_path(path);
    if (file_call_fails(FileCall::stat, host))
        return -1;
    if (card_path_gone(host))
        return fail(ENOENT);
    return ::stat(host.c_str(), buf);
}

int bd_listdir(const char *path, std::vector<std::string> &names)
{
    ensure_started();
    names.clear();
    if (!path)
        return fail(EFAULT);
    const std::string host = bd_path(path);
    if (file_call_fails(FileCall::list, host))
        return -1;
    return card_dir_list(host, names);
}

int bd_fstat(int fd, struct stat *buf)
{
    if (!buf)
        return fail(EFAULT);
    if (find_device(fd)) {
        memset(buf, 0, sizeof *buf);
        buf->st_mode = S_IFCHR | 0666;
        return 0;
    }
    if (file_fd_call_fails(FileCall::fstat, fd))
        return -1;
    if (card_file_gone(fd))
        return fail(EIO);
    return ::fstat(fd, buf);
}

// Only the flags a file's descriptor carries: what a device's backing
// descriptor is stays the board's.
int bd_fcntl(int fd, int cmd, int arg)
{
    // Only the flag commands pass; for a device they act on its eventfd.
    if (cmd != F_GETFL && cmd != F_SETFL)
        return fail(EINVAL);
    if (!find_device(fd) && file_fd_call_fails(FileCall::fcntl, fd))
        return -1;
    return ::fcntl(fd, cmd, arg);
}

int bd_close(int fd)
{
    // Every file-side tracker is told of the close whatever the descriptor is; each ignores
    // descriptors it does not know.
    socket_closed(fd);
    medium_closed(fd);
    card_file_closed(fd);
    file_closed(fd);
    if (find_device(fd)) {
        if (tracing())
            event("trace", "close %d", fd);
        // Detached before ::close, so the descriptor number cannot be reused by a new open while
        // it still maps to this device.
        detach_device(fd);
    }
    return ::close(fd);
}

ssize_t bd_read(int fd, void *buf, size_t count)
{
    if (auto dev = find_device(fd))
        return dev->read(buf, count);
    if (file_fd_call_fails(FileCall::read, fd))
        return -1;
    if (card_file_gone(fd))
        return fail(EIO);
    return ::read(fd, buf, count);
}

ssize_t bd_write(int fd, const void *buf, size_t count)
{
    if (auto dev = find_device(fd))
        return dev->write(buf, count);
    if (file_fd_call_fails(FileCall::write, fd))
        return -1;
    if (card_file_gone(fd))
        return fail(EIO);
    return medium_write(fd, buf, count);
}

off_t bd_lseek(int fd, off_t offset, int whence)
{
    // A device cannot seek, like a character device.
    if (find_device(fd))
        return fail(ESPIPE);
    if (file_fd_call_fails(FileCall::lseek, fd))
        return -1;
    if (card_file_gone(fd))
        return fail(EIO);
    return ::lseek(fd, offset, whence);
}

int bd_ftruncate(int fd, off_t length)
{
    if (find_device(fd))
        return fail(EINVAL);
    if (file_fd_call_fails(FileCall::ftruncate, fd))
        return -1;
    if (card_file_gone(fd))
        return fail(EIO);
    return medium_truncate(fd, length);
}

// The host keeps every byte at once; the medium notes what a power cut
// could no longer take.
int bd_fsync(int fd)
{
    if (find_device(fd))
        return fail(EINVAL);
    if (file_fd_call_fails(FileCall::fsync, fd))
        return -1;
    if (card_file_gone(fd))
        return fail(EIO);
    // Checks that the descriptor is open, so a bad one fails with EBADF before the medium sees it.
    if (fcntl(fd, F_GETFD) < 0)
        return -1;
    return medium_fsync(fd);
}

int bd_sync(void)
{
    ensure_started();
    medium_sync();
    return 0;
}

int bd_rename(const char *from, const char *to, unsigned flags)
{
    if (!from || !to)
        return fail(EFAULT);
    // BD_RENAME_NOREPLACE is the only flag taken.
    if (flags & ~BD_RENAME_NOREPLACE)
        return fail(EINVAL);
    const std::string host_from = bd_path(from), host_to = bd_path(to);
    if (file_call_fails(FileCall::rename, host_from))
        return -1;
    // Either end lying on a card path that is gone fails the rename.
    if (card_path_gone(host_from) || card_path_gone(host_to))
        return fail(ENOENT);
    return medium_rename(host_from, host_to, flags);
}

int bd_remove(const char *path)
{
    if (!path)
        return fail(EFAULT);
    const std::string host = bd_path(path);
    if (file_call_fails(FileCall::remove, host))
        return -1;
    if (card_path_gone(host))
        return fail(ENOENT);
    return medium_remove(host);
}

int bd_mkdir(const char *path, mode_t mode)
{
    if (!path)
        return fail(EFAULT);
    const std::string host = bd_path(path);
    if (file_call_fails(FileCall::mkdir, host))
        return -1;
    if (card_path_gone(host))
        return fail(ENOENT);
    return ::mkdir(host.c_str(), mode);
}

int bd_ioctl(int fd, unsigned long request, void *arg)
{
    auto dev = find_device(fd);
    // A negative descriptor gives EBADF; an open non-device one gives ENOTTY, as ioctl on a
    // regular file does.
    if (!dev)
        return fail(fd < 0 ? EBADF : ENOTTY);
    if (tracing())
        event("trace", "ioctl %s 0x%08lx", dev->path().c_str(), request);
    // request_call may refuse a request before the driver sees it; it returns non-zero and leaves
    // errno set.
    if (request_call(dev->path(), request, dev->refusal()) != 0)
        return -1;
    return dev->ioctl(request, arg);
}

void *bd_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (auto dev = find_device(fd)) {
        if (tracing())
            event("trace", "mmap %s 0x%llx+%zu", dev->path().c_str(), (unsigned long long)offset,
                  length);
        return dev->mmap(addr, length, prot, flags, offset);
    }
    return ::mmap(addr, length, prot, flags, fd, offset);
}

int bd_munmap(void *addr, size_t length)
{
    // Forgotten before the pages go, so that a mapping made meanwhile at the
    // same address keeps its record.
    if (addr != MAP_FAILED && ((uintptr_t)addr & 4095) == 0 && length)
        reg_map_drop(addr, length);
    return ::munmap(addr, length);
}

std::string bd_path(const char *path)
{
    // Calls root(), so resolving a path starts the board if needed.
    const std::string base = root();
    if (!path || !*path)
        return base;
    // Lexically resolved so that ".." can never leave the board's root.
    fs::path p = fs::path("/") / path;
    p = p.lexically_normal();
    std::string s = p.string();
    // A trailing slash that normalisation leaves, as "dv/." leaves "/dv/", is dropped unless the
    // caller's path itself ended in '/'.
    if (s.size() > 1 && s.back() == '/' && path[strlen(path) - 1] != '/')
        s.pop_back();
    return base + (s == "/" ? std::string("/") : s);
}
