// What camrun's terminal shows of the console: lines as the camera and its
// board print them, each shown with its own words or the table's, or left in
// camera.log, and what each means for a recording, the status line and the
// run's verdict (a loaded host's loss fails none); a
// failure's lines told as one group, its cause first; the verdict's cause
// from the recording's start on; every pattern of the table held against
// the firmware message it is meant for, and every failure message of the
// firmware against the table, so that a reworded message fails here.
#include "tools/camrun_told.h"

#include "core/console_words.h"
#include "tests/support/firmware_messages.h"

#include <gtest/gtest.h>

namespace {

namespace said = console_words;
using camrun::Role;

// Each case feeds one console line to told_of and checks the row it finds and the text
// terminal_line makes from it. Lines built from a console_words constant plus a suffix (a number,
// a space, a carriage return) show that a row takes the printed line and not only the bare
// constant. The cases after the blank line share words with the causes and must find no row at
// all, among them the lock-setting constant followed by 1 and the card-inserted constant followed
// by more letters.
TEST(CamrunTold, EachCauseComesToTheTerminalAndTheRestStaysInTheLog)
{
    // One case per console line; the fields after `line` are what the row and the terminal text
    // must hold.
    struct Case {
        std::string line;  // as on the console
        const char *shown; // words the terminal's line holds; nullptr: not shown
        Role role;
        // Whether the line means the recording has ended, compared with the row's `ends`.
        bool ends;
        const char *card; // the status line's card after it; nullptr: unchanged
        const char *word; // the status line's failure word; nullptr: none
        // Defaults to false, so only the upstream frame-loss case sets it.
        bool host_loss = false; // a loaded host's loss, which fails no run
    } cases[] = {
        {"board: board.conf line 1 'battery = -1' refused: battery must be a whole number from 0 to 65535; the "
         "default kept",
         "board: board.conf line 1 'battery = -1' refused", Role::note, false, nullptr, nullptr},
        {"======no card to record on: the camera blinks five times and switches off", "camera: no card to record on",
         Role::card_state, true, "no card", nullptr},
        {said::kCardNotMounted, "no partition", Role::card_state, true, "card not mounted", nullptr},
        {said::kCardFull, "the card is full", Role::card_state, true, "card full", nullptr},
        {std::string(said::kCardRemoved) + " ", "the card was pulled out", Role::card_state, true, "no card", nullptr},
        {std::string(said::kLowBattery) + "500", "the battery is low", Role::cause, true, nullptr, "battery low"},
        {"======write of /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed (Input/output error)",
         "camera: write of /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed (Input/output error)", Role::cause, false,
         nullptr, "a file call failed"},
        {"======df -a > /mnt/diskused.bat failed (exit status 1)", "camera: df -a > /mnt/diskused.bat failed",
         Role::cause, false, nullptr, "a shell command failed"},
        {"======/mnt/sdcard0/MOVIE/KORVAN0000001.mp4 could not be made: the recording ends", "could not be made",
         Role::restates, true, nullptr, "recording ended"},
        {"======writing /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed: the recording ends", "writing", Role::restates,
         true, nullptr, "recording ended"},
        {"======the recording failed (its reason is said above): check the card", "the recording failed",
         Role::restates, true, nullptr, "recording failed"},
        {"======the recording got 1.18 s of pictures in 2.69 s: the encoder gave too few; the recording failed",
         "the encoder gave too few", Role::cause, true, nullptr, "too few pictures"},
        {said::kStreamStartFailed, "no recording", Role::cause, true, nullptr, "REC refused"},
        {"======/mnt/sdcard0/MOVIE/KORVAN0000001.mp4 could not be finished and holds no whole picture: removed",
         "holds no whole picture", Role::note, false, nullptr, "movie not finished"},
        {"======the photo could not be taken or saved: check the card", "the photo could not be taken", Role::cause,
         false, nullptr, "no photo"},
        {said::kFwUpdateFailed, "firmware update failed", Role::cause, true, nullptr, "firmware update failed"},
        {said::kSettingUpdateFailed, "settings update failed", Role::cause, true, nullptr, "settings update failed"},
        {"======syscfg2.txt cannot be read: settings not changed, the file stays on the card",
         "syscfg2.txt cannot be read", Role::cause, false, nullptr, "settings text not taken"},
        {"======the preferences were not saved: syscfg/ stays on the card", "the preferences were not saved",
         Role::cause, false, nullptr, "preferences not saved"},
        {"Send_Steam2Que: the recording's frames lost upstream: 78 in all", "78 in all", Role::note, false, nullptr,
         "pictures lost", true},
        {std::string(said::kLockSetting) + "0\r", "lock is off in the settings", Role::note, false, nullptr, nullptr},
        // The default settings an unreadable record leaves, and why.
        {"======DvConfigs.bin could not be read: this start runs on the default settings and writes nothing over it; "
         "the next start reads it again",
         "camera: DvConfigs.bin could not be read: this start runs on the default settings", Role::cause, false,
         nullptr, "default settings"},
        {"======DvConfigs.bin cannot be read (Input/output error)", "camera: DvConfigs.bin cannot be read", Role::cause,
         false, nullptr, "a file call failed"},
        // The computer's cable: the recording it ends, the disk it is refused.
        {"======a computer is on the USB cable: the recording ends into its file before the camera becomes its USB "
         "disk",
         "camera: a computer is on the USB cable: the recording ends", Role::cause, true, nullptr, "computer's cable"},
        {"======the computer gets no USB disk: its drivers could not be loaded; the camera stays in its mode",
         "camera: the computer gets no USB disk: its drivers could not be loaded", Role::cause, false, nullptr,
         "no USB disk"},
        {"======insmod /mpp/dwc_otg.ko failed: no USB disk", "camera: insmod /mpp/dwc_otg.ko failed: no USB disk",
         Role::cause, false, nullptr, "no USB disk"},
        {"======the USB disk could not be set up: tried again at the next cable-in", "could not be set up",
         Role::note, false, nullptr, "no USB disk"},
        // Lines of a vendor's call get the table's words for what they stop.
        {"======DU_DUZ_RGN_Create failed! s32Ret: 0xa0038003, Handle: 0",
         "camera: the date stamp: DU_DUZ_RGN_Create failed!", Role::cause, false, nullptr, "no date stamp"},
        {"======ioctl: DU_RTC_RD_TIME failed", "camera: ioctl: DU_RTC_RD_TIME failed", Role::cause, false, nullptr,
         "clock"},
        {"======rm -f /mnt/sdcard0/u-boot failed", "camera: rm -f /mnt/sdcard0/u-boot failed", Role::cause, false,
         nullptr, "a step failed"},
        // A lock whose move or check failed, in words a file call's or a
        // command's row would take, and one that found no file, in a key's.
        {"======the lock of KORVAN0000001.mp4 failed: mv /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 "
         "/mnt/sdcard0/ALARM/KORVAN0000001.mp4 failed (exit status 1); it stays in /mnt/sdcard0/MOVIE",
         "camera: the lock of KORVAN0000001.mp4 failed: mv", Role::note, false, nullptr, "lock failed"},
        {"======the lock of KORVAN0000001.mp4 failed: /mnt/sdcard0/ALARM/KORVAN0000001.mp4 cannot be checked "
         "(Input/output error); it stays in /mnt/sdcard0/MOVIE",
         "camera: the lock of KORVAN0000001.mp4 failed: /mnt/sdcard0/ALARM/KORVAN0000001.mp4 cannot be checked",
         Role::note, false, nullptr, "lock failed"},
        {said::kLockNoFile, "camera: MODE locks nothing: the recording has no file", Role::note, false, nullptr,
         "lock failed"},
        {"======MODE locks nothing: the recording's file holds no picture", "camera: MODE locks nothing", Role::note,
         false, nullptr, "key did nothing"},

        // Lines that share words with the causes but say none.
        {said::kRecEndFailed, nullptr, Role::note, false, nullptr, nullptr},
        {said::kStreamStart, nullptr, Role::note, false, nullptr, nullptr},
        {"====== Dec 13 2026 13:33:57 KX_DV_GetVencStreamProc ======", nullptr, Role::note, false, nullptr, nullptr},
        {"======the file /mnt/sdcard0/u-boot do not in the SD Card", nullptr, Role::note, false, nullptr, nullptr},
        {"======delete u-boot update file OK", nullptr, Role::note, false, nullptr, nullptr},
        {"======fopen config file failed in read_config_mode", nullptr, Role::note, false, nullptr, nullptr},
        {std::string(said::kLockSetting) + "1", nullptr, Role::note, false, nullptr, nullptr},
        {"enableAELockorAWBLock 0", nullptr, Role::note, false, nullptr, nullptr},
        {std::string(said::kCardInserted) + "ion", nullptr, Role::note, false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE adds the console line to every failure in this iteration, so a failing case
        // is named by its own text.
        SCOPED_TRACE(c.line);
        const camrun::Told *row = camrun::told_of(c.line);
        if (!c.shown) {
            // gtest builds the streamed message only when the expectation fails, that is when a
            // row was found, so row->name is read only then and names the row that should not have
            // matched.
            EXPECT_EQ(nullptr, row) << row->name;
            continue;
        }
        // ASSERT_NE returns from the whole test when no row is found, because every check below
        // reads through `row`; the cases after it then do not run.
        ASSERT_NE(nullptr, row);
        // The terminal text comes from the row and the console line together; the cases show that
        // a line led by = signs comes out prefixed with "camera: ", while the board's line keeps
        // its own "board: ".
        const std::string shown = camrun::terminal_line(*row, c.line);
        // The terminal text need only contain the expected words, so a row may add words around
        // what the console said.
        EXPECT_NE(std::string::npos, shown.find(c.shown)) << shown;
        // No "==" may reach the terminal: the firmware's run of = signs before a message must be
        // left out of every shown line.
        EXPECT_EQ(std::string::npos, shown.find("==")) << shown;
        // The role, whether the line ends the recording, the card state, the failure word and the
        // host-loss flag are checked one by one, each naming the row on failure.
        EXPECT_EQ(c.role, row->role) << row->name;
        EXPECT_EQ(c.ends, row->ends) << row->name;
        // A null card or word on either side becomes a fixed word before comparing, so two nulls
        // compare equal and a mismatch prints readable text.
        EXPECT_STREQ(c.card ? c.card : "(unchanged)", row->card ? row->card : "(unchanged)") << row->name;
        EXPECT_STREQ(c.word ? c.word : "(none)", row->word ? row->word : "(none)") << row->name;
        EXPECT_EQ(c.host_loss, row->host_loss) << row->name;
    }
}

// The told lines of `console`, as camrun keeps them.
std::vector<camrun::ToldLine> told(const std::vector<std::string> &console)
{
    std::vector<camrun::ToldLine> out;
    for (size_t i = 0; i < console.size(); i++)
        if (const camrun::Told *row = camrun::told_of(console[i]))
            out.push_back({camrun::terminal_line(*row, console[i]), row, i});
    return out;
}

// The movie path that several cases write into their console lines and their expected terminal
// text, so the two stay in step.
const std::string kMovie = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";

// What one failure said comes as one line per cause, the cause first; an
// outcome only when no cause was told with it; and the status line's word
// for it.
TEST(CamrunTold, AGroupTellsEachCauseOnceAndFirst)
{
    // Each case is a console fragment from one failure, the terminal lines group_lines must give
    // for it, in order, and the failure word.
    struct Case {
        const char *name;
        std::vector<std::string> console;
        // In the pulled-card case the card's state comes first and the movie's own write failure
        // is not shown at all, while the later write of the configuration and the unsaved
        // preferences still are. In the alike-calls case the three opens under /dv/config fold
        // into the first one with "(and 2 more alike)", and the open on the card keeps its own
        // line.
        std::vector<std::string> terminal;
        // The word failure_word gives for the group; when a refused write is followed by what it
        // made fail, the expected word is the file call's, not the recording's.
        const char *word;
    } cases[] = {
        {"a refused write",
         {"======write of " + kMovie + " failed (Input/output error)", "Error muxing packet",
          "======" + kMovie + " could not be made: the recording ends", said::kRecEndFailed,
          "======the recording failed (its reason is said above): check the card"},
         {"camera: write of " + kMovie + " failed (Input/output error)"},
         "a file call failed"},
        {"a pulled card, told after the writes it refused",
         {"======write of " + kMovie + " failed (Input/output error)",
          "======writing " + kMovie + " failed: the recording ends",
          "======" + kMovie + " could not be finished: kept with its backup index for the next boot",
          said::kRecEndFailed, said::kCardRemoved, "======the recording failed (its reason is said above): check the card",
          "Send_Steam2Que: the recording's frames lost upstream: 68 in all",
          "======write of /dv/config/DvConfigs.bin.tmp failed (Input/output error)",
          "======the preferences were not saved: syscfg/ stays on the card"},
         {"camera: the card was pulled out: the camera switches off",
          "camera: write of /dv/config/DvConfigs.bin.tmp failed (Input/output error)",
          "camera: the preferences were not saved: syscfg/ stays on the card",
          "camera: " + kMovie + " could not be finished: kept with its backup index for the next boot",
          "camera: Send_Steam2Que: the recording's frames lost upstream: 68 in all"},
         "a file call failed"},
        {"an outcome without its cause",
         {"======the recording failed (its reason is said above): check the card"},
         {"camera: the recording failed (its reason is said above): check the card"},
         "recording failed"},
        {"alike calls, in one folder and another",
         {"======open of /dv/config/DvConfigs.bin failed (Input/output error)",
          "======open of /dv/config/roots_ver.txt failed (Input/output error)",
          "======open of /mnt/sdcard0/u-boot failed (Input/output error)",
          "======open of /dv/config/DvConfigs.bin.tmp failed (Input/output error)"},
         {"camera: open of /dv/config/DvConfigs.bin failed (Input/output error) (and 2 more alike)",
          "camera: open of /mnt/sdcard0/u-boot failed (Input/output error)"},
         "a file call failed"},
        {"the computer's cable among the encoder's too few pictures",
         {"======a computer is on the USB cable: the recording ends into its file before the camera becomes its USB "
          "disk",
          "======the recording got 1.18 s of pictures in 2.69 s: the encoder gave too few; the recording failed",
          said::kRecEndFailed,
          "======the recording failed (its reason is said above): the encoder gave too few pictures, not the card"},
         {"camera: a computer is on the USB cable: the recording ends into its file before the camera becomes its USB "
          "disk",
          "camera: the recording got 1.18 s of pictures in 2.69 s: the encoder gave too few; the recording failed"},
         "computer's cable"},
        {"a USB disk whose driver was refused",
         {"======insmod /mpp/dwc_otg.ko failed: no USB disk",
          "======the USB disk could not be set up: tried again at the next cable-in",
          "======the computer gets no USB disk: its drivers could not be loaded; the camera stays in its mode"},
         {"camera: insmod /mpp/dwc_otg.ko failed: no USB disk",
          "camera: the computer gets no USB disk: its drivers could not be loaded; the camera stays in its mode",
          "camera: the USB disk could not be set up: tried again at the next cable-in"},
         "no USB disk"},
        {"a lock whose folder the card would not make",
         {"======mkdir of /mnt/sdcard0/ALARM failed (Input/output error)",
          "======the lock of KORVAN0000001.mp4 failed: the folder /mnt/sdcard0/ALARM cannot be made; it stays in "
          "/mnt/sdcard0/MOVIE"},
         {"camera: mkdir of /mnt/sdcard0/ALARM failed (Input/output error)",
          "camera: the lock of KORVAN0000001.mp4 failed: the folder /mnt/sdcard0/ALARM cannot be made; it stays in "
          "/mnt/sdcard0/MOVIE"},
         "a file call failed"},
        {"a preferences record the flash would not give",
         {"======read of /dv/config/DvConfigs.bin failed (Input/output error)",
          "======DvConfigs.bin cannot be read (Input/output error)",
          "======DvConfigs.bin could not be read: this start runs on the default settings and writes nothing over "
          "it; the next start reads it again"},
         {"camera: read of /dv/config/DvConfigs.bin failed (Input/output error)",
          "camera: DvConfigs.bin cannot be read (Input/output error)",
          "camera: DvConfigs.bin could not be read: this start runs on the default settings and writes nothing over "
          "it; the next start reads it again"},
         "a file call failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's whole console is treated as one failure's group.
        const std::vector<camrun::ToldLine> group = told(c.console);
        // The expected list fixes both which lines reach the terminal and their order.
        EXPECT_EQ(c.terminal, camrun::group_lines(group));
        const char *word = camrun::failure_word(group);
        // A null word becomes "(none)" so it can be compared and printed; every case here expects
        // a word.
        EXPECT_STREQ(c.word, word ? word : "(none)");
    }
}

// camrun's verdict names the cause from the recording's start on (or REC's
// press, for one that started none): the card's state over what it made
// fail, a cause that ends the recording over one that does not, an outcome
// only when nothing else was told, how the camera ended when it told
// nothing; a failure told at the boot is never a recording's cause, a state
// that keeps any recording from starting is a REC's.
TEST(CamrunTold, TheVerdictNamesTheCause)
{
    // A write refused before any REC: cases that put it before `from` expect it never to be named,
    // whether the verdict then names another cause or none.
    const std::string kBootWrite = "======write of /mnt/sdcard0/syscfg/DvConfigs.bin.tmp failed (Input/output error)";
    // The end text of a camera that died of a signal, used where the camera told nothing else and
    // where a cause the camera told must outrank it.
    const std::string kSignal = "the camera died of signal 11 (Segmentation fault)";
    struct Case {
        const char *name;
        std::vector<std::string> console;
        // Index in `console` of the first line of the recording or of the REC press. Lines before
        // it count only as the cases show: a low battery told before a REC that started nothing is
        // named, while a full card before a recording that started, and a boot-time write, are
        // not.
        size_t from;
        // Whether a recording started; the cases with false test a REC press that started nothing.
        bool started;
        std::string end;   // how the camera ended, empty when it switched itself off
        const char *cause; // in the verdict's cause; nullptr: none
    } cases[] = {
        {"the card's state",
         {said::kRecStarted, "======write of " + kMovie + " failed (Input/output error)", said::kCardRemoved}, 0, true,
         "", "pulled out"},
        {"a cause that ends it",
         {"======open of /dv/config/DvConfigs.bin failed (Input/output error)", said::kFwUpdateFailed}, 0, false, "",
         "firmware update failed"},
        {"the first cause",
         {said::kRecStarted, "======df -a > /mnt/diskused.bat failed (exit status 1)",
          "======no file for the recording: the card's free space could not be measured; the recording ends"},
         0, true, "", "df -a"},
        {"an outcome alone", {said::kRecStarted, "======the recording failed (its reason is said above): check the card"},
         0, true, "", "the recording failed"},
        {"none since the start", {said::kCardFull, said::kRecStarted}, 1, true, "", nullptr},
        {"nothing told", {said::kRecStarted, said::kRecEndWhole}, 0, true, "", nullptr},
        {"a refusal at the boot, then the camera's death", {kBootWrite, said::kRecStarted}, 1, true, kSignal,
         "died of signal 11"},
        {"a refusal at the boot, then the recording's own", {kBootWrite, said::kRecStarted,
          "======write of " + kMovie + " failed (Input/output error)"},
         1, true, "", "write of /mnt/sdcard0/MOVIE/"},
        {"a refusal at the boot, then a recording that told nothing", {kBootWrite, said::kRecStarted}, 1, true, "",
         nullptr},
        {"a refusal at the boot, then a REC that started nothing", {kBootWrite, said::kStreamStart}, 1, false, "",
         nullptr},
        {"the camera killed before a REC started anything", {kBootWrite, said::kStreamStart}, 1, false, kSignal,
         "died of signal 11"},
        {"a low battery told before the REC", {std::string(said::kLowBattery) + "500", said::kStreamStart}, 1, false,
         "", "the battery is low"},
        {"the cause told since the press over one before it",
         {std::string(said::kLowBattery) + "500", said::kStreamStartFailed}, 1, false, "", "no recording"},
        {"the camera's cause over its end", {said::kRecStarted, said::kCardRemoved}, 0, true, kSignal, "pulled out"},
        {"a refused write over the writer's failure it made",
         {said::kRecStarted, "======write of " + kMovie + " failed (Input/output error)", "======MP4_BegingWriting failed",
          "======" + kMovie + " could not be made: the recording ends"},
         0, true, "", "write of /mnt/sdcard0/MOVIE/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each console goes through told() first, so verdict_cause sees the told lines camrun
        // keeps, with their console indices.
        const std::string cause = camrun::verdict_cause(told(c.console), c.from, c.started, c.end);
        if (!c.cause) {
            // Expecting no cause means an empty string, not just one that lacks some words.
            EXPECT_EQ("", cause);
            continue;
        }
        // The cause need only contain the expected words, such as "df -a" for the shell command
        // that failed before the recording ended without a file.
        EXPECT_NE(std::string::npos, cause.find(c.cause)) << cause;
        // Checked for every case with a cause: the boot's refused write of
        // syscfg/DvConfigs.bin.tmp must never appear, even when the cause is the camera's signal.
        EXPECT_EQ(std::string::npos, cause.find("syscfg/DvConfigs.bin.tmp")) << "the boot's refusal named: " << cause;
    }
}

// ---- the firmware's messages ----------------------------------------------------------------

// Each pattern of the table and the firmware message it is meant for, as
// the source writes it; `printed` the line as the camera prints it, where
// the message's conversions as plain words ("x", numbers 0) would not show it.
struct Meant {
    // Name of the row that must tell the message; several entries share a row, one for each
    // message it is meant for.
    const char *row;
    // The message as a firmware source writes it, conversions unprinted, or a console_words
    // constant; it must be a whole literal line of the sources.
    std::string message;
    // The console line the row is tried on; left empty when printing the message with x for %s and
    // 0 for numbers already gives a line the row tells, such as "======writing x failed: the
    // recording ends".
    std::string printed;
};

// Entries with `printed` set are those whose plain printing would not show the line: "======%s
// failed" printed with x would be "======x failed", so the step-failed row is tried with an rm
// command line, and the low-battery and lock-setting constants are tried with a number after them,
// as the camera prints them.
const Meant kMeant[] = {
    {"board", "board: %s",
     "board: board.conf line 1 'battery = -1' refused: battery must be a whole number from 0 to 65535; the default "
     "kept"},
    {"no card", "======no card to record on: the camera blinks five times and switches off", ""},
    {"card not mounted", said::kCardNotMounted, ""},
    {"card full", said::kCardFull, ""},
    {"card removed", said::kCardRemoved, ""},
    {"card inserted", said::kCardInserted, ""},
    {"card slot", "======mem map failed", ""},
    {"card slot", "======gpiobase mmap failed!", ""},
    {"low battery", said::kLowBattery, std::string(said::kLowBattery) + "500"},
    {"cable ends recording",
     "======a computer is on the USB cable: the recording ends into its file before the camera becomes its USB disk",
     ""},
    {"cable takes REC", "======REC records nothing: the camera becomes a computer's USB disk", ""},
    {"no USB disk", "======the computer gets no USB disk: %s; the camera stays in its mode", ""},
    {"no USB disk", "======%s failed: no USB disk", "======insmod /mpp/dwc_otg.ko failed: no USB disk"},
    {"no USB disk", "======%s failed: unloaded again at the next cable-in", ""},
    {"USB disk not set up", "======the USB disk could not be set up: tried again at the next cable-in", ""},
    {"settings names", "======%s failed: the settings names are not read; asked again every second", ""},
    {"settings names", "======the settings names an earlier connection left cannot be cleared: they are not read", ""},
    {"settings names",
     "======%s failed: the settings names are not read at the connection's end: they stay on the card for the next "
     "start",
     ""},
    {"settings names",
     "======%s cannot be read (%s): the settings names an earlier connection left stay on the card, applied at the "
     "next cable-in or start",
     ""},
    {"settings names", "======the settings-file thread does not start over the names an earlier connection left", ""},
    {"settings name left", "======the settings name syscfg/%s an earlier connection left %s", ""},
    {"settings name left", "======syscfg/%s is no file, so no unread marker: it is left as it is", ""},
    {"REC refused", said::kStreamStartFailed, ""},
    {"mode records nothing", "======KX_DV_FirstRun failed: this mode records nothing until it starts again", ""},
    {"mode records nothing", "======frame rate 0: nothing to record", ""},
    {"too few pictures",
     "======the recording got %.2f s of pictures in %.2f s: the encoder gave too few; the recording failed", ""},
    {"no file for the recording", "======MP4_CreateWriter failed", ""},
    {"no file for the recording",
     "======the older movies that could not be checked might make room: none deleted, no room made for the next file",
     ""},
    {"no file for the recording", "======the oldest movies could not all be removed: no room made for the next file",
     ""},
    {"no file for the recording", "======every movie number is taken", ""},
    {"no file for the recording",
     "======%s cannot be listed (%s), asked twice: none deleted, no room made for the next file", ""},
    {"no file for the recording",
     "======the %s numbers on the card are not known: none is given until the card lists them",
     "======the movie numbers on the card are not known: none is given until the card lists them"},
    {"no file for the recording", "======cannot make %s: %s", ""},
    {"recording ended", "======writing %s failed: the recording ends", ""},
    {"recording ended", "======no file for the recording: %s; the recording ends", ""},
    {"recording failed", "======the recording failed (its reason is said above): check the card", ""},
    {"mode has no sound", "======KX_DV_Audio_Run failed: this mode's recordings have no sound", ""},
    {"recording has no sound", "======this recording has no sound: %s", ""},
    {"sound may be wrong", "======this recording's sound may be wrong: the codec refused steps of its set-up", ""},
    {"sound may be wrong", "======the codec refused steps of its set-up: this mode's recordings may have wrong sound",
     ""},
    {"sound set-up", "======SAMPLE_COMM_AUDIO_StartAi failed", ""},
    {"sound set-up", "======DU_DUZ_AENC_CreateChn failed", ""},
    {"sound set-up", "======the audio output could not start: recordings keep their sound", ""},
    {"pictures lost", "Send_Steam2Que: the recording's frames lost upstream: %llu in all", ""},
    {"motion detection stopped",
     "======motion detection has stopped (its reason is said above): no recording starts on motion until the mode "
     "starts again",
     ""},
    {"key did nothing", "======MODE locks nothing: the recording's file holds no picture", ""},
    {"key did nothing", "======REC stops nothing: the recording had already ended", ""},
    {"lock failed", said::kLockNoFile, ""},
    {"lock failed", "======the lock of %s failed: %s",
     "======the lock of KORVAN0000001.mp4 failed: mv /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 "
     "/mnt/sdcard0/ALARM/KORVAN0000001.mp4 failed (exit status 1); it stays in /mnt/sdcard0/MOVIE"},
    {"date stamp", "======CreateOSDRegion failed", ""},
    {"date stamp", "======LoadDataToRegion failed", ""},
    {"date stamp", "======DU_DUZ_RGN_Create failed! s32Ret: 0x%x, Handle: %d", ""},
    {"date stamp", "======DU_DUZ_VPSS_SetChnCover fail! Grp: 0, Chn: 2 s32Ret: 0x%x.", ""},
    {"date stamp", "======Pixel format is not support!", ""},
    {"date stamp", "======malloc osd memroy err!", ""},
    {"date stamp", "======OSD_LoadBMP error! id: %d", ""},
    {"date stamp", "======Bitmap's stride(%llu) is bigger than canvas's stide(%d). Load bitmap error!", ""},
    {"TV output", "======the TV output could not start (said above): no picture on the TV", ""},
    {"pipeline", "======a stage of the pipeline the last stop left up cannot be taken down", ""},
    {"pipeline", "======DU_DUZ_SYS_Exit failed ret=%#x: the system the last stop left may still be up", ""},
    {"pipeline", "======DU_DUZ_VB_Exit failed ret=%#x: the buffer pools the last stop left may still be up", ""},
    {"pipeline", "======KX_DV_RecordParamInit: out of memory for the stream buffers", ""},
    {"keys unread",
     "======the keys cannot be read (%s on %u_%u refused): presses are not seen; read again each second", ""},
    {"clock", "======open %s failed", ""},
    {"clock", "======ioctl: DU_RTC_RD_TIME failed", ""},
    {"clock", "======set system date and time failed", ""},
    {"clock", "======parset time param failed", ""},
    {"clock", "======unknown setDefaultTime", ""},
    {"clock", "======the clock could not be set to %s (said above)", ""},
    {"clock", "======the clock of the computer's syscfg/%s was never set (the clock chip refused it): it is lost with the name", ""},
    {"clock",
     "======the unread marker %s cannot be written (said above): the next start cannot tell the names in syscfg/ "
     "unread, and sets their clock only ahead of the clock chip's",
     ""},
    {"clock",
     "======the unread marker syscfg/%s cannot be renamed to syscfg/%s (%s): the clock of syscfg/%s is not set, lest a "
     "later start move it on again; both stay on the card for the next start",
     ""},
    {"clock",
     "======the unread marker syscfg/%s cannot be renamed back to syscfg/%s (%s): the next start takes its clock for "
     "set, and keeps the chip's",
     ""},
    {"clock",
     "======the clock chip lost its time since %s: it reads %s, behind the %s it read then; the clock is set to %s, %s, "
     "behind the true time by as long as the camera was off",
     ""},
    {"clock",
     "======the clock chip could not be read (said above): the clock of syscfg/%s, which an earlier connection left, "
     "is not set; it stays on the card for the next start",
     ""},
    {"clock", "======the clock chip took %04d/%02d/%02d-%02d:%02d:%02d but could not be read back (said above): %s",
     ""},
    {"clock",
     "======the preferences' clock text [%s] is no date the clock can take (%s): the clock chip's time is kept and "
     "written in its place",
     ""},
    {"message lost", "====== hcmgr_snd_msg: no message queue, 0x%08x dropped", ""},
    {"message lost", "====== [%s] bad queue: record size %u, depth %u, mutex %p", ""},
    {"firmware update failed", said::kFwUpdateFailed, ""},
    {"firmware update failed", "======the firmware update failed: only the power key works", ""},
    {"settings update failed", said::kSettingUpdateFailed, ""},
    {"update not installed", "======update image %s is empty: not installed", ""},
    {"update not installed", "======the update image cannot be opened: not installed", ""},
    {"update not installed",
     "======the update image stays on the card: the preferences are kept, the next start installs it again", ""},
    {"update not installed", "======NODELETE.bin cannot be checked: no update file deleted", ""},
    {"update not installed",
     "======the flash's free space cannot be measured (statvfs of %s: %s): update image %s not installed", ""},
    {"update not installed", "======%s failed: the update is not installed, nothing deleted", ""},
    {"update not installed", "======the preferences file stays: the defaults are saved over it at the power-off", ""},
    {"update not installed", "======%s failed: the IQ file is not updated", ""},
    {"update not installed", "======image index do not in 0 and 3", ""},
    {"update image kept",
     "======the update image %s stays on the card (NODELETE.bin): it is installed again at the next start", ""},
    {"update image kept",
     "======the update image is no longer on the card: nothing installed, the camera starts as usual", ""},
    {"movie left", "======%s could not be finished: kept with its backup index for the next boot", ""},
    {"movie left", "======%s: what a cut left unfinished in it is left as it is for the next boot", ""},
    {"movie left", "======%s was written whole but could not be synced: kept", ""},
    {"movie left", "======%s holds no frame and cannot be removed (%s)", ""},
    {"movie left",
     "======%s: its index could not finish it at this boot; kept as it is for a computer to salvage, its index for the "
     "next boot",
     ""},
    {"movie left", "======%s: no index can finish it; kept as it is for a computer to salvage", ""},
    {"movie left", "======%s cannot take the place of %s (%s): kept", ""},
    {"movie left", "======%s has no movie and cannot be removed (%s)", ""},
    {"movie left", "======%s cannot follow %s into %s (%s): both left for the next boot", ""},
    {"movie left", "======%s is finished: its index %s not removed (%s), the next boot removes it", ""},
    {"movie left", "======%s holds nothing to repair and cannot be removed (%s)", ""},
    {"backup index",
     "======%s has no backup index (%s): tried again at each backup, a power cut leaves it unfinished until one is "
     "made",
     ""},
    {"backup index", "======%s is a folder: the backup index takes another name", ""},
    {"photo", "%s or saved: check the card", std::string(said::kPhotoNotTaken) + " or saved: check the card"},
    {"file call", "======%s of %s failed (%s)", ""},
    {"file call", "======%s cannot be listed (%s): taken as there", ""},
    {"file call", "======%s cannot be listed (%s): asked again", ""},
    {"file call", "======stat of %zu entries of %s failed: listed all the same", ""},
    {"file call", "======%s cannot be checked (%s): taken as not there", ""},
    {"file call", "======%s could not be checked (%s): left as it is", ""},
    {"file call", "======%zu older movies could not be checked, each asked twice: passed over", ""},
    {"file call", "======cannot stat %s (%s): taken as no folder", ""},
    {"file call", "======%s cannot be removed (%s)", ""},
    {"file call", "======%s cannot be opened (%s)", ""},
    {"file call", "======%s cannot be read (%s)", ""},
    {"file call", "======%s could not be read (%s): left as it is", ""},
    {"file call", "======%s could not be read past its record (%s): the record is taken as read", ""},
    {"file call", "======%s is not a file", ""},
    {"file call",
     "======the card's free space could not be asked (%s): the recording goes on, the next frame asks again", ""},
    {"shell command", "======%s failed (exit status %d)", ""},
    {"settings text", "======syscfg2.txt line %d not taken: %s (%s)", ""},
    {"settings text", "======fopen config file failed in fileRead", ""},
    {"settings update step", "======%s cannot be checked: the settings update writes nothing", ""},
    {"settings update step", "======WriteTxtCfgToSDCard failed", ""},
    {"settings update step", "======Read config data failed", ""},
    {"settings update step", "======WriteDefaultCfgToFlash failed", ""},
    {"settings update step", "=======write_config_txt fopen failed", ""},
    {"settings update step", "======%s(%u) failed: the power key is not set as the text says", ""},
    {"default settings",
     "======DvConfigs.bin could not be read: this start runs on the default settings and writes nothing over it; the "
     "next start reads it again",
     ""},
    {"default settings", "======%s is longer than %d bytes, not a preferences record", ""},
    {"default settings", "======syscfg/DvConfigs.bin is %d bytes, not %d", ""},
    {"default settings", "======fread KX_DV_GetDvcfgFromFile failed", ""},
    {"default settings", "======fopen config file failed in KX_DV_GetDvcfgFromFile", ""},
    {"preferences not saved", "======the preferences were not saved: syscfg/ stays on the card", ""},
    {"preferences not saved", "======DvConfigs.bin could not be read at this start: it is not written over", ""},
    {"preferences not saved", "======fopen config file failed in WriteCfgToFlash", ""},
    {"preferences not saved", "======fopen config file failed in setDefaultTime", ""},
    {"preferences not saved", "======fopen config file failed in WriteDefaultCfgToFlash", ""},
    {"preferences not saved", "======fopen config file failed in KX_DV_SaveDvcfg2File", ""},
    {"preferences not saved", "======fwrite g_dv_mode_param[2] error", ""},
    {"settings corrected", "======%s: %s word %d is %d, out of range, set to %d", ""},
    {"settings corrected", "======%s=[%s] out of range, set to %d", ""},
    {"lock off", said::kLockSetting, std::string(said::kLockSetting) + "0"},
    {"signal end", "======program termination abnormally ", ""},
    {"step failed", "======%s failed", "======rm -f /mnt/sdcard0/u-boot failed"},
};

// The line `m` stands for on the console.
std::string printed(const Meant &m)
{
    // With no `printed`, the message as printed_as gives it: "the recording got %.2f s of pictures
    // in %.2f s" becomes "the recording got 0 s of pictures in 0 s".
    return m.printed.empty() ? testsupport::printed_as(m.message, "x") : m.printed;
}

// Each pattern of the table is held against the firmware message it is
// meant for: a message reworded past its pattern, or into another row's,
// fails here, naming the row, the pattern and the message.
TEST(CamrunTold, EachPatternIsHeldAgainstItsMessage)
{
    // First direction: each entry's message must still be a whole line of the firmware's literals,
    // and its printed line must be told by the row the entry names and not by another.
    for (const Meant &m : kMeant) {
        SCOPED_TRACE(std::string(m.row) + ": " + m.message);
        // firmware_has_message compares whole lines as written, so a console_words constant passes
        // only if some firmware source names it.
        EXPECT_TRUE(testsupport::firmware_has_message(m.message))
            << "the row \"" << m.row << "\" is meant for \"" << m.message << "\", which the firmware no longer says";
        const camrun::Told *row = camrun::told_of(printed(m));
        // A line no row tells shows as "(no row)", so the failure names both the row expected and
        // the row found.
        EXPECT_STREQ(m.row, row ? row->name : "(no row)") << "\"" << printed(m) << "\" is told by another row";
    }
    // Second direction: every pattern of every row must be the pattern that tells at least one
    // entry's printed line; a pattern no entry reaches fails, naming its row.
    for (const camrun::Told &row : camrun::told_rows())
        for (const std::string &pattern : row.patterns) {
            // Starts false for each pattern and turns true once any entry's printed line is told
            // by it.
            bool meant = false;
            for (const Meant &m : kMeant)
                meant = meant || camrun::pattern_of(row, printed(m)) == &pattern;
            EXPECT_TRUE(meant) << "the row \"" << row.name << "\"'s pattern " << pattern
                               << " is meant for no message of the firmware";
        }
}

// The firmware's lines that look like failures ("======") but are not,
// each with why: every other one must have its row.
const struct {
    // The exempt line exactly as the source writes it, conversions unprinted; compared whole with
    // the literal lines.
    const char *message;
    // Why the line is no failure, carried into the failure messages below.
    const char *why;
} kNoFailure[] = {
    {"======fopen config file failed in read_config_mode",
     "no record yet, at a first start; one that cannot be read is told by the default settings' line"},
    {"======WriteDefaultCfgToFlash", "the defaults about to be written, at a first start"},
    {"=======rootfs is too old ........", "a flash without the rootfs's version file (the simulated board's)"},
    {"======settings taken from the card's copy syscfg/DvConfigs.bin", "the user's settings kept"},
    {"======the file %s do not in the SD Card", "no update file on the card, at each start"},
    {"======delete u-boot update file OK", "an installed update's file removed"},
    {"======delete kernel update file OK", "an installed update's file removed"},
    {"======delete rootfs update file OK", "an installed update's file removed"},
    {"======delete configs file OK", "an installed update's file removed"},
    {"======delete %s update file OK", "an installed update's file removed"},
    {"======the keys can be read again", "the keys back after a refusal told before"},
    {"====== %s %s %s ======", "the stream thread's start"},
    {"======vpss_osd_proc exit", "the date stamp's end at each stop"},
    {"======TV_OUT u32Width:%d, u32Height:%d", "the TV picture's size"},
    {"=======find I=no aud buf===", "the recording's first key picture"},
    {"=======find I=======", "the recording's first key picture"},
};

// Every failure message of the firmware ("======" lines, their words
// standing for themselves) has a row: a new one without fails here.
TEST(CamrunTold, EveryFailureMessageOfTheFirmwareHasARow)
{
    // Whole-line match against the source text, so "======delete %s update file OK" exempts only
    // that literal and not the lines other literals make.
    auto no_failure = [](const std::string &line) {
        for (const auto &n : kNoFailure)
            if (line == n.message)
                return true;
        return false;
    };
    const std::vector<std::string> &lines = testsupport::firmware_literal_lines();
    // A small count means the source trees were not read; without this stop an empty list would
    // let every check below pass with nothing checked.
    ASSERT_GT(lines.size(), 1000u) << "the firmware's sources were not found";
    for (const std::string &line : lines) {
        // A failure message is any literal line starting with six = signs, seven included; a
        // shorter line fails the compare and is passed over.
        if (line.compare(0, 6, "======") != 0 || no_failure(line))
            continue;
        // The line is printed with %s as x and numbers as 0 before told_of sees it, as it would
        // come to the console.
        EXPECT_NE(nullptr, camrun::told_of(testsupport::printed_as(line, "x")))
            << "the firmware's failure message \"" << line << "\" has no row";
    }
    // The reverse for the exemptions: each must still be a firmware line, so a stale entry fails,
    // and no row may tell its printed form, so an exemption a row has since taken fails too.
    for (const auto &n : kNoFailure) {
        EXPECT_TRUE(testsupport::firmware_has_message(n.message))
            << "\"" << n.message << "\" (" << n.why << ") is no longer the firmware's";
        const camrun::Told *row = camrun::told_of(testsupport::printed_as(n.message, "x"));
        // As above, row->name is streamed only when the expectation fails, that is when a row was
        // found.
        EXPECT_EQ(nullptr, row) << "\"" << n.message << "\" (" << n.why << ") is told by the row " << row->name;
    }
}

} // namespace
