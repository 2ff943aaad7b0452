// What camrun's terminal shows of the console: lines as the camera and its
// board print them, each shown with its own words or the table's, or left in
// camera.log, and what each means for a recording.
#include "tools/camrun_told.h"

#include <gtest/gtest.h>

namespace {

using camrun::Means;

TEST(CamrunTold, EachCauseComesToTheTerminalAndTheRestStaysInTheLog)
{
    struct Case {
        const char *line;  // as on the console
        const char *shown; // words the terminal's line holds; nullptr: not shown
        Means means;
        const char *card; // the status line's card after it; nullptr: unchanged
    } cases[] = {
        {"board: board.conf line 1 'battery = -1' refused: battery must be a whole number from 0 to 65535; the "
         "default kept",
         "board: board.conf line 1 'battery = -1' refused", Means::note, nullptr},
        {"======no card to record on: the camera blinks five times and switches off", "camera: no card to record on",
         Means::no_movie, "no card"},
        {"no card partition mounted", "no partition", Means::no_movie, "card not mounted"},
        {"AMSG_CARD_STATE_FULL", "the card is full", Means::no_movie, "card full"},
        {"card_detect remove ", "the card was pulled out", Means::no_movie, "no card"},
        {"======write of /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed (Input/output error)",
         "camera: write of /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed (Input/output error)", Means::note, nullptr},
        {"======/mnt/sdcard0/MOVIE/KORVAN0000001.mp4 could not be made: the recording ends", "could not be made",
         Means::no_movie, nullptr},
        {"======writing /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 failed: the recording ends", "writing", Means::no_movie,
         nullptr},
        {"======the recording failed (its reason is said above): check the card", "the recording failed",
         Means::no_movie, nullptr},
        {"======the recording got 1.18 s of pictures in 2.69 s: the encoder gave too few; the recording failed",
         "the encoder gave too few", Means::no_movie, nullptr},
        {"KX_DV_StartGetStream failed: no recording", "no recording", Means::no_movie, nullptr},
        {"======/mnt/sdcard0/MOVIE/KORVAN0000001.mp4 could not be finished and holds no whole picture: removed",
         "holds no whole picture", Means::note, nullptr},
        {"======the photo could not be taken or saved: check the card", "the photo could not be taken", Means::note,
         nullptr},
        {"======firmware update failed", "firmware update failed", Means::note, nullptr},
        {"======settings update failed", "settings update failed", Means::note, nullptr},
        {"======syscfg2.txt cannot be read: settings not changed, the file stays on the card",
         "syscfg2.txt cannot be read", Means::note, nullptr},
        {"Send_Steam2Que: the recording's frames lost upstream: 78 in all", "78 in all", Means::note, nullptr},
        {"app_pref_user->enableAELockorAWBLock = 0", "lock is off in the settings", Means::note, nullptr},

        // Lines that share words with the causes but say none.
        {"stop record end: the recording failed", nullptr, Means::note, nullptr},
        {"KX_DV_StartGetStream", nullptr, Means::note, nullptr},
        {"====== Dec 13 2026 13:33:57 KX_DV_GetVencStreamProc ======", nullptr, Means::note, nullptr},
        {"======the file /mnt/sdcard0/u-boot do not in the SD Card", nullptr, Means::note, nullptr},
        {"======delete u-boot update file OK", nullptr, Means::note, nullptr},
        {"app_pref_user->enableAELockorAWBLock = 1", nullptr, Means::note, nullptr},
        {"enableAELockorAWBLock 0", nullptr, Means::note, nullptr},
        {"card_detect insertion", nullptr, Means::note, nullptr},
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
        EXPECT_EQ(c.means, row->means);
        EXPECT_STREQ(c.card ? c.card : "(unchanged)", row->card ? row->card : "(unchanged)");
    }
}

} // namespace
