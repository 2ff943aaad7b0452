// The card settings-file thread: settings carried by file names.
#include "app/usb_config.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/devices/date_time.h"
#include "app/devices/rtc.h"
#include "app/leds.h"
#include "app/pref.h"
#include "app/settings_file.h"
#include "board/board.h"
#include "core/console_words.h"
#include "core/regular_file.h"
#include "core/run_thread.h"
#include "recorder/rec_card.h"

std::atomic<uint32_t> th_usbReadFile_run{0};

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
const char *const kTimePrefix = "TIME-";
constexpr size_t kTimeDateformatPos = 5;
constexpr size_t kTimeDefaultModePos = 6;
constexpr size_t kTimeClockPos = 8;
constexpr size_t kTimeClockLen = 19;
constexpr int kWordDateformat = PREF_WORD(Dateformat);
constexpr int kWordDefaultMode = PREF_WORD(DefaultMode);

const char *const kNamesDir = "/mnt/sdcard0/syscfg";
const char *const kListCommand = console_words::kSettingsNamesListing;
const char *const kRemoveCommand = "rm -rf /mnt/sdcard0/syscfg";
const char *const kListFile = "/mnt/cfg.bat";
const char *const kOrigin = "syscfg file name";

std::mutex run_lock;
std::condition_variable run_cond;
RunThread reader_thread;
// Guards the two below: the thread writes them, the power-off's removal of
// the names reads them.
std::mutex clock_lock;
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
// The last listing failed: told once a run, the thread's alone.
bool listing_failed = false;
// Names of an earlier connection are still on the card (their removal
// failed): the thread does not run over them.
std::atomic<bool> names_left{false};
// Names of an earlier connection were applied at the boot, and the record
// that holds them is not saved yet: they stay on the card until it is.
std::atomic<bool> names_unsaved{false};

bool starts_with(const char *name, const char *prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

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

// A clock name long enough for its clock text.
bool time_name_whole(const char *name) { return strlen(name) >= kTimeClockPos + kTimeClockLen; }

// The date format and the default mode a clock name carries, with the range
// rules.
void apply_time_modes(const char *name)
{
    DvSystemParam rec = *app_pref_user;
    pref_set_word(&rec, kWordDateformat, (int32_t)Char2Int(name[kTimeDateformatPos]));
    pref_set_word(&rec, kWordDefaultMode, (int32_t)Char2Int(name[kTimeDefaultModePos]));
    settings_fix_ranges(&rec, kOrigin);
    app_pref_user->Dateformat = rec.Dateformat;
    app_pref_user->DefaultMode = rec.DefaultMode;
}

// The clock text of a whole clock name, year first whatever its date format:
// year/month/day-hour:minute:second.
std::string name_clock_text(const char *name)
{
    std::string text(name + kTimeClockPos, kTimeClockLen);
    text[4] = text[7] = '/';
    text[13] = text[16] = ':';
    return text;
}

// Whether a clock name is due: not applied yet, and not waiting out a
// refusal of its clock (a wait counted in listings).
bool time_name_due(const std::string &name)
{
    std::lock_guard<std::mutex> lock(clock_lock);
    if (applied_time_names.count(name))
        return false;
    auto refused = refused_time_names.find(name);
    return refused == refused_time_names.end() || --refused->second.left <= 0;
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
    if (Set_Date_Time(text.c_str(), DATE_FMT_YMD) != 0 && clock_text_fault(text.c_str(), DATE_FMT_YMD).empty()) {
        clock_refused(name, text);
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(clock_lock);
        applied_time_names.insert(name);
        refused_time_names.erase(name);
    }
    printf("app_pref_user->default_mode = %d\n", app_pref_user->DefaultMode);
    return 1;
}

// Lists the folder and hands each entry's name to `visit`; nullptr, or the
// step that failed (no listing this call did not write is read).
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

void read_listing()
{
    if (const char *step = list_names([](const char *name) { usb_config_apply_name(name); })) {
        if (!listing_failed)
            printf("======%s failed: the settings names are not read; asked again every second\n", step);
        listing_failed = true;
        return;
    }
    listing_failed = false;
}

// A name the thread would act on.
bool settings_name(const char *name)
{
    if (starts_with(name, kTimePrefix))
        return true;
    for (const NameRule &rule : kRules)
        if (starts_with(name, rule.prefix))
            return true;
    return false;
}

// Removes the names from syscfg/, keeping what else is there; false when one
// stays (told).
bool remove_settings_names(const std::vector<std::string> &names)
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

// The names an earlier connection left in syscfg/, as the boot listed them
// once for the clock's check and for their settings; the boot's alone.
enum class Listing { not_yet, listed, refused };
Listing left_listing = Listing::not_yet;
std::vector<std::string> left_names;
// The left clock name whose clock the boot set.
std::string left_clock_set;

// Lists syscfg/ for the names an earlier connection left, once a boot; false
// when there are none to take (a refused listing told).
bool list_left_names()
{
    if (left_listing == Listing::not_yet) {
        // Read without the shell's listing: a boot without names makes no
        // call on the card.
        std::vector<std::string> entries;
        left_listing = rec_list_dir(kNamesDir, false, entries) ? Listing::listed : Listing::refused;
        if (left_listing == Listing::refused && board_listing_refused(errno))
            printf("======%s cannot be read (%s): the settings names an earlier connection left are not applied\n",
                   kNamesDir, strerror(errno));
        // In the order the listing of a connection applies them.
        std::sort(entries.begin(), entries.end());
        for (const std::string &name : entries)
            if (settings_name(name.c_str()))
                left_names.push_back(name);
    }
    return left_listing == Listing::listed && !left_names.empty();
}

// Whether a whole clock name's clock is a date the clock can take.
bool settable_clock(const std::string &text) { return clock_text_fault(text.c_str(), DATE_FMT_YMD).empty(); }

// Why a clock name an earlier connection left does not set the clock at the
// boot, said after "is applied"; empty when the boot set it.
const char *left_clock_unset(const std::string &name)
{
    const std::string text = name_clock_text(name.c_str());
    if (name == left_clock_set)
        return "";
    if (!settable_clock(text))
        return " but for its clock, which is no date the clock can take";
    // Not ahead of the clock: the connection set it, or a later one did.
    if (compareTime(text.c_str(), bd_time(nullptr), DATE_FMT_YMD) >= 0)
        return " but for its clock, which would set the clock back";
    return " but for its clock, which the clock chip refused (said above)";
}

// A name an earlier connection left, applied at the boot, a clock name's
// clock only as the boot's check of it set it; 1 when something of it was
// applied. Each is told.
int apply_left_name(const char *name)
{
    const bool clock = starts_with(name, kTimePrefix);
    std::string said;
    int applied = 1;
    if (clock && time_name_whole(name)) {
        apply_time_modes(name);
        said = std::string("is applied") + left_clock_unset(name);
    } else if (!clock && usb_config_apply_name(name) == 1) {
        said = "is applied";
    } else {
        said = "is not applied: it is too short";
        applied = 0;
    }
    printf("======the settings name syscfg/%s an earlier connection left %s\n", name, said.c_str());
    return applied;
}

// Saves the record that holds names applied at the boot, its clock text in
// the date format they may have changed; false when it was not saved (told).
bool save_applied_names()
{
    if (setDefaultTime("end") == 0) {
        names_unsaved = false;
        return true;
    }
    puts("======the preferences were not saved: the settings names an earlier connection left stay on the card");
    return false;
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

int usb_config_remove_names(void)
{
    // The cable's end and the power key both remove them: one at a time.
    static std::mutex removing;
    std::lock_guard<std::mutex> lock(removing);
    names_unsaved = false; // the caller saved the record that holds them
    if (bd_system(kRemoveCommand) == 0) {
        names_left = false;
        std::lock_guard<std::mutex> clock(clock_lock);
        for (const auto &refused : refused_time_names)
            printf("======the clock of the computer's syscfg/%s was never set (the clock chip refused it): it is lost "
                   "with the name\n",
                   refused.first.c_str());
        refused_time_names.clear();
        return 0;
    }
    printf("======%s failed: the computer's settings names stay on the card until the next connection\n",
           kRemoveCommand);
    names_left = true;
    return -1;
}

int usb_config_clear_names(void)
{
    // Names the boot applied go only with the record that holds them saved.
    if (names_unsaved && !save_applied_names()) {
        names_left = true;
        return -1;
    }
    const int there = board_file_check(kNamesDir);
    bool cleared = there == 0;
    if (there > 0) {
        std::vector<std::string> names;
        const char *step = list_names([&](const char *name) {
            if (settings_name(name))
                names.push_back(name);
        });
        cleared = remove_settings_names(names);
        if (step) {
            printf("======%s failed\n", step);
            cleared = false;
        }
    }
    names_left = !cleared;
    if (cleared)
        return 0;
    puts("======the settings names an earlier connection left cannot be cleared: they are not read");
    return -2;
}

int usb_config_left_clock(void)
{
    if (!app_pref_user || !list_left_names())
        return 0;
    // The latest clock: the names' texts are year first, fixed in width.
    std::string name, text;
    for (const std::string &n : left_names) {
        if (!starts_with(n.c_str(), kTimePrefix) || !time_name_whole(n.c_str()))
            continue;
        const std::string t = name_clock_text(n.c_str());
        if (settable_clock(t) && t > text)
            name = n, text = t;
    }
    if (name.empty())
        return 0;
    duRtc_get_time();
    // Not ahead of the chip's clock: the chip holds it, run on, or a later one.
    if (compareTime(text.c_str(), bd_time(nullptr), DATE_FMT_YMD) >= 0)
        return 1;
    if (Set_Date_Time(text.c_str(), DATE_FMT_YMD) == 0) {
        left_clock_set = name;
        return 1;
    }
    printf("======the clock could not be set to %s from syscfg/%s, which an earlier connection left (said above)\n",
           text.c_str(), name.c_str());
    card_error_blink();
    return 0;
}

int usb_config_take_left_names(void)
{
    if (!app_pref_user)
        return 0;
    list_left_names();
    std::vector<std::string> names;
    names.swap(left_names);
    // The next boot lists them again (a test's, in one process).
    left_listing = Listing::not_yet;
    int applied = 0;
    for (const std::string &name : names)
        applied += apply_left_name(name.c_str());
    left_clock_set.clear();
    if (applied == 0)
        return 0;
    names_unsaved = true;
    if (save_applied_names() && !remove_settings_names(names))
        names_left = true;
    return applied;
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
    {
        std::lock_guard<std::mutex> lock(clock_lock);
        applied_time_names.clear();
        refused_time_names.clear();
    }
    listing_failed = false;
    return run_thread_start(reader_thread, th_usbReadFile_run, reader_body);
}

int KX_Stop_UsbReadConfigFile_Thread(void)
{
    {
        // Under the lock, so that the thread's wait can't miss it.
        std::lock_guard<std::mutex> lock(run_lock);
        th_usbReadFile_run = 0;
        run_cond.notify_all();
    }
    return run_thread_stop(reader_thread, th_usbReadFile_run);
}
