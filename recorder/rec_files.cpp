// Recording files on the card: names, the boot scan, the index files and the
// room for the next file (what loop recording deletes for it: rec_loop.cpp).
#include "recorder/rec_files.h"

#include "board/board.h"
#include "core/kx_thread.h"
#include "core/rec_state.h"
#include "core/regular_file.h"
#include "core/safe_file.h"
#include "recorder/file_call.h"
#include "recorder/rec_card.h"
#include "recorder/rec_loop.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

char test_hname[8] = "9999999";
char test_tname[8] = "0000000";
char test_pho_dir_tname[6] = "KR100";
char test_pho_tname[4] = "000";
uint8_t u8FileHeadNameIsChange = 0;
KX_REC_STATE_S gRecState;

namespace {

const char kCardDir[] = "/mnt/sdcard0/";
constexpr const auto &kMovieDir = kRecMovieDir;
constexpr const auto &kAlarmDir = kRecAlarmDir;
const char kPhotoDir[] = "/mnt/sdcard0/PHOTO";
const char kPrefix[] = "KORVAN";
constexpr size_t kPrefixLen = sizeof kPrefix - 1;
const char kDfFile[] = "/mnt/diskused.bat";
const char kDfCommand[] = "df -a > /mnt/diskused.bat";
const char kCardDevice[] = "/dev/mmcblk0p1";

constexpr size_t kMovieNameLen = 17; // KORVAN + 7 digits + .mp4
constexpr size_t kPhotoNameLen = 13; // KORVAN + 3 digits + .jpg
constexpr size_t kIndexLineMax = 127;
constexpr size_t kDfLineMax = 255;
constexpr uint64_t kAlarmKiBPerMinute = 51200;

// The name state is shared by the scan thread and the name requests; a
// request waits until a scan that was started has finished.
std::mutex g_names_lock;
std::condition_variable g_scan_done;
bool g_scan_pending = false;
// A scan's listing of that kind was refused: its names are not known.
bool g_movies_unlisted = false, g_photos_unlisted = false;

bool all_digits(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Adds one to a run of decimal digits in place; false when it ran over (all
// nines, now all zeros).
bool increment_digits(char *s, size_t n)
{
    for (size_t i = n; i-- > 0;) {
        if (s[i] != '9') {
            ++s[i];
            return true;
        }
        s[i] = '0';
    }
    return false;
}

// The number of a file name of `total` characters: KORVAN, then `digits`
// decimal digits (copied to `number` with a terminator), then its extension.
bool file_number(const char *name, size_t length, size_t total, size_t digits, char *number)
{
    if (!name || length != total || strnlen(name, length + 1) != length ||
        strncmp(name, kPrefix, kPrefixLen) != 0 || !all_digits(name + kPrefixLen, digits))
        return false;
    memcpy(number, name + kPrefixLen, digits);
    number[digits] = '\0';
    return true;
}

bool make_dir(const char *path)
{
    if (bd_mkdir(path, 0775) == 0)
        return true;
    say_file_call_failed("mkdir", path, errno);
    return false;
}

// Names of the folders (or of everything else) in a firmware folder, and
// their sizes when asked. An entry the card would not stat is in either,
// its size kRecSizeUnknown: a file the card hides still holds its name. A
// listing the card refuses is told (errno kept); one of a folder that is
// not there is not.
bool list_dir(const std::string &dir, bool folders, std::vector<std::string> &names,
              std::vector<uint64_t> *sizes = nullptr)
{
    std::vector<std::string> all;
    if (bd_listdir(dir.c_str(), all) != 0) {
        if (board_listing_refused(errno))
            say_file_call_failed("list", dir, errno);
        return false;
    }
    size_t unchecked = 0;
    for (const std::string &n : all) {
        const std::string path = dir + "/" + n;
        struct stat st;
        uint64_t size = kRecSizeUnknown;
        if (bd_stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode) != folders)
                continue;
            size = (uint64_t)st.st_size;
        } else if (!board_listing_refused(errno)) {
            continue; // gone since the listing
        } else if (unchecked++ == 0) {
            printf("======stat of %s failed (%s): listed all the same\n", path.c_str(), strerror(errno));
        }
        names.push_back(n);
        if (sizes)
            sizes->push_back(size);
    }
    if (unchecked > 1)
        printf("======stat of %zu entries of %s failed: listed all the same\n", unchecked, dir.c_str());
    return true;
}

// Compares the last three characters with an extension, letters in either case.
bool has_extension(const std::string &name, const char *ext3)
{
    if (name.size() < 3)
        return false;
    const char *tail = name.c_str() + name.size() - 3;
    for (int i = 0; i < 3; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != ext3[i])
            return false;
    }
    return true;
}

// Calls fn for every line of at most `max` characters; a longer line is
// passed over whole, so its tail is never taken for a line of its own.
template <class Fn> void for_each_line(FILE *f, size_t max, Fn fn)
{
    std::vector<char> buf(max + 2);
    while (fgets(buf.data(), (int)buf.size(), f)) {
        size_t len = strlen(buf.data());
        bool ended = len > 0 && buf[len - 1] == '\n';
        if (!ended && !feof(f)) {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n')
                ;
            continue;
        }
        fn(buf.data());
    }
}

std::vector<std::string> split_words(const char *line)
{
    std::vector<std::string> words;
    const char *p = line;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        if (p > start)
            words.emplace_back(start, p);
    }
    return words;
}

// A whole decimal word within [min, max].
bool parse_decimal(const std::string &word, long long min, long long max, long long &value)
{
    if (word.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(word.c_str(), &end, 10);
    if (errno || *end || v < min || v > max)
        return false;
    value = v;
    return true;
}

enum class Measure { ok, no_card_line, failed };

// Available KiB of the card from `df`.
Measure measure_free_kib(uint64_t &kib)
{
    if (!board_folder_there(kCardDir)) {
        perror("open /mnt/sdcard0");
        return Measure::failed;
    }
    if (const int status = bd_system(kDfCommand); status != 0) {
        printf("======%s failed (exit status %d)\n", kDfCommand, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        printf("get Disk used info error.......\n");
        return Measure::failed;
    }
    FILE *f = board_fopen_regular(kDfFile);
    if (!f) {
        perror("open /mnt/diskused.bat");
        return Measure::failed;
    }
    Measure result = Measure::no_card_line;
    for_each_line(f, kDfLineMax, [&](const char *line) {
        if (result != Measure::no_card_line)
            return;
        std::vector<std::string> w = split_words(line);
        if (w.empty() || w[0].compare(0, sizeof kCardDevice - 1, kCardDevice) != 0)
            return;
        // file system, size, used, available, use, mount point
        long long avail;
        if (w.size() >= 4 && parse_decimal(w[3], 0, LLONG_MAX, avail)) {
            kib = (uint64_t)avail;
            result = Measure::ok;
        } else {
            result = Measure::failed;
        }
    });
    fclose(f);
    return result;
}

// A file that cannot be asked after is told and taken as not there: a name
// so taken is still refused by the exclusive create of a new file.
bool file_exists(const std::string &path) { return board_file_there(path); }

bool valid_number7(const char *s) { return strnlen(s, 8) == 7 && all_digits(s, 7); }

// The free space for a name request. A measure that failed (a shell step
// can) is told and asked again once before the request gives up on it.
bool measure_for_name(uint64_t &space)
{
    if (measure_free_kib(space) == Measure::ok)
        return true;
    puts("the card's free space could not be measured: asked again");
    if (measure_free_kib(space) == Measure::ok)
        return true;
    printf("KX_RecordCtr_CalculDiskSpace error\n");
    return false;
}

// A name request's result: 1 clears its refusal, 0 (no number left) keeps it.
int given(int got, RecNameRefusal &refusal)
{
    if (got)
        refusal = RecNameRefusal::none;
    return got;
}

// A movie of that number is on the card already: in MOVIE, or locked into ALARM.
bool movie_taken(const char *number)
{
    std::string locked = std::string(kAlarmDir) + rec_movie_path(number).substr(sizeof kMovieDir - 1);
    return file_exists(rec_movie_path(number)) || file_exists(locked);
}

// The next number after `tail` that no movie has (numbers go round after
// 9999999, and old movies may still hold the next ones): a new movie never
// takes the name of one that is there.
int next_movie(char *tail, char *name)
{
    char next[8];
    memcpy(next, tail, sizeof next);
    next[7] = '\0';
    for (long tries = 0; tries < kRecMovieNumbers; tries++) {
        if (!KX_RecordCtr_CalculateName(next))
            return 0;
        if (!movie_taken(next)) {
            if (tries > 0)
                printf("------%ld movie numbers after %s are taken\n", tries, tail);
            memcpy(tail, next, sizeof next);
            snprintf(name, KX_REC_FILENAME_SIZE, "%s", rec_movie_path(tail).c_str());
            return 1;
        }
    }
    printf("======every movie number is taken\n");
    return 0;
}

// A photo number is taken by the photo, or by its temporary file: one a cut
// left that the boot could not settle is a photo still.
bool photo_taken(const std::string &name)
{
    return file_exists(name) || file_exists(name + SAFE_FILE_TEMP_SUFFIX);
}

// Every photo number is taken, the last folder's last among them.
bool photo_numbers_used_up()
{
    const std::string last = std::string(kPhotoDir) + "/" + test_pho_dir_tname + "/" + kPrefix + test_pho_tname + ".jpg";
    return last == REC_LAST_PHOTO_NAME;
}

// The next photo name that no file has; the numbers only go forward, to
// the last folder.
int next_photo(char *name)
{
    char next[4];
    memcpy(next, test_pho_tname, sizeof next);
    next[3] = '\0';
    do {
        if (!KX_PhotoCtr_CalculateName(next)) {
            printf("KX_PhotoCtr_CalculateName : 0\n");
            if (photo_numbers_used_up())
                printf("======the photo numbers are used up: the last photo name, %s, is taken\n",
                       REC_LAST_PHOTO_NAME);
            name[0] = '\0'; // not the taken name the loop last tried
            return 0;
        }
        memcpy(test_pho_tname, next, sizeof next);
        snprintf(name, KX_REC_FILENAME_SIZE, "%s/%s/%s%s%s", kPhotoDir, test_pho_dir_tname, kPrefix, test_pho_tname,
                 ".jpg");
    } while (photo_taken(name));
    return 1;
}

// A locked movie's name, KORVAN and seven digits, then anything (a "_N"
// that a clash once added) and the extension mp4: the number raises the
// newest number; the oldest stays with MOVIE, where loop recording deletes.
void raise_tail_to(const std::string &name)
{
    char number[8];
    const size_t numbered = kPrefixLen + 7;
    if (name.size() < numbered + 4 || !has_extension(name, "mp4") ||
        !file_number(name.substr(0, numbered).c_str(), numbered, numbered, 7, number))
        return;
    if (strcmp(number, test_tname) > 0)
        strcpy(test_tname, number);
}

// A folder a scan could not read; false, errno kept for the scan's caller.
bool unread(const std::string &dir)
{
    const int err = errno;
    fprintf(stderr, "cannot open directory: %s\n", dir.c_str());
    errno = err;
    return false;
}

// The last photo folder and its last number, raised to what the card
// holds (KR100 made on a card without one); false when a folder can't be
// read (errno set).
bool scan_photos()
{
    std::vector<std::string> names;
    u8FileHeadNameIsChange = 0;
    if (!list_dir(kPhotoDir, true, names))
        return unread(kPhotoDir);
    for (auto &n : names)
        Set_PhotoDirTName(n.c_str());

    if (u8FileHeadNameIsChange) {
        std::string folder = std::string(kPhotoDir) + "/" + test_pho_dir_tname;
        names.clear();
        if (!list_dir(folder, false, names))
            return unread(folder);
        for (auto &n : names)
            if (n.compare(0, kPrefixLen, kPrefix) == 0 && has_extension(n, "jpg"))
                Set_PhotoTName(n.c_str(), n.size());
    } else {
        std::string folder = std::string(kPhotoDir) + "/KR100";
        puts(make_dir(folder.c_str()) ? "make dir ok" : "make dir fail");
    }
    return true;
}

// The oldest and newest movie numbers, raised to what MOVIE and ALARM
// hold; false when a folder can't be read (errno set; ALARM may be missing).
bool scan_movies()
{
    std::vector<std::string> names;
    u8FileHeadNameIsChange = 0; // a photo scan before this one may have left it set
    if (!list_dir(kMovieDir, false, names))
        return unread(kMovieDir);
    for (auto &n : names)
        if (n.compare(0, kPrefixLen, kPrefix) == 0 && has_extension(n, "mp4"))
            Set_HTName_File(n.c_str(), n.size());
    if (!u8FileHeadNameIsChange)
        strcpy(test_hname, "0000000");
    // Locked movies keep their numbers in ALARM: new names follow them too,
    // or a recording would take the name of a locked one.
    names.clear();
    if (!list_dir(kAlarmDir, false, names))
        return !board_listing_refused(errno);
    for (auto &n : names)
        raise_tail_to(n);
    return true;
}

// A kind's scan. A listing the card refused may hide the files that hold
// the next numbers: that kind's names stay unknown (told) until a scan
// lists them, and none is given meanwhile.
bool scan_known(bool (*scan)(), bool &unlisted, const char *kind)
{
    const bool ok = scan();
    const int err = errno;
    unlisted = !ok && board_listing_refused(err);
    if (unlisted)
        printf("======the %s numbers on the card are not known: none is given until the card lists them\n", kind);
    errno = err;
    return ok;
}

bool scan_movies_known() { return scan_known(scan_movies, g_movies_unlisted, "movie"); }
bool scan_photos_known() { return scan_known(scan_photos, g_photos_unlisted, "photo"); }

void scan_card()
{
    const bool movies = scan_movies_known();
    if (scan_photos_known() && movies)
        printf("h:%s t:%s pd:%s pt:%s\n", test_hname, test_tname, test_pho_dir_tname, test_pho_tname);
}

// Names of a kind are known, or listed again now.
bool names_known(bool photo)
{
    if (photo)
        return !g_photos_unlisted || scan_photos_known();
    return !g_movies_unlisted || scan_movies_known();
}

// The index file of each kind and the slots its head and tail go into.
struct IndexFile {
    int type;
    const char *path;
    int head_slot;
};
const IndexFile kIndexFiles[] = {
    {KX_REC_TYPE_MOVIE, "/mnt/manualrec.dat", REC_SLOT_MANUAL_HEAD},
    {KX_REC_TYPE_ALARM, "/mnt/alarmrec.dat", REC_SLOT_ALARM_HEAD},
    {KX_REC_TYPE_PHOTO, "/mnt/picrec.dat", REC_SLOT_PHOTO_HEAD},
};

void clear_slots(int head_slot)
{
    std::lock_guard<std::mutex> lock(g_names_lock);
    memset(gRecState.aszSlot[head_slot], 0, sizeof gRecState.aszSlot[head_slot]);
    memset(gRecState.aszSlot[head_slot + 1], 0, sizeof gRecState.aszSlot[head_slot + 1]);
}

// Creates a card folder unless it is there; a failure clears the kind's slots.
void ensure_folder(const char *path, int head_slot)
{
    if (!board_folder_there(path) && !make_dir(path))
        clear_slots(head_slot);
}

} // namespace

bool rec_list_dir(const std::string &dir, bool folders, std::vector<std::string> &names,
                  std::vector<uint64_t> *sizes)
{
    return list_dir(dir, folders, names, sizes);
}

std::string rec_movie_path(const char *number)
{
    char path[KX_REC_FILENAME_SIZE];
    snprintf(path, sizeof path, "%s/%s%s%s", kMovieDir, kPrefix, number, ".mp4");
    return path;
}

bool rec_movie_number(const std::string &name, char *number)
{
    return has_extension(name, "mp4") && file_number(name.c_str(), name.size(), kMovieNameLen, 7, number);
}

bool rec_valid_movie_number(const char *number) { return valid_number7(number); }

bool rec_free_kib_for_name(uint64_t &kib) { return measure_for_name(kib); }

bool rec_is_movie_name(const std::string &name)
{
    return name.compare(0, kPrefixLen, kPrefix) == 0 && has_extension(name, "mp4") &&
           name.size() > kPrefixLen + 4 && name[name.size() - 4] == '.';
}

int rec_files_next_free_photo(char *name, size_t size)
{
    if (!name || size < KX_REC_FILENAME_SIZE)
        return 0;
    std::lock_guard<std::mutex> lock(g_names_lock);
    return scan_photos_known() && next_photo(name) ? 1 : 0;
}

int KX_RecordCtr_InitAllfileName()
{
    if (!board_folder_there(kCardDir)) {
        perror("open /mnt/sdcard0");
        return 255;
    }
    ensure_folder("/mnt/sdcard0/MOVIE/", REC_SLOT_MANUAL_HEAD);
    KX_RecordCtr_InitRecfilename(KX_REC_TYPE_MOVIE);
    ensure_folder("/mnt/sdcard0/PHOTO/", REC_SLOT_PHOTO_HEAD);
    KX_RecordCtr_InitRecfilename(KX_REC_TYPE_PHOTO);
    return 1;
}

int KX_RecordCtr_InitRecfilename(int type)
{
    const IndexFile *index = nullptr;
    for (auto &i : kIndexFiles)
        if (i.type == type)
            index = &i;
    if (!index)
        return 255;
    FILE *f = board_fopen_regular(index->path);
    if (!f)
        return 255;
    std::lock_guard<std::mutex> lock(g_names_lock);
    for_each_line(f, kIndexLineMax, [&](const char *line) {
        std::vector<std::string> w = split_words(line);
        long long code;
        if (w.size() < 2 || !parse_decimal(w[0], INT_MIN, INT_MAX, code))
            return;
        const std::string &name = w[1];
        if (name.size() >= sizeof gRecState.aszSlot[0])
            return;
        // Low nibble: record entry 0 or 1; high nibble 5 head, 0xA tail.
        unsigned sel = (unsigned)code & 0xFF;
        if ((sel & 0x0F) > 1)
            return;
        int slot;
        if ((sel >> 4) == 0x5)
            slot = index->head_slot;
        else if ((sel >> 4) == 0xA)
            slot = index->head_slot + 1;
        else
            return;
        snprintf(gRecState.aszSlot[slot], sizeof gRecState.aszSlot[slot], "%s", name.c_str());
    });
    fclose(f);
    return 0;
}

void *Get_File_Thread_Test(void *)
{
    {
        std::lock_guard<std::mutex> lock(g_names_lock);
        scan_card();
        g_scan_pending = false;
    }
    g_scan_done.notify_all();
    return nullptr;
}

int File_Get_Name_Thread()
{
    {
        std::lock_guard<std::mutex> lock(g_names_lock);
        g_scan_pending = true;
    }
    pthread_t thread;
    int ret = KX_THCreate_API(&thread, nullptr, Get_File_Thread_Test, nullptr);
    if (ret != 0) {
        errno = ret;
        perror("create record contorl");
        {
            std::lock_guard<std::mutex> lock(g_names_lock);
            g_scan_pending = false;
        }
        g_scan_done.notify_all();
        return ret;
    }
    // Nobody waits for the scan by joining it.
    pthread_detach(thread);
    return 0;
}

void File_Wait_Name_Scan()
{
    std::unique_lock<std::mutex> lock(g_names_lock);
    g_scan_done.wait(lock, [] { return !g_scan_pending; });
}

const char *rec_name_not_full_because(RecNameRefusal why)
{
    static const struct {
        RecNameRefusal why;
        const char *said;
    } kNotFull[] = {
        {RecNameRefusal::unmeasured, "the card's free space could not be measured"},
        {RecNameRefusal::not_removed, "the older movies that make room could not be removed"},
        {RecNameRefusal::not_checked, "the older movies that might make room could not be checked"},
        {RecNameRefusal::not_listed, "the card's folders could not be listed"},
    };
    for (const auto &row : kNotFull)
        if (row.why == why)
            return row.said;
    return nullptr;
}

long long KX_RecordCtr_CalculDiskSpace()
{
    uint64_t kib = 0;
    switch (measure_free_kib(kib)) {
    case Measure::ok:
        return kib > (uint64_t)LLONG_MAX ? LLONG_MAX : (long long)kib;
    case Measure::no_card_line:
        return 0;
    default:
        return -1;
    }
}

int KX_RecordCtr_Getfilename(char *name, size_t size, uint8_t entry, uint8_t type, uint32_t minutes,
                             uint32_t bitRate)
{
    return rec_files_name(name, size, entry, type, minutes, bitRate, nullptr);
}

int rec_files_name(char *name, size_t size, uint8_t entry, uint8_t type, uint32_t minutes, uint32_t bitRate,
                   RecNameRefusal *why)
{
    RecNameRefusal ignored;
    RecNameRefusal &refusal = why ? *why : ignored;
    refusal = RecNameRefusal::bad_request;
    if (!name || size < KX_REC_FILENAME_SIZE || entry >= KX_REC_ENTRY_NUM)
        return 0;
    if (type != KX_REC_TYPE_MOVIE && type != KX_REC_TYPE_ALARM && type != KX_REC_TYPE_PHOTO)
        return 0;

    std::unique_lock<std::mutex> lock(g_names_lock);
    g_scan_done.wait(lock, [] { return !g_scan_pending; });
    if (!names_known(type == KX_REC_TYPE_PHOTO)) {
        refusal = RecNameRefusal::not_listed;
        return 0;
    }

    uint8_t loop = gRecCmd[entry].bCycleMode;
    if (entry == KX_REC_ENTRY_PHOTO)
        gRecState.au8State[3] = loop;
    // A card that cannot be measured is not a full card: nothing is deleted.
    uint64_t space = 0;
    if (!measure_for_name(space)) {
        refusal = RecNameRefusal::unmeasured;
        return 0;
    }
    refusal = RecNameRefusal::no_room;

    // A movie folder taken away since the boot (on a computer) is made
    // again; one that can't be made fails the file's creation, visibly.
    if (type != KX_REC_TYPE_PHOTO && !board_folder_there(kMovieDir) && !make_dir(kMovieDir))
        printf("======cannot make %s: %s\n", kMovieDir, strerror(errno));

    char *head = test_hname, *tail = test_tname;
    uint64_t need;
    if (type == KX_REC_TYPE_MOVIE) {
        // One file's worth of video (bitRate >> 13 is KiB/s) on top of the reserve.
        need = loop ? (uint64_t)(bitRate >> 13) * minutes * 60 + REC_MOVIE_RESERVE_KIB : REC_MOVIE_RESERVE_KIB;
        printf("max leave space : 0x%llx current space:0x%llx\n", (unsigned long long)need,
               (unsigned long long)space);
    } else if (type == KX_REC_TYPE_ALARM) {
        need = kAlarmKiBPerMinute * minutes;
        head = gRecState.aszSlot[REC_SLOT_ALARM_HEAD];
        tail = gRecState.aszSlot[REC_SLOT_ALARM_TAIL];
    } else {
        need = REC_PHOTO_RESERVE_KIB;
    }

    if (space > need) {
        const int got = type == KX_REC_TYPE_PHOTO ? next_photo(name) : next_movie(tail, name);
        if (!got && type == KX_REC_TYPE_PHOTO && photo_numbers_used_up())
            refusal = RecNameRefusal::numbers_used_up;
        return given(got, refusal);
    }
    if (type == KX_REC_TYPE_PHOTO) {
        printf("no enough space !!!\n");
        return 0;
    }
    printf("bSpace = %d,p->bCycleMode = %d\n", 0, loop);
    if (!loop)
        return 0;
    refusal = rec_loop_free_oldest(head, tail, need, space);
    if (refusal != RecNameRefusal::none)
        return 0;
    refusal = RecNameRefusal::no_room;
    return given(next_movie(tail, name), refusal);
}

int KX_RecordCtr_CalculateName(char *number7)
{
    if (!valid_number7(number7)) {
        printf("name is not in system %s\n", number7);
        strcpy(number7, "0000001");
        return 0;
    }
    if (!increment_digits(number7, 7))
        strcpy(number7, "0000001");
    return 1;
}

int KX_PhotoDirCtr_CalculateName(char *folder5)
{
    if (strcmp(folder5, "KR199") == 0)
        return 0;
    if (strnlen(folder5, 6) != 5 || strncmp(folder5, "KR1", 3) != 0 || !all_digits(folder5 + 3, 2)) {
        printf("dir is not in system %s\n", folder5);
        strcpy(folder5, "KR100");
        return 0;
    }
    increment_digits(folder5 + 3, 2); // below 99: KR199 has no successor
    std::string path = std::string(kPhotoDir) + "/" + folder5;
    if (!make_dir(path.c_str())) {
        printf(" mkdir fail \n");
        return 0;
    }
    memcpy(test_pho_dir_tname, folder5, sizeof test_pho_dir_tname);
    return 1;
}

int KX_PhotoCtr_CalculateName(char *number3)
{
    if (strcmp(number3, "999") == 0) {
        char folder[6];
        memcpy(folder, test_pho_dir_tname, sizeof folder);
        folder[5] = '\0';
        if (!KX_PhotoDirCtr_CalculateName(folder)) {
            printf("KX_PhotoDirCtr_CalculateName : 0 \n");
            return 0;
        }
        strcpy(number3, "000");
    }
    if (strnlen(number3, 4) != 3 || !all_digits(number3, 3)) {
        printf("Photo name is not in system %s\n", number3);
        strcpy(number3, "001");
        return 0;
    }
    increment_digits(number3, 3); // below 999: that one moved to the next folder
    return 1;
}

int Set_HTName_File(const char *name, size_t length)
{
    char number[8];
    if (!file_number(name, length, kMovieNameLen, 7, number))
        return 0;
    if (strcmp(number, test_hname) < 0)
        strcpy(test_hname, number);
    if (strcmp(number, test_tname) > 0)
        strcpy(test_tname, number);
    // Any movie found counts, also one numbered 9999999.
    u8FileHeadNameIsChange = 1;
    return 1;
}

int Set_PhotoDirTName(const char *name)
{
    if (!name || strnlen(name, 6) != 5 || strncmp(name, "KR1", 3) != 0 || !all_digits(name + 3, 2))
        return 0;
    u8FileHeadNameIsChange = 1;
    if (strcmp(name, test_pho_dir_tname) > 0)
        memcpy(test_pho_dir_tname, name, sizeof test_pho_dir_tname);
    return 1;
}

int Set_PhotoTName(const char *name, size_t length)
{
    char number[4];
    if (!file_number(name, length, kPhotoNameLen, 3, number))
        return 0;
    u8FileHeadNameIsChange = 1;
    if (strcmp(number, test_pho_tname) > 0)
        memcpy(test_pho_tname, number, sizeof test_pho_tname);
    return 1;
}
