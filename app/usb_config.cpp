// The card settings-file thread: settings carried by file names.
#include "app/usb_config.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "app/devices/date_time.h"
#include "app/devices/rtc.h"
#include "app/leds.h"
#include "app/pref.h"
#include "app/settings_file.h"
#include "app/usb_config_names.h"
#include "board/board.h"
#include "core/console_words.h"
#include "core/regular_file.h"
#include "core/run_thread.h"
#include "core/safe_file.h"
#include "recorder/rec_card.h"

std::atomic<uint32_t> th_usbReadFile_run{0};

using namespace usb_names;

namespace usb_names {
std::atomic<bool> names_left{false};
std::atomic<bool> names_unsaved{false};
std::atomic<bool> names_unread{false};
} // namespace usb_names

namespace {

constexpr uint32_t kNotADigit = 255;
// Out of every setting's range: a digit group that holds a non-digit takes
// the setting's fallback through the range rules.
constexpr int32_t kNoValue = INT32_MIN;
constexpr int kSignedOffset = 128;

// One setting in a name: `digits` characters, decimal.
struct NameField {
    int word;      // word of DvSystemParam (plus the rule's mode when per_mode)
    int digits;    // 1 or 3
    bool per_mode; // a per-mode setting
    bool minus128; // a signed setting: the group less 128
};

// Digits follow the prefix directly, one field after the other.
struct NameRule {
    const char *prefix;
    int mode; // per-mode element the rule sets
    const NameField *fields;
    size_t count;
};

// Resolution, frame rate, sound, cycle time, loop recording, rotate, time
// stamp, quality, codec, bit-rate algorithm, WDR.
const NameField kMovieFields[] = {
    {PREF_WORD(MovieResolution), 1, true, false},
    {PREF_WORD(MovieFrameRate), 1, true, false},
    {PREF_WORD(MovieSound), 1, true, false},
    {PREF_WORD(MovieCycletime), 1, true, false},
    {PREF_WORD(MovieLoopRecording), 1, true, false},
    {PREF_WORD(MovieRotate), 1, true, false},
    {PREF_WORD(MovieTimestamp), 1, true, false},
    {PREF_WORD(Moviequality), 1, true, false},
    {PREF_WORD(MovieCodec), 1, true, false},
    {PREF_WORD(MovieBitstreamAlgorithm), 1, true, false},
    {PREF_WORD(MovieWDR), 1, true, false},
};
// Capture size, rotate, time stamp, time-lapse interval.
const NameField kPhotoFields[] = {
    {PREF_WORD(MovieResolution), 1, true, false},
    {PREF_WORD(MovieRotate), 1, true, false},
    {PREF_WORD(MovieTimestamp), 1, true, false},
    {PREF_WORD(SetTimeLapseShooting), 1, false, false},
};
// Auto power-off, auto record with external power, one-button record, LED,
// charge from host, light frequency, TV out, power-on, power-off, lens,
// motion detection, its time-out and sensitivity.
const NameField kSystemFields[] = {
    {PREF_WORD(AutoPoweroff), 1, false, false},
    {PREF_WORD(AutoRecordwithExternalPower), 1, false, false},
    {PREF_WORD(OnePowerButtontoAutoRecord), 1, false, false},
    {PREF_WORD(LED), 1, false, false},
    {PREF_WORD(ChargefromUSBHost), 1, false, false},
    {PREF_WORD(Lightfrequency), 1, false, false},
    {PREF_WORD(TVout), 1, false, false},
    {PREF_WORD(Poweron), 1, false, false},
    {PREF_WORD(Poweroff), 1, false, false},
    {PREF_WORD(Lensoption), 1, false, false},
    {PREF_WORD(MotionDetect), 1, false, false},
    {PREF_WORD(MotionDetectTimeout), 1, false, false},
    {PREF_WORD(MotionDetectSensitivity), 1, false, false},
};
// Exposure/white-balance lock, white balance, nine custom gains, exposure
// value, strategy, metering, colour effect, contrast, saturation, sharpness.
const NameField kImageFields[] = {
    {PREF_WORD(EnableManualAELockorAWBLock), 1, false, false},
    {PREF_WORD(WhiteBalance), 1, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 0, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 1, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 2, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 3, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 4, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 5, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 6, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 7, 3, false, false},
    {PREF_WORD(CustomizedWhiteBalance) + 8, 3, false, false},
    {PREF_WORD(ExposureValue), 3, false, true},
    {PREF_WORD(ExposureStrategyMode), 1, false, false},
    {PREF_WORD(ExposureMetering), 1, false, false},
    {PREF_WORD(ColorEffect), 1, false, false},
    {PREF_WORD(Contrast), 3, false, true},
    {PREF_WORD(Saturation), 3, false, true},
    {PREF_WORD(Sharpness), 3, false, true},
};

template <size_t N> constexpr size_t count_of(const NameField (&)[N]) { return N; }

const NameRule kRules[] = {
    {"MODE0-", PREF_VIDEO_MODE1, kMovieFields, count_of(kMovieFields)},
    {"MODE1-", PREF_VIDEO_MODE2, kMovieFields, count_of(kMovieFields)},
    {"MODE2-", PREF_PHOTO_MODE, kPhotoFields, count_of(kPhotoFields)},
    {"SYS-", 0, kSystemFields, count_of(kSystemFields)},
    {"IQS-", 0, kImageFields, count_of(kImageFields)},
};

// "TIME-" then the date format, the default mode, one ignored character and
// the 19 characters of the clock text.
constexpr size_t kTimeDateformatPos = 5;
constexpr size_t kTimeDefaultModePos = 6;
constexpr size_t kTimeClockPos = 8;
constexpr size_t kTimeClockLen = 19;
constexpr int kWordDateformat = PREF_WORD(Dateformat);
constexpr int kWordDefaultMode = PREF_WORD(DefaultMode);

const char *const kListCommand = console_words::kSettingsNamesListing;
const char *const kListFile = "/mnt/cfg.bat";
const char *const kOrigin = "syscfg file name";

std::mutex run_lock;
std::condition_variable run_cond;
RunThread reader_thread;
// Guards those below: the thread writes them, the power-off's removal of
// the names and the reader's stop read them.
std::mutex clock_lock;
// The clock names of this connection in the order the computer wrote them:
// each name's place is the listing the reader first saw it in, names new in
// one listing as sort_by_card_time orders them. Not
// their clock: a computer whose clock was ahead writes its corrected clock
// after, behind the first.
struct SeenName {
    uint64_t order;
    uint64_t listing; // names of one listing are told apart by the card's times alone
};
std::map<std::string, SeenName> seen_time_names;
uint64_t next_seen = 0, next_listing = 0;
// The chip's reading as the connection began, on the clock the chip runs on
// now: a clock this reader sets moves it with the chip, by the time the
// connection has run (steady), so that the marker's two readings give the
// connection's length.
bool has_start = false;
time_t start_reading = 0;
std::chrono::steady_clock::time_point started;
// The clock name whose clock this reader set last.
std::string taken_time_name;
// Clock files applied while this thread runs: setting the clock from one
// every second would hold the clock still.
std::set<std::string> applied_time_names;
// Clock files whose clock the clock chip refused, tried again while the
// computer stays: after `wait` more listings, a wait that doubles at each
// refusal up to kRefusedClockWaitMost, so that a chip that keeps refusing
// is not asked (and told of) every second.
struct RefusedClock {
    int wait;
    int left;
};
std::map<std::string, RefusedClock> refused_time_names;
constexpr int kRefusedClockWaitMost = 64;
// The last listing failed: told at each failure after a listing that
// worked; the card-error blink once a run. The thread's alone.
bool listing_failed = false;
bool listing_blinked = false;

// A group of decimal digits; false when one of them is not a digit.
bool digit_group(const char *p, int digits, int32_t *value)
{
    int32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        uint32_t d = Char2Int(p[i]);
        if (d == kNotADigit)
            return false;
        v = v * 10 + (int32_t)d;
    }
    *value = v;
    return true;
}

// Decodes into a copy of the record, puts the range rules over it, and stores
// the decoded words in the table's order.
int apply_rule(const NameRule &rule, const char *name)
{
    size_t need = strlen(rule.prefix);
    for (size_t i = 0; i < rule.count; ++i)
        need += (size_t)rule.fields[i].digits;
    if (strlen(name) < need)
        return 0;

    DvSystemParam rec = *app_pref_user;
    int words[sizeof kImageFields / sizeof kImageFields[0]];
    const char *p = name + strlen(rule.prefix);
    for (size_t i = 0; i < rule.count; ++i) {
        const NameField &f = rule.fields[i];
        int32_t v;
        if (!digit_group(p, f.digits, &v))
            v = kNoValue;
        else if (f.minus128)
            v -= kSignedOffset;
        words[i] = f.word + (f.per_mode ? rule.mode : 0);
        pref_set_word(&rec, words[i], v);
        p += f.digits;
    }
    settings_fix_ranges(&rec, kOrigin);
    if (rule.fields == kMovieFields)
        settings_fix_frame_rate(&rec, rule.mode);
    for (size_t i = 0; i < rule.count; ++i)
        pref_set_word(app_pref_user, words[i], pref_get_word(&rec, words[i]));
    return 1;
}

// Clock names new in one listing, in the order the computer wrote them as
// far as the card tells. Under clock_lock.
void see_time_names(std::vector<std::string> fresh)
{
    if (fresh.size() > 1)
        sort_by_card_time(fresh);
    for (const std::string &name : fresh)
        seen_time_names.emplace(name, SeenName{next_seen++, next_listing});
    ++next_listing;
}

// The clock names this connection's reader saw, by the listing it first saw
// them in, in the order the computer wrote them. Under clock_lock.
SeenGroups seen_order()
{
    std::vector<std::tuple<uint64_t, uint64_t, std::string>> seen;
    for (const auto &name : seen_time_names)
        seen.emplace_back(name.second.order, name.second.listing, name.first);
    std::sort(seen.begin(), seen.end());
    SeenGroups groups;
    uint64_t listing = UINT64_MAX;
    for (const auto &name : seen) {
        if (groups.empty() || std::get<1>(name) != listing)
            groups.emplace_back();
        listing = std::get<1>(name);
        groups.back().push_back(std::get<2>(name));
    }
    return groups;
}

// A clock name's place in the order the computer wrote them: one whose
// clock the clock can take after one whose can't, then as first seen. Under
// clock_lock.
std::pair<bool, uint64_t> written_order(const std::string &name)
{
    auto at = seen_time_names.find(name);
    if (at == seen_time_names.end())
        at = seen_time_names.emplace(name, SeenName{next_seen++, next_listing++}).first;
    return {settable_clock(name_clock_text(name.c_str())), at->second.order};
}

// Whether a clock name is due: not applied yet, none written after it
// applied or waiting out a refusal (a clock written before never follows
// one written after), and not waiting out a refusal of its own clock (a
// wait counted in listings).
bool time_name_due(const std::string &name)
{
    std::lock_guard<std::mutex> lock(clock_lock);
    if (applied_time_names.count(name))
        return false;
    const auto order = written_order(name);
    for (const std::string &applied : applied_time_names)
        if (written_order(applied) > order)
            return false;
    for (const auto &refused : refused_time_names)
        if (written_order(refused.first) > order)
            return false;
    auto refused = refused_time_names.find(name);
    return refused == refused_time_names.end() || --refused->second.left <= 0;
}

// A clock written later was tried: the ones before it waiting out a refusal
// are superseded, never tried again nor told lost. Under clock_lock.
void drop_older_refused(const std::string &name)
{
    const auto order = written_order(name);
    for (auto at = refused_time_names.begin(); at != refused_time_names.end();)
        at = written_order(at->first) < order ? refused_time_names.erase(at) : std::next(at);
}

// A clock the chip refused: told once with the card-error blink, and the
// name tried again after a wait that grows while the chip refuses.
void clock_refused(const std::string &name, const std::string &text)
{
    bool first;
    {
        std::lock_guard<std::mutex> lock(clock_lock);
        auto at = refused_time_names.emplace(name, RefusedClock{0, 0}).first;
        first = at->second.wait == 0;
        at->second.wait = std::min(std::max(1, at->second.wait * 2), kRefusedClockWaitMost);
        at->second.left = at->second.wait;
        drop_older_refused(name);
    }
    if (!first)
        return;
    printf("======the clock could not be set to %s from the computer's syscfg/%s (said above): tried again while "
           "the computer stays\n",
           text.c_str(), name.c_str());
    card_error_blink();
}

// The clock is set only once the chip takes it: a clock name is applied
// (not again while the thread runs) once its clock is set, or found to be
// no date the clock can take.
int apply_time(const char *name)
{
    if (!time_name_whole(name) || !time_name_due(name))
        return 0;
    printf("fread usb config file  %s\n", name);
    apply_time_modes(name);
    const std::string text = name_clock_text(name);
    printf("fread usb datetime  %s\n", text.c_str());
    const bool set = Set_Date_Time(text.c_str(), DATE_FMT_YMD) == 0;
    if (!set && settable_clock(text)) {
        clock_refused(name, text);
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(clock_lock);
        applied_time_names.insert(name);
        refused_time_names.erase(name);
        drop_older_refused(name);
        time_t clock = 0;
        if (set && clock_text_seconds(text, &clock)) {
            taken_time_name = name;
            const auto ran = std::chrono::steady_clock::now() - started;
            start_reading = clock - (time_t)std::chrono::duration_cast<std::chrono::seconds>(ran).count();
            has_start = true;
        }
    }
    if (set)
        supersede_kept_left();
    printf("app_pref_user->default_mode = %d\n", app_pref_user->DefaultMode);
    return 1;
}

// One reading of the computer's names: each applied, of the clock names
// only the one written last, whatever order they are listed in; a clock
// name of an earlier connection kept for the next start is not this
// computer's. nullptr, or the step that failed (nothing of a listing not
// read whole is applied); a folder that is not there holds no names to
// read.
const char *read_names()
{
    std::vector<std::string> names;
    if (const char *step = list_names([&](const char *name) { names.push_back(name); }))
        return board_file_check(kNamesDir) == 0 ? nullptr : step;
    const std::set<std::string> kept = kept_left_names();
    names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string &n) { return kept.count(n) > 0; }),
                names.end());
    std::vector<std::string> clocks, fresh, read;
    for (const std::string &name : names) {
        if (settings_name(name.c_str()))
            read.push_back(name);
        if (!starts_with(name.c_str(), kTimePrefix))
            usb_config_apply_name(name.c_str());
        else if (time_name_whole(name.c_str()))
            clocks.push_back(name);
    }
    SeenGroups seen;
    {
        std::lock_guard<std::mutex> lock(clock_lock);
        for (const std::string &name : clocks)
            if (!seen_time_names.count(name))
                fresh.push_back(name);
        if (!fresh.empty())
            see_time_names(fresh);
        seen = seen_order();
    }
    const std::string last = order_clocks(clocks, seen).last;
    if (!last.empty())
        usb_config_apply_name(last.c_str());
    // Applied, or older than the clock applied, or too short: read.
    note_listed(read);
    return nullptr;
}

void read_listing()
{
    if (const char *step = read_names()) {
        if (!listing_failed)
            printf("======%s failed: the settings names are not read; asked again every second\n", step);
        if (!listing_blinked)
            card_error_blink();
        listing_failed = listing_blinked = true;
        return;
    }
    listing_failed = false;
}

// What this connection's marker holds, and the clock name it set.
MarkerContent connection_content(std::string *taken)
{
    std::lock_guard<std::mutex> lock(clock_lock);
    *taken = taken_time_name;
    MarkerContent content;
    content.has_start = has_start;
    content.start = start_reading;
    content.seen = seen_order();
    return content;
}

// Leaves the unread marker in syscfg/: the chip's reading now, the clock
// name this connection set, its reading at the connection's start and the
// clock names it saw in the order written. A clock an earlier connection
// left, kept for the next start, is older than them: it goes first, and the
// new marker takes its marker's place. One that cannot be written is told:
// the next start cannot tell the names unread.
void mark_unread()
{
    std::string taken;
    MarkerContent content = connection_content(&taken);
    time_t end = 0;
    const bool has_end = chip_clock_seconds(&end);
    std::vector<std::string> kept_markers;
    for (const std::string &name : kept_left_names()) {
        if (settings_name(name.c_str()))
            content.seen.insert(content.seen.begin(), {name});
        else
            kept_markers.push_back(name);
    }
    const std::string text = marker_content(content);
    const std::string path = std::string(kNamesDir) + "/" + unread_marker_name(has_end, end, taken);
    // Synced whole: a cut after the switch-off's save must not lose it.
    if (safe_file_write_all(path, text.data(), text.size())) {
        remove_entries(kept_markers);
        keep_left_names({});
        return;
    }
    if (errno == ENOENT) // no folder: no names to mark
        return;
    printf("======the unread marker %s cannot be written (said above): the next start cannot tell the names in "
           "syscfg/ unread, and sets their clock only ahead of the clock chip's\n",
           path.c_str());
}

// The reader's end: the names read once more, so that a name the computer
// wrote in its last second is read too. Names that cannot be read stay on
// the card, marked unread, for the next start.
void read_last()
{
    const char *step = read_names();
    if (!step)
        return;
    names_unread = true;
    printf("======%s failed: the settings names are not read at the connection's end: they stay on the card for "
           "the next start\n",
           step);
    card_error_blink();
    mark_unread();
}

void *reader_body(void *)
{
    std::unique_lock<std::mutex> lock(run_lock);
    while (th_usbReadFile_run) {
        lock.unlock();
        read_listing();
        lock.lock();
        run_cond.wait_for(lock, std::chrono::seconds(1), [] { return !th_usbReadFile_run; });
    }
    return nullptr;
}

} // namespace

namespace usb_names {

bool starts_with(const char *name, const char *prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

bool time_name_whole(const char *name)
{
    return starts_with(name, kTimePrefix) && strlen(name) >= kTimeClockPos + kTimeClockLen;
}

void apply_time_modes(const char *name)
{
    DvSystemParam rec = *app_pref_user;
    pref_set_word(&rec, kWordDateformat, (int32_t)Char2Int(name[kTimeDateformatPos]));
    pref_set_word(&rec, kWordDefaultMode, (int32_t)Char2Int(name[kTimeDefaultModePos]));
    settings_fix_ranges(&rec, kOrigin);
    app_pref_user->Dateformat = rec.Dateformat;
    app_pref_user->DefaultMode = rec.DefaultMode;
}

std::string name_clock_text(const char *name)
{
    std::string text(name + kTimeClockPos, kTimeClockLen);
    text[4] = text[7] = '/';
    text[13] = text[16] = ':';
    return text;
}

bool settable_clock(const std::string &text) { return clock_text_fault(text.c_str(), DATE_FMT_YMD).empty(); }

const char *list_names(const std::function<void(const char *name)> &visit)
{
    if (bd_system(kListCommand) != 0)
        return kListCommand;
    FILE *f = board_fopen_regular(kListFile);
    if (!f)
        return "the open of /mnt/cfg.bat";
    char line[128];
    while (fgets(line, sizeof line, f)) {
        char field[8][128], name[128];
        // "total N" and other short lines have no ninth field.
        if (sscanf(line, "%127s %127s %127s %127s %127s %127s%127s %127s %127s", field[0], field[1], field[2],
                   field[3], field[4], field[5], field[6], field[7], name) != 9)
            continue;
        visit(name);
    }
    const bool read_all = !ferror(f);
    fclose(f);
    return read_all ? nullptr : "the read of /mnt/cfg.bat";
}

bool settings_name(const char *name)
{
    if (starts_with(name, kTimePrefix))
        return true;
    for (const NameRule &rule : kRules)
        if (starts_with(name, rule.prefix))
            return true;
    return false;
}

bool remove_entries(const std::vector<std::string> &names)
{
    bool removed = true;
    for (const std::string &name : names) {
        const std::string path = std::string(kNamesDir) + "/" + name;
        if (bd_remove(path.c_str()) != 0 && errno != ENOENT) {
            printf("======%s cannot be removed (%s)\n", path.c_str(), strerror(errno));
            removed = false;
        }
    }
    return removed;
}

} // namespace usb_names

uint32_t Char2Int(char c) { return c >= '0' && c <= '9' ? (uint32_t)(c - '0') : kNotADigit; }

int usb_config_apply_name(const char *name)
{
    if (!name || !app_pref_user)
        return 0;
    if (starts_with(name, kTimePrefix))
        return apply_time(name);
    for (const NameRule &rule : kRules)
        if (starts_with(name, rule.prefix))
            return apply_rule(rule, name);
    return 0;
}

namespace {

// The reader's clocks the chip never took, refused at its last try: they go
// with their names (told), or stay with them when the reader marked the
// names unread, for the next start to set.
std::vector<std::string> refused_clock_names()
{
    std::lock_guard<std::mutex> clock(clock_lock);
    std::vector<std::string> names;
    for (const auto &refused : refused_time_names)
        names.push_back(refused.first);
    return names;
}

void tell_refused_lost(const std::vector<std::string> &names)
{
    for (const std::string &name : names)
        printf("======the clock of the computer's syscfg/%s was never set (the clock chip refused it): it is lost "
               "with the name\n",
               name.c_str());
    std::lock_guard<std::mutex> clock(clock_lock);
    refused_time_names.clear();
}

// The names and markers the power-off removes: those read, and a kept clock
// of an earlier connection with its markers once the computer gave a later
// one; never what stays for the next start.
std::vector<std::string> names_to_remove(const std::vector<std::string> &refused)
{
    std::set<std::string> gone = listed_names();
    const std::set<std::string> kept = kept_left_names();
    if (!kept.empty() && kept_left_superseded()) {
        for (const std::string &name : kept) {
            if (settings_name(name.c_str()))
                printf("------the clock of syscfg/%s, which an earlier connection left, is not set: the computer "
                       "gave a later one\n",
                       name.c_str());
            gone.insert(name);
        }
    } else {
        for (const std::string &name : kept)
            gone.erase(name);
    }
    if (names_unread)
        for (const std::string &name : refused)
            gone.erase(name);
    return std::vector<std::string>(gone.begin(), gone.end());
}

// syscfg/ itself once nothing is left in it: 0 gone, 1 kept for what the
// camera may not remove (settings names it did not read told), -1 (told).
int remove_names_folder()
{
    if (bd_remove(kNamesDir) == 0 || errno == ENOENT)
        return 0;
    if (errno != ENOTEMPTY && errno != EEXIST) {
        printf("======%s cannot be removed (%s)\n", kNamesDir, strerror(errno));
        return -1;
    }
    std::vector<std::string> entries;
    if (rec_list_dir(kNamesDir, false, entries)) {
        const std::set<std::string> kept = kept_left_names();
        for (const std::string &name : entries) {
            UnreadMarker marker;
            if (!kept.count(name) && (settings_name(name.c_str()) || unread_marker(name, &marker))) {
                puts(console_words::kSettingsNamesKept);
                break;
            }
        }
    }
    return 1;
}

} // namespace

int usb_config_remove_names(void)
{
    // The cable's end and the power key both remove them: one at a time.
    static std::mutex removing;
    std::lock_guard<std::mutex> lock(removing);
    names_unsaved = false; // the caller saved the record that holds them
    const std::vector<std::string> refused = refused_clock_names();
    const std::vector<std::string> gone = names_to_remove(refused);
    if (!remove_entries(gone)) {
        names_left = true;
        return -1;
    }
    forget_listed(gone);
    names_left = false;
    if (kept_left_superseded())
        keep_left_names({});
    tell_refused_lost(names_unread ? std::vector<std::string>{} : refused);
    if (app_pref_remove_card_copy() != 0)
        return -1;
    return remove_names_folder();
}

int DV_UsbReadConfigFile_ThreadRun(void)
{
    puts("DV_UsbReadConfigFile_ThreadRun");
    if (reader_thread.joinable)
        return 0;
    // Names an earlier connection left were applied then: again they would
    // set the clock back.
    if (names_left) {
        puts("======the settings-file thread does not start over the names an earlier connection left");
        return -1;
    }
    // The connection's start on the chip: with its end, the bound of an
    // unread clock's error that its marker keeps.
    time_t reading = 0;
    const bool read = chip_clock_seconds(&reading);
    {
        std::lock_guard<std::mutex> lock(clock_lock);
        applied_time_names.clear();
        refused_time_names.clear();
        seen_time_names.clear();
        next_seen = next_listing = 0;
        taken_time_name.clear();
        has_start = read;
        start_reading = reading;
        started = std::chrono::steady_clock::now();
    }
    // What is in syscfg/ now is this reader's to read, to its last reading.
    names_unread = false;
    listing_failed = listing_blinked = false;
    return run_thread_start(reader_thread, th_usbReadFile_run, reader_body);
}

int KX_Stop_UsbReadConfigFile_Thread(void)
{
    // The cable's end and the power key's switch-off both stop it: one
    // reads last.
    static std::mutex stopping;
    std::lock_guard<std::mutex> guard(stopping);
    const bool running = reader_thread.joinable;
    {
        // Under the lock, so that the thread's wait can't miss it.
        std::lock_guard<std::mutex> lock(run_lock);
        th_usbReadFile_run = 0;
        run_cond.notify_all();
    }
    run_thread_stop(reader_thread, th_usbReadFile_run);
    if (running)
        read_last();
    return 0;
}
