// The SD card: detection, mounting, free space and the card operations.
#include "app/sd_card.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <strings.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/board.h"
#include "core/board_file.h"
#include "core/console_words.h"
#include "core/msg_hub.h"
#include "core/regular_file.h"
#include "core/run_thread.h"
#include "recorder/dv_mp4_file.h"
#include "recorder/file_call.h"

std::atomic<uint32_t> card_state{CARD_STATE_ABSENT};
int dev_fd = -1;
volatile uint8_t *card_io_base = nullptr;

std::atomic<uint8_t> u8NeedLockFileTH{0};
char u8LockFileName[60];

namespace {

constexpr uint32_t kNoCard = 1; // detect byte without a card
constexpr int kCardMajor = 179;
constexpr int kScsiMajor = 8;
constexpr unsigned long kMountNoExec = 8;
// A mount point that stays busy after this many unmounts is given up.
constexpr int kMountBusyTries = 3;
// Names a locked file may take in ALARM: its own, then with a counter.
constexpr int kLockNameTries = 100;

const char *const kCardMount = "/mnt/sdcard0";
const char *const kMovieDir = "/mnt/sdcard0/MOVIE";
const char *const kAlarmDir = "/mnt/sdcard0/ALARM";

std::atomic<uint32_t> movefile_run{0};
bool g_card_mounted = false; // the last detection mounted the card's partition
// The slot as the detect byte last showed it. A scan posts a change of the
// slot, not of card_state: a card in the slot that start-up could not mount
// is no card to record on, and no card put in either.
bool g_slot_holds_card = false;
RunThread movefile_thread;

// perror that leaves errno as it found it, for the caller's message.
void report(const char *what)
{
    int err = errno;
    perror(what);
    errno = err;
}

// u8LockFileName, written by the MP4 thread, and the requests, by the
// handler; read here.
std::mutex lock_name_mutex;

// A lock asked for: the file by its path then and its number, which a move
// keeps; number 0 for the running file u8LockFileName names.
struct LockRequest {
    std::string path;
    unsigned long file = 0;
};
std::deque<LockRequest> g_lock_requests; // under lock_name_mutex

// A lock that cannot move its movie: said with why, and the handler gives
// the card-error blink, for the user takes the movie for kept while loop
// recording may delete it first.
void lock_failed(const char *name, const std::string &why)
{
    printf("======the lock of %s failed: %s\n", name, why.c_str());
    hcmgr_snd_msg(AMSG_LOCK_FAILED);
}

// ALARM made whenever the lock runs: a listing the card refuses must not
// leave it unmade, and one that is there answers EEXIST. False with errno
// set, for the lock's one line.
bool alarm_folder_made() { return bd_mkdir(kAlarmDir, 0775) == 0 || errno == EEXIST; }

// The first name in ALARM the card says is free, into `target`: the
// movie's own, then with a counter before the one extension. 1 found, 0
// when none is; -1 (errno set) when the card refused to check `target`,
// which ends the search: the names after it would be asked in vain.
int free_alarm_name(const char *name, char (&target)[160])
{
    const size_t len = strlen(name);
    const bool mp4 = len > 4 && strcasecmp(name + len - 4, ".mp4") == 0;
    const int stem = (int)(mp4 ? len - 4 : len);
    const char *ext = mp4 ? name + len - 4 : ".mp4";
    snprintf(target, sizeof target, "%s/%s", kAlarmDir, name);
    // `mv` replaces what has the name: only a name the card says is free.
    for (int n = 0; n < kLockNameTries; ++n) {
        const int there = board_file_state(target);
        if (there == 0)
            return 1;
        if (there < 0)
            return -1;
        snprintf(target, sizeof target, "%s/%.*s_%d%s", kAlarmDir, stem, name, n, ext);
    }
    return 0;
}

// A check the card refused, in the lock's words: the path and the card's error.
std::string unchecked(const char *path) { return std::string(path) + " cannot be checked (" + strerror(errno) + ")"; }

size_t name_at(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The next request; with none (the flag set alone), the running file.
LockRequest next_request()
{
    std::lock_guard<std::mutex> g(lock_name_mutex);
    if (g_lock_requests.empty())
        return {};
    LockRequest r = std::move(g_lock_requests.front());
    g_lock_requests.pop_front();
    return r;
}

// Where the file a request names is now, empty for none: the recorder
// follows the file MODE's press found open through its close and moves;
// the running file u8LockFileName names is where the recording writes
// it, or in MOVIE.
std::string lock_target(const LockRequest &r)
{
    if (r.file) {
        const std::string where = dv_mp4_file_path(r.file);
        return where.empty() ? r.path : where;
    }
    char name[sizeof u8LockFileName + 1] = {};
    {
        std::lock_guard<std::mutex> g(lock_name_mutex);
        memcpy(name, u8LockFileName, strnlen(u8LockFileName, sizeof u8LockFileName));
    }
    if (!name[0])
        return "";
    const std::string running = dv_mp4_open_file();
    if (running.compare(name_at(running), std::string::npos, name) == 0)
        return running;
    return std::string(kMovieDir) + "/" + name;
}

void lock_one_file(const LockRequest &request)
{
    const std::string where = lock_target(request);
    if (where.empty()) {
        puts(console_words::kLockNoFile);
        hcmgr_snd_msg(AMSG_LOCK_FAILED);
        return;
    }
    // Locked by an earlier MODE: in ALARM, where the recording may write on.
    if (where.compare(0, name_at(where), std::string(kAlarmDir) + "/") == 0) {
        printf("%s%s (locked already)\n", console_words::kLockedFile, where.c_str());
        return;
    }
    const char *name = where.c_str() + name_at(where);
    const std::string stays = std::string("; it stays in ") + kMovieDir;
    if (!alarm_folder_made()) {
        lock_failed(name, std::string("the folder ") + kAlarmDir + " cannot be made (" + strerror(errno) + ")" + stays);
        return;
    }
    char source[160];
    snprintf(source, sizeof source, "%s/%s", kMovieDir, name);
    if (const int there = board_file_state(source); there <= 0) {
        lock_failed(name, there < 0 ? unchecked(source) : std::string("it is not in ") + kMovieDir);
        return;
    }
    char target[160];
    if (const int found = free_alarm_name(name, target); found <= 0) {
        lock_failed(name, (found < 0 ? unchecked(target) : std::string("no free name in ") + kAlarmDir) + stays);
        return;
    }
    char cmd[400];
    snprintf(cmd, sizeof cmd, "mv %s %s", source, target);
    // The recording may be writing the movie: it follows it into ALARM.
    if (const int status = dv_mp4_move_file(source, target, [&cmd] { return bd_system(cmd); }); status != 0) {
        lock_failed(name, std::string(cmd) + " failed (exit status " +
                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")" + stays);
        return;
    }
    bd_sync();
    printf("%s%s\n", console_words::kLockedFile, target);
}

void *movefile_thread_body(void *)
{
    while (movefile_run) {
        if (u8NeedLockFileTH) {
            lock_one_file(next_request());
            // Cleared once no request waits: one asked meanwhile is not lost.
            std::lock_guard<std::mutex> g(lock_name_mutex);
            if (g_lock_requests.empty())
                u8NeedLockFileTH = 0;
        }
        usleep(5 * 1000);
    }
    return nullptr;
}

} // namespace

int init_sd_card(void)
{
    if (!card_io_base) {
        dev_fd = bd_open("/dev/mem", O_RDWR | O_NONBLOCK);
        if (dev_fd < 0) {
            puts("======mem map failed");
            return -1;
        }
        void *p = bd_mmap(nullptr, SD_CTRL_MAP_LEN, PROT_READ | PROT_WRITE, MAP_SHARED, dev_fd, SD_CTRL_PHYS);
        if (p == MAP_FAILED) {
            puts("======gpiobase mmap failed!");
            bd_close(dev_fd);
            dev_fd = -1;
            return -1;
        }
        card_io_base = static_cast<volatile uint8_t *>(p);
    }
    // Read now, not at the first scan: start-up decides on the card before
    // the scans run, and the first scan must not take the card for a change.
    g_slot_holds_card = kx_Read_SD_State() != kNoCard;
    card_state = g_slot_holds_card ? CARD_STATE_PRESENT : CARD_STATE_ABSENT;
    return 1;
}

void close_sd_dev(void)
{
    if (card_io_base)
        bd_munmap(const_cast<uint8_t *>(card_io_base), SD_CTRL_MAP_LEN);
    card_io_base = nullptr;
    if (dev_fd >= 0)
        bd_close(dev_fd);
    dev_fd = -1;
}

uint32_t kx_Read_SD_State(void)
{
    if (!card_io_base)
        return 0xFFFFFFFF;
    return card_io_base[SD_DETECT_OFFSET];
}

int card_detect(void)
{
    uint32_t v = kx_Read_SD_State();
    if (v == 0xFFFFFFFF)
        return 0; // no controller, no news
    const bool holds = v != kNoCard;
    if (holds == g_slot_holds_card)
        return 0;
    g_slot_holds_card = holds;
    if (holds) {
        card_state = CARD_STATE_PRESENT;
        puts(console_words::kCardInserted);
        hcmgr_snd_msg(HMSG_CARD_IN);
    } else if (card_state == CARD_STATE_PRESENT) {
        card_state = CARD_STATE_ABSENT;
        puts(console_words::kCardRemoved);
        hcmgr_snd_msg(HMSG_CARD_OUT);
    }
    return 0;
}

int FS_Disk_PhyDisk_Detect(void)
{
    puts("FS_Disk_PhyDisk_Detect");
    FILE *f = bd_fopen("/proc/partitions", "r");
    if (!f)
        return -1;
    char line[129];
    g_card_mounted = false;
    while (fgets(line, sizeof line, f)) {
        int major, minor, blocks;
        char name[64];
        // The title line, empty lines and cut lines carry no partition.
        if (sscanf(line, "%d %d %d %63s", &major, &minor, &blocks, name) != 4)
            continue;
        if (major == kCardMajor)
            FS_Disk_Add_PhyDisk(name, major, minor, blocks);
    }
    fclose(f);
    // Without a mounted partition the mount point is a bare folder of the
    // root file system: nothing may be recorded there.
    if (!g_card_mounted) {
        puts(console_words::kCardNotMounted);
        return -1;
    }
    return 0;
}

int FS_Disk_Add_PhyDisk(const char *name, int major, int minor, int blocks)
{
    (void)minor;
    (void)blocks;
    if (!name || (major != kScsiMajor && major != kCardMajor))
        return 0;
    size_t len = strlen(name);
    if (len == 7 && strncmp(name, "mmc", 3) == 0)
        return 0; // the whole card: its partitions are mounted, not it
    int card, part;
    char tail;
    if (len == 9 && sscanf(name, "mmcblk%dp%d%c", &card, &part, &tail) == 2) {
        // Every partition would land on the card's one mount point: only
        // the first is mounted.
        if (part != 1)
            return 0;
        char device[32], mount_name[16], point[32];
        snprintf(device, sizeof device, "/dev/mmcblk%dp%d", card, part);
        snprintf(mount_name, sizeof mount_name, "sdcard%d", card);
        snprintf(point, sizeof point, "/mnt/%s", mount_name);
        bd_umount(point);
        if (FS_Disk_Make_MountPoint(device, mount_name) != 0)
            printf("mount %s: %s\n", name, strerror(errno));
        else
            g_card_mounted = true;
        return 0;
    }
    printf("add disk not hard disk name=%s\n", name);
    return 0;
}

int FS_Disk_Make_MountPoint(const char *device, const char *name)
{
    char point[64];
    snprintf(point, sizeof point, "/mnt/%s", name);
    if (!board_file_there(point) && bd_mkdir(point, 060) != 0 && errno != EEXIST) {
        report("mkdir");
        return -1;
    }
    for (int tries = 1;; ++tries) {
        if (bd_mount(device, point, "vfat", kMountNoExec, "") == 0)
            return 0;
        if (errno != EBUSY) {
            report("Mount Hard Disk");
            return -1;
        }
        if (tries == kMountBusyTries) {
            report("Mount Hard Disk");
            return -1;
        }
        if (bd_umount(point) != 0) {
            report("Umount Hard Disk");
            return -1;
        }
    }
}

int sd_card_free_kib(uint64_t *kib)
{
    struct statvfs st;
    if (bd_statvfs(kCardMount, &st) != 0)
        return -1;
    *kib = (uint64_t)st.f_bavail * st.f_frsize / 1024; // exact for clusters under 1 KiB too
    return 0;
}

uint64_t Get_SD_Card_Space_2(void)
{
    uint64_t kib = 0;
    return sd_card_free_kib(&kib) == 0 ? kib : 0;
}

int mount_sd_card(void)
{
    int rc = bd_system("mount -t vfat /dev/mmcblk0p1 /mnt/sdcard0");
    usleep(500 * 1000);
    return rc == 0 ? 0 : -1;
}

int FS_Disk_Umount_SD(void)
{
    if (!board_folder_there("/mnt")) {
        perror("open mnt\n");
        return -1;
    }
    if (bd_umount(kCardMount) != 0)
        perror("Umount Hard Disk\n");
    // Only an empty mount point goes; a card's files never do.
    if (bd_remove(kCardMount) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT && errno != EBUSY)
        say_file_call_failed("remove", kCardMount, errno);
    return 0;
}

int FS_DISK_FormatDisk(void)
{
    if (bd_system("fdisk /dev/mmcblk0p1 <<EOO\nd\n1\nd\nn\np\n1\n\n\nt\nb\nw\n\nEOO") != 0) {
        perror("fdisk Hard Disk\n");
        return -1;
    }
    return 0;
}

int mkdir_sd_media_path(void)
{
    const char *const dirs[] = {"/mnt/sdcard0/MOVIE", "/mnt/sdcard0/PHOTO"};
    int rc = 0;
    for (const char *d : dirs) {
        if (board_folder_there(d))
            continue;
        char cmd[64];
        snprintf(cmd, sizeof cmd, "mkdir %s", d);
        if (bd_system(cmd) != 0)
            rc = -1;
        usleep(5 * 1000);
    }
    return rc;
}

int FS_Disk_Make_IndexNode(const char *path, int minor)
{
    if (!path)
        return -1;
    mode_t mask = umask(0);
    umask(mask);
    if (mknod(bd_path(path).c_str(), S_IFBLK | (0666 & ~mask), makedev(kCardMajor, minor)) != 0 &&
        errno != EEXIST) {
        perror("mknod for DISK partition");
        return -1;
    }
    return 0;
}

void set_lock_file_name(const char *path)
{
    const char *base = path ? strrchr(path, '/') : nullptr;
    base = base ? base + 1 : path ? path : "";
    std::lock_guard<std::mutex> g(lock_name_mutex);
    memset(u8LockFileName, 0, sizeof u8LockFileName);
    strncpy(u8LockFileName, base, sizeof u8LockFileName);
}

void request_file_lock(const char *path, unsigned long file)
{
    std::lock_guard<std::mutex> g(lock_name_mutex);
    g_lock_requests.push_back({path ? path : "", file});
    u8NeedLockFileTH = 1;
}

int DV_DC_MoveFile_ThreadRun(void)
{
    puts("DV_DC_MoveFile_ThreadRun");
    return run_thread_start(movefile_thread, movefile_run, movefile_thread_body);
}

int DV_DC_MoveFile_ThreadStop(void) { return run_thread_stop(movefile_thread, movefile_run); }
