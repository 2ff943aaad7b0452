// The one table of the settings text's keys, which its writer, its reader
// and the range checks all walk. The settings file's own: included by
// app/settings_file.cpp and app/settings_read.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/settings_file.h"

namespace settings_keys {

// The file that the writer replaces whole and the reader parses, on the card's mount point.
inline constexpr char kSettingsTxt[] = "/mnt/sdcard0/syscfg2.txt";

// What a key does with its value.
enum class Act {
    // Used by AutoOffwithExternalPowerdisconnected and TVDisplayRatio. Their lines are accepted,
    // but no word is set and nothing is written.
    none,          // understood, nothing kept
    // A value outside min..max is replaced by settings_fix_ranges, with `fallback` or with a
    // defaults record's word.
    word,          // one word, range-checked
    gains,         // three words from `word` on, each checked
    // Datetime's text goes into the parser's pending clock text. The writer prints the record's
    // Datetime with %s.
    clock,         // clock text, applied once confirmed
    // Written as a fixed "=[0]" line, so the user must change it to 1 before an edited clock takes
    // effect.
    confirm_clock, // a 1 applies the clock text
    title,         // a line without value; a mode title picks the per-mode element
    // Shared by FormatCard and ConfirmFormat. Neither has a line, so neither is written or
    // debug-printed.
    format,        // card-format confirmation
};

// One key of the file: how the parser takes it and how the writer and the
// debug print show it.
struct SettingsKey {
    // Compared with the written line's name case by case in line_reads_back, and with the other
    // keys regardless of case in key_index.
    const char *key; // as keyTable holds it: the written name without its spaces
    Act act;
    // The word index as pref_get_word and pref_set_word take it. A gains key covers word, word + 1
    // and word + 2.
    int word;        // first word it sets; for a mode title, the mode it picks; -1: none
    // When set, settings_fix_ranges checks three elements from `word` on, and the writer and the
    // debug print use word + mode.
    bool per_mode;   // the word is word + the current mode
    // Inclusive bounds, checked by in_range. fallback replaces an out-of-range value when no
    // defaults record is given.
    int32_t min, max, fallback;
    // A printf format fed the stored value, or the three gains for a gains key. Only the lens,
    // audio-path, motion and image-quality keys carry one.
    const char *progress;                     // printed with the stored value(s), before the check
    // Set only for MovieFrameRate (the 1080p rate rule) and for Poweroff and Poweron (noted for
    // settings_apply_effects).
    void (*then)(DvSystemParam *p, int mode); // runs once the word is stored and checked
    // Its conversions must match the act: one %d for a word, three for gains, %s for the clock,
    // and none for a title or the clock confirmation.
    const char *line;  // the writer's line, a printf format; nullptr: never written
    // Printed right after the line, and only when the line exists: help text, a blank line or the
    // image-quality title.
    const char *after; // fixed lines the writer puts after it
};

// What a key does besides its word: the frame-rate rule at once, the power
// keys noted by the reader (settings_read.cpp) for settings_apply_effects.
inline void fix_frame_rate(DvSystemParam *p, int mode) { settings_fix_frame_rate(p, mode); }
// Declared here so that the table can point at them. They run through `then` once the Poweroff or
// Poweron word is stored and checked.
void note_power_off_key(DvSystemParam *, int);
void note_power_on_key(DvSystemParam *, int);

// Put after the last key of a group, so that an empty line separates the groups in the written
// file.
inline constexpr char kBlank[] = "\r\n";
inline constexpr char kDatetimeNote[] =
    "/**Note: \"Date time\" must be in accordance with the date format specified otherwise unable to set the "
    "date**/\r\n";
// Put after Motion Detect Sensitivity. Its leading CR LF leaves an empty line before the
// image-quality group.
inline constexpr char kImageQualityTitle[] = "\r\nImage Quality Setting\r\n";
// The image-quality help lines go after their keys' lines as fixed text and carry no setting of
// their own.
inline constexpr char kLockHelp[] = "(Long 3 sec. Mode button press required to turn AEL or AWBL on)\r\n";
inline constexpr char kWhiteBalanceHelp[] =
    "Sunny(4800-5500K) used for sunny with clear sky(Rgain=484,Ggain=256,Bgain=416);\r\n"
    "Cloudy(7000-9000K) used for shade or heavily overcast sky(Rgain=484,Ggain=256,Bgain=341);\r\n"
    "Tungsten(2500-3200K) used for Tungsten bulb (or called Incandescent light)(Rgain=332,Ggain=256,Bgain=627);\r\n"
    "Fluorescent(3800-4500K) used for fluorescent lamps(Rgain=370,Ggain=256,Bgain=577);\r\n"
    "Snow used for snow day(Rgain=476,Ggain=256,Bgain=406)\r\n"
    "Diving used for dive water(Rgain=495,Ggain=256,Bgain=368)\r\n";
inline constexpr char kGainHelp[] = "Set red ,green,blue gain,256 is 1x gain,value from 100 to 999;\r\n\r\n";

// In keyTable's order, which is also the order the writer writes them in
// (the movie keys once under each video-mode title).
inline constexpr SettingsKey kSettingsKeys[SETTINGS_KEY_COUNT] = {
    // key, act, word, per mode, min, max, fallback, progress, then,
    //   written line, fixed lines after it
    {"Dateformat", Act::word, PREF_WORD(Dateformat), false, DATE_FMT_YMD, DATE_FMT_MDY, DATE_FMT_YMD, nullptr, nullptr,
     "Date format=[%d];set date format,0:YYYY/MM/DD, 1:DD/MM/YYYY, 2:MM/DD/YYYY\r\n", kDatetimeNote},
    {"Datetime", Act::clock, -1, false, 0, 0, 0, nullptr, nullptr,
     "Date time=[%s];date time setting,yyyy/mm/dd-hh:mm:ss,dd/mm/yyyy-hh:mm:ss, mm/dd/yyyy-hh:mm:ss\r\n"},
    {"Modifydatetime", Act::confirm_clock, -1, false, 0, 0, 0, nullptr, nullptr,
     "Modify datetime=[0];date time setting comfirm,0:not set 1: modify\r\n", kBlank},
    {"DefaultMode", Act::word, PREF_WORD(DefaultMode), false, PREF_VIDEO_MODE1, PREF_PHOTO_MODE, PREF_VIDEO_MODE1,
     nullptr, nullptr, "Default Mode=[%d];set power-on default mode,0:Video Mode 1, 1:Video Mode 2, 2:Photo Mode\r\n",
     kBlank},
    {"VIDEOMODE1", Act::title, PREF_VIDEO_MODE1, false, 0, 0, 0, nullptr, nullptr, "VIDEO MODE 1\r\n"},
    {"VIDEOMODE2", Act::title, PREF_VIDEO_MODE2, false, 0, 0, 0, nullptr, nullptr, "VIDEO MODE 2\r\n"},
    {"MovieResolution", Act::word, PREF_WORD(MovieResolution), true, PREF_RES_1080P, PREF_RES_WVGA, PREF_RES_1080P,
     nullptr, nullptr, "Movie Resolution=[%d];0:1080p,1:720p,2:wvga\r\n"},
    {"MovieFrameRate", Act::word, PREF_WORD(MovieFrameRate), true, PREF_FPS_120, PREF_FPS_25, PREF_FPS_60, nullptr,
     fix_frame_rate,
     "Movie Frame Rate=[%d];0:120fps,1:60fps,2:30fps,3:100fps,4:50fps,5:25fps,Note:120fps and 100fps only for "
     "720P and WVGA.\r\n"},
    {"MovieSound", Act::word, PREF_WORD(MovieSound), true, PREF_SOUND_MUTE, PREF_SOUND_HIGH, PREF_SOUND_HIGH, nullptr,
     nullptr, "Movie Sound=[%d];set movie sound,0:Mute,1:Low,2:Medium,3:High\r\n"},
    {"MovieCycletime", Act::word, PREF_WORD(MovieCycletime), true, PREF_CYCLE_3MIN, PREF_CYCLE_20MIN, PREF_CYCLE_3MIN,
     nullptr, nullptr, "Movie Cycle time=[%d];movie cycle time,0:3 minutes,1:5 minutes,2:10 minutes,3:20 minutes\r\n"},
    {"MovieLoopRecording", Act::word, PREF_WORD(MovieLoopRecording), true, PREF_OFF, PREF_ON, PREF_ON, nullptr, nullptr,
     "Movie Loop Recording=[%d];set loop recording on or off, 0:off, 1:on\r\n"},
    {"MovieRotate", Act::word, PREF_WORD(MovieRotate), true, PREF_ROTATE_NONE, PREF_ROTATE_LEFT, PREF_ROTATE_NONE,
     nullptr, nullptr, "Movie Rotate=[%d];set movie rotate,0:No,1:Inverted,2:90 degrees Right,3:90 degrees Left\r\n"},
    {"MovieTimestamp", Act::word, PREF_WORD(MovieTimestamp), true, PREF_OFF, PREF_ON, PREF_ON, nullptr, nullptr,
     "Movie Time stamp=[%d];set date/time stamp on or off,0:off,1:on\r\n"},
    {"MovieBitstreamAlgorithm", Act::word, PREF_WORD(MovieBitstreamAlgorithm), true, PREF_RC_CBR, PREF_RC_VBR,
     PREF_RC_CBR, nullptr, nullptr,
     "Movie Bitstream Algorithm=[%d];set video bitstream,constant-bit-rate(CBR) or variable-bit-rate(VBR),0:CBR,"
     "1:VBR \r\n"},
    {"Moviequality", Act::word, PREF_WORD(Moviequality), true, PREF_QUALITY_HIGHEST, PREF_QUALITY_ACCEPTED,
     PREF_QUALITY_STANDARD, nullptr, nullptr,
     "Movie quality=[%d];set movie quality,0:Highest,1:Higher,2:High,3:Standard,4:Low,5:Lower,6:Lowest\r\n"},
    {"MovieCodec", Act::word, PREF_WORD(MovieCodec), true, PREF_CODEC_H265, PREF_CODEC_H264, PREF_CODEC_H265, nullptr,
     nullptr, "Movie Codec=[%d];set video codec,0:H265 HEVC,1:H264 AVC\r\n"},
    {"MovieDefog", Act::word, PREF_WORD(MovieDefog), true, PREF_OFF, PREF_ON, PREF_OFF},
    {"MovieLensDistortionCorrection", Act::word, PREF_WORD(MovieLensDistortionCorrection), true, PREF_OFF, PREF_ON,
     PREF_OFF},
    {"MovieWDR", Act::word, PREF_WORD(MovieWDR), true, PREF_OFF, PREF_WDR_ACCEPTED, PREF_OFF, nullptr, nullptr,
     "Movie WDR =[%d];set Wide Dynamic Range,0:Off,1:On\r\n", kBlank},
    {"PHOTOMODE", Act::title, PREF_PHOTO_MODE, false, 0, 0, 0, nullptr, nullptr, "PHOTO MODE\r\n"},
    {"PhotoModeCaptureSize", Act::word, PREF_WORD(MovieResolution), true, PREF_RES_1080P, PREF_RES_WVGA, PREF_RES_1080P,
     nullptr, nullptr, "Photo Mode Capture Size=[%d];set photo size,0:1920x1080,1:1280x720,2:848x480\r\n"},
    {"PhotoRotate", Act::word, PREF_WORD(MovieRotate), true, PREF_ROTATE_NONE, PREF_ROTATE_LEFT, PREF_ROTATE_NONE,
     nullptr, nullptr, "Photo Rotate=[%d];set Photo rotate,0:No,1:Inverted,2:90 degrees Right,3:90 degrees Left\r\n"},
    {"PhotoTimestamp", Act::word, PREF_WORD(MovieTimestamp), true, PREF_OFF, PREF_ON, PREF_ON, nullptr, nullptr,
     "Photo Time stamp=[%d];set date/time stamp on or off,0:off,1:on\r\n"},
    {"SetTimeLapseShooting", Act::word, PREF_WORD(SetTimeLapseShooting), false, PREF_LAPSE_OFF, PREF_LAPSE_60S,
     PREF_LAPSE_OFF, nullptr, nullptr,
     "Set Time Lapse Shooting=[%d];0:off,1:0.25s,2:0.5s,3:1s,4:2s,5:5s,6:10s,7:30s,8:60s\r\n", kBlank},
    {"PhotoDefog", Act::word, PREF_WORD(MovieDefog), true, PREF_OFF, PREF_ON, PREF_OFF},
    {"SystemSetting", Act::title, -1, false, 0, 0, 0, nullptr, nullptr, "System Setting\r\n"},
    {"AutoPoweroff", Act::word, PREF_WORD(AutoPoweroff), false, PREF_AUTO_OFF_NEVER, PREF_AUTO_OFF_2MIN,
     PREF_AUTO_OFF_30S, nullptr, nullptr,
     "Auto Power off=[%d];set system auto power off time when system pending,0:off,1:30 seconds,2:1 minutes,"
     "3:2 minutes\r\n"},
    {"Poweroff", Act::word, PREF_WORD(Poweroff), false, PREF_POWER_KEY_DELAY, PREF_POWER_KEY_FAST, PREF_POWER_KEY_FAST,
     nullptr, note_power_off_key, "Power off=[%d];set system  power off time,0:delay,1:fast\r\n"},
    {"Poweron", Act::word, PREF_WORD(Poweron), false, PREF_POWER_KEY_DELAY, PREF_POWER_KEY_FAST, PREF_POWER_KEY_FAST,
     nullptr, note_power_on_key, "Power on=[%d];set system  power on time,0:delay,1:fast\r\n"},
    {"AutoRecordwithExternalPower", Act::word, PREF_WORD(AutoRecordwithExternalPower), false, PREF_OFF, PREF_ON,
     PREF_OFF, nullptr, nullptr,
     "Auto Record with External Power=[%d];set connect with power to start video recording automatically,0:off,"
     "1:on\r\n"},
    {"OnePowerButtontoAutoRecord", Act::word, PREF_WORD(OnePowerButtontoAutoRecord), false, PREF_OFF, PREF_ON, PREF_OFF,
     nullptr, nullptr,
     "One Power Button to Auto Record=[%d];set press power key to start video recording automatically,0:off,"
     "1:on\r\n"},
    {"AutoOffwithExternalPowerdisconnected", Act::none, -1},
    {"LED", Act::word, PREF_WORD(LED), false, PREF_OFF, PREF_ON, PREF_ON, nullptr, nullptr,
     "LED=[%d];set LED flicker when recording,0:off,1:on\r\n"},
    {"ChargefromUSBHost", Act::word, PREF_WORD(ChargefromUSBHost), false, PREF_HOST_CHARGE, PREF_HOST_NO_CHARGE,
     PREF_HOST_CHARGE, nullptr, nullptr,
     "Charge from USB Host=[%d];when connecting with USB host, charge camera or not,0:on,1:off\r\n"},
    {"Lightfrequency", Act::word, PREF_WORD(Lightfrequency), false, PREF_LIGHT_50HZ, PREF_LIGHT_60HZ, PREF_LIGHT_50HZ,
     nullptr, nullptr, "Light frequency=[%d];set light source frequency,0:50 HZ,1:60 HZ\r\n"},
    {"TVout", Act::word, PREF_WORD(TVout), false, PREF_TV_NTSC, PREF_TV_PAL, PREF_TV_PAL, nullptr, nullptr,
     "TV out=[%d];set Tv out,0:NTSC,1:PAL\r\n", kBlank},
    {"TVOutStrategy", Act::word, PREF_WORD(TVOutStrategy), false, 0, 1, 0},
    {"AudioInputPath", Act::word, PREF_WORD(AudioInputPath), false, PREF_AUDIO_PATH_DEFAULT, PREF_AUDIO_PATH_ALTERNATE,
     PREF_AUDIO_PATH_DEFAULT, "AUDIOINPUTPATH AUDIOINPUTPATH %d\n"},
    {"TVDisplayRatio", Act::none, -1},
    {"FormatCard", Act::format, -1},
    {"ConfirmFormat", Act::format, -1},
    {"Lensoption", Act::word, PREF_WORD(Lensoption), false, 0, 2, 0, "lensoption %d\n"},
    {"MotionDetect", Act::word, PREF_WORD(MotionDetect), false, PREF_OFF, PREF_ON, PREF_OFF, "motionDetect %d\n",
     nullptr, "Motion Detect=[%d];set motion detect,0:off,1:on\r\n"},
    {"MotionDetectTimeout", Act::word, PREF_WORD(MotionDetectTimeout), false, PREF_MD_TIMEOUT_5S, PREF_MD_TIMEOUT_60S,
     PREF_MD_TIMEOUT_5S, "motionDetectTimeout %d\n", nullptr,
     "Motion Detect Timeout=[%d];set motion detect timeout,0:5s,1:15s,2:30s,3:60s\r\n"},
    {"MotionDetectSensitivity", Act::word, PREF_WORD(MotionDetectSensitivity), false, PREF_MD_HIGH, PREF_MD_LOW,
     PREF_MD_HIGH, "motionDetectSensitivity %d\n", nullptr,
     "Motion Detect Sensitivity=[%d];set motion detect Sensitivity,0:high,1:nomal,2:low\r\n", kImageQualityTitle},
    {"EnableManualAELockorAWBLock", Act::word, PREF_WORD(EnableManualAELockorAWBLock), false, PREF_LOCK_NONE,
     PREF_LOCK_AWB, PREF_LOCK_NONE, "enableAELockorAWBLock %d\n", nullptr,
     "Enable Manual AE Lock or AWB Lock = [%d]; 0: Not enabled; 1: AE Lock and AWB Lock; 2: AE Lock only; 3: AWB "
     "Lock only.\r\n",
     kLockHelp},
    {"WhiteBalance", Act::word, PREF_WORD(WhiteBalance), false, PREF_WB_AUTO, PREF_WB_CUSTOM3, PREF_WB_AUTO,
     "whiteBalance %d\n", nullptr,
     "White Balance=[%d];Set White Balance,0:Auto,1:Sunny,2:Cloudy,3:Tungsten,4:Fluorescent,5:Snow,6:Diving,"
     "7:Custom WB1,8:Custom WB2,9:Custom WB3\r\n",
     kWhiteBalanceHelp},
    {"CustomizedWhiteBalance1RedGain", Act::gains, PREF_WORD(CustomizedWhiteBalance[0]), false, PREF_GAIN_MIN,
     PREF_GAIN_MAX, PREF_GAIN_UNIT, "wb1  r=%d,g=%d,b=%d\n", nullptr,
     "Customized White Balance 1 Red Gain=[%d],Green Gain=[%d],Blue Gain=[%d];\r\n"},
    {"CustomizedWhiteBalance2RedGain", Act::gains, PREF_WORD(CustomizedWhiteBalance[1]), false, PREF_GAIN_MIN,
     PREF_GAIN_MAX, PREF_GAIN_UNIT, "wb2  r=%d,g=%d,b=%d\n", nullptr,
     "Customized White Balance 2 Red Gain=[%d],Green Gain=[%d],Blue Gain=[%d];\r\n"},
    {"CustomizedWhiteBalance3RedGain", Act::gains, PREF_WORD(CustomizedWhiteBalance[2]), false, PREF_GAIN_MIN,
     PREF_GAIN_MAX, PREF_GAIN_UNIT, "wb3  r=%d,g=%d,b=%d\n", nullptr,
     "Customized White Balance 3 Red Gain=[%d],Green Gain=[%d],Blue Gain=[%d];\r\n", kGainHelp},
    {"ExposureValue", Act::word, PREF_WORD(ExposureValue), false, PREF_ADJUST_MIN, PREF_ADJUST_MAX, PREF_ADJUST_NONE,
     "exposurValue %d\n", nullptr,
     "Exposure Value=[%d];Exposure compensation,values from -128 to +128,In 1 increments,default value is 0\r\n"},
    {"ExposureStrategyMode", Act::word, PREF_WORD(ExposureStrategyMode), false, PREF_EXPOSURE_HIGHLIGHT,
     PREF_EXPOSURE_LOWLIGHT, PREF_EXPOSURE_HIGHLIGHT, "exposureStrategyMode %d\n", nullptr,
     "Exposure Strategy Mode=[%d];set exposure strategy mode,0:exposure high light prior,1:exposure low light "
     "prior\r\n"},
    {"ExposureMetering", Act::word, PREF_WORD(ExposureMetering), false, PREF_METER_CENTER_WEIGHTED, PREF_METER_DOWN,
     PREF_METER_CENTER_WEIGHTED, "exposureMetering %d\n", nullptr,
     "Exposure Metering=[%d];set exposure Metering,0:center weighted,1:center spot,2:multi-spot,3:upper weighted,"
     "4:down weighted\r\n",
     kBlank},
    {"ColorEffect", Act::word, PREF_WORD(ColorEffect), false, PREF_COLOR_STANDARD, PREF_COLOR_SATURATED,
     PREF_COLOR_STANDARD, "colorEffect %d\n", nullptr,
     "Color Effect=[%d];Set Color Effect,0:Standard,1:Mono,2:Cool,3:Cooler,4:Warm,5:Warmer,6:Vivid\r\n"},
    {"Contrast", Act::word, PREF_WORD(Contrast), false, PREF_ADJUST_MIN, PREF_ADJUST_MAX, PREF_ADJUST_NONE,
     "contrast %d\n", nullptr,
     "Contrast=[%d];Set Contrast,values from -128 to +128,In 1 increments,default value is 0\r\n"},
    {"Saturation", Act::word, PREF_WORD(Saturation), false, PREF_ADJUST_MIN, PREF_ADJUST_MAX, PREF_ADJUST_NONE,
     "saturation %d\n", nullptr,
     "Saturation=[%d];Set Image Saturation,values from -128 to +128,In 1 increments,default value is 0\r\n"},
    {"Sharpness", Act::word, PREF_WORD(Sharpness), false, PREF_ADJUST_MIN, PREF_ADJUST_MAX, PREF_ADJUST_NONE,
     "sharpness %d\n", nullptr,
     "Sharpness=[%d];Set Image Sharpness,values from -128 to +128,In 1 increments,default value is 0\r\n", kBlank},
};

// ASCII-only lowering, spelled out because std::tolower is not constexpr.
constexpr char lower_case(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Keys and titles are read whatever their letter case, as a user types
// them ("Video Mode 2", "led"): no two keys may differ only by case.
constexpr bool same_key(const char *a, const char *b)
{
    // Stops at a's end or at the first mismatch. b's NUL mismatches any character of a, so neither
    // string is read past its end.
    while (*a && lower_case(*a) == lower_case(*b))
        ++a, ++b;
    // Equal only when both strings end together. "led" matches "LED", while "LEDX" against "LED"
    // ends by comparing 'x' with NUL.
    return lower_case(*a) == lower_case(*b);
}

// Returns the first key that matches regardless of case, or -1. In the constant expressions below,
// a misspelled title gives -1, which the static_asserts reject.
inline constexpr int key_index(const char *key)
{
    for (int i = 0; i < SETTINGS_KEY_COUNT; ++i)
        if (same_key(kSettingsKeys[i].key, key))
            return i;
    return -1;
}

// A written line reads back as its own key: its text before "=" (a title's
// whole line) without the spaces, as the parser collects it.
constexpr bool line_reads_back(const SettingsKey &k)
{
    // A key that is never written needs no written name to match it.
    if (!k.line)
        return true;
    const char *key = k.key;
    // Collects the name as the parser does: spaces dropped, stopping at '=' or, for a title, at
    // the line's CR. "Movie WDR =[%d]" yields MovieWDR, and "VIDEO MODE 1\r\n" yields VIDEOMODE1.
    for (const char *c = k.line; *c && *c != '=' && *c != '\r'; ++c) {
        if (*c == ' ')
            continue;
        // Exact case here, so the key must match the written text letter for letter. A key that
        // runs out early fails against its own NUL.
        if (*c != *key)
            return false;
        ++key;
    }
    // The key must be used up as well, so a written name shorter than its key fails.
    return *key == '\0';
}

constexpr bool table_is_sound()
{
    // Every entry needs a key. That key must find its own entry first, whatever the case, which
    // rules out duplicates. It must also read back from its written line.
    for (int i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        const SettingsKey &k = kSettingsKeys[i];
        if (!k.key || key_index(k.key) != i || !line_reads_back(k))
            return false;
        size_t len = 0;
        while (k.key[len])
            ++len;
        // One byte of the row stays free for the NUL that make_key_texts relies on.
        if (len >= sizeof keyTable[0])
            return false;
    }
    return true;
}
// Any broken rule stops the build, not the camera.
static_assert(table_is_sound(), "every key once whatever its case, fitting keyTable, and written as it is read");

// The writer's order is the table's, except that each video-mode title heads
// its own copy of the movie keys.
inline constexpr int kVideoMode1 = key_index("VIDEOMODE1");
// walk_file takes mode m's title at kVideoMode1 + m, so VIDEOMODE2 must directly follow
// VIDEOMODE1. The movie keys start right after VIDEOMODE2 and run up to PHOTOMODE.
inline constexpr int kFirstMovieKey = key_index("VIDEOMODE2") + 1;
// Ends the movie keys and starts the photo keys.
inline constexpr int kPhotoMode = key_index("PHOTOMODE");
// The debug print stops after the system settings.
inline constexpr int kDebugEnd = key_index("TVout") + 1;
// Checks the order of the titles only. A missing title's -1 fails it, but the adjacency that
// walk_file needs rests on the table's layout.
static_assert(kVideoMode1 >= 0 && kFirstMovieKey > kVideoMode1 && kPhotoMode > kFirstMovieKey && kDebugEnd > kPhotoMode,
              "the titles the layout hangs on");

// The only word that in_range accepts outside its key's min and max.
inline constexpr int kWordOfCycletime = PREF_WORD(MovieCycletime);

inline const SettingsKey *settings_key(int index)
{
    // Null for any index outside the table, such as keyTable's empty rows 57 to 255 or -1.
    return index >= 0 && index < SETTINGS_KEY_COUNT ? &kSettingsKeys[index] : nullptr;
}

inline bool acts_as(int index, Act act)
{
    const SettingsKey *k = settings_key(index);
    // False for an index outside the table, so callers need no bound check of their own.
    return k && k->act == act;
}

// For MovieSound in mode 1, the word is MovieSound's word + 1. Keys that are not per-mode ignore
// the mode.
inline int word_in_mode(const SettingsKey &k, int mode) { return k.word + (k.per_mode ? mode : 0); }

inline bool in_range(const SettingsKey &k, int32_t v)
{
    // Both bounds are inclusive. The cycle word also accepts PREF_CYCLE_1MIN whatever min and max
    // say, and this holds for every key on that word.
    return (v >= k.min && v <= k.max) || (k.word == kWordOfCycletime && v == PREF_CYCLE_1MIN);
}

} // namespace settings_keys
