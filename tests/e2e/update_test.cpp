// Updates from the card at power-on: the firmware image is copied to flash
// and removed with the preferences, which come back as defaults; a copy that
// fails deletes nothing and leaves the power key working. MODE held at
// power-on applies syscfg2.txt as an editor saves it and removes it, or
// keeps it on the card when a line of it is not taken or the flash cannot
// take it; without the file it writes the current settings out to one.
#include "tests/app/settings_forms.h"
#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

const char *const kImage = "RZT.V001.KR00100000";

DvSystemParam changed_prefs()
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 3;
    p.LED = 0;
    return p;
}

// After the power-off, the flash holds changed_prefs' words still, or the
// defaults marked to be taken as defaults at the next start (`reset`).
void expect_saved_prefs(const Camera &cam, bool reset)
{
    DvSystemParam saved = cam.flash_prefs();
    EXPECT_EQ(reset ? 1 : 0, saved.UpdateSetDefault);
    EXPECT_EQ(reset ? 1 : 3, saved.AutoPoweroff);
    EXPECT_EQ(reset ? 1 : 0, saved.LED);
}

TEST(Update, FirmwareImageCopiedToFlashAndRemoved)
{
    DvSystemParam p = changed_prefs();
    Camera cam("fw_update", "", &p);
    const std::string image(200000, '\x5a');
    testsupport::write_file(cam.card() + "/" + kImage, image);
    cam.start();
    EXPECT_TRUE(cam.wait_power_off(30));
    EXPECT_EQ(image, testsupport::read_file(cam.root() + "/mnt/data_flash/" + kImage));
    EXPECT_FALSE(fs::exists(cam.card() + "/" + kImage));
    // The preferences were deleted; the shutdown saved the defaults, marked
    // to be taken as defaults at the next start.
    expect_saved_prefs(cam, true);
    EXPECT_TRUE(cam.files("MOVIE").empty());
}

TEST(Update, AFailedCopyDeletesNothing)
{
    DvSystemParam p = changed_prefs();
    Camera cam("fw_update_fails", "", &p);
    testsupport::write_file(cam.card() + "/" + kImage, std::string(1000, 'x'));
    // Where the flash folder should be, a file: the copy can't land.
    testsupport::write_file(cam.root() + "/mnt/data_flash", "");
    cam.start();
    ASSERT_TRUE(cam.wait_event("shell cp -f /mnt/sdcard0/" + std::string(kImage), 15));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(cam.ended()); // the update blink goes on
    EXPECT_EQ(0u, cam.count_events("shell rm"));
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
    EXPECT_TRUE(fs::exists(cam.card() + "/" + kImage));
    expect_saved_prefs(cam, false);
}

// An image that flash could not take, or that is no file at all, is left on
// the card with a message, and the camera starts and records as without it.
TEST(Update, ImagesThatCannotBeInstalledAreRefused)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &path)> make;
        const char *says;
    } cases[] = {
        {"empty", [](const std::string &path) { testsupport::write_file(path, ""); }, "is empty: not installed"},
        {"600 MB",
         [](const std::string &path) {
             testsupport::write_file(path, "");
             fs::resize_file(path, 600ull * 1024 * 1024); // sparse: no disk taken
         },
         "the flash takes"},
        {"a folder", [](const std::string &path) { fs::create_directories(path + "/inside"); },
         "is not a file: skipped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam p = changed_prefs();
        Camera cam(std::string("fw_refused_") + c.name[0], "", &p);
        const std::string image = cam.card() + "/" + kImage;
        c.make(image);
        const bool folder = fs::is_directory(image);
        const uintmax_t size = folder ? 0 : fs::file_size(image);
        cam.boot("gpio 10_5 1"); // record mode 1, not the update
        size_t mark = rec_start(cam);
        // A second of pictures is coded, and its sound: the movie holds both.
        ASSERT_TRUE(cam.wait_key_picture(2, mark));
        rec_stop(cam, mark);
        one_playable_movie(cam);
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));

        EXPECT_NE(std::string::npos, cam.output().find(c.says));
        EXPECT_EQ(0u, cam.count_events("shell rm -f")); // the update's deletions
        EXPECT_EQ(0u, cam.count_events("shell cp -f /mnt/sdcard0/" + std::string(kImage)));
        EXPECT_EQ(folder, fs::is_directory(image));
        if (!folder) {
            EXPECT_EQ(size, fs::file_size(image));
        }
        EXPECT_FALSE(fs::exists(cam.root() + "/mnt/data_flash/" + kImage));
        expect_saved_prefs(cam, false); // the preferences stay
    }
}

// The text as an editor saves it: a UTF-8 mark, CR line ends, tabs, and
// lines that are no settings (help, a long one, a comment of 100 Chinese
// characters).
TEST(Update, SettingsFileAppliedWithModeHeld)
{
    Camera cam("settings_update", "hold = mode\n");
    std::string chinese = "//";
    for (int i = 0; i < 50; ++i)
        chinese += u8"\u8bbe\u7f6e";
    testsupport::write_file(cam.card() + "/syscfg2.txt", "\xEF\xBB\xBF" + chinese + "\r"
                                                         "Default Mode=[2];set power-on default mode\r"
                                                         "this line is not a setting\r"
                                                         "Auto Power off\t=\t[3];auto power off\r"
                                                         "LED=[5];out of range: the fallback\r" +
                                                             std::string(250, 'z') + "\r");
    cam.start();
    EXPECT_TRUE(cam.wait_power_off(30));
    DvSystemParam saved = cam.flash_prefs(), defaults = default_prefs();
    EXPECT_EQ(2, saved.DefaultMode);
    EXPECT_EQ(3, saved.AutoPoweroff);
    EXPECT_EQ(defaults.LED, saved.LED);
    EXPECT_EQ(std::string::npos, cam.output().find("not taken")) << cam.output();
    EXPECT_FALSE(fs::exists(cam.card() + "/syscfg2.txt")); // taken in
    EXPECT_TRUE(cam.files("MOVIE").empty());
}

// The card-error blink: LED0 and LED2 change together, in step, `times`
// times after the boot's battery blink (six changes of both).
void expect_card_error_blink(const Camera &cam, size_t times)
{
    const char *const led0 = "gpio 10_0 ", *const led2 = "gpio 3_6 ";
    std::vector<std::string> changes;
    for (const std::string &e : cam.events())
        if (e.find(led0) != std::string::npos || e.find(led2) != std::string::npos)
            changes.push_back(e);
    size_t n0 = 0, n2 = 0;
    for (const std::string &e : changes) {
        const bool is0 = e.find(led0) != std::string::npos;
        (is0 ? n0 : n2)++;
        EXPECT_LE(n0 > n2 ? n0 - n2 : n2 - n0, 1u) << "one LED ran ahead of the other at: " << e;
    }
    EXPECT_EQ(6 + times, n0);
    EXPECT_EQ(6 + times, n2);
}

// A settings update that failed: said, the card-error blink instead of the
// update's five blinks, the text not removed, and the camera on for the
// power key.
void expect_settings_update_failed(Camera &cam)
{
    ASSERT_TRUE(cam.wait_until(30, [&] { return cam.output().find("settings update failed") != std::string::npos; }))
        << cam.output();
    EXPECT_TRUE(cam.wait_until(10, [&] {
        return cam.count_events("gpio 10_0 ") >= 12 && cam.count_events("gpio 3_6 ") >= 12;
    })) << "the battery blink and the card-error blink";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(cam.ended()) << "switched off as after a done update";
    expect_card_error_blink(cam, 6);
    EXPECT_EQ(0u, cam.count_events("shell rm -f /mnt/sdcard0/syscfg2.txt"));
}

// A text with lines not taken is no success: each is named with its line
// number, nothing of the text is applied, the text stays on the card, the
// card-error blink shows instead of the update's five blinks, and the
// camera stays on until the power key.
TEST(Update, ASettingsTextWithLinesNotTakenStaysOnTheCard)
{
    DvSystemParam p = changed_prefs();
    Camera cam("settings_refused", "hold = mode\n", &p);
    const std::string text = "Default Mode=[2];set power-on default mode\r\n"
                             "Auto Power off=[0]\r\n"
                             "LED=[abc];not a number\r\n"
                             "Unknown Setting=[1]\r\n"
                             "Power off=[0]\r\n"
                             "Date format=[0]\r\nDate time=[2024/02/30-12:00:00]\r\nModify datetime=[1]\r\n";
    testsupport::write_file(cam.card() + "/syscfg2.txt", text);
    cam.start();
    ASSERT_NO_FATAL_FAILURE(expect_settings_update_failed(cam));
    const std::string out = cam.output();
    for (const char *named : {"line 3 not taken: \"abc\" is not a number", "line 4 not taken: unknown key",
                              "line 7 not taken: no date to set the clock to"})
        EXPECT_NE(std::string::npos, out.find(std::string("======syscfg2.txt ") + named)) << named << "\n" << out;
    EXPECT_EQ(1u, cam.count_events("clock set")) << "the boot's, from the clock chip";
    EXPECT_EQ(0u, cam.count_events("mcu w 2 0x01")) << "the delayed power-off key";
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
    EXPECT_EQ(text, testsupport::read_file(cam.card() + "/syscfg2.txt"));
    expect_saved_prefs(cam, false);
    EXPECT_EQ(0, cam.flash_prefs().DefaultMode);
}

// What the reader cannot see whole is not taken as read: a setting behind
// 300 blanks (past the 255 characters a line holds), or behind a NUL at a
// line's start, or written with a look-alike of "=", or a title with a word
// after it, or a setting after another's value or given twice, is a line
// not taken, named; UTF-16 with a byte lost is not read
// at all; nothing of the text applies,
// and it stays on the card. A confirmed clock the clock chip refuses is no
// success either: the settings are saved, the refusal told by its call,
// and the text stays for the next update. Each shows the card-error blink
// instead of the update's five, and the camera stays on for the power key.
TEST(Update, ATextNotSeenWholeOrAClockRefusedIsNoSuccess)
{
    // UTF-16LE with its mark, a byte lost from its middle.
    auto utf16_byte_lost = [](const std::string &ascii) {
        std::string text = settingsforms::utf16(settingsforms::units(ascii), false);
        return text.erase(text.size() / 2, 1);
    };
    const std::string tail = "Date format=[0]\r\nDate time=[2030/01/02-03:04:05]\r\nModify datetime=[1]\r\n";
    struct Case {
        const char *name, *conf;
        std::string text;
        const char *said;
        bool saved; // the text's settings on the flash
    } cases[] = {
        {"a setting behind 300 blanks", "",
         "Default Mode=[2]\r\n" + std::string(300, ' ') + "LED=[1]\r\n" + tail,
         "======syscfg2.txt line 2 not taken: what lies past 255 characters is not read", false},
        {"a NUL at a line's start", "", "Default Mode=[2]\r\n" + std::string(1, '\0') + "LED=[1]\r\n" + tail,
         "======syscfg2.txt line 2 not taken: what lies past a NUL character is not read", false},
        {"a full-width = between a key and its value", "", "Default Mode\xEF\xBC\x9D[2]\r\nLED=[1]\r\n" + tail,
         "======syscfg2.txt line 1 not taken: \"<U+FF1D>\" between the key and [value], not =", false},
        {"a title with a word after it", "",
         "VIDEO MODE 2 settings\r\nMovie Resolution=[2]\r\nDefault Mode=[2]\r\nLED=[1]\r\n" + tail,
         "======syscfg2.txt line 1 not taken: \"settings\" after the title", false},
        {"a setting after a setting's value", "", "LED=[1] Default Mode 2\r\n" + tail,
         "======syscfg2.txt line 1 not taken: \"DefaultMode2\" after its value", false},
        {"a setting given twice", "", "Default Mode=[2]\r\nLED=[1]\r\nDefault Mode=[1]\r\n" + tail,
         "======syscfg2.txt line 3 not taken: set already at line 1 (Default Mode=[2])", false},
        {"UTF-16 with a byte lost", "", utf16_byte_lost("Default Mode=[2]\r\nLED=[1]\r\n" + tail),
         "======syscfg2.txt is UTF-16 that cannot be read (", false},
        {"the clock chip refuses the clock", "fail_from = 0x401C700A 1\n", "Default Mode=[2]\r\nLED=[1]\r\n" + tail,
         "------ioctl: DU_RTC_SET_TIME failed", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam p = changed_prefs();
        Camera cam("settings_unseen_" + std::to_string(&c - cases), std::string("hold = mode\n") + c.conf, &p);
        testsupport::write_file(cam.card() + "/syscfg2.txt", c.text);
        cam.start();
        ASSERT_NO_FATAL_FAILURE(expect_settings_update_failed(cam));
        EXPECT_NE(std::string::npos, cam.output().find(c.said)) << cam.output();
        EXPECT_EQ(std::string::npos, cam.output().find("CheckCfgFileSDCard complete"));
        EXPECT_EQ(0u, cam.count_events("rtc set 2030")) << "the text's clock";
        EXPECT_EQ(c.saved ? 2 : 0, cam.flash_prefs().DefaultMode);
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));
        EXPECT_EQ(c.text, testsupport::read_file(cam.card() + "/syscfg2.txt"));
        EXPECT_EQ(c.saved ? 2 : 0, cam.flash_prefs().DefaultMode);
        EXPECT_EQ(c.saved ? 1 : 0, cam.flash_prefs().LED);
    }
}

// The confirmed clock is set before the text leaves the card: the power
// cut as the text is removed finds it set, and the next start, whose clock
// chip runs from the board's again, takes it from the record.
TEST(Update, ACutAsTheTextIsRemovedKeepsItsClock)
{
    DvSystemParam p = changed_prefs();
    Camera cam("settings_cut_clock", "hold = mode\n", &p);
    testsupport::write_file(cam.card() + "/syscfg2.txt", "Default Mode=[2]\r\nDate format=[0]\r\n"
                                                         "Date time=[2030/01/02-03:04:05]\r\nModify datetime=[1]\r\n");
    cam.start();
    ASSERT_TRUE(cam.wait_event("shell rm -f /mnt/sdcard0/syscfg2.txt", 30)) << cam.output();
    ASSERT_TRUE(cam.power_cut());
    const long set = cam.find_event("rtc set 2030/01/02-03:04:05"),
               removed = cam.find_event("shell rm -f /mnt/sdcard0/syscfg2.txt");
    ASSERT_GE(set, 0) << "the text's clock was never set";
    EXPECT_LT(set, removed);
    EXPECT_EQ(2, cam.flash_prefs().DefaultMode);

    testsupport::write_conf(cam.root(), "");
    cam.restart();
    // The start's clock check comes after the LED the boot waits for.
    EXPECT_TRUE(cam.wait_event("rtc set 2030/01/02-03:0", 30)) << "waited 30 s for the record's clock to be set";
    EXPECT_EQ(1u, cam.count_events("rtc set 2030/01/02-03:0")) << "the clock kept by the record";
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
    EXPECT_EQ(2, cam.flash_prefs().DefaultMode);
}

// A preferences record the flash would not open (one refused look at it
// at the boot) may be whole: the camera says so and runs on the defaults,
// but neither that start nor its switch-off writes over the record; the
// next start reads it.
TEST(Update, ARecordTheFlashWouldNotOpenIsKept)
{
    DvSystemParam p = changed_prefs();
    Camera cam("prefs_unopened", "fail_file_once = fstat 1\n", &p);
    const std::string record = testsupport::read_file(cam.root() + "/dv/config/DvConfigs.bin");
    cam.boot();
    EXPECT_EQ(1u, cam.count_events("fail_file_once: fstat call 1 failed (EIO) on /dv/config/DvConfigs.bin"));
    EXPECT_NE(std::string::npos, cam.output().find("======DvConfigs.bin could not be read: this start runs on the "
                                                   "default settings and writes nothing over it"))
        << cam.output();
    EXPECT_EQ(record, testsupport::read_file(cam.root() + "/dv/config/DvConfigs.bin"));
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
    EXPECT_NE(std::string::npos, cam.output().find("the preferences were not saved")) << cam.output();
    EXPECT_EQ(record, testsupport::read_file(cam.root() + "/dv/config/DvConfigs.bin"));

    testsupport::write_conf(cam.root(), "");
    cam.restart();
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
    EXPECT_EQ(std::string::npos, cam.output().find("could not be read")) << cam.output();
    expect_saved_prefs(cam, false);
}

// A firmware update resets the preferences: a switch-off save that fails
// (the defaults not reaching the flash, whose record the update removed)
// or a cut after the update's end must not bring back the old settings
// from the card's copy. The next start runs on the defaults (video mode 1,
// where the user's record started video mode 2).
TEST(Update, AFirmwareUpdatesResetSurvivesAFailedSaveOrACut)
{
    struct Case {
        const char *name, *conf;
        bool cut; // 0.5 s after the update's end
    } cases[] = {
        {"one write refused", "fail_file_once = write 2\n", false},
        {"every write refused", "fail_file_from = write 1\n", false},
        {"one rename refused", "fail_file_once = rename 2\n", false},
        {"syncs refused", "fail_file_from = fsync 3\n", false},
        {"a cut after the update", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam p = changed_prefs();
        p.DefaultMode = PREF_VIDEO_MODE2;
        Camera cam("fw_reset_" + std::to_string(&c - cases), c.conf, &p);
        testsupport::write_file(cam.card() + "/" + kImage, std::string(20000, '\x5a'));
        cam.start();
        if (c.cut) {
            ASSERT_TRUE(cam.wait_until(30, [&] { return cam.output().find("udate complete!!!") != std::string::npos; }))
                << cam.output();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ASSERT_TRUE(cam.power_cut());
        } else {
            EXPECT_TRUE(cam.wait_power_off(30));
            EXPECT_NE(std::string::npos, cam.output().find("the preferences were not saved")) << cam.output();
        }
        EXPECT_FALSE(fs::exists(cam.card() + "/syscfg/DvConfigs.bin")) << "the card's copy of the old record";

        testsupport::write_conf(cam.root(), "");
        cam.restart();
        EXPECT_EQ(std::string::npos, cam.output().find("card's copy")) << cam.output();
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));
        const DvSystemParam saved = cam.flash_prefs(), defaults = default_prefs();
        EXPECT_EQ(PREF_VIDEO_MODE1, saved.DefaultMode);
        EXPECT_EQ(defaults.AutoPoweroff, saved.AutoPoweroff);
        EXPECT_EQ(defaults.LED, saved.LED);
        EXPECT_EQ(0, saved.UpdateSetDefault);
    }
}

// Settings that cannot reach the flash: syscfg2.txt stays on the card, the
// camera shows the card-error blink instead of the update's five blinks and
// stays on; once the flash takes them, the next update applies them.
TEST(Update, SettingsThatCannotReachTheFlashStayOnTheCard)
{
    DvSystemParam p = changed_prefs();
    Camera cam("settings_no_flash", "hold = mode\n", &p);
    const std::string text = "Default Mode=[2];set power-on default mode\r\n"
                             "Date format=[0]\r\nDate time=[2001/01/01-00:00:00]\r\nModify datetime=[1]\r\n";
    testsupport::write_file(cam.card() + "/syscfg2.txt", text);
    // The flash record's temporary name taken by a folder: the record
    // cannot be written.
    const std::string blocker = cam.root() + "/dv/config/DvConfigs.bin.tmp";
    testsupport::write_file(blocker + "/inside", "");
    cam.start();
    ASSERT_TRUE(cam.wait_until(30, [&] { return cam.output().find("settings update failed") != std::string::npos; }))
        << cam.output();
    // The boot's battery blink (LED0 three times), then the card-error blink.
    EXPECT_TRUE(cam.wait_until(10, [&] { return cam.count_events("gpio 10_0 ") >= 12; }));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(cam.ended()) << "switched off as after a done update";
    EXPECT_LT(cam.count_events("gpio 10_0 "), 16u) << "the update's five blinks";
    EXPECT_NE(std::string::npos, cam.output().find("WriteCfgToFlash failed"));
    EXPECT_EQ(0u, cam.count_events("shell rm -f /mnt/sdcard0/syscfg2.txt"));
    EXPECT_EQ(text, testsupport::read_file(cam.card() + "/syscfg2.txt"));
    // The text's clock waits with the text: set now, every later update
    // would set it back again.
    EXPECT_EQ(1u, cam.count_events("clock set")) << "the boot's, from the clock chip";
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
    EXPECT_EQ(text, testsupport::read_file(cam.card() + "/syscfg2.txt"));
    EXPECT_EQ(0, cam.flash_prefs().DefaultMode);

    fs::remove_all(blocker);
    cam.restart("shell rm -f /mnt/sdcard0/syscfg2.txt");
    EXPECT_TRUE(cam.wait_power_off(30));
    EXPECT_EQ(2u, cam.count_events("clock set")) << "the boot's and the text's, once it is off the card";
    EXPECT_EQ(2, cam.flash_prefs().DefaultMode);
    EXPECT_EQ(3, cam.flash_prefs().AutoPoweroff);
    EXPECT_FALSE(fs::exists(cam.card() + "/syscfg2.txt"));
}

// A check that the medium refuses (not "no such file") is neither "there"
// nor "not there": taken as not there, the update would write the flash's
// settings over the user's syscfg2.txt, or the factory's over the user's
// record. The update fails (as any failed update, with the card-error
// blink), writes nothing, and the camera stays on for the power key. The stats as this session counts
// them: the card's mount point 1, the card's copy of the record 2 (listed
// with syscfg/, for settings names an earlier connection left), syscfg2.txt
// 3, the flash record 4.
TEST(Update, ASettingsCheckThatFailsWritesNothing)
{
    const std::string text = "Default Mode=[2];set power-on default mode\r\n";
    struct Case {
        const char *name;
        bool text; // syscfg2.txt on the card
        int stat;
        const char *path;
    } cases[] = {
        {"the card's text", true, 3, "/mnt/sdcard0/syscfg2.txt"},
        {"the flash record", false, 4, "/dv/config/DvConfigs.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam p = changed_prefs();
        Camera cam(std::string("settings_check_") + (c.text ? "text" : "flash"),
                   "hold = mode\nfail_file_once = stat " + std::to_string(c.stat) + "\n", &p);
        if (c.text)
            testsupport::write_file(cam.card() + "/syscfg2.txt", text);
        cam.start();
        ASSERT_TRUE(
            cam.wait_until(30, [&] { return cam.output().find("settings update failed") != std::string::npos; }))
            << cam.output();
        EXPECT_EQ(1u, cam.count_events("fail_file_once: stat call " + std::to_string(c.stat) + " failed (EIO) on " +
                                       c.path));
        EXPECT_NE(std::string::npos, cam.output().find("cannot be checked: the settings update writes nothing"));
        EXPECT_FALSE(cam.ended()) << "switched off as after a done update";
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));
        if (c.text) {
            EXPECT_EQ(text, testsupport::read_file(cam.card() + "/syscfg2.txt"));
        } else {
            EXPECT_FALSE(fs::exists(cam.card() + "/syscfg2.txt"));
        }
        EXPECT_EQ(0, cam.flash_prefs().DefaultMode);
        expect_saved_prefs(cam, false);
    }
}

// Every shell step of a firmware update is checked, a failed one told by
// its command, and no "OK" or "complete" follows it: the update fails with
// the card-error blink and the camera stays on for the power key. Until
// the image has left the card the preferences stay, and the next start
// installs it again and completes the update, resetting them once; once the
// image has gone, a preferences file that stays is replaced by the
// defaults at the power-off. The shell commands as this session counts
// them: cp 1, chmod 2, the image's rm 3, the preferences' rm 4.
TEST(Update, FirmwareUpdateStepsThatFailAreTold)
{
    struct Case {
        int system;
        const char *command;
        bool image_stays;
    } cases[] = {
        {2, "chmod 777 /mnt/data_flash/RZT.V001.KR00100000", true},
        {3, "rm -f /mnt/sdcard0/RZT.V001.KR00100000", true},
        {4, "rm -f /dv/config/DvConfigs.bin", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        DvSystemParam p = changed_prefs();
        Camera cam("fw_step_" + std::to_string(c.system), "fail_file_once = system " + std::to_string(c.system) + "\n",
                   &p);
        const std::string image(200000, '\x5a');
        testsupport::write_file(cam.card() + "/" + kImage, image);
        cam.start();
        ASSERT_TRUE(
            cam.wait_until(30, [&] { return cam.output().find("firmware update failed") != std::string::npos; }))
            << cam.output();
        EXPECT_EQ(1u, cam.count_events("fail_file_once: system call " + std::to_string(c.system) + " failed (EIO) on " +
                                       c.command));
        const std::string out = cam.output();
        const size_t failed = out.find(std::string("======") + c.command + " failed");
        ASSERT_NE(std::string::npos, failed) << out;
        EXPECT_EQ(std::string::npos, out.find("OK", failed)) << out;
        EXPECT_EQ(std::string::npos, out.find("udate complete")) << out;
        EXPECT_FALSE(cam.ended()) << "switched off as after a done update";
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));
        EXPECT_EQ(image, testsupport::read_file(cam.root() + "/mnt/data_flash/" + kImage));
        EXPECT_EQ(c.image_stays, fs::exists(cam.card() + "/" + kImage));
        expect_saved_prefs(cam, !c.image_stays);
        if (c.image_stays) {
            // The next start, with nothing failing, completes the update.
            testsupport::write_conf(cam.root(), "");
            cam.restart("shell rm -f /dv/config/DvConfigs.bin");
            EXPECT_TRUE(cam.wait_power_off(30));
            EXPECT_FALSE(fs::exists(cam.card() + "/" + kImage));
            expect_saved_prefs(cam, true);
        }
    }
}

// An image the card has but will not open, or whose room in the flash
// cannot be measured, is a failed update: the refused call is named,
// nothing is copied or deleted, the card-error blink shows it and the power
// key switches the camera off. The faults last, so that the boot's look at
// the image and the update's own both meet them.
TEST(Update, AnImageThatCannotBeOpenedOrMeasuredForIsAFailedUpdate)
{
    struct Case {
        const char *name, *conf, *says;
    } cases[] = {
        {"open", "fail_file_from = fcntl 1\n", "fcntl of /mnt/sdcard0/RZT.V001.KR00100000 failed"},
        {"room", "fail_file_from = statvfs 1\n",
         "the flash's free space cannot be measured (statvfs of /mnt/data_flash: Input/output error)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam p = changed_prefs();
        Camera cam(std::string("fw_unchecked_") + c.name, c.conf, &p);
        testsupport::write_file(cam.card() + "/" + kImage, std::string(1000, 'x'));
        cam.start();
        ASSERT_TRUE(
            cam.wait_until(30, [&] { return cam.output().find("firmware update failed") != std::string::npos; }))
            << cam.output();
        EXPECT_NE(std::string::npos, cam.output().find(c.says)) << cam.output();
        EXPECT_FALSE(cam.ended()) << "switched off as after a done update";
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15)) << "the power key ends a failed update";
        EXPECT_EQ(0u, cam.count_events("shell cp -f /mnt/sdcard0/" + std::string(kImage)));
        EXPECT_EQ(0u, cam.count_events("shell rm -f"));
        EXPECT_TRUE(fs::exists(cam.card() + "/" + kImage));
        EXPECT_FALSE(fs::exists(cam.root() + "/mnt/data_flash/" + kImage));
    }
}

TEST(Update, WithoutASettingsFileTheDefaultsAreWrittenOut)
{
    Camera cam("settings_defaults", "hold = mode\n");
    cam.start();
    EXPECT_TRUE(cam.wait_power_off(30));
    std::string text = testsupport::read_file(cam.card() + "/syscfg2.txt");
    EXPECT_NE(std::string::npos, text.find("Default Mode=[0]"));
    EXPECT_NE(std::string::npos, text.find("Auto Power off=[1]"));
    DvSystemParam saved = cam.flash_prefs(), defaults = default_prefs();
    EXPECT_EQ(defaults.DefaultMode, saved.DefaultMode);
    EXPECT_EQ(defaults.AutoPoweroff, saved.AutoPoweroff);
}

} // namespace
