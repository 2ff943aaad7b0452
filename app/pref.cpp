// The preferences record: defaults, load from and save to flash, the copy on
// the card and the settings update from the card.
#include "app/pref.h"

#include <cstddef>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/devices/date_time.h"
#include "app/devices/mcu.h"
#include "app/sd_card.h"
#include "app/settings_file.h"
#include "board/board.h"
#include "core/regular_file.h"
#include "core/safe_file.h"

namespace {

const char *const kPrefFile = "/dv/config/DvConfigs.bin";
const char *const kRootfsVersionFile = "/dv/config/roots_ver.txt";
const char *const kCardCopy = "syscfg/DvConfigs.bin";
const char *const kCardDir = "/mnt/sdcard0";
const char *const kFwVersion = "2.03";
const char *const kSdkVersion = "1.0.6";
// roots_ver.txt contributes at most this many bytes.
constexpr size_t kRootfsVersionMax = 10;

std::string card_path(const char *name)
{
    char path[96];
    snprintf(path, sizeof path, "%s/%s", kCardDir, name);
    return path;
}

// Texts of a record from outside end within their fields, whatever it held.
void terminate_texts(DvSystemParam *p)
{
    p->FwVersion[sizeof p->FwVersion - 1] = '\0';
    p->RootfsVersion[sizeof p->RootfsVersion - 1] = '\0';
    p->SdkVersion[sizeof p->SdkVersion - 1] = '\0';
    p->Datetime[sizeof p->Datetime - 1] = '\0';
}

// `unreadable`: the medium refused the read; the record may be whole.
enum class Load { ok, no_file, bad, unreadable };

// The flash holds a record this start could not read (its open or its read
// refused): it may be whole and the user's, so nothing is written over it
// until a read of it succeeds. The handler's, at start-up and in the
// settings update.
bool record_unread = false;

// 120 and 100 fps are not made at 1080p: the video modes record 60 and 50
// there, and the record says so.
void fix_1080p_rates(DvSystemParam *p, const char *origin)
{
    for (int m : {PREF_VIDEO_MODE1, PREF_VIDEO_MODE2}) {
        int32_t &fps = p->MovieFrameRate[m];
        if (p->MovieResolution[m] != PREF_RES_1080P || (fps != PREF_FPS_120 && fps != PREF_FPS_100))
            continue;
        const int32_t to = fps == PREF_FPS_120 ? PREF_FPS_60 : PREF_FPS_50;
        printf("======%s: MovieFrameRate word %d is %d, not made at 1080p, set to %d\n", origin,
               PREF_WORD(MovieFrameRate) + m, fps, to);
        fps = to;
    }
}

// Reads a record file into `out` only when it is exactly one record, so that
// `out` never holds half a record. `short_fmt` reports a short read; a
// missing file says `missing` when given.
Load read_record(const std::string &path, const char *origin, DvSystemParam *out, const char *short_fmt,
                 const char *missing)
{
    bool not_file = false;
    FILE *f = board_fopen_regular(path, &not_file);
    if (!f && not_file) {
        printf("======%s is not a file, not a preferences record\n", origin);
        return Load::bad;
    }
    if (!f) {
        // Only a record that is not there is missing: one the medium would
        // not open may be whole (the open told why).
        const bool there = errno != ENOENT && errno != ENOTDIR;
        if (missing)
            puts(missing);
        return there ? Load::unreadable : Load::no_file;
    }
    DvSystemParam rec;
    size_t n = fread(&rec, 1, sizeof rec, f);
    bool longer = n == sizeof rec && fgetc(f) != EOF;
    // The record read whole and only the look past it failed: the record is
    // taken, and the medium's error told.
    const bool read_error = ferror(f) != 0;
    const int err = errno;
    fclose(f);
    if (read_error && n == sizeof rec)
        printf("======%s could not be read past its record (%s): the record is taken as read\n", origin,
               strerror(err));
    if (n != sizeof rec && read_error) {
        printf("======%s cannot be read (%s)\n", origin, strerror(err));
        return Load::unreadable;
    }
    if (n != sizeof rec) {
        printf(short_fmt, (int)n, (int)DV_SYSTEM_PARAM_SIZE);
        return Load::bad;
    }
    if (longer) {
        printf("======%s is longer than %d bytes, not a preferences record\n", origin, (int)DV_SYSTEM_PARAM_SIZE);
        return Load::bad;
    }
    terminate_texts(&rec);
    // A word out of its range (a flash written half, or by something else)
    // takes its factory default, not the text file's fallback: a bad word
    // must not switch on loop recording, which deletes movies.
    DvSystemParam defaults;
    pref_fill_defaults(&defaults);
    settings_fix_ranges(&rec, origin, &defaults);
    fix_1080p_rates(&rec, origin);
    memcpy(out, &rec, sizeof rec);
    return Load::ok;
}

Load read_flash_record(DvSystemParam *out, const char *short_fmt)
{
    return read_record(kPrefFile, "DvConfigs.bin", out, short_fmt, "======fopen config file failed in read_config_mode");
}

// The copy the card keeps, for a flash record that is missing or no record.
bool read_card_copy(DvSystemParam *out)
{
    if (card_state != CARD_STATE_PRESENT)
        return false;
    return read_record(card_path(kCardCopy), kCardCopy, out, "======syscfg/DvConfigs.bin is %d bytes, not %d\n",
                       nullptr) == Load::ok;
}

// Writes the record to a file so that a cut leaves the old file or the new
// one whole; false when any byte didn't reach it.
bool write_record(const std::string &path, const DvSystemParam *p, bool *opened)
{
    return safe_file_write_all(path, p, DV_SYSTEM_PARAM_SIZE, opened);
}

// Fills the defaults and writes them to flash. Without `fill_anyway` a flash
// that can't be opened leaves the record as it was; with it the record gets
// the defaults all the same, for a record that is no record must not stay in
// use because the flash can't be written either.
int write_defaults(bool fill_anyway)
{
    puts("======WriteDefaultCfgToFlash");
    if (!app_pref_flash_writable())
        return -1;
    SafeFile f;
    if (!safe_file_open(f, kPrefFile, true)) {
        puts("======fopen config file failed in WriteDefaultCfgToFlash");
        if (fill_anyway)
            KX_DV_SetUserSettingDefualt();
        return -1;
    }
    KX_DV_SetUserSettingDefualt();
    if (app_pref_user)
        safe_file_write(f, app_pref_user, DV_SYSTEM_PARAM_SIZE);
    else
        f.failed = true;
    if (!safe_file_commit(f)) {
        puts("===fwrite g_dv_mode_param error");
        return -1;
    }
    return 0;
}

void restore_defaults(void) { write_defaults(true); }

void refresh_versions(DvSystemParam *p)
{
    memset(p, 0, offsetof(DvSystemParam, UpdateSetDefault));
    strcpy(p->FwVersion, kFwVersion);
    strcpy(p->SdkVersion, kSdkVersion);
    pref_read_rootfs_version(p->RootfsVersion, sizeof p->RootfsVersion);
}

void print_star_line(void) { printf("%s\n", std::string(52, '*').c_str()); }

void print_versions(const DvSystemParam *p)
{
    printf("SDK  Version : %s\n", p->SdkVersion);
    printf("Rootfs  Version : %s\n", p->RootfsVersion);
    printf("FW  Version : %s\n", p->FwVersion);
}

// The card keeps a copy of the record for the computer to read, and for a
// flash record that is missing or no record at a start after one that was
// cut or could not save (a switch-off that saves removes it).
void copy_to_card(const DvSystemParam *p)
{
    bool opened = false;
    bool written = write_record(card_path(kCardCopy), p, &opened);
    bd_sync();
    usleep(500 * 1000);
    if (written)
        return;
    puts(" fwrite syscfg/DvConfigs.bin erro");
    const char *const copy = "cp -f /dv/config/DvConfigs.bin /mnt/sdcard0/syscfg/DvConfigs.bin";
    const int rc = bd_system(copy);
    if (rc != 0)
        printf("======%s failed (status %d): the card has no copy of the settings\n", copy, rc);
    bd_sync();
}

// The settings text parsed into the record, saved to flash, its clock and
// power keys set, and only then removed from the card. The text is the
// user's only copy until all it carries is done: when it cannot be read,
// has a line not taken, or cannot be saved it stays on the card, and the
// record goes back to what the flash holds (a text read in part must not be
// saved later by another write). Its clock is set only once the flash
// holds the rest (a text that stays is taken in again at the next update,
// which would set the clock back), and before the text goes, so that a cut
// after its removal cannot lose it.
int take_in_settings_text(const std::string &txt)
{
    if (!app_pref_user)
        return -1;
    const DvSystemParam before = *app_pref_user;
    const char *failed = nullptr;
    const int read = fileRead();
    if (read == -2)
        failed = "======syscfg2.txt not taken: settings not changed, the file stays on the card";
    else if (read != 0)
        failed = "======syscfg2.txt cannot be read: settings not changed, the file stays on the card";
    else if (WriteCfgToFlash() != 0)
        failed = "======WriteCfgToFlash failed: settings not changed, syscfg2.txt stays on the card";
    if (failed) {
        *app_pref_user = before;
        settings_drop_effects();
        puts(failed);
        return -1;
    }
    puts("------leave write 3");
    bd_sync();
    usleep(200 * 1000);
    if (settings_apply_effects() != 0) {
        puts("======syscfg2.txt stays on the card: its settings are saved, what it sets beyond them failed (said "
             "above)");
        return -1;
    }
    char cmd[96];
    snprintf(cmd, sizeof cmd, "rm -f %s", txt.c_str());
    printf("------%s\n", cmd);
    if (bd_system(cmd) != 0) {
        printf("======%s failed: syscfg2.txt stays on the card; its settings are saved and set\n", cmd);
        return -1;
    }
    bd_sync();
    usleep(200 * 1000);
    return 0;
}

// A check of the card's text or the flash's record that failed decides
// nothing: each case of the update writes over what it would have found.
bool checked(int there, const char *what)
{
    if (there >= 0)
        return true;
    printf("======%s cannot be checked: the settings update writes nothing\n", what);
    return false;
}

} // namespace

void pref_read_rootfs_version(char *out, size_t size)
{
    if (!out || size == 0)
        return;
    char text[kRootfsVersionMax + 1] = {};
    bool not_file = false;
    FILE *f = board_fopen_regular(kRootfsVersionFile, &not_file);
    if (!f) {
        if (not_file)
            printf("======%s is not a file\n", kRootfsVersionFile);
        else if (errno != ENOENT)
            printf("======%s cannot be opened (%s)\n", kRootfsVersionFile, strerror(errno));
        puts("=======rootfs is too old ........");
        snprintf(out, size, "%s", "No Ver");
        return;
    }
    size_t n = fread(text, 1, kRootfsVersionMax, f);
    if (ferror(f))
        printf("======%s cannot be read (%s): its first %zu bytes taken\n", kRootfsVersionFile, strerror(errno), n);
    fclose(f);
    text[n] = '\0';
    snprintf(out, size, "%s", text);
}

void pref_fill_defaults(DvSystemParam *p)
{
    memset(p, 0, sizeof *p);

    time_t now = bd_time(nullptr);
    struct tm tm;
    if (!bd_localtime(&now, &tm) || tm.tm_year + 1900 == 1970) {
        snprintf(p->Datetime, sizeof p->Datetime, "%s", "2016/01/01-00:00:01");
    } else {
        clock_text(tm, DATE_FMT_YMD, p->Datetime);
    }

    strcpy(p->FwVersion, kFwVersion);
    p->AutoPoweroff = PREF_AUTO_OFF_30S;
    p->LED = PREF_ON;
    p->TVout = PREF_TV_PAL;
    // Per mode: record mode 1, record mode 2, photo.
    const int32_t resolution[3] = {PREF_RES_1080P, PREF_RES_720P, PREF_RES_1080P},
                  frame_rate[3] = {PREF_FPS_60, PREF_FPS_120, PREF_FPS_120},
                  sound[3] = {PREF_SOUND_MEDIUM, PREF_SOUND_MEDIUM, PREF_SOUND_MUTE},
                  quality[3] = {PREF_QUALITY_STANDARD, PREF_QUALITY_STANDARD, PREF_QUALITY_HIGHEST},
                  codec[3] = {PREF_CODEC_H264, PREF_CODEC_H264, PREF_CODEC_H265};
    for (int m = 0; m < 3; ++m) {
        p->MovieResolution[m] = resolution[m];
        p->MovieFrameRate[m] = frame_rate[m];
        p->MovieSound[m] = sound[m];
        p->MovieTimestamp[m] = PREF_ON;
        p->Moviequality[m] = quality[m];
        p->MovieCodec[m] = codec[m];
    }
    p->Poweron = PREF_POWER_KEY_FAST;
    p->Poweroff = PREF_POWER_KEY_FAST;
    for (auto &set : p->CustomizedWhiteBalance)
        for (auto &gain : set)
            gain = PREF_GAIN_UNIT;
    p->ExposureMetering = PREF_METER_MULTI_SPOT;
}

void KX_DV_SetUserSettingDefualt(void)
{
    set_power_on_key_status(0);
    usleep(50 * 1000);
    set_power_off_key_status(0);
    usleep(50 * 1000);
    if (app_pref_user)
        pref_fill_defaults(app_pref_user);
}

int WriteDefaultCfgToFlash(void) { return write_defaults(false); }

bool app_pref_flash_writable(void)
{
    if (!record_unread)
        return true;
    puts("======DvConfigs.bin could not be read at this start: it is not written over");
    return false;
}

bool app_pref_record_known(void) { return !record_unread; }

int WriteCfgToFlash(void)
{
    bool opened = false;
    if (!app_pref_user || !app_pref_flash_writable())
        return -1;
    if (write_record(kPrefFile, app_pref_user, &opened))
        return 0;
    puts(opened ? "======fwrite g_dv_mode_param[2] error" : "======fopen config file failed in WriteCfgToFlash");
    return -1;
}

int app_pref_save_all(void) { return WriteCfgToFlash(); }

int app_pref_remove_card_copy(void)
{
    const std::string path = card_path(kCardCopy);
    if (bd_remove(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return 0;
    printf("======%s cannot be removed (%s)\n", path.c_str(), strerror(errno));
    return -1;
}

int ReadCfgFromFlash(void)
{
    if (!app_pref_user)
        return -1;
    const Load got = read_flash_record(app_pref_user, "fread g_dv_system_param failed:%d ,%d\n");
    // Read, or found to be no record: the flash's record is known now.
    record_unread = record_unread && got == Load::unreadable;
    switch (got) {
    case Load::ok:
        printf("%s\n", std::string(33, '-').c_str());
        print_versions(app_pref_user);
        printf("%s\n", std::string(33, '-').c_str());
        return 0;
    case Load::bad:
        restore_defaults();
        return -1;
    case Load::unreadable: // it may be whole: not written over
    case Load::no_file:
        break;
    }
    return -1;
}

int app_pref_get_user(void)
{
    DvSystemParam *p = app_pref_user;
    if (!p)
        return -1;
    Load got = read_flash_record(p, "=fread g_dv_system_param failed:%d ,%d\n");
    record_unread = got == Load::unreadable;
    if (record_unread) {
        // It may be whole: neither the defaults nor the card's copy go over
        // it, and the microcontroller keeps the power keys it set.
        puts("======DvConfigs.bin could not be read: this start runs on the default settings and writes nothing "
             "over it; the next start reads it again");
        pref_fill_defaults(p);
        refresh_versions(p);
        return -1;
    }
    const int rc = got == Load::no_file ? -1 : 0;
    if (got != Load::ok && read_card_copy(p)) {
        // The user's settings before the factory's: a cut save on the flash
        // must not reset them.
        puts("======settings taken from the card's copy syscfg/DvConfigs.bin");
        WriteCfgToFlash();
        got = Load::ok;
    }
    if (got != Load::ok) {
        restore_defaults();
    } else if (p->UpdateSetDefault == PREF_UPDATE_SET_DEFAULT) {
        puts("update set defualt setting ");
        restore_defaults();
    }
    refresh_versions(p);
    return rc;
}

void print_debug_pref_user(void)
{
    if (!app_pref_user)
        return;
    print_star_line();
    print_versions(app_pref_user);
    print_star_line();
}

int app_pref_init(void)
{
    // One record for the life of the process.
    if (!app_pref_user)
        app_pref_user = new DvSystemParam();
    memset(app_pref_user, 0, sizeof *app_pref_user);
    app_pref_get_user();
    // The defaults that stand in for a record the flash would not give are
    // no copy of it.
    if (card_state == CARD_STATE_PRESENT && !record_unread)
        copy_to_card(app_pref_user);
    print_debug_pref_user();
    return 0;
}

int CheckCfgFileSDCard(void)
{
    const std::string txt = card_path("syscfg2.txt");
    struct stat st;
    const int text = board_file_check(txt, &st);
    int rc = 0;
    if (!checked(text, "syscfg2.txt")) {
        rc = -1;
    } else if (text > 0 && S_ISREG(st.st_mode)) {
        // Only a file of that name is the user's settings: a folder of that
        // name is the user's own, and stays with what it holds.
        puts("------enter write 3");
        rc = take_in_settings_text(txt);
    } else {
        const int record = board_file_check(kPrefFile);
        if (!checked(record, "DvConfigs.bin")) {
            rc = -1;
        } else if (record > 0) {
            puts("------enter write 2");
            // A step that failed fails the update: it is not shown as done.
            if (ReadCfgFromFlash() == 0) {
                print_debug_pref_user();
                if (WriteTxtCfgToSDCard() != 0) {
                    puts("======WriteTxtCfgToSDCard failed 2");
                    rc = -1;
                }
            } else {
                puts("======Read config data failed");
                rc = -1;
            }
            puts("------leave write 2");
        } else {
            puts("------enter write 1");
            if (WriteDefaultCfgToFlash() != 0) {
                puts("======WriteDefaultCfgToFlash failed");
                rc = -1;
            }
            if (WriteTxtCfgToSDCard() != 0) {
                puts("======WriteTxtCfgToSDCard failed");
                rc = -1;
            }
            puts("------leave write 1");
        }
    }
    if (rc == 0)
        puts("CheckCfgFileSDCard complete");
    return rc;
}
