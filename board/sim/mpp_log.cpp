// /dev/logmpp: the media platform's kernel log. Each module has a level; the
// drivers' lines up to it collect in a bounded buffer that read() drains.
#include "board/sim/mpp_log.h"
#include "board/sim/sim.h"
#include "mpi/video/sys/sys_requests.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace sim {

namespace {

// Each module starts at this level on every board start. mpp_log keeps a line only when its level
// is at most the module's level, so levels above 3 are dropped until a caller raises them.
constexpr s32 kDefaultLevel = 3; // errors
// Byte bound on g_text. Once an append passes it, whole lines are cut from the front.
constexpr size_t kLogMax = 64 * 1024;

// Guards g_level, g_wait and g_text, which the ioctl handlers, read() and mpp_log share from any
// thread.
std::mutex g_lock;
s32 g_level[DU_ID_BUTT];
// Stored by log_set_wait and reset to 0 at each start.
u32 g_wait = 0;
std::string g_text;

// On every board start all modules go back to the default level and any buffered text is dropped.
Hooks log_hooks([] {
    std::lock_guard<std::mutex> lock(g_lock);
    for (s32 &l : g_level)
        l = kDefaultLevel;
    g_wait = 0;
    g_text.clear();
});

// The module a level record names: its id, or "all" by name with the id DU_ID_BUTT.
bool record_ok(const LOG_LEVEL_CONF_S &rec)
{
    return rec.enModId < DU_ID_BUTT ||
           (rec.enModId == DU_ID_BUTT && strncmp(rec.cModName, "all", sizeof rec.cModName) == 0);
}

int log_set_level(void *arg)
{
    LOG_LEVEL_CONF_S rec;
    if (!get_user(rec, arg))
        return fail(EFAULT);
    // Levels must lie in [0, LOG_LEVEL_MAX]. A bad record is answered with
    // DU_ERR_SYS_ILLEGAL_PARAM as the return value, not with -1 and errno.
    if (!record_ok(rec) || rec.s32Level < 0 || rec.s32Level > LOG_LEVEL_MAX)
        return DU_ERR_SYS_ILLEGAL_PARAM;
    std::lock_guard<std::mutex> lock(g_lock);
    // The id DU_ID_BUTT ("all") sets every module's level; any other id sets just that module's.
    for (u32 m = 0; m < DU_ID_BUTT; m++)
        if (m == rec.enModId || rec.enModId == DU_ID_BUTT)
            g_level[m] = rec.s32Level;
    return 0;
}

int log_get_level(void *arg)
{
    LOG_LEVEL_CONF_S rec;
    if (!get_user(rec, arg))
        return fail(EFAULT);
    // Getting has no "all" form: only a single module id is taken.
    if (rec.enModId >= DU_ID_BUTT)
        return DU_ERR_SYS_ILLEGAL_PARAM;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        rec.s32Level = g_level[rec.enModId];
    }
    // The caller's record comes back with the level filled in and its other fields as sent.
    return put_user(arg, rec) ? 0 : fail(EFAULT);
}

int log_set_wait(void *arg)
{
    u32 wait;
    if (!get_user(wait, arg))
        return fail(EFAULT);
    std::lock_guard<std::mutex> lock(g_lock);
    g_wait = wait;
    return 0;
}

const IoctlOp<void> kLogOps[] = {
    {LOG_SET_LEVEL_CTRL, log_set_level},
    {LOG_GET_LEVEL_CTRL, log_get_level},
    {LOG_SET_WAIT_CTRL, log_set_wait},
};

class LogDevice : public Device {
public:
    int ioctl(unsigned long request, void *arg) override { return dispatch(kLogOps, request, arg); }

    // Never blocks: an empty log reads 0 bytes.
    ssize_t read(void *buf, size_t count) override
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Takes at most `count` bytes from the front. With 100 bytes buffered and count 40, the
        // read returns 40 and 60 stay for the next read.
        size_t n = std::min(count, g_text.size());
        if (n && !copy_to_user(buf, g_text.data(), n))
            return fail(EFAULT);
        // The bytes are erased only after the copy succeeds, so a read that fails with EFAULT
        // loses nothing.
        g_text.erase(0, n);
        return (ssize_t)n;
    }
};

DeviceRegistration log_device("/dev/logmpp", [](int) { return std::make_shared<LogDevice>(); });

} // namespace

bool mpp_refused(const char *device, unsigned long request)
{
    const unsigned long refused = conf_request(std::string(device) + "_refuse");
    // A value of 0 means no knob is set, so request 0 can never be refused this way.
    return refused != 0 && refused == request;
}

void mpp_log(uint32_t mod, int level, const char *fmt, ...)
{
    char what[256];
    va_list ap;
    va_start(ap, fmt);
    // Formats before taking the lock. Text past 255 bytes is cut off by vsnprintf.
    vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(g_lock);
    // Unknown module ids and levels above the module's are dropped without a word.
    if (mod >= DU_ID_BUTT || level > g_level[mod])
        return;
    // Level 2 from module 5 saying "x" gives "<2>[mod 5] x\n".
    g_text += "<" + std::to_string(level) + ">[mod " + std::to_string(mod) + "] " + what + "\n";
    // Cuts through the first newline at or after size - kLogMax. One is always found, because the
    // text ends in the newline just appended, so the cut never splits a line.
    if (g_text.size() > kLogMax) // the oldest lines go first
        g_text.erase(0, g_text.find('\n', g_text.size() - kLogMax) + 1);
}

} // namespace sim
