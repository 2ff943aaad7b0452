// What camrun's terminal shows of the console: lines as the camera and its
// board print them, each shown with its own words or the table's, or left in
// camera.log, and what each means for a recording; a failure's lines told
// as one group, its cause first; and every pattern of the table matched
// against the messages of the firmware's own sources, so that a reworded
// message fails here.
#include "tools/camrun_told.h"

#include "core/console_words.h"
#include "tests/support/firmware_messages.h"

#include <gtest/gtest.h>

namespace {

namespace said = console_words;
using camrun::Role;

TEST(CamrunTold, EachCauseComesToTheTerminalAndTheRestStaysInTheLog)
{
    struct Case {
        std::string line;  // as on the console
        const char *shown; // words the terminal's line holds; nullptr: not shown
        Role role;
        bool ends;
        const char *card; // the status line's card after it; nullptr: unchanged
    } cases[] = {
        {"board: board.conf line 1 'battery = -1' refused: battery must be a whole number from 0 to 65535; the "
         "default kept",
         "board: board.conf line 1 'battery = -1' refused", Role::note, false, nullptr},
        {"======no card to record on: the camera blinks five times and switches off", "camera: no card to record on",
         Role::card_state, true, "no card"},
        {said::kCardNotMounted, "no partition", Role::card_state, true, "card not mounted"},
        {said::kCardFull, "the card is full", Role::card_state, true, "card full"},
        {std::string(said::kCardRemoved) + " ", "the card was pulled out", Role::card_state, true, "no card"},
        {std::string(said::kLowBattery) + "500", "the battery is low", Role::cause, true, nullptr},
        {"======write of /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed (Input/output error)",
         "camera: write of /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed (Input/output error)", Role::cause, false,
         nullptr},
        {"======df -a > /mnt/diskused.bat failed (exit status 1)", "camera: df -a > /mnt/diskused.bat failed",
         Role::cause, false, nullptr},
        {"======/mnt/sdcard0/MOVIE/KORVAN0000001.mp4 could not be made: the recording ends", "could not be made",
         Role::restates, true, nullptr},
        {"======writing /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed: the recording ends", "writing", Role::restates,
         true, nullptr},
        {"======the recording failed (its reason is said above): check the card", "the recording failed",
         Role::restates, true, nullptr},
        {"======the recording got 1.18 s of pictures in 2.69 s: the encoder gave too few; the recording failed",
         "the encoder gave too few", Role::cause, true, nullptr},
        {said::kStreamStartFailed, "no recording", Role::cause, true, nullptr},
        {"======/mnt/sdcard0/MOVIE/KORVAN0000001.mp4 could not be finished and holds no whole picture: removed",
         "holds no whole picture", Role::note, false, nullptr},
        {"======the photo could not be taken or saved: check the card", "the photo could not be taken", Role::cause,
         false, nullptr},
        {"======firmware update failed", "firmware update failed", Role::cause, true, nullptr},
        {"======settings update failed", "settings update failed", Role::cause, true, nullptr},
        {"======syscfg2.txt cannot be read: settings not changed, the file stays on the card",
         "syscfg2.txt cannot be read", Role::cause, false, nullptr},
        {"======the preferences were not saved: syscfg/ stays on the card", "the preferences were not saved",
         Role::cause, false, nullptr},
        {"Send_Steam2Que: the recording's frames lost upstream: 78 in all", "78 in all", Role::note, false, nullptr},
        {std::string(said::kLockSetting) + "0\r", "lock is off in the settings", Role::note, false, nullptr},

        // Lines that share words with the causes but say none.
        {said::kRecEndFailed, nullptr, Role::note, false, nullptr},
        {said::kStreamStart, nullptr, Role::note, false, nullptr},
        {"====== Dec 13 2026 13:33:57 KX_DV_GetVencStreamProc ======", nullptr, Role::note, false, nullptr},
        {"======the file /mnt/sdcard0/u-boot do not in the SD Card", nullptr, Role::note, false, nullptr},
        {"======delete u-boot update file OK", nullptr, Role::note, false, nullptr},
        {std::string(said::kLockSetting) + "1", nullptr, Role::note, false, nullptr},
        {"enableAELockorAWBLock 0", nullptr, Role::note, false, nullptr},
        {std::string(said::kCardInserted) + "ion", nullptr, Role::note, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const camrun::Told *row = camrun::told_of(c.line);
        if (!c.shown) {
            EXPECT_EQ(nullptr, row) << row->pattern;
            continue;
        }
        ASSERT_NE(nullptr, row);
        const std::string shown = camrun::terminal_line(*row, c.line);
        EXPECT_NE(std::string::npos, shown.find(c.shown)) << shown;
        EXPECT_EQ(std::string::npos, shown.find("==")) << shown;
        EXPECT_EQ(c.role, row->role);
        EXPECT_EQ(c.ends, row->ends);
        EXPECT_STREQ(c.card ? c.card : "(unchanged)", row->card ? row->card : "(unchanged)");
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

const std::string kMovie = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";

// What one failure said comes as one line per cause, the cause first; an
// outcome only when no cause was told with it.
TEST(CamrunTold, AGroupTellsEachCauseOnceAndFirst)
{
    struct Case {
        const char *name;
        std::vector<std::string> console;
        std::vector<std::string> terminal;
    } cases[] = {
        {"a refused write",
         {"======write of " + kMovie + " failed (Input/output error)", "Error muxing packet",
          "======" + kMovie + " could not be made: the recording ends", said::kRecEndFailed,
          "======the recording failed (its reason is said above): check the card"},
         {"camera: write of " + kMovie + " failed (Input/output error)"}},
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
          "camera: Send_Steam2Que: the recording's frames lost upstream: 68 in all"}},
        {"an outcome without its cause",
         {"======the recording failed (its reason is said above): check the card"},
         {"camera: the recording failed (its reason is said above): check the card"}},
        {"alike calls, in one folder and another",
         {"======open of /dv/config/DvConfigs.bin failed (Input/output error)",
          "======open of /dv/config/roots_ver.txt failed (Input/output error)",
          "======open of /mnt/sdcard0/u-boot failed (Input/output error)",
          "======open of /dv/config/DvConfigs.bin.tmp failed (Input/output error)"},
         {"camera: open of /dv/config/DvConfigs.bin failed (Input/output error) (and 2 more alike)",
          "camera: open of /mnt/sdcard0/u-boot failed (Input/output error)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.terminal, camrun::group_lines(told(c.console)));
    }
}

// camrun's verdict names the cause: the card's state over what it made
// fail, a cause that ends the recording over one that does not, an outcome
// only when nothing else was told; from the recording's start on.
TEST(CamrunTold, TheVerdictNamesTheCause)
{
    struct Case {
        const char *name;
        std::vector<std::string> console;
        size_t from;
        const char *cause; // in the terminal's line; nullptr: none
    } cases[] = {
        {"the card's state",
         {"======write of " + kMovie + " failed (Input/output error)", said::kCardRemoved}, 0, "pulled out"},
        {"a cause that ends it",
         {"======open of /dv/config/DvConfigs.bin failed (Input/output error)", "======firmware update failed"}, 0,
         "firmware update failed"},
        {"the first cause",
         {"======df -a > /mnt/diskused.bat failed (exit status 1)",
          "======no file for the recording: the card's free space could not be measured; the recording ends"},
         0, "df -a"},
        {"an outcome alone", {"======the recording failed (its reason is said above): check the card"}, 0,
         "the recording failed"},
        {"none since the start", {said::kCardFull, said::kRecStarted}, 1, nullptr},
        {"nothing told", {said::kRecStarted, said::kRecEndWhole}, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<camrun::ToldLine> lines = told(c.console);
        const camrun::ToldLine *cause = camrun::cause_of(lines, c.from);
        if (!c.cause) {
            EXPECT_EQ(nullptr, cause) << cause->text;
            continue;
        }
        ASSERT_NE(nullptr, cause);
        EXPECT_NE(std::string::npos, cause->text.find(c.cause)) << cause->text;
    }
}

// ---- the firmware's messages ----------------------------------------------------------------

// Each row of the table is the first a message of the firmware (or of its
// board) matches: a message reworded past its row's pattern fails here.
TEST(CamrunTold, EveryRowMatchesAMessageOfTheFirmware)
{
    const std::vector<std::string> &messages = testsupport::firmware_messages();
    ASSERT_GT(messages.size(), 1000u) << "the firmware's sources were not found";
    for (const camrun::Told &row : camrun::told_rows()) {
        bool matched = false;
        for (const std::string &m : messages)
            matched = matched || camrun::told_of(m) == &row;
        EXPECT_TRUE(matched) << "no message of the firmware is told by the row " << row.pattern;
    }
}

} // namespace
