// The console's words that the host tools (camrun, the failure sweep) and
// the end-to-end tests wait on or match: the firmware prints them from here
// and the tools match them from here, so that a reworded line is reworded
// for both. Lines a tool matches by a pattern of its own (camrun's table of
// what the terminal tells, tools/camrun_told.cpp) are checked against the
// firmware's sources by that table's test instead.
//
// Each word is a whole console line unless its comment says it starts one.
#pragma once

namespace console_words {

// The keys are read, or no longer (their scan's enable and disable).
inline constexpr char kKeysOn[] = "button enable";
inline constexpr char kKeysOff[] = "button disable";

// Starts the line of a key held long enough, followed by its name (REC,
// MODE).
inline constexpr char kHoldKey[] = "hold key: ";
// Starts the line of a key's press the scan took, followed by its name.
inline constexpr char kKeyPress[] = "Press: ";

// Each application's start, printed with blanks around it.
inline constexpr char kRecMode1Start[] = "app_rec_mode1_start";
inline constexpr char kRecMode2Start[] = "app_rec_mode2_start";
inline constexpr char kPhotoModeStart[] = "app_pho_mode_start";
inline constexpr char kUsbDiskStart[] = "app_usb_msc en";
inline constexpr char kFwUpdateStart[] = "app_fw_update_start";
inline constexpr char kSettingUpdateStart[] = "app_setting_update_start";
// Each update's failure, the camera staying on with the card-error blink.
inline constexpr char kFwUpdateFailed[] = "======firmware update failed";
inline constexpr char kSettingUpdateFailed[] = "======settings update failed";
// A switch-off at a start whose preferences record could not be read: the
// power keys are not written.
inline constexpr char kPowerKeysKept[] =
    "======DvConfigs.bin could not be read at this start: the microcontroller keeps the power keys it holds";
// The last line before the microcontroller cuts the power.
inline constexpr char kShutDown[] = "------the MCU will shut down linux system";

// A recording: REC asks for the stream, which may be refused; once it runs
// the recording has started.
inline constexpr char kStreamStart[] = "KX_DV_StartGetStream";
inline constexpr char kStreamStartFailed[] = "KX_DV_StartGetStream failed: no recording";
inline constexpr char kRecStarted[] = "REC: the recording started";
// REC released before the running file holds its first second: no stop yet.
inline constexpr char kRecStopTooEarly[] = "REC: no stop before the file holds its first second";
// Starts the line of each movie closed whole, followed by its path.
inline constexpr char kMovieClosed[] = "movie closed whole: ";
// A movie a lock moved after it was closed (MODE as it ended): its path
// then, kMovieMovedTo, its path now.
inline constexpr char kMovieMoved[] = "movie closed, then moved by its lock: ";
inline constexpr char kMovieMovedTo[] = " -> ";
// The recording's end, whole or failed: both start with kRecEnd.
inline constexpr char kRecEnd[] = "stop record end";
inline constexpr char kRecEndWhole[] = "stop record end !";
inline constexpr char kRecEndFailed[] = "stop record end: the recording failed";
// The recording application's end of a recording (record mode 1).
inline constexpr char kRecComplete[] = "AMSG_RECORD_COMPLETE";

// Starts the line of the sound queue found full (the MP4 thread seconds
// behind, as a loaded host holds it off): its oldest packet gives way.
inline constexpr char kSoundQueueFull[] = "Send_Data2AudioQue: the queue is full";

// A photo that could not start.
inline constexpr char kSnapFailed[] = "KX_DV_StartSnap failed: no photo";
// Starts the line of a photo that failed, followed by its cause.
inline constexpr char kPhotoNotTaken[] = "======the photo could not be taken";
// The photo's picture did not come within the camera's wait.
inline constexpr char kSnapTimeOut[] = "snap time out!";
// The cause that follows kPhotoNotTaken when the failure is the encoder's.
inline constexpr char kPhotoNoPicture[] = ": the encoder gave no picture (its reason is said above), not the card";

// The USB cable taken for a charger's (the camera's spelling).
inline constexpr char kUsbCharger[] = "USB_CONNET_DC ";
// The shell command that lists the settings names a computer wrote, once a
// second while it is connected (the board logs it in events.log).
inline constexpr char kSettingsNamesListing[] = "ls -l -a /mnt/sdcard0/syscfg/ > /mnt/cfg.bat";
// The switch-off, which removes only the settings names the camera read,
// finds others in syscfg/ (a card put in after the start, names written
// after the last reading): kept for the next start.
inline constexpr char kSettingsNamesKept[] =
    "------syscfg/ holds settings names the camera did not read: they stay on the card for the next start";

// The card and the battery.
inline constexpr char kCardFull[] = "AMSG_CARD_STATE_FULL";
inline constexpr char kCardInserted[] = "card_detect insert";
inline constexpr char kCardRemoved[] = "card_detect remove";
inline constexpr char kCardNotMounted[] = "no card partition mounted";
// Starts the line, followed by the battery's reading.
inline constexpr char kLowBattery[] = "Low power,run power off,adc value is:";
// MODE's lock of the running file finds none (the recording's file closed
// before the lock was tried): a lock that failed, with the card-error blink.
inline constexpr char kLockNoFile[] = "======MODE locks nothing: the recording has no file";
// Starts the line of a movie MODE locked, followed by its path in ALARM
// (then " (locked already)" when an earlier MODE had moved it).
inline constexpr char kLockedFile[] = "lock file:";
// Starts the line of MODE held, followed by the lock's setting (0: off).
inline constexpr char kLockSetting[] = "app_pref_user->enableAELockorAWBLock = ";

constexpr bool starts_with(const char *s, const char *prefix)
{
    return *prefix == 0 || (*s == *prefix && starts_with(s + 1, prefix + 1));
}
static_assert(starts_with(kRecEndWhole, kRecEnd) && starts_with(kRecEndFailed, kRecEnd),
              "a recording's end starts with kRecEnd, whole or failed");

} // namespace console_words
