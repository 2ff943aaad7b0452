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
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/devices/date_time.h"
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
// Clock files applied while this thread runs: setting the clock from one
// every second would hold the clock still.
std::set<std::string> applied_time_names;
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

int apply_time(const char *name)
{
    if (!time_name_whole(name) || !applied_time_names.insert(name).second)
        return 0;
    printf("fread usb config file  %s\n", name);
    apply_time_modes(name);

    // year/month/day-hour:minute:second
    char text[kTimeClockLen + 1];
    memcpy(text, name + kTimeClockPos, kTimeClockLen);
    text[kTimeClockLen] = '\0';
    text[4] = text[7] = '/';
    text[13] = text[16] = ':';
    printf("fread usb datetime  %s\n", text);
    Set_Date_Time(text, 0);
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

// A name an earlier connection left, applied at the boot but for a clock
// name's clock, which would set the clock back; 1 when something of it was
// applied. Each is told.
int apply_left_name(const char *name)
{
    const bool clock = starts_with(name, kTimePrefix);
    const char *said;
    int applied = 1;
    if (clock && time_name_whole(name)) {
        apply_time_modes(name);
        said = "is applied but for its clock, which would set the clock back";
    } else if (!clock && usb_config_apply_name(name) == 1) {
        said = "is applied";
    } else {
        said = "is not applied: it is too short";
        applied = 0;
    }
    printf("======the settings name syscfg/%s an earlier connection left %s\n", name, said);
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

int usb_config_take_left_names(void)
{
    if (!app_pref_user)
        return 0;
    // Read without the shell's listing: a boot without names makes no call
    // on the card.
    std::vector<std::string> entries, names;
    if (!rec_list_dir(kNamesDir, false, entries)) {
        if (errno != ENOENT)
            printf("======%s cannot be read (%s): the settings names an earlier connection left are not applied\n",
                   kNamesDir, strerror(errno));
        return 0;
    }
    // In the order the listing of a connection applies them.
    std::sort(entries.begin(), entries.end());
    for (const std::string &name : entries)
        if (settings_name(name.c_str()))
            names.push_back(name);
    int applied = 0;
    for (const std::string &name : names)
        applied += apply_left_name(name.c_str());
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
    applied_time_names.clear();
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
