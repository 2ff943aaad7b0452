// The settings text file's writer, its debug print and the range rules the
// preferences record shares with it, all walking the one table of keys.
#include "app/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "app/devices/date_time.h"
#include "app/settings_keys.h"
#include "board/board.h"
#include "core/safe_file.h"

using namespace settings_keys;

namespace {

// Storage behind keyTable: 256 rows of 100 characters. The array sits inside a struct so that a
// constexpr function can build it whole and return it.
struct KeyTexts {
    char text[256][100];
};

// Copies each key into its own row at compile time. The closing NUL, and the empty rows past
// SETTINGS_KEY_COUNT, come from t{} zero-filling. table_is_sound guarantees that every key is
// shorter than 100 characters, so no copy runs past its row.
constexpr KeyTexts make_key_texts()
{
    KeyTexts t{};
    for (int i = 0; i < SETTINGS_KEY_COUNT; ++i)
        for (int j = 0; kSettingsKeys[i].key[j]; ++j)
            t.text[i][j] = kSettingsKeys[i].key[j];
    return t;
}

// Constant-initialised, so keyTable's rows are filled before any code runs, whatever order other
// files initialise in.
constexpr KeyTexts kKeyTexts = make_key_texts();

} // namespace

const char (&keyTable)[256][100] = kKeyTexts.text;

namespace {

// Visits the keys up to `end` in the writer's order, each with the mode whose
// element it shows.
template <class Visit> void walk_file(int end, Visit &&visit)
{
    // Clipping at `end` lets a caller stop partway through the walk, as showDebug does at
    // kDebugEnd.
    auto keys = [&](int from, int to, int mode) {
        for (int i = from; i < to && i < end; ++i)
            visit(kSettingsKeys[i], mode);
    };
    keys(0, kVideoMode1, PREF_VIDEO_MODE1);
    // Each video mode gets its title at kVideoMode1 + m, followed by its own copy of the movie
    // keys. For m = 1, that is VIDEOMODE2, then MovieResolution through MovieWDR, all shown with
    // mode 1.
    for (int m = PREF_VIDEO_MODE1; m <= PREF_VIDEO_MODE2; ++m) {
        keys(kVideoMode1 + m, kVideoMode1 + m + 1, m);
        keys(kFirstMovieKey, kPhotoMode, m);
    }
    // The photo keys and the system settings show the photo mode's element, so PhotoRotate shows
    // the photo word of MovieRotate.
    keys(kPhotoMode, end, PREF_PHOTO_MODE);
}

void write_key(FILE *f, const DvSystemParam *p, const SettingsKey &k, int mode)
{
    // Keys without a line, such as MovieDefog or AudioInputPath, are parsed but never written.
    if (!k.line)
        return;
    const int word = word_in_mode(k, mode);
    switch (k.act) {
    case Act::word:
        fprintf(f, k.line, pref_get_word(p, word));
        break;
    case Act::gains:
        // The three gains sit in consecutive words: red, green, then blue.
        fprintf(f, k.line, pref_get_word(p, word), pref_get_word(p, word + 1), pref_get_word(p, word + 2));
        break;
    case Act::clock:
        fprintf(f, k.line, p->Datetime);
        break;
    // Titles and the clock confirmation carry no conversion and go out verbatim, so "Modify
    // datetime=[0]" is always written with 0.
    default:
        fputs(k.line, f);
        break;
    }
    if (k.after)
        fputs(k.after, f);
}

// The written line's name and value, "Movie Sound=[2]"; titles as written.
void print_key(const DvSystemParam *p, const SettingsKey &k, int mode)
{
    if (!k.line)
        return;
    // Length of the name up to '['. For "Movie Sound=[%d];..." it is 12, which prints as "Movie
    // Sound=[2]".
    const int name = (int)strcspn(k.line, "[");
    switch (k.act) {
    case Act::title:
        fputs(k.line, stdout);
        break;
    case Act::word:
        printf("%.*s[%d]\r\n", name, k.line, pref_get_word(p, word_in_mode(k, mode)));
        break;
    case Act::clock:
        printf("%.*s[%s]\r\n", name, k.line, p->Datetime);
        break;
    // The gains keys lie past kDebugEnd, so in the debug walk the only key this branch silences is
    // the clock confirmation.
    default:
        break; // a fixed value
    }
    // The flip word has no key; it shows next to the rotation.
    if (k.act == Act::word && k.word == PREF_WORD(MovieRotate))
        printf(mode == PREF_PHOTO_MODE ? "Photo Flip[%d]\r\n" : "Movie Flip=[%d]\r\n", p->MovieFlip[mode]);
}

} // namespace

int settings_fix_frame_rate(DvSystemParam *p, int mode)
{
    if (!p || mode < 0 || mode > PREF_PHOTO_MODE)
        return 0;
    // 120 and 100 fps only exist below 1080p.
    int32_t &fps = p->MovieFrameRate[mode];
    // Mode 0 at 1080p asking for 120 fps becomes 60 fps and returns 1. At 720p, 120 fps is left
    // alone.
    if ((fps == PREF_FPS_120 || fps == PREF_FPS_100) && p->MovieResolution[mode] == PREF_RES_1080P) {
        fps = PREF_FPS_60;
        return 1;
    }
    return 0;
}

int settings_fix_ranges(DvSystemParam *p, const char *origin, const DvSystemParam *defaults)
{
    if (!p)
        return 0;
    int fixed = 0;
    for (const SettingsKey &k : kSettingsKeys) {
        if (k.act != Act::word && k.act != Act::gains)
            continue;
        // A per-mode word is checked in all three modes' elements, whatever the current mode. Keys
        // that share a word, such as PhotoModeCaptureSize and MovieResolution, check the same
        // words again against their own range.
        int count = k.per_mode || k.act == Act::gains ? 3 : 1;
        for (int i = 0; i < count; ++i) {
            int32_t v = pref_get_word(p, k.word + i);
            if (in_range(k, v))
                continue;
            // Without a defaults record, the key's own fallback is used.
            const int32_t to = defaults ? pref_get_word(defaults, k.word + i) : k.fallback;
            printf("======%s: %s word %d is %d, out of range, set to %d\n", origin, k.key, k.word + i, v, to);
            pref_set_word(p, k.word + i, to);
            ++fixed;
        }
    }
    return fixed;
}

int WriteTxtCfgToSDCard(void)
{
    printf("-----------%s\n", "WriteTxtCfgToSDCard");
    DvSystemParam *p = app_pref_user;
    if (!p)
        return -1;
    // The text is made in memory, then written through the board whole: a
    // cut leaves the old file or the new one.
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    if (!f) {
        puts("=======write_config_txt fwrite failed");
        return -1;
    }
    usleep(20 * 1000);

    time_t now = bd_time(nullptr);
    struct tm tm;
    // repeatTime runs only when the local time could be obtained, and before the walk prints
    // p->Datetime.
    if (bd_localtime(&now, &tm))
        repeatTime(&tm, p->Dateformat);

    walk_file(SETTINGS_KEY_COUNT, [&](const SettingsKey &k, int mode) { write_key(f, p, k, mode); });

    char rootfs[11];
    pref_read_rootfs_version(rootfs, sizeof rootfs);
    fprintf(f, "kernel version:%s \r\n", "1.0.6");
    fprintf(f, "rootfs version:%s\r\n", rootfs);
    fprintf(f, "software version: %s \r\n", "2.03");

    // fclose must succeed for open_memstream to settle text and size. text is freed below on every
    // path.
    bool made = !ferror(f);
    made = fclose(f) == 0 && made;
    bool opened = false;
    // The file is written only when the text was made whole. `opened` separates a failure to open
    // from a failure to write.
    const bool written = made && safe_file_write_all(kSettingsTxt, text, size, &opened);
    free(text);
    if (made && !opened) {
        puts("=======write_config_txt fopen failed");
        return -1;
    }
    // The sync and the pause also run on the write-failure path, before the error is returned.
    bd_sync();
    usleep(200 * 1000);
    if (!written) {
        puts("=======write_config_txt fwrite failed");
        return -1;
    }
    return 0;
}

void showDebug(void)
{
    const DvSystemParam *p = app_pref_user;
    if (!p)
        return;
    // The walk stops after the system settings, so the image-quality keys are not printed.
    walk_file(kDebugEnd, [&](const SettingsKey &k, int mode) { print_key(p, k, mode); });
}
