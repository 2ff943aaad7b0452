// The card settings-file thread: settings decoded from file names, with the
// settings text file's range rules, and the thread over the card directory.
#include "app/usb_config.h"
#include "app/usb_config_names.h"
#include "app/devices/date_time.h"
#include "app/leds.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/time.h>
#include <map>
#include <set>
#include <thread>

#include "core/console_words.h"
#include "tests/app/pref_fixture.h"
#include "tests/app/scan_fixture.h"

using namespace preftest;
using testing::HasSubstr;
using testsupport::capture_stdout;
using testsupport::events;
using testsupport::write_file;

namespace {

const char *const kSyscfg = "/mnt/sdcard0/syscfg";
// What a start says of a clock name behind the chip's, no marker beside it.
const char *const kChipKept = " but for its clock, which is not ahead of the clock chip's, and nothing tells how "
                              "long ago the computer gave it: the chip's clock is kept";

class UsbConfigTest : public PrefTest {
protected:
    void SetUp() override
    {
        PrefTest::SetUp();
        std::vector<int32_t> w = default_words();
        for (int i = 12; i < 97; ++i)
            put_word(*app_pref_user, i, w[i]);
        // A power cycle of its own: nothing read, applied or kept in an
        // earlier one (its boot finds no syscfg/ on the fresh card).
        const std::set<std::string> listed = usb_names::listed_names();
        usb_names::forget_listed({listed.begin(), listed.end()});
        usb_names::keep_left_names({});
        usb_names::names_left = false;
        usb_config_take_left_names();
    }
    void TearDown() override { KX_Stop_UsbReadConfigFile_Thread(); }

    // A fresh record, and the card in with these empty files in syscfg/.
    void fresh_syscfg(std::initializer_list<const char *> files)
    {
        TearDown();
        SetUp();
        card_state = CARD_STATE_PRESENT;
        mkdirs(kSyscfg);
        for (const char *name : files)
            write_file(host(kSyscfg) + "/" + name, "");
    }

    // A new connection: its reader started and stopped over an empty
    // syscfg/, so that no clock name of an earlier one counts as applied.
    void new_connection()
    {
        fresh_syscfg({});
        capture_stdout([] {
            ASSERT_EQ(DV_UsbReadConfigFile_ThreadRun(), 0);
            KX_Stop_UsbReadConfigFile_Thread();
        });
    }

    std::vector<int32_t> words() const
    {
        std::vector<int32_t> w(97);
        for (int i = 0; i < 97; ++i)
            w[i] = word_of(*app_pref_user, i);
        return w;
    }
};

TEST_F(UsbConfigTest, CharactersAreDigitsOr255)
{
    EXPECT_EQ(Char2Int('0'), 0u);
    EXPECT_EQ(Char2Int('9'), 9u);
    EXPECT_EQ(Char2Int('a'), 255u);
    EXPECT_EQ(Char2Int('\0'), 255u);
}

TEST_F(UsbConfigTest, NamesSetTheirWordsWithTheTextFilesRanges)
{
    // 44 digits of "IQS-": lock, balance, nine gains, exposure, strategy,
    // metering, effect, contrast, saturation, sharpness.
    auto iqs = [](const char *gains, const char *ev, const char *contrast, const char *sat, const char *sharp) {
        return std::string("IQS-") + "2" + "7" + gains + ev + "1" + "3" + "4" + contrast + sat + sharp;
    };
    const std::string gains = "300256280100999256111222333";
    struct Case {
        const char *name;
        std::string file;
        int applied;
        std::map<int, int32_t> changed; // word -> value
    } cases[] = {
        {"video mode 1, all eleven", "MODE0-10230207112", 1,
         {{30, 1}, {36, 0}, {39, 2}, {42, 3}, {45, 0}, {33, 2}, {51, 0}, {57, 7}, {60, 1}, {54, 1}, {69, 2}}},
        {"video mode 2; 120 fps at 1080p becomes 60", "MODE1-00230207112", 1,
         {{31, 0}, {37, 1}, {40, 2}, {43, 3}, {46, 0}, {34, 2}, {52, 0}, {58, 7}, {61, 1}, {55, 1}, {70, 2}}},
        {"photo mode; extra characters after the digits", "MODE2-2318.txt", 1, {{32, 2}, {35, 3}, {53, 1}, {72, 8}}},
        {"out of range takes the fallback", "MODE0-39999999999", 1,
         {{30, 0}, {36, 1}, {39, 3}, {42, 0}, {45, 1}, {33, 0}, {51, 1}, {57, 3}, {60, 0}, {54, 0}, {69, 0}}},
        {"system settings", "SYS-3110111011121", 1,
         {{20, 3}, {21, 1}, {22, 1}, {24, 0}, {25, 1}, {26, 1}, {27, 1}, {73, 0}, {74, 1}, {75, 1}, {76, 1},
          {77, 2}, {78, 1}}},
        {"a letter where auto power-off goes takes its fallback", "SYS-a110111011121", 1,
         {{20, 1}, {21, 1}, {22, 1}, {24, 0}, {25, 1}, {26, 1}, {27, 1}, {73, 0}, {74, 1}, {75, 1}, {76, 1},
          {77, 2}, {78, 1}}},
        {"image settings; signed groups less 128", iqs(gains.c_str(), "000", "000", "256", "128"), 1,
         {{79, 2}, {80, 7}, {81, 300}, {82, 256}, {83, 280}, {84, 100}, {85, 999}, {86, 256}, {87, 111}, {88, 222},
          {89, 333}, {90, -128}, {91, 1}, {92, 3}, {93, 4}, {94, -128}, {95, 128}, {96, 0}}},
        {"gains below 100, 129 and a letter in a group take fallbacks",
         iqs("050256280100999256111222333", "257", "12a", "300", "128"), 1,
         {{79, 2}, {80, 7}, {81, 256}, {82, 256}, {83, 280}, {84, 100}, {85, 999}, {86, 256}, {87, 111}, {88, 222},
          {89, 333}, {90, 0}, {91, 1}, {92, 3}, {93, 4}, {94, 0}, {95, 0}, {96, 0}}},
        {"short names are skipped whole", "MODE0-1023020711", 0, {}},
        {"a bare prefix", "SYS-", 0, {}},
        {"an image name one digit short", iqs(gains.c_str(), "000", "000", "256", "12"), 0, {}},
        {"unknown names", "mode0-10230207112", 0, {}},
        {"the card copy of the preferences", "DvConfigs.bin", 0, {}},
        {"the directory itself", ".", 0, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<int32_t> expect = words();
        for (auto &w : c.changed)
            expect[w.first] = w.second;
        EXPECT_EQ(usb_config_apply_name(c.file.c_str()), c.applied);
        EXPECT_EQ(words(), expect);
    }
}

TEST_F(UsbConfigTest, AClockNameSetsFormatModeAndClockOnce)
{
    // 2016-02-29 10:00:00 UTC, year first whatever the format digit says.
    const time_t target = 1456740000;
    struct Case {
        const char *name;
        const char *file;
        int applied;
        int32_t dateformat, default_mode;
        bool clock_set;
    } cases[] = {
        {"a good name", "TIME-12_2016_02_29-10_00_00", 1, 1, 2, true},
        {"a default mode out of range starts record mode 1", "TIME-07-2016-02-29-10-00-00.txt", 1, 0, 0, true},
        {"a clock the calendar lacks", "TIME-11_2015_02_29-10_00_00", 1, 1, 1, false},
        {"too short for the clock", "TIME-12_2016_02_29-10_00_0", 0, 0, 0, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        new_connection();
        std::string out = testsupport::capture_stdout([&] { EXPECT_EQ(usb_config_apply_name(c.file), c.applied); });
        EXPECT_EQ(app_pref_user->Dateformat, c.dateformat);
        EXPECT_EQ(app_pref_user->DefaultMode, c.default_mode);
        time_t now = bd_time(nullptr);
        time_t from = c.clock_set ? target : kFixedClock;
        EXPECT_GE(now, from);
        EXPECT_LE(now, from + 60);
        if (c.applied) {
            EXPECT_THAT(out, HasSubstr(std::string("fread usb config file  ") + c.file));
        }
    }

    // Applied once: the clock is left to run afterwards.
    new_connection();
    capture_stdout([] { EXPECT_EQ(usb_config_apply_name("TIME-12_2016_02_29-10_00_00"), 1); });
    set_clock(kFixedClock);
    EXPECT_EQ(usb_config_apply_name("TIME-12_2016_02_29-10_00_00"), 0);
    EXPECT_LE(bd_time(nullptr), kFixedClock + 60);
}

TEST_F(UsbConfigTest, ThreadAppliesTheDirectoryEverySecondUntilStopped)
{
    card_state = CARD_STATE_PRESENT;
    mkdirs(kSyscfg);
    for (const char *name : {"MODE0-10230207112", "MODE1-20230207112", "TIME-00_2019_02_03-04_05_06", "notes.txt"})
        testsupport::write_file(host(kSyscfg) + "/" + name, "");
    testsupport::write_file(host(kSyscfg) + "/DvConfigs.bin", std::string(388, '\0'));

    ASSERT_EQ(DV_UsbReadConfigFile_ThreadRun(), 0);
    EXPECT_EQ(DV_UsbReadConfigFile_ThreadRun(), 0) << "a running thread is not started twice";
    ASSERT_TRUE(scantest::wait_until(
        [] { return app_pref_user->MovieResolution[0] == 1 && app_pref_user->MovieResolution[1] == 2; }));

    // A value changed on the camera is overwritten within a pass; the clock
    // file is not applied again.
    app_pref_user->MovieResolution[0] = 2;
    size_t listings = testsupport::events("shell ls -l -a /mnt/sdcard0/syscfg/").size();
    ASSERT_TRUE(scantest::wait_until(
        [&] { return testsupport::events("shell ls -l -a /mnt/sdcard0/syscfg/").size() >= listings + 2; }));
    EXPECT_EQ(app_pref_user->MovieResolution[0], 1);
    EXPECT_EQ(testsupport::events("clock set").size(), 2u) << "the fixture's clock and the file's, once";

    // Stopped, the names stay until the record that holds them is saved.
    EXPECT_EQ(KX_Stop_UsbReadConfigFile_Thread(), 0);
    EXPECT_EQ(th_usbReadFile_run, 0u);
    EXPECT_TRUE(std::filesystem::exists(host(kSyscfg) + "/MODE0-10230207112"));
    EXPECT_EQ(usb_config_remove_names(), 1) << "syscfg/ kept for the computer's own file";
    for (const char *name : {"MODE0-10230207112", "MODE1-20230207112", "TIME-00_2019_02_03-04_05_06", "DvConfigs.bin"})
        EXPECT_FALSE(std::filesystem::exists(host(kSyscfg) + "/" + name)) << name;
    EXPECT_TRUE(std::filesystem::exists(host(kSyscfg) + "/notes.txt"));
}

// The first shell command of the test fails, as the card's would.
class UsbConfigShellFails : public UsbConfigTest {
protected:
    UsbConfigShellFails() { conf_ = "fail_file_once = system 1\n"; }

    // A computer's clock file of 2001-01-01 00:00:00, and the clock it sets.
    static constexpr const char *kOldClockName = "TIME-00_2001_01_01-00_00_00";
    static std::string old_clock_set() { return "clock set 978307200"; }
};

// A listing that failed is told, and no listing this run did not write is
// read: an old one naming a clock file sets no clock. The next listing
// applies the names.
TEST_F(UsbConfigShellFails, AFailedListingIsToldAndNoOldListingIsRead)
{
    card_state = CARD_STATE_PRESENT;
    mkdirs(kSyscfg);
    testsupport::write_file(host(kSyscfg) + "/MODE0-10230207112", "");
    testsupport::write_file(host("/mnt/cfg.bat"),
                            std::string("-rw-r--r-- 1 root root 0 Jan 1 00:00 ") + kOldClockName + "\n");
    std::string out = testsupport::capture_stdout([&] {
        ASSERT_EQ(DV_UsbReadConfigFile_ThreadRun(), 0);
        ASSERT_TRUE(scantest::wait_until([] { return app_pref_user->MovieResolution[0] == 1; }))
            << "the next listing's names applied";
        EXPECT_EQ(KX_Stop_UsbReadConfigFile_Thread(), 0);
    });
    EXPECT_EQ(testsupport::events("fail_file_once: system call 1 failed (EIO) on ls").size(), 1u);
    EXPECT_EQ(testsupport::occurrences(out, "ls -l -a /mnt/sdcard0/syscfg/ > /mnt/cfg.bat failed"), 1u) << out;
    EXPECT_TRUE(testsupport::events(old_clock_set()).empty());
}

// Names an earlier connection left that no start applied (it could not
// list them) are applied at the clearing before the next connection's
// computer can write, as a start applies them (an old clock name does not
// set the clock back), saved, and only then removed, the rest of syscfg/
// kept. Names that cannot be listed stay, unapplied, and the thread does not
// run over them; one applied but not removed is not applied again. A later
// clearing that works lets the thread run.
TEST_F(UsbConfigTest, NamesAnEarlierConnectionLeftAreAppliedOnceAtTheClearing)
{
    const char *const kOldClockName = "TIME-00_2001_01_01-00_00_00";
    const std::string old_clock_set = "clock set 978307200"; // 2001-01-01 00:00:00
    const std::string applied = " an earlier connection left is applied";
    struct Row {
        const char *name;
        sim::FileCall call; // the refused call of the first clearing
        std::string path;
        const char *told;
        bool listed; // the first clearing applied the names
    } rows[] = {
        {"cleared at once", sim::FileCall::open, "", nullptr, true},
        {"a name the card will not remove", sim::FileCall::remove, std::string(kSyscfg) + "/" + kOldClockName,
         "cannot be removed (Input/output error)", true},
        {"a listing the card will not read", sim::FileCall::read, "/mnt/cfg.bat", "the read of /mnt/cfg.bat failed",
         false},
        {"a folder the card will not stat", sim::FileCall::stat, kSyscfg, "cannot be checked", false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        fresh_syscfg({kOldClockName, "MODE0-10230207112", "notes.txt"});
        write_file(host(kSyscfg) + "/DvConfigs.bin", std::string(388, '\0'));
        if (!r.path.empty())
            sim::fail_next_file_call(r.call, r.path, EIO);
        std::string out = capture_stdout([] { usb_config_clear_names(); });
        EXPECT_EQ(r.listed ? 1 : 0, app_pref_user->MovieResolution[0]) << "the old MODE0- name's 1 applied";
        if (r.told) {
            EXPECT_THAT(out, HasSubstr(r.told));
            EXPECT_THAT(out, HasSubstr("cannot be cleared: they are not read"));
            EXPECT_EQ(!r.listed, std::filesystem::exists(host(kSyscfg) + "/MODE0-10230207112"))
                << "a name not applied was removed, or one applied kept";
            int started = 0;
            capture_stdout([&] { started = DV_UsbReadConfigFile_ThreadRun(); });
            EXPECT_EQ(-1, started);
            EXPECT_EQ(th_usbReadFile_run, 0u) << "no thread over old names";
            out += capture_stdout([] { EXPECT_EQ(usb_config_clear_names(), 0); });
        }
        EXPECT_EQ(1u, testsupport::occurrences(out, std::string("syscfg/MODE0-10230207112") + applied + "\n"))
            << out;
        EXPECT_EQ(1u, testsupport::occurrences(out, std::string("syscfg/") + kOldClockName + applied + kChipKept))
            << out;
        EXPECT_EQ(1, record_from(flash()).MovieResolution[0]) << "saved before removed";
        EXPECT_FALSE(std::filesystem::exists(host(kSyscfg) + "/" + kOldClockName));
        EXPECT_FALSE(std::filesystem::exists(host(kSyscfg) + "/MODE0-10230207112"));
        EXPECT_TRUE(std::filesystem::exists(host(kSyscfg) + "/notes.txt")) << "not a settings name";
        EXPECT_TRUE(std::filesystem::exists(host(kSyscfg) + "/DvConfigs.bin")) << "the computer reads it";

        // The new connection's own names are read.
        const size_t listings = events("shell ls -l -a /mnt/sdcard0/syscfg/").size();
        capture_stdout([] { ASSERT_EQ(DV_UsbReadConfigFile_ThreadRun(), 0); });
        write_file(host(kSyscfg) + "/MODE1-20230207112", "");
        ASSERT_TRUE(scantest::wait_until([] { return app_pref_user->MovieResolution[1] == 2; }));
        ASSERT_TRUE(scantest::wait_until(
            [&] { return events("shell ls -l -a /mnt/sdcard0/syscfg/").size() > listings + 1; }));
        capture_stdout([] { KX_Stop_UsbReadConfigFile_Thread(); });
        EXPECT_TRUE(events(old_clock_set).empty());
    }
}

// The clock chip refuses the computer's clock: the refusal is told with
// the call and the card-error blink, once however often the chip refuses,
// and the name is tried again at later listings while the computer stays
// (after a wait that grows while the chip refuses, so that a chip that
// keeps refusing is asked less often than the folder is listed). Taken
// once, the clock is set and the name not applied again; never taken, its
// loss is told when the power-off removes the names.
TEST_F(UsbConfigTest, AComputersClockTheChipRefusesIsToldAndTriedAgain)
{
    const char *const kName = "TIME-00_2019_02_03-04_05_06";
    const time_t kNameClock = 1549166706; // 2019-02-03 04:05:06 UTC
    struct Case {
        const char *name;
        const char *conf;
        bool set; // the chip takes it at last
    } cases[] = {
        {"the chip refuses once", "fail_once = 0x401C700A 1\n", true},
        {"the chip refuses every time", "fail_from = 0x401C700A 1\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.conf;
        fresh_syscfg({kName, "MODE0-10230207112"});
        const auto listings = [] { return events("shell ls -l -a /mnt/sdcard0/syscfg/").size(); };
        std::string out = capture_stdout([&] {
            ASSERT_EQ(DV_UsbReadConfigFile_ThreadRun(), 0);
            if (c.set) {
                ASSERT_TRUE(scantest::wait_until([] { return !events("rtc set 2019/02/03-04:05:06").empty(); }))
                    << "waited for the clock to be set";
            }
            const size_t then = listings();
            ASSERT_TRUE(scantest::wait_until([&] { return listings() >= then + 4; }, 20))
                << "waited for four more listings";
            EXPECT_EQ(KX_Stop_UsbReadConfigFile_Thread(), 0);
        });
        EXPECT_THAT(out, HasSubstr("------ioctl: DU_RTC_SET_TIME failed"));
        EXPECT_EQ(1u, testsupport::occurrences(out, "======the clock could not be set to 2019/02/03-04:05:06 from the "
                                                    "computer's syscfg/" + std::string(kName) +
                                                    " (said above): tried again while the computer stays"))
            << out;
        EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type()) << "the card-error blink";
        EXPECT_EQ(1, app_pref_user->MovieResolution[0]) << "the other names are applied";
        const size_t tries = testsupport::occurrences(out, "fread usb datetime  2019/02/03-04:05:06");
        if (c.set) {
            EXPECT_EQ(2u, tries) << "the refused try and the one that set it: " << out;
            EXPECT_EQ(1u, events("rtc set ").size());
            EXPECT_GE(bd_time(nullptr), kNameClock);
            EXPECT_LE(bd_time(nullptr), kNameClock + 60);
        } else {
            EXPECT_LT(tries, listings()) << "a chip that keeps refusing is asked at every listing";
            EXPECT_TRUE(events("rtc set ").empty());
            EXPECT_LE(bd_time(nullptr), kFixedClock + 60) << "the clock moved";
        }
        out = capture_stdout([] { EXPECT_EQ(usb_config_remove_names(), 0); });
        EXPECT_EQ(c.set ? 0u : 1u,
                  testsupport::occurrences(out, std::string("======the clock of the computer's syscfg/") + kName +
                                                    " was never set (the clock chip refused it): it is lost with the "
                                                    "name"))
            << out;
        stop_led_flash();
    }
}

// At the boot, a clock name an earlier connection left unsaved, no marker
// beside it, sets the clock only ahead of it (the computer's clock is no
// later than the truth), as the computer gave it: behind, the connection's
// clock (or a later one) is the chip's, run on, and the record's older clock
// text does not take it back. Each name says what came of its clock. One
// the chip refuses stays on the card for the next start.
TEST_F(UsbConfigTest, AClockNameLeftUnsavedSetsTheClockOnlyAheadOfIt)
{
    struct Case {
        const char *name;
        const char *file;
        const char *conf;
        int kept;         // usb_config_left_clock: the chip holds the computer's clock
        const char *set;  // the chip's "rtc set", or null
        std::string said; // after "an earlier connection left is applied"
    } cases[] = {
        {"ahead of the clock: set", "TIME-00_2030_01_02-03_04_05", "", 1, "rtc set 2030/01/02-03:04:05",
         ", its clock set as the computer gave it, behind the true time by as long ago as that was, which nothing "
         "tells\n"},
        {"behind the clock: the chip's kept", "TIME-00_2001_01_01-00_00_00", "", 1, nullptr,
         std::string(kChipKept) + "\n"},
        {"ahead, and the chip refuses: kept for the next start", "TIME-00_2030_01_02-03_04_05",
         "fail_once = 0x401C700A 1\n", 0, nullptr,
         " but for its clock, which the clock chip refused (said above): the name stays on the card for the next "
         "start\n"},
        {"no date", "TIME-00_2030_02_30-03_04_05", "", 0, nullptr,
         " but for its clock, which is no date the clock can take\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.conf;
        fresh_syscfg({c.file});
        const std::string out = capture_stdout([&] {
            EXPECT_EQ(c.kept, usb_config_left_clock());
            EXPECT_EQ(1, usb_config_take_left_names());
        });
        EXPECT_THAT(out, HasSubstr(std::string("======the settings name syscfg/") + c.file +
                                   " an earlier connection left is applied" + c.said));
        EXPECT_EQ(c.set ? 1u : 0u, events("rtc set ").size());
        if (c.set) {
            EXPECT_EQ(1u, events(c.set).size());
        }
        if (c.conf[0]) {
            EXPECT_THAT(out, HasSubstr("------ioctl: DU_RTC_SET_TIME failed"));
            EXPECT_THAT(out, HasSubstr("======the clock could not be set to 2030/01/02-03:04:05 from syscfg/" +
                                       std::string(c.file) +
                                       ", which an earlier connection left (said above): it stays on the card for "
                                       "the next start"));
            EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type()) << "the card-error blink";
            stop_led_flash();
        }
        EXPECT_EQ(c.conf[0] != 0, std::filesystem::exists(host(kSyscfg) + "/" + c.file)) << "saved and removed";
        EXPECT_FALSE(flash().empty()) << "what was applied saved";
    }
}

} // namespace

// Names a connection left unsaved (its power-off's save failed) are applied
// at the next boot, a clock name's date format and default mode but never
// its clock; what is not applied is named. They leave the card only once a
// save holds them: the boot's, else a cable-in's before it clears them,
// else the power-off's. A cable-in whose save fails clears nothing, and the
// thread does not run over them.
TEST_F(UsbConfigTest, NamesLeftUnsavedAreAppliedAtTheBootAndGoOnlyOnceSaved)
{
    const char *const kOldClockName = "TIME-12_2001_01_01-00_00_00"; // day first, photo mode, 2001-01-01
    const char *const kNames[] = {"MODE0-10230207112", "SYS-2000011100000", kOldClockName, "SYS-12"};
    const std::string save = "/dv/config/DvConfigs.bin.tmp"; // what the record's save syncs
    struct Row {
        const char *name;
        int refused; // saves refused, from the boot's on
    } rows[] = {{"the boot saves", 0}, {"a cable-in saves", 1}, {"the power-off saves", 2}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        fresh_syscfg({kNames[0], kNames[1], kNames[2], kNames[3], "notes.txt"});
        int refused = r.refused;
        auto next_save_refused = [&] {
            if (refused > 0 && refused--)
                sim::fail_next_file_call(sim::FileCall::fsync, save, EIO);
        };
        auto names_there = [&] {
            size_t n = 0;
            for (const char *name : kNames)
                n += std::filesystem::exists(host(kSyscfg) + "/" + name);
            return n;
        };

        next_save_refused();
        int applied = 0;
        std::string out = capture_stdout([&] { applied = usb_config_take_left_names(); });
        EXPECT_EQ(3, applied);
        EXPECT_THAT(out, HasSubstr("syscfg/SYS-12 an earlier connection left is not applied: it is too short"));
        EXPECT_THAT(out, HasSubstr(std::string("syscfg/") + kOldClockName +
                                   " an earlier connection left is applied but for its clock"));
        EXPECT_EQ(1, app_pref_user->MovieResolution[0]);
        EXPECT_EQ(2, app_pref_user->AutoPoweroff);
        EXPECT_EQ(0, app_pref_user->LED);
        EXPECT_EQ(1, app_pref_user->Dateformat);
        EXPECT_EQ(2, app_pref_user->DefaultMode);
        EXPECT_TRUE(events("clock set 978307200").empty()) << "the old clock name set the clock back";
        if (r.refused > 0) {
            EXPECT_THAT(out, HasSubstr("the preferences were not saved: the settings names an earlier connection "
                                       "left stay on the card"));
            EXPECT_EQ(std::size(kNames), names_there());
            EXPECT_TRUE(flash().empty()) << "nothing saved";

            next_save_refused();
            int cleared = 0;
            capture_stdout([&] { cleared = usb_config_clear_names(); });
            EXPECT_EQ(r.refused > 1 ? -1 : 0, cleared);
        }
        if (r.refused > 1) {
            EXPECT_EQ(std::size(kNames), names_there()) << "cleared before a save holds them";
            int started = 0;
            capture_stdout([&] { started = DV_UsbReadConfigFile_ThreadRun(); });
            EXPECT_EQ(-1, started) << "a thread over names the boot applied";
            // The power-off's save, and its removal of the names.
            ASSERT_EQ(0, setDefaultTime("end"));
            EXPECT_EQ(1, usb_config_remove_names()) << "syscfg/ kept for notes.txt";
        }
        EXPECT_EQ(0u, names_there());
        EXPECT_TRUE(std::filesystem::exists(host(kSyscfg) + "/notes.txt")) << "not a settings name";
        const DvSystemParam saved = record_from(flash());
        EXPECT_EQ(1, saved.MovieResolution[0]);
        EXPECT_EQ(2, saved.AutoPoweroff);
        EXPECT_EQ(0, saved.LED);
        EXPECT_EQ(1, saved.Dateformat);
        EXPECT_EQ(2, saved.DefaultMode);
    }
}

// The true time of a test: the computer's clock, which is right. It runs
// with the host's steady clock and jumps when the test switches the camera
// off for a span (a board restart, whose chip the test sets as it would be
// then).
struct TrueClock {
    time_t at = 0;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    time_t now() const
    {
        return at + (time_t)std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since)
                        .count();
    }
    void pass(time_t seconds)
    {
        at = now() + seconds;
        since = std::chrono::steady_clock::now();
    }
};

// A computer's clock name of `t`: day first, photo mode.
std::string clock_name(time_t t)
{
    std::string text = clock_text_of_seconds(t);
    std::replace(text.begin(), text.end(), '/', '_');
    std::replace(text.begin(), text.end(), ':', '_');
    return "TIME-12_" + text;
}

time_t chip_now()
{
    time_t t = 0;
    EXPECT_TRUE(chip_clock_seconds(&t));
    return t;
}

// The names in syscfg/ that are an unread marker's.
std::vector<std::string> markers_in(const std::string &dir)
{
    std::vector<std::string> out;
    if (std::filesystem::exists(dir))
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("UNREAD", 0) == 0)
                out.push_back(e.path().filename().string());
    return out;
}

// The computer's clock across the connection and the next start, the board
// switched off between them for hours (a restart whose clock chip the test
// sets as it would be then: run on, or reset). The chip is four hours behind
// the computer's clock, which is right.
// - Read: the reader sets the clock, the power-off saves and removes the
//   names, the chip runs on from it.
// - Corrected back: the computer's clock was a year ahead; its corrected
//   name, written after, is the clock although its clock is behind; so too
//   when the reader can no longer list by then (the marker keeps the order).
// - Unread (the reader's listings refused to its end): the names stay with
//   a marker keeping the chip's reading at the connection's end; the next
//   start sets the clock moved on by the time the chip ran since: within a
//   minute of the true time eight hours later. A chip that lost its time
//   since is told, and the computer's clock is set as it gave it. A marker
//   left as its temporary by a cut counts. A marker the card would not write
//   is told; the next start then keeps the chip's clock and says why
//   (nothing tells how long ago the clock was given). A chip that refuses at
//   that start keeps the clock's name and the marker for the start after.
TEST_F(UsbConfigTest, TheComputersClockAcrossTheConnectionAndTheNextStart)
{
    constexpr time_t kHour = 3600, kYear = 365 * 24 * kHour;
    const time_t kChipAtPowerOn = 1717200000; // 2024-06-01 00:00:00 on the chip's calendar
    const char *const kSys = "SYS-2000011100000"; // auto power-off 2, LED 0
    enum class Connection { read, corrected, corrected_then_unread, unread };
    enum class Marker { whole, cut_to_temp, refused };
    enum class Chip { ran_on, reset };
    struct Row {
        const char *name;
        Connection connection;
        Marker marker;
        Chip chip;              // after the eight hours off
        bool refused_at_start;  // the chip refuses the next start's clock once
        const char *start_said; // after "syscfg/NAME an earlier connection left is applied"; null: no names left
        bool true_within_minute; // else the computer's clock as it gave it, or the chip's kept
    } rows[] = {
        {"read: set at the connection, run on", Connection::read, Marker::whole, Chip::ran_on, false, nullptr, true},
        {"corrected back: the name written last is the clock", Connection::corrected, Marker::whole, Chip::ran_on,
         false, nullptr, true},
        {"corrected back, then unread: the marker keeps the order", Connection::corrected_then_unread, Marker::whole,
         Chip::ran_on, false, ", its clock moved on by the ", true},
        {"unread, the chip ran on: moved on to within a minute", Connection::unread, Marker::whole, Chip::ran_on, false,
         ", its clock moved on by the ", true},
        {"unread, the chip reset: told, set as the computer gave it", Connection::unread, Marker::whole, Chip::reset,
         false, ", its clock as said above", false},
        {"unread, the marker's temporary a cut left: it counts", Connection::unread, Marker::cut_to_temp,
         Chip::ran_on, false, ", its clock moved on by the ", true},
        {"unread, the marker refused: the chip's clock kept, and why", Connection::unread, Marker::refused,
         Chip::ran_on, false, kChipKept, false},
        {"unread, the chip refuses at the start: name and marker kept", Connection::unread, Marker::whole,
         Chip::ran_on, true,
         " but for its clock, which the clock chip refused (said above): the name stays on the card for the next "
         "start",
         true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        const bool unread_from_start = r.connection == Connection::unread;
        conf_ = std::string("rtc = 2024/06/01-00:00:00\n") + (unread_from_start ? "fail_file_from = system 1\n" : "");
        fresh_syscfg({});
        TrueClock truth{kChipAtPowerOn + 4 * kHour};
        set_led_flash_type(LED_TYPE_NONE);
        const std::string dir = host(kSyscfg);
        std::string written; // the computer's clock name written last
        const auto began = std::chrono::steady_clock::now();
        long long lasted = 0; // the connection's seconds, whole
        std::string out = capture_stdout([&] {
            ASSERT_EQ(0, DV_UsbReadConfigFile_ThreadRun());
            auto write_clock = [&](time_t clock, bool wait_set) {
                written = clock_name(clock);
                write_file(dir + "/" + written, "");
                // A computer stamps the file with its own clock: the
                // corrected name is older on the card than the first.
                const struct timeval stamp[2] = {{clock, 0}, {clock, 0}};
                ASSERT_EQ(0, utimes((dir + "/" + written).c_str(), stamp));
                if (wait_set) {
                    ASSERT_TRUE(scantest::wait_until(
                        [&] { return !events("rtc set " + clock_text_of_seconds(clock)).empty(); }, 20))
                        << "waited for the reader to set " << written;
                }
            };
            auto wait_refused = [] {
                ASSERT_TRUE(scantest::wait_until([] { return get_led_flash_type() == LED_TYPE_CARD_ERROR; }, 20))
                    << "waited for the blink of the reader's refused listing";
            };
            write_file(dir + "/" + kSys, "");
            switch (r.connection) {
            case Connection::read:
                write_clock(truth.now(), true);
                break;
            case Connection::corrected:
            case Connection::corrected_then_unread:
                write_clock(truth.now() + kYear, true);
                if (r.connection == Connection::corrected_then_unread) {
                    for (int i = 0; i < 40; ++i)
                        sim::fail_next_file_call(sim::FileCall::open, "/mnt/cfg.bat", EIO);
                    wait_refused();
                }
                write_clock(truth.now(), r.connection == Connection::corrected);
                break;
            case Connection::unread:
                wait_refused();
                write_clock(truth.now(), false);
                break;
            }
            if (r.marker == Marker::refused) {
                // Its name holds the chip's reading at the stop: each second near.
                const time_t c = chip_now();
                for (time_t t = c - 1; t <= c + 4; ++t) {
                    const std::string name = usb_names::unread_marker_name(true, t, "");
                    sim::fail_next_file_call(sim::FileCall::open, std::string(kSyscfg) + "/" + name + ".tmp", EIO);
                }
            }
            EXPECT_EQ(0, KX_Stop_UsbReadConfigFile_Thread());
            lasted = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
            // The power-off.
            ASSERT_EQ(0, setDefaultTime("end"));
            usb_config_remove_names();
        });
        const bool unread = r.connection == Connection::unread || r.connection == Connection::corrected_then_unread;
        EXPECT_EQ(unread, std::filesystem::exists(dir + "/" + written)) << out;
        EXPECT_EQ(unread && r.marker != Marker::refused ? 1u : 0u, markers_in(dir).size()) << out;
        if (r.connection == Connection::corrected) {
            EXPECT_EQ(2u, events("rtc set ").size()) << "the clock a year ahead, then the corrected one";
        }
        if (r.marker == Marker::refused) {
            EXPECT_THAT(out, HasSubstr("cannot be written (said above): the next start cannot tell the names in "
                                       "syscfg/ unread, and sets their clock only ahead of the clock chip's"));
        }
        if (r.marker == Marker::cut_to_temp) {
            // As a cut before its sync leaves it: the temporary, empty.
            const std::string marker = markers_in(dir).at(0);
            std::filesystem::rename(dir + "/" + marker, dir + "/" + marker + ".tmp");
            std::filesystem::resize_file(dir + "/" + marker + ".tmp", 0);
        }
        stop_led_flash();

        // Eight hours off: the chip ran on from its reading now, or lost it.
        const time_t chip_off = chip_now();
        truth.pass(8 * kHour);
        const std::string chip_conf = r.chip == Chip::ran_on ? clock_text_of_seconds(chip_off + 8 * kHour)
                                                             : std::string("2000/01/01-00:00:00");
        testsupport::write_conf(root_, "rtc = " + chip_conf + "\n" +
                                           (r.refused_at_start ? "fail_once = 0x401C700A 1\n" : ""));
        sim::start(root_);
        out = capture_stdout([] {
            usb_config_left_clock();
            usb_config_take_left_names();
        });
        if (r.start_said) {
            EXPECT_THAT(out, HasSubstr("syscfg/" + written + " an earlier connection left is applied" + r.start_said))
                << out;
        }
        // The moved-on clock's bound: the connection's length by the marker's
        // readings (a clock the reader set moved its start reading with it),
        // unknown when a cut left the marker's content unwritten.
        const std::string bound = "before that end, at most the connection's ";
        if (r.start_said && strstr(r.start_said, "moved on") && r.marker == Marker::cut_to_temp) {
            EXPECT_THAT(out, HasSubstr("before that end, which the marker does not tell\n"));
        } else if (r.start_said && strstr(r.start_said, "moved on")) {
            const size_t at = out.find(bound);
            ASSERT_NE(std::string::npos, at) << out;
            EXPECT_LE(std::stoll(out.substr(at + bound.size())), lasted + 1) << out;
        }
        if (!r.start_said) {
            EXPECT_EQ(std::string::npos, out.find("an earlier connection left")) << out;
        }
        EXPECT_EQ(std::string::npos, out.find("would set the clock back")) << out;
        const time_t after = chip_now();
        if (r.chip == Chip::reset) {
            EXPECT_THAT(out, HasSubstr("======the clock chip lost its time since the connection that left syscfg/" +
                                       written + " ended: it reads 2000/01/01-00:00:0"));
            EXPECT_LE(std::llabs((long long)(after - (truth.now() - 8 * kHour))), 60)
                << "the computer's clock as given";
        } else if (r.marker == Marker::refused) {
            EXPECT_TRUE(events("rtc set ").empty()) << "a clock of unknown age set behind the chip's";
        } else if (r.true_within_minute && !r.refused_at_start) {
            EXPECT_LE(std::llabs((long long)(after - truth.now())), 60)
                << "the chip reads " << clock_text_of_seconds(after) << ", the true time is "
                << clock_text_of_seconds(truth.now());
        }
        if (unread) {
            const DvSystemParam saved = record_from(flash());
            EXPECT_EQ(2, saved.AutoPoweroff) << "the rest applied and saved";
            EXPECT_EQ(0, saved.LED);
            EXPECT_FALSE(std::filesystem::exists(dir + "/" + kSys)) << "saved and removed";
        }
        if (r.refused_at_start) {
            EXPECT_THAT(out, HasSubstr("------ioctl: DU_RTC_SET_TIME failed"));
            EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type()) << "the card-error blink";
            stop_led_flash();
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + written)) << "the clock's name kept";
            EXPECT_EQ(1u, markers_in(dir).size()) << "the marker kept";
            // The power-off keeps them too; the start after, an hour on,
            // sets the clock moved on.
            capture_stdout([] {
                ASSERT_EQ(0, setDefaultTime("end"));
                EXPECT_EQ(1, usb_config_remove_names());
            });
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + written));
            const time_t chip_then = chip_now();
            truth.pass(kHour);
            testsupport::write_conf(root_, "rtc = " + clock_text_of_seconds(chip_then + kHour) + "\n");
            sim::start(root_);
            out = capture_stdout([] {
                EXPECT_EQ(1, usb_config_left_clock());
                usb_config_take_left_names();
            });
            EXPECT_THAT(out, HasSubstr("syscfg/" + written + " an earlier connection left is applied, its clock moved "
                                       "on by the "))
                << out;
            EXPECT_LE(std::llabs((long long)(chip_now() - truth.now())), 60);
        }
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + written)) << "saved and removed";
        EXPECT_TRUE(markers_in(dir).empty()) << "the marker removed";
    }
}

// An unread connection's names at the next start, their marker made here:
// the chip read kEnd at the connection's end, ten minutes after its start;
// the computer's clock, which is right, is four hours ahead of the chip's
// and was written 30 s before that end; the camera was off eight hours
// since. The clock is moved on by the time the chip ran, to 30 s behind the
// true time, with that bound said. Nothing is set on a guess: a chip that
// cannot be read, a set it refuses and a marker that cannot be renamed set
// nothing, keep the name and the marker (the switch-off too) and the next
// start moves the clock on right. A read-back refused after the set is told
// as that. Once a start set the clock the marker says so: a save refused
// and then a cut (as a cut right after the set leaves the card), or a
// removal the card refuses and then a cut, never has the next start move it
// on again.
TEST_F(UsbConfigTest, AnUnreadClockAtTheNextStart)
{
    constexpr time_t kHour = 3600, kWrittenBeforeEnd = 30, kConnection = 600;
    const time_t kEnd = 1717200000; // 2024-06-01 00:00:00 on the chip
    const time_t kBehind = 4 * kHour - kWrittenBeforeEnd; // the moved-on clock less the chip's
    const std::string kClock = clock_name(kEnd + kBehind);
    const char *const kSys = "SYS-2000011100000"; // auto power-off 2, LED 0
    const std::string kMarker = usb_names::unread_marker_name(true, kEnd, "");
    const std::string kMovedOn = " an earlier connection left is applied, its clock moved on by the ";
    const std::string kBound = ": behind the true time by as long as the computer wrote it before that end, ";
    const std::string kKept = "the name stays on the card for the next start\n";
    enum class Then { done, kept, cut };
    struct Row {
        const char *name;
        const char *conf;     // the start's faults
        bool old_marker;      // a marker of an earlier firmware: no start reading
        bool rename_refused;
        bool save_refused;
        std::string said;     // after "syscfg/NAME an earlier connection left ", at the start
        std::string told;     // a line of its own at the start, or empty
        Then then;
    } rows[] = {
        {"moved on, the bound the connection's length", "", false, false, false,
         "is applied, its clock moved on by the ", kBound + "at most the connection's 600 s\n", Then::done},
        {"an earlier firmware's marker: the bound not known", "", true, false, false,
         "is applied, its clock moved on by the ", kBound + "which the marker does not tell\n", Then::done},
        {"the chip unread: nothing set, kept", "fail_once = 0x801C7009 1\n", false, false, false,
         "is applied but for its clock, which is not set: the clock chip could not be read (said above); " + kKept,
         "======the clock chip could not be read (said above): the clock of syscfg/" + kClock +
             ", which an earlier connection left, is not set; it stays on the card for the next start\n",
         Then::kept},
        {"the set refused: kept", "fail_once = 0x401C700A 1\n", false, false, false,
         "is applied but for its clock, which the clock chip refused (said above): " + kKept,
         "------ioctl: DU_RTC_SET_TIME failed\n", Then::kept},
        {"the marker's rename refused: nothing set, kept", "", false, true, false,
         "is applied but for its clock, which is not set: its unread marker could not be renamed (said above); " +
             kKept,
         "======the unread marker syscfg/" + kMarker + " cannot be renamed to syscfg/UNREAD=", Then::kept},
        {"the read-back refused: told as that, the clock set", "fail_once = 0x801C7009 2\n", false, false, false,
         "is applied, its clock moved on by the ", "but could not be read back (said above): the system clock is set "
                                                   "to the same time\n",
         Then::done},
        {"the save refused, then a cut", "", false, false, true, "is applied, its clock moved on by the ",
         "the preferences were not saved", Then::cut},
        {"the removals refused, then a cut", "fail_file_from = remove 1\n", false, false, false,
         "is applied, its clock moved on by the ", "", Then::cut},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        conf_ = "rtc = " + clock_text_of_seconds(kEnd + 8 * kHour) + "\n" + r.conf;
        fresh_syscfg({kSys, kClock.c_str()});
        const std::string dir = host(kSyscfg);
        usb_names::MarkerContent content;
        content.has_start = !r.old_marker;
        content.start = kEnd - kConnection;
        write_file(dir + "/" + kMarker, r.old_marker ? ".\n" : usb_names::marker_content(content));
        if (r.rename_refused)
            sim::fail_next_file_call(sim::FileCall::rename, std::string(kSyscfg) + "/" + kMarker, EIO);
        if (r.save_refused)
            sim::fail_next_file_call(sim::FileCall::fsync, "/dv/config/DvConfigs.bin.tmp", EIO);
        set_led_flash_type(LED_TYPE_NONE);
        const time_t chip_at_start = kEnd + 8 * kHour; // not read here: the faults count the start's reads
        std::string out = capture_stdout([&] {
            usb_config_left_clock();
            usb_config_take_left_names();
        });
        EXPECT_THAT(out, HasSubstr("syscfg/" + kClock + " an earlier connection left " + r.said)) << out;
        if (!r.told.empty()) {
            EXPECT_THAT(out, HasSubstr(r.told)) << out;
        }
        if (r.then == Then::kept) {
            EXPECT_TRUE(events("rtc set ").empty()) << "a clock set on a guess";
            EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type()) << "the card-error blink";
            stop_led_flash();
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + kClock)) << "the clock's name kept";
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + kMarker)) << "the marker kept as it was";
            EXPECT_FALSE(std::filesystem::exists(dir + "/" + kSys)) << "the rest applied, saved and removed";
            capture_stdout([] {
                ASSERT_EQ(0, setDefaultTime("end"));
                EXPECT_EQ(1, usb_config_remove_names()) << "the switch-off keeps them too";
            });
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + kClock));
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + kMarker));
        } else {
            EXPECT_EQ(1u, events("rtc set ").size());
            EXPECT_EQ(std::string::npos, out.find("======the clock could not be set")) << out;
            EXPECT_LE(std::llabs((long long)(chip_now() - (chip_at_start + kBehind))), 5)
                << "moved on to " << kWrittenBeforeEnd << " s behind the true time";
        }
        if (r.then == Then::done) {
            EXPECT_FALSE(std::filesystem::exists(dir + "/" + kClock)) << "saved and removed";
            EXPECT_TRUE(markers_in(dir).empty());
            EXPECT_EQ(0, record_from(flash()).LED);
            continue;
        }
        if (r.then == Then::cut) {
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + kClock)) << "the names the cut left";
            ASSERT_EQ(1u, markers_in(dir).size());
            EXPECT_EQ(0u, markers_in(dir)[0].rfind("UNREAD=", 0)) << "the marker says the clock is set";
        }
        // The next start, an hour on, the chip run on from what it held.
        const time_t chip_off = chip_now();
        testsupport::write_conf(root_, "rtc = " + clock_text_of_seconds(chip_off + kHour) + "\n");
        sim::start(root_);
        const time_t chip_next = chip_now();
        out = capture_stdout([] {
            usb_config_left_clock();
            usb_config_take_left_names();
        });
        if (r.then == Then::kept) {
            EXPECT_THAT(out, HasSubstr("syscfg/" + kClock + kMovedOn)) << out;
            EXPECT_LE(std::llabs((long long)(chip_now() - (chip_next + kBehind))), 5) << "moved on right";
        } else {
            EXPECT_THAT(out, HasSubstr("syscfg/" + kClock +
                                       " an earlier connection left is applied but for its clock, which an earlier "
                                       "start set from syscfg/" +
                                       kClock + ": the clock chip holds it, run on\n"))
                << out;
            EXPECT_TRUE(events("rtc set ").empty()) << "moved on again";
            EXPECT_LE(std::llabs((long long)(chip_now() - chip_next)), 5);
        }
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + kClock)) << "saved and removed";
        EXPECT_TRUE(markers_in(dir).empty());
        EXPECT_EQ(0, record_from(flash()).LED);
    }
}

// The switch-off removes from syscfg/ only the names and markers this power
// cycle listed and applied, and the record's card copy, once saved: names
// nobody listed (a card put in after a start without one, a name written
// after the reader's last reading) stay for the next start, told, and so do
// a user's file and folder, and syscfg/ with them. What a start applied but
// could not remove goes then.
TEST_F(UsbConfigTest, TheSwitchOffRemovesOnlyWhatThisPowerCycleRead)
{
    const std::string kSys = "SYS-2000011100000", kClock = "TIME-00_2019_02_03-04_05_06";
    const std::string kMarker = usb_names::unread_marker_name(true, kFixedClock - 60, "");
    enum class Read { nothing, reader, start };
    struct Row {
        const char *name;
        Read read; // what lists syscfg/ in this power cycle
        std::vector<std::string> first, later; // there as it begins; written after the last reading
        std::vector<std::string> gone, stay;
        int removed;
        bool told_kept;
    } rows[] = {
        {"the reader's names all go, and syscfg/ with them", Read::reader, {kSys, kClock}, {}, {kSys, kClock}, {}, 0,
         false},
        {"a card put in after a start without one: nothing listed, nothing goes", Read::nothing,
         {kSys, kClock, kMarker}, {}, {}, {kSys, kClock, kMarker}, 1, true},
        {"a name written after the reader's last reading stays", Read::reader, {kClock}, {kSys}, {kClock}, {kSys}, 1,
         true},
        {"a user's file and a folder of the marker's name stay", Read::reader, {kSys, "notes.txt", "UNREAD/notes.txt"},
         {}, {kSys}, {"notes.txt", "UNREAD/notes.txt"}, 1, false},
        {"what the start could not remove goes", Read::start, {kSys, kClock}, {}, {kSys, kClock}, {}, 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        fresh_syscfg({});
        const std::string dir = host(kSyscfg);
        auto write = [&](const std::string &name) {
            std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
            write_file(dir + "/" + name, "");
        };
        for (const std::string &name : r.first)
            write(name);
        write_file(dir + "/DvConfigs.bin", std::string(388, '\0'));
        capture_stdout([&] {
            if (r.read == Read::reader) {
                // Its stop reads the names once more.
                ASSERT_EQ(0, DV_UsbReadConfigFile_ThreadRun());
                KX_Stop_UsbReadConfigFile_Thread();
            } else if (r.read == Read::start) {
                sim::fail_next_file_call(sim::FileCall::remove, std::string(kSyscfg) + "/" + kSys, EIO);
                usb_config_left_clock();
                EXPECT_EQ(2, usb_config_take_left_names());
                EXPECT_TRUE(std::filesystem::exists(dir + "/" + kSys)) << "its removal refused";
            }
        });
        for (const std::string &name : r.later)
            write(name);
        int removed = 0;
        const std::string out = capture_stdout([&] {
            ASSERT_EQ(0, setDefaultTime("end"));
            removed = usb_config_remove_names();
        });
        EXPECT_EQ(r.removed, removed) << out;
        for (const std::string &name : r.gone)
            EXPECT_FALSE(std::filesystem::exists(dir + "/" + name)) << name;
        for (const std::string &name : r.stay)
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
        EXPECT_FALSE(std::filesystem::exists(dir + "/DvConfigs.bin")) << "the record's card copy";
        EXPECT_EQ(r.removed == 0, !std::filesystem::exists(dir)) << "the folder, once empty";
        EXPECT_EQ(r.told_kept, out.find(console_words::kSettingsNamesKept) != std::string::npos) << out;
    }
}

// A name the computer writes in the reader's last second, after its last
// listing and just before its stop, is read by the stop's reading once
// more, though every listing before it worked. A listing that comes between
// the write and the stop leaves the case unproven: tried again.
TEST_F(UsbConfigTest, ANameWrittenInTheReadersLastSecondIsApplied)
{
    const char *const kSys = "SYS-2000011100000"; // auto power-off 2, LED 0
    const auto listings = [] { return events("shell ls -l -a /mnt/sdcard0/syscfg/").size(); };
    constexpr int kTries = 10; // a stall of a second at each would be a host all but stopped
    for (int attempt = 0; attempt < kTries; ++attempt) {
        fresh_syscfg({});
        size_t listed = 0, after = 0;
        capture_stdout([&] {
            ASSERT_EQ(0, DV_UsbReadConfigFile_ThreadRun());
            const size_t before = listings();
            ASSERT_TRUE(scantest::wait_until([&] { return listings() > before; }, 20)) << "waited for a listing";
            // That listing read; the next comes a second after it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            listed = listings();
            write_file(host(kSyscfg) + "/" + kSys, "");
            EXPECT_EQ(0, KX_Stop_UsbReadConfigFile_Thread());
            after = listings();
        });
        if (after > listed + 1)
            continue;
        EXPECT_EQ(listed + 1, after) << "the stop's reading once more";
        EXPECT_EQ(2, app_pref_user->AutoPoweroff) << "the name of the reader's last second";
        EXPECT_EQ(0, app_pref_user->LED);
        return;
    }
    FAIL() << "a listing came between the name's write and the stop at each of " << kTries << " tries";
}

// A folder named as the unread marker (the computer's) is no marker: told
// once, left as it is (the switch-off too), and the cable-ins' clearings go
// on, so that the computer gets its disk each time.
TEST_F(UsbConfigTest, AFolderNamedAsTheMarkerIsToldAndLeft)
{
    fresh_syscfg({"SYS-2000011100000"});
    mkdirs((std::string(kSyscfg) + "/UNREAD").c_str());
    write_file(host(kSyscfg) + "/UNREAD/notes.txt", "");
    std::string out;
    for (int cable_in = 0; cable_in < 2; ++cable_in) {
        SCOPED_TRACE(cable_in);
        out += capture_stdout([] {
            EXPECT_EQ(0, usb_config_clear_names()) << "the disk refused";
            EXPECT_EQ(0, DV_UsbReadConfigFile_ThreadRun());
            KX_Stop_UsbReadConfigFile_Thread();
        });
        EXPECT_TRUE(std::filesystem::exists(host(kSyscfg) + "/UNREAD/notes.txt"));
    }
    EXPECT_EQ(1u, testsupport::occurrences(out, "======syscfg/UNREAD is no file, so no unread marker: it is left as "
                                                "it is\n"))
        << out;
    EXPECT_EQ(0, app_pref_user->LED) << "the name beside it applied";
    EXPECT_FALSE(std::filesystem::exists(host(kSyscfg) + "/SYS-2000011100000"));
    capture_stdout([] {
        ASSERT_EQ(0, setDefaultTime("end"));
        EXPECT_EQ(1, usb_config_remove_names());
    });
    EXPECT_TRUE(std::filesystem::exists(host(kSyscfg) + "/UNREAD/notes.txt"));
}

// A clock name an earlier connection left (unread, its marker beside it)
// that a start could not list, and whose clock the chip refuses at the
// cable-in's clearing: the rest is applied and cleared, the clock's name
// and the marker stay, the computer gets its disk and the reader leaves
// them alone. The power-off keeps them for the next start, which sets the
// clock moved on; unless the computer gave a clock of its own, which is
// later than theirs: then they go with the names.
TEST_F(UsbConfigTest, AClockTheChipRefusesAtACableInStaysForTheNextStart)
{
    const time_t kChipAtPowerOn = 1717200000; // 2024-06-01 00:00:00
    const std::string kLeft = clock_name(kChipAtPowerOn + 4 * 3600 - 60);
    const std::string kMarker = usb_names::unread_marker_name(true, kChipAtPowerOn - 10, "");
    const char *const kSys = "SYS-2000011100000"; // auto power-off 2, LED 0
    struct Row {
        const char *name;
        bool computer_clock; // the new connection's computer gives its clock
    } rows[] = {{"the computer gives no clock: kept for the next start", false},
                {"the computer gives its clock: the kept one goes", true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        conf_ = "rtc = 2024/06/01-00:00:00\nfail_once = 0x401C700A 1\n";
        fresh_syscfg({kLeft.c_str(), kSys, kMarker.c_str()});
        const std::string dir = host(kSyscfg);
        sim::fail_next_file_call(sim::FileCall::list, kSyscfg, EIO);
        capture_stdout([] {
            EXPECT_EQ(0, usb_config_left_clock());
            EXPECT_EQ(0, usb_config_take_left_names());
        });
        set_led_flash_type(LED_TYPE_NONE);
        std::string out = capture_stdout([] { EXPECT_EQ(0, usb_config_clear_names()) << "the disk refused"; });
        EXPECT_THAT(out, HasSubstr("from syscfg/" + kLeft +
                                   ", which an earlier connection left (said above): it stays on the card for the "
                                   "next start"));
        EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
        stop_led_flash();
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + kLeft));
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + kMarker));
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + kSys)) << "applied, saved and removed";
        EXPECT_EQ(0, record_from(flash()).LED);

        const std::string computer = clock_name(kChipAtPowerOn + 4 * 3600);
        out = capture_stdout([&] {
            ASSERT_EQ(0, DV_UsbReadConfigFile_ThreadRun());
            write_file(dir + "/MODE0-10230207112", "");
            if (r.computer_clock)
                write_file(dir + "/" + computer, "");
            ASSERT_TRUE(scantest::wait_until([] { return app_pref_user->MovieResolution[0] == 1; }, 20));
            const size_t then = events("shell ls -l -a /mnt/sdcard0/syscfg/").size();
            ASSERT_TRUE(scantest::wait_until(
                [&] { return events("shell ls -l -a /mnt/sdcard0/syscfg/").size() >= then + 2; }, 20));
            KX_Stop_UsbReadConfigFile_Thread();
            ASSERT_EQ(0, setDefaultTime("end"));
            EXPECT_EQ(r.computer_clock ? 0 : 1, usb_config_remove_names());
        });
        EXPECT_EQ(std::string::npos, out.find("fread usb config file  " + kLeft)) << "read as the computer's";
        EXPECT_EQ(r.computer_clock ? 1u : 0u, events("rtc set ").size()) << out;
        EXPECT_FALSE(std::filesystem::exists(dir + "/MODE0-10230207112")) << "the connection's names removed";
        EXPECT_EQ(!r.computer_clock, std::filesystem::exists(dir + "/" + kLeft));
        EXPECT_EQ(!r.computer_clock, std::filesystem::exists(dir + "/" + kMarker));
        if (r.computer_clock) {
            EXPECT_THAT(out, HasSubstr("------the clock of syscfg/" + kLeft +
                                       ", which an earlier connection left, is not set: the computer gave a later "
                                       "one"));
            continue;
        }

        // The next start, an hour on.
        const time_t chip_off = chip_now();
        testsupport::write_conf(root_, "rtc = " + clock_text_of_seconds(chip_off + 3600) + "\n");
        sim::start(root_);
        out = capture_stdout([] {
            EXPECT_EQ(1, usb_config_left_clock());
            usb_config_take_left_names();
        });
        EXPECT_THAT(out, HasSubstr("syscfg/" + kLeft + " an earlier connection left is applied, its clock moved on by "
                                                      "the "));
        // The name's clock moved on by what the chip ran since the marker's end.
        const time_t moved_on = kChipAtPowerOn + 4 * 3600 - 60 + (chip_off + 3600 - (kChipAtPowerOn - 10));
        EXPECT_LE(std::llabs((long long)(chip_now() - moved_on)), 5);
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + kLeft));
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + kMarker));
    }
}

// Names a start could not list are never removed unread: a cable-in's
// clearing applies them as a start would, saves them (a save it is refused
// leaves them for the power-off's) and only then removes them; without a
// cable-in the power-off keeps syscfg/ and the next start applies them.
TEST_F(UsbConfigTest, NamesAStartCouldNotListAreAppliedAtTheNextCableIn)
{
    const char *const kSys = "SYS-2000011100000"; // auto power-off 2, LED 0
    struct Row {
        const char *name;
        bool cable_in;
        bool save_refused; // the clearing's save
    } rows[] = {
        {"a cable-in applies them", true, false},
        {"the cable-in's save refused: the power-off saves them", true, true},
        {"no cable-in: the next start applies them", false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        fresh_syscfg({kSys});
        sim::fail_next_file_call(sim::FileCall::list, kSyscfg, EIO);
        std::string out = capture_stdout([] {
            EXPECT_EQ(0, usb_config_left_clock());
            EXPECT_EQ(0, usb_config_take_left_names());
        });
        EXPECT_THAT(out, HasSubstr("======/mnt/sdcard0/syscfg cannot be read (Input/output error): the settings names "
                                   "an earlier connection left stay on the card, applied at the next cable-in or "
                                   "start"));
        EXPECT_EQ(1, app_pref_user->LED);
        if (r.cable_in) {
            if (r.save_refused)
                sim::fail_next_file_call(sim::FileCall::fsync, "/dv/config/DvConfigs.bin.tmp", EIO);
            int cleared = 0;
            out = capture_stdout([&] { cleared = usb_config_clear_names(); });
            EXPECT_EQ(r.save_refused ? -1 : 0, cleared);
            EXPECT_THAT(out, HasSubstr(std::string("syscfg/") + kSys + " an earlier connection left is applied\n"));
            EXPECT_EQ(0, app_pref_user->LED);
            EXPECT_EQ(r.save_refused, std::filesystem::exists(host(kSyscfg) + "/" + kSys)) << "removed unsaved";
        }
        // The power-off.
        int removed = 0;
        capture_stdout([&] {
            ASSERT_EQ(0, setDefaultTime("end"));
            removed = usb_config_remove_names();
        });
        EXPECT_EQ(r.cable_in ? 0 : 1, removed);
        EXPECT_EQ(!r.cable_in, std::filesystem::exists(host(kSyscfg) + "/" + kSys)) << "removed unread";
        if (!r.cable_in) {
            capture_stdout([] {
                usb_config_left_clock();
                EXPECT_EQ(1, usb_config_take_left_names());
            });
        }
        EXPECT_EQ(0, record_from(flash()).LED) << "the name's LED setting kept";
        EXPECT_EQ(2, record_from(flash()).AutoPoweroff);
        EXPECT_FALSE(std::filesystem::exists(host(kSyscfg) + "/" + kSys));
    }
}

// Of two clock names the one the computer wrote last is the clock, its date
// format and default mode too, whatever their clocks (a computer whose clock
// was a year ahead writes its corrected clock after, behind the first) and
// whichever the chip refuses first: one written before never sets the clock
// after one written later was set, nor while that waits to be tried again.
// The reader orders them by its first sight of each, names new in one
// listing by their time on the card (which a computer stamps with its own
// clock); a start that finds both by that time, and says so, unless their
// marker keeps the reader's sight of them.
TEST_F(UsbConfigTest, OfTwoClockNamesTheOneWrittenLastIsTheClock)
{
    const char *const kFirst = "TIME-01_2020_02_03-04_05_06";  // year first, record mode 2: a year ahead
    const char *const kSecond = "TIME-12_2019_02_03-04_05_06"; // day first, photo mode: corrected, written after
    const time_t kFirstClock = 1580702706, kSecondClock = 1549166706; // 2020-02-03, 2019-02-03 04:05:06 UTC
    const char *const kRefusedOnce = "fail_once = 0x401C700A 1\n";
    auto stamp = [](const char *name, time_t t) {
        const struct timeval times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(0, utimes((host(kSyscfg) + "/" + name).c_str(), times));
    };
    enum class Listed { one_by_one, second_seen_later, together };
    struct Case {
        const char *name;
        const char *conf;
        Listed listed;
        std::vector<const char *> applied; // one_by_one: the reader's sight of them, in order
        size_t first_set;                  // "rtc set" of the first's clock
    } cases[] = {
        {"corrected back: both set, the second last", "", Listed::one_by_one, {kFirst, kSecond}, 1},
        {"the first refused, then the second set: the first never follows", kRefusedOnce, Listed::one_by_one,
         {kFirst, kSecond, kFirst, kFirst}, 0},
        {"the second refused, then tried again: the first never follows", "fail_once = 0x401C700A 2\n",
         Listed::one_by_one, {kFirst, kSecond, kFirst, kSecond, kFirst}, 1},
        {"the reader sees the second later, stamped before the first", "", Listed::second_seen_later, {}, 1},
        {"listed together: the one stamped later", kRefusedOnce, Listed::together, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.conf;
        new_connection();
        capture_stdout([&] {
            for (const char *name : c.applied)
                usb_config_apply_name(name);
            if (c.listed == Listed::one_by_one)
                return;
            write_file(host(kSyscfg) + "/" + kFirst, "");
            stamp(kFirst, kFirstClock);
            if (c.listed == Listed::together) {
                write_file(host(kSyscfg) + "/" + kSecond, "");
                stamp(kSecond, kFirstClock + 2); // a computer whose clock did not go back
            }
            ASSERT_EQ(0, DV_UsbReadConfigFile_ThreadRun());
            if (c.listed == Listed::second_seen_later) {
                ASSERT_TRUE(scantest::wait_until([] { return !events("rtc set 2020/02/03-04:05:06").empty(); }, 20))
                    << "waited for the reader to set the first clock";
                write_file(host(kSyscfg) + "/" + kSecond, "");
                stamp(kSecond, kSecondClock);
            }
            ASSERT_TRUE(scantest::wait_until([] { return !events("rtc set 2019/02/03-04:05:06").empty(); }, 20))
                << "waited for the reader to set the second clock";
            const size_t then = events("shell ls -l -a /mnt/sdcard0/syscfg/").size();
            ASSERT_TRUE(scantest::wait_until(
                [&] { return events("shell ls -l -a /mnt/sdcard0/syscfg/").size() >= then + 2; }, 20))
                << "waited for two more listings";
            KX_Stop_UsbReadConfigFile_Thread();
        });
        EXPECT_EQ(1u, events("rtc set 2019/02/03-04:05:06").size()) << "the second clock";
        EXPECT_EQ(c.first_set, events("rtc set 2020/").size()) << "the first clock";
        EXPECT_GE(bd_time(nullptr), kSecondClock);
        EXPECT_LE(bd_time(nullptr), kSecondClock + 60);
        EXPECT_EQ(1, app_pref_user->Dateformat);
        EXPECT_EQ(2, app_pref_user->DefaultMode);
        stop_led_flash();
    }

    // A start, both ahead of the chip's clock, the one with the earlier
    // clock stamped later on the card: no reader saw them, and the card's
    // times, which the computer's clock stamped, are said to order them; an
    // unread marker whose reader saw them in two listings orders them as it
    // saw them, and its words say written last.
    const char *const kEarlierAhead = "TIME-01_2031_02_03-04_05_06", *const kLaterAhead = "TIME-12_2030_02_03-04_05_06";
    struct Start {
        const char *name;
        bool marker; // a reader saw kLaterAhead's listing first
        const char *first, *last;
        std::string why; // after "is not applied: only "
    } starts[] = {
        {"no reader saw them: the card's times", false, kEarlierAhead, kLaterAhead,
         std::string("syscfg/") + kLaterAhead +
             " is, which the card's times put after it: the computer's clock stamped them, and no reader saw which it "
             "wrote last\n"},
        {"a reader saw them apart: written last", true, kLaterAhead, kEarlierAhead,
         std::string("the clock name written last, syscfg/") + kEarlierAhead + ", is\n"},
    };
    for (const Start &st : starts) {
        SCOPED_TRACE(st.name);
        TearDown();
        conf_ = "";
        fresh_syscfg({kEarlierAhead, kLaterAhead});
        stamp(kEarlierAhead, kFirstClock);
        stamp(kLaterAhead, kFirstClock + 60);
        if (st.marker) {
            usb_names::MarkerContent content;
            content.seen = {{kLaterAhead}, {kEarlierAhead}};
            write_file(host(kSyscfg) + "/" + usb_names::unread_marker_name(true, kFixedClock, ""),
                       usb_names::marker_content(content));
        }
        const std::string out = capture_stdout([] {
            EXPECT_EQ(1, usb_config_left_clock());
            EXPECT_EQ(1, usb_config_take_left_names());
        });
        EXPECT_EQ(1u, events("rtc set ").size());
        EXPECT_THAT(out, HasSubstr(std::string("syscfg/") + st.first +
                                   " an earlier connection left is not applied: only " + st.why));
        EXPECT_THAT(out, HasSubstr(std::string("syscfg/") + st.last + " an earlier connection left is applied"));
        const bool day_first = st.last == kLaterAhead; // TIME-12_: day first, photo mode
        EXPECT_EQ(day_first ? 1 : 0, app_pref_user->Dateformat);
        EXPECT_EQ(day_first ? 2 : 1, app_pref_user->DefaultMode);
        EXPECT_FALSE(std::filesystem::exists(host(kSyscfg) + "/" + kEarlierAhead)) << "saved and removed";
    }
}
