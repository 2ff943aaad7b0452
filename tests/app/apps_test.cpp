// The applications' rules on the board: the first application by the
// preferences and the card, the update files (a copy that fails or comes
// out short deletes nothing), the settings update's outcome, the record
// modes' configuration from the preferences and the photo mode's tables.
#include "app/apps.h"
#include "tests/app/settings_forms.h"
#include "tests/support/board_fixture.h"

#include "app/engine_hooks.h"
#include "app/handler.h"
#include "app/leds.h"
#include "app/pref.h"
#include "app/sd_card.h"
#include "app/settings_file.h"
#include "app/startup.h"
#include "app/usb.h"
#include "core/console_words.h"
#include "core/msg_hub.h"
#include "core/rec_state.h"
#include "recorder/dv_config.h"
#include "recorder/dv_mp4_file.h"
#include "recorder/dv_pipeline.h"

#include <algorithm>
#include <filesystem>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace {

template <class Fn> std::string quiet(Fn &&fn)
{
    return testsupport::capture_stdout(fn);
}

// A mounted card, default preferences and every application registered,
// with the engine asking the application as start-up has it do.
class Apps : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        app_register_engine_hooks();
        quiet([] {
            init_sd_card();
            FS_Disk_PhyDisk_Detect();
            app_pref_init();
            appmgt_init(demoapps, DEMOAPPS_MAX);
            app_register_apps_main();
            app_register_apps_common();
            app_register_apps_encode();
        });
        update_config = 0;
    }
    void TearDown() override
    {
        update_config = 0;
        close_sd_dev();
    }
    std::string card(const std::string &name) { return root_ + "/mnt/sdcard0/" + name; }
    std::string prefs_file() { return root_ + "/dv/config/DvConfigs.bin"; }
};

TEST_F(Apps, FirstApplication)
{
    struct Case {
        const char *name;
        int32_t default_mode;
        bool settings_keys, image;
        const int &want;
        // A call on the image, or on the flash, that the card refuses: the
        // update's own checks say so and show it.
        const char *fails_on = nullptr;
        sim::FileCall call = sim::FileCall::open;
    } cases[] = {
        {"record mode 1", 0, false, false, APP_RECMODE1},
        {"record mode 2", 1, false, false, APP_RECMODE2},
        {"photo", 2, false, false, APP_PHOMODE},
        {"out of range is record mode 1, not the update", 7, false, false, APP_RECMODE1},
        {"negative", -1, false, false, APP_RECMODE1},
        {"MODE held at power-on", 2, true, false, APP_SETTING_UPDATE},
        {"an image on the card wins", 0, true, true, APP_FW_UPDATE},
        {"an image that cannot be opened is a failed update", 0, false, true, APP_FW_UPDATE,
         "/mnt/sdcard0/RZT.V001.KR00100000", sim::FileCall::fcntl},
        {"an image whose room cannot be measured is a failed update", 0, false, true, APP_FW_UPDATE,
         UPDATE_FLASH_DIR, sim::FileCall::statvfs},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        app_pref_user->DefaultMode = c.default_mode;
        update_config = c.settings_keys ? 1 : 0;
        fs::remove(card(UPDATE_IMAGE_NAME));
        if (c.image)
            testsupport::write_file(card(UPDATE_IMAGE_NAME), "image");
        if (c.fails_on)
            sim::fail_next_file_call(c.call, c.fails_on, EIO);
        int first = -1;
        quiet([&] { first = handler_first_app(); });
        EXPECT_EQ(c.want, first);
    }
}

TEST_F(Apps, UpdateFilesAreCheckedByIndex)
{
    testsupport::write_file(card("kernel"), "k");
    fs::create_directories(card("rootfs") + "/inside"); // the user's folder, no image
    struct Case {
        int index, result;
    } cases[] = {{UPDATE_KERNEL, 0}, {UPDATE_UBOOT, -2}, {UPDATE_IMAGE, -2}, {UPDATE_ROOTFS, -3}, {5, -1}, {-1, -1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.index);
        std::string said = quiet([&] { EXPECT_EQ(c.result, CheckUpdateExists(c.index)); });
        if (c.result == -1) {
            EXPECT_NE(std::string::npos, said.find("======image index do not in 0 and 3"));
        }
    }
}

TEST_F(Apps, FirmwareImageCopiedThenRemovedWithThePreferences)
{
    const std::string image(5000, 'i');
    testsupport::write_file(card(UPDATE_IMAGE_NAME), image);
    ASSERT_TRUE(fs::exists(prefs_file()));
    testsupport::write_file(card("syscfg/DvConfigs.bin"), testsupport::read_file(prefs_file()));
    quiet([] { EXPECT_EQ(1, ProcessUpdate()); });
    EXPECT_EQ(image, testsupport::read_file(root_ + "/mnt/data_flash/" + UPDATE_IMAGE_NAME));
    EXPECT_FALSE(fs::exists(card(UPDATE_IMAGE_NAME)));
    EXPECT_FALSE(fs::exists(prefs_file()));
    // Its copy on the card would stand in for it at the next start.
    EXPECT_FALSE(fs::exists(card("syscfg/DvConfigs.bin")));
    // Nothing to do without an image.
    quiet([] { EXPECT_EQ(0, ProcessUpdate()); });
}

TEST_F(Apps, AFailedCopyDeletesNothing)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &root)> spoil;
        const char *says;
    } cases[] = {
        // Its room cannot be measured: refused before the copy.
        {"no flash folder", [](const std::string &root) { fs::remove_all(root + "/mnt/data_flash"); },
         "the flash's free space cannot be measured (statvfs of /mnt/data_flash: No such file or directory)"},
        {"flash folder is a file",
         [](const std::string &root) {
             fs::remove_all(root + "/mnt/data_flash");
             testsupport::write_file(root + "/mnt/data_flash", "");
         },
         "nothing deleted"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_file(card(UPDATE_IMAGE_NAME), "image");
        c.spoil(root_);
        std::string said = quiet([] { EXPECT_EQ(-1, ProcessUpdate()); });
        EXPECT_NE(std::string::npos, said.find(c.says)) << said;
        EXPECT_TRUE(fs::exists(card(UPDATE_IMAGE_NAME)));
        EXPECT_TRUE(fs::exists(prefs_file()));
        EXPECT_TRUE(testsupport::events("shell rm").empty());
    }
}

// An image that can't be installed is refused before anything is copied or
// deleted: empty, larger than the flash can take (its free space and the
// image it holds, which the copy replaces), or no file at all.
TEST_F(Apps, ImagesThatCannotBeInstalledAreRefused)
{
    const std::string flash_image = root_ + "/mnt/data_flash/" + UPDATE_IMAGE_NAME;
    struct statvfs st;
    ASSERT_EQ(0, bd_statvfs(UPDATE_FLASH_DIR, &st));
    const uint64_t room = (uint64_t)st.f_bavail * st.f_frsize;
    struct Case {
        const char *name;
        std::function<void(const std::string &image)> make;
        bool acceptable;
        const char *says;
    } cases[] = {
        {"empty", [](const std::string &i) { testsupport::write_file(i, ""); }, false, "is empty: not installed"},
        {"larger than the flash",
         [&](const std::string &i) {
             testsupport::write_file(i, "");
             fs::resize_file(i, room + 1);
         },
         false, "the flash takes"},
        {"as large as the flash",
         [&](const std::string &i) {
             testsupport::write_file(i, "");
             fs::resize_file(i, room);
         },
         true, ""},
        {"the flash's image counts as room",
         [&](const std::string &i) {
             testsupport::write_file(flash_image, std::string(8192, 'o'));
             testsupport::write_file(i, "");
             fs::resize_file(i, room); // the old image took 8 KiB of that room
         },
         true, ""},
        {"a folder", [](const std::string &i) { fs::create_directories(i + "/inside"); }, false,
         "is not a file: skipped"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = card(UPDATE_IMAGE_NAME);
        fs::remove_all(image);
        fs::remove(flash_image);
        c.make(image);
        std::string said = quiet([&] { EXPECT_EQ(c.acceptable ? 1 : 0, update_image_acceptable()); });
        EXPECT_NE(std::string::npos, said.find(c.says)) << said;
        if (!c.acceptable) {
            said = quiet([] { EXPECT_EQ(-1, ProcessUpdate()); });
            EXPECT_TRUE(fs::exists(image));
            EXPECT_TRUE(fs::exists(prefs_file()));
            EXPECT_TRUE(testsupport::events(std::string("shell cp -f /mnt/sdcard0/") + UPDATE_IMAGE_NAME).empty());
            EXPECT_TRUE(testsupport::events("shell rm").empty());
        }
    }
    fs::remove_all(card(UPDATE_IMAGE_NAME));
    fs::remove(flash_image);
}

// The shell commands the fixture's start made: the update's steps count on.
uint64_t shell_calls_so_far()
{
    for (const std::string &line : sim::file_census())
        if (line.rfind("file system ", 0) == 0)
            return std::stoull(line.substr(strlen("file system ")));
    return 0;
}

// Every shell step of an installation is checked and a failed one told, and
// no "OK" or "complete" follows it: a copy that cannot be made executable is
// not installed, nothing deleted; an image that stays on the card keeps the
// preferences (the next start installs it again and resets them then); a
// preferences file that stays is the only step after the image has gone,
// and the defaults still replace it at the power-off (-2). NODELETE.bin that
// cannot be checked deletes nothing.
TEST_F(Apps, EachFailedStepOfTheInstallationIsTold)
{
    const uint64_t before = shell_calls_so_far();
    const std::string image_cmd = std::string("rm -f /mnt/sdcard0/") + UPDATE_IMAGE_NAME;
    struct Case {
        const char *name;
        int step;         // the update's shell command that fails: cp 1, chmod 2, rm 3 and 4
        bool no_delete;   // NODELETE.bin on the card, its check refused
        const char *fails; // the step's command, as told
        int result;
        bool image_stays, prefs_stay;
        const char *said;
        const char *refused = nullptr; // a file whose removal is refused
    } cases[] = {
        {"chmod", 2, false, "chmod 777 /mnt/data_flash/", -1, true, true,
         "failed: the update is not installed, nothing deleted"},
        {"the removal of the preferences' copy on the card", 0, false,
         "======/mnt/sdcard0/syscfg/DvConfigs.bin cannot be removed (Input/output error)", -2, false, true,
         "the preferences file stays: the defaults are saved over it at the power-off",
         "/mnt/sdcard0/syscfg/DvConfigs.bin"},
        {"the image's removal", 3, false, image_cmd.c_str(), -1, true, true,
         "the update image stays on the card: the preferences are kept"},
        {"the preferences' removal", 4, false, "rm -f /dv/config/DvConfigs.bin", -2, false, true,
         "the preferences file stays: the defaults are saved over it at the power-off"},
        {"NODELETE.bin cannot be checked", 0, true, "NODELETE.bin cannot be checked", -1, true, true,
         "the update image stays on the card"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.step ? "fail_file_once = system " + std::to_string(before + c.step) + "\n" : "";
        SetUp();
        const std::string image(5000, 'i');
        testsupport::write_file(card(UPDATE_IMAGE_NAME), image);
        if (c.no_delete) {
            testsupport::write_file(card("NODELETE.bin"), "");
            sim::fail_next_file_call(sim::FileCall::stat, "/mnt/sdcard0/NODELETE.bin", EIO);
        }
        if (c.refused)
            sim::fail_next_file_call(sim::FileCall::remove, c.refused, EIO);
        std::string said = quiet([&] { EXPECT_EQ(c.result, ProcessUpdate()); });
        if (c.step) {
            EXPECT_EQ(1u, testsupport::events("fail_file_once: system call").size()) << "the failure fired";
        }
        const size_t failed = said.find(c.fails);
        ASSERT_NE(std::string::npos, failed) << said;
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
        EXPECT_EQ(std::string::npos, said.find("OK", failed)) << said;
        EXPECT_EQ(std::string::npos, said.find("complete")) << said;
        EXPECT_EQ(c.image_stays, fs::exists(card(UPDATE_IMAGE_NAME)));
        EXPECT_EQ(c.prefs_stay, fs::exists(prefs_file()));
        EXPECT_EQ(image, testsupport::read_file(root_ + "/mnt/data_flash/" + UPDATE_IMAGE_NAME));
        fs::remove(card("NODELETE.bin"));
    }
}

// The firmware update's failure is shown by the card-error blink instead of
// the update's endless one, and the power key works again; the preferences
// are reset only when the image has left the card, also when their file
// could not be removed (the power-off saves the defaults over it).
TEST_F(Apps, AFailedFirmwareUpdateShowsTheCardErrorBlink)
{
    const uint64_t before = shell_calls_so_far();
    const std::string image = std::string("/mnt/sdcard0/") + UPDATE_IMAGE_NAME;
    struct Case {
        const char *name;
        int step; // the update's shell command that fails: chmod 2, rm 3 and 4; 0 none
        bool reset;
        // A file call that fails on its file instead, with what names it.
        sim::FileCall call;
        const char *on, *says;
    } cases[] = {
        {"chmod", 2, false},
        {"the image's removal", 3, false},
        {"the preferences' removal", 4, true},
        {"the image's open", 0, false, sim::FileCall::open, image.c_str(), "cannot be opened (Input/output error)"},
        {"the image's fstat", 0, false, sim::FileCall::fstat, image.c_str(), "fstat of"},
        {"the image's fcntl", 0, false, sim::FileCall::fcntl, image.c_str(), "fcntl of"},
        {"the image's stat", 0, false, sim::FileCall::stat, image.c_str(), "cannot be checked"},
        {"the flash's free space", 0, false, sim::FileCall::statvfs, UPDATE_FLASH_DIR,
         "the flash's free space cannot be measured (statvfs of /mnt/data_flash: Input/output error)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.step ? "fail_file_once = system " + std::to_string(before + c.step) + "\n" : "";
        SetUp();
        app_pref_user->AutoPoweroff = 3;
        if (c.step || c.on)
            testsupport::write_file(card(UPDATE_IMAGE_NAME), "image");
        if (c.on)
            sim::fail_next_file_call(c.call, c.on, EIO);
        std::string said = quiet([] { app_fw_update_start(); });
        EXPECT_NE(std::string::npos, said.find(console_words::kFwUpdateFailed)) << said;
        if (c.says) {
            EXPECT_NE(std::string::npos, said.find(c.says)) << said;
        }
        if (!c.step) {
            EXPECT_TRUE(testsupport::events(std::string("shell cp -f ") + image).empty()) << "nothing copied";
        }
        EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
        EXPECT_EQ(0, fw_doing_update.load()) << "the power key works";
        EXPECT_EQ(c.reset ? 1 : 0, app_pref_user->UpdateSetDefault);
        EXPECT_EQ(c.reset ? 1 : 3, app_pref_user->AutoPoweroff);
        stop_led_flash();
        set_led_flash_type(LED_TYPE_NONE);
        // Only the power key works now: REC shows the failure again.
        said = quiet([] { EXPECT_EQ(0, app_fw_update_on_message(HMSG_KEY_PRESS | KEY_ID_REC, 0, 0)); });
        EXPECT_NE(std::string::npos, said.find("only the power key works")) << said;
        EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
        stop_led_flash();
        set_led_flash_type(LED_TYPE_NONE);
    }
}

// The line of a CR LF text that holds `what`, from 1.
int line_of(const std::string &text, const std::string &what)
{
    const size_t at = text.find(what);
    EXPECT_NE(std::string::npos, at) << what;
    int line = 1;
    for (size_t i = text.find("\r\n"); i < at; i = text.find("\r\n", i + 2))
        ++line;
    return line;
}

// The camera's own text, edited by the user to Default Mode=[2], LED=[0],
// a sound for video mode 2 and a rotation for photos, and saved by an
// editor, is taken whole in every form an editor saves it in: applied,
// saved, removed, and the update's five blinks. A text with a line not
// taken (one the reader cannot see whole among them), or a clock that is
// no date, is no success: nothing of it applied (record, flash, clock,
// power keys), the text kept on the card, the line named, the card-error
// blink, and the power key works. A clock the clock chip refuses is no
// success either: the settings saved, the text kept, the card-error blink.
TEST_F(Apps, SettingsTextsAsEditorsSaveThem)
{
    std::string camera_text;
    quiet([] { EXPECT_EQ(0, WriteTxtCfgToSDCard()); });
    camera_text = testsupport::read_file(card("syscfg2.txt"));
    auto replaced = [](std::string text, const std::string &from, const std::string &to) {
        const size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The first match after `anchor`.
    auto replaced_after = [](std::string text, const std::string &anchor, const std::string &from,
                             const std::string &to) {
        const size_t at = text.find(from, text.find(anchor));
        EXPECT_NE(std::string::npos, at) << anchor << ": " << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The first line's key too: a mark before it must not hide it.
    const std::string edited = replaced_after(
        replaced_after(replaced(replaced(replaced(camera_text, "Date format=[0]", "Date format=[1]"),
                                         "Default Mode=[0]", "Default Mode=[2]"),
                                "LED=[1]", "LED=[0]"),
                       "VIDEO MODE 2", "Movie Sound=[2]", "Movie Sound=[1]"),
        "PHOTO MODE", "Photo Rotate=[0]", "Photo Rotate=[3]");
    // Titles and keys in the case a user may type them.
    const std::string other_case = replaced(
        replaced(replaced(replaced(edited, "VIDEO MODE 2", "Video Mode 2"), "PHOTO MODE", "photo mode"), "LED=[0]",
                 "led=[0]"),
        "Default Mode=[2]", "DEFAULT MODE=[2]");
    const std::string clock = std::string(app_pref_user->Datetime);
    auto with_clock = [&](const char *date) {
        return replaced(replaced(edited, "Date time=[" + clock + "]", std::string("Date time=[") + date + "]"),
                        "Modify datetime=[0]", "Modify datetime=[1]");
    };

    struct Case {
        std::string name, text;
        int refused_line; // 0: taken whole, or saved when `conf` refuses the clock; kWholeText
        const char *why = "";
        std::string conf = "";
    };
    constexpr int kWholeText = -1; // refused for its form, no line named
    std::vector<Case> cases;
    for (const settingsforms::Form &form : settingsforms::kForms)
        cases.push_back({form.name, form.make(edited), 0});
    const std::u16string not_latin = u"\u8bbe\u7f6e\r\n"; // a first line of Chinese
    for (bool big_endian : {false, true}) {
        const std::string order = big_endian ? "UTF-16BE" : "UTF-16LE";
        cases.push_back({order + " without a mark",
                         settingsforms::utf16(settingsforms::units(edited), big_endian, false), 0});
        cases.push_back({order + " without a mark, first line not Latin",
                         settingsforms::utf16(not_latin + settingsforms::units(edited), big_endian, false), 0});
    }
    // Chinese comments: a first kilobyte of them before UTF-16 without a
    // mark, and one of 100 characters (300 bytes) in UTF-8.
    for (bool big_endian : {false, true}) {
        const std::string order = big_endian ? "UTF-16BE" : "UTF-16LE";
        cases.push_back({order + " without a mark, a first kilobyte of Chinese comment",
                         settingsforms::utf16(settingsforms::chinese_kilobyte16() + settingsforms::units(edited),
                                              big_endian, false),
                         0});
    }
    cases.push_back({"a Chinese comment of 100 characters", settingsforms::chinese_comment(100) + "\r\n" + edited, 0});
    cases.push_back({"titles and keys in other case", other_case, 0});
    cases.push_back({"the clock chip refuses the clock", with_clock("02/01/2030-03:04:05"), 0, "",
                     "fail_from = 0x401C700A 1\n"});
    const int led_line = line_of(edited, "LED=[0]");
    const std::string led = "LED=[0]";
    cases.push_back({"a setting behind 300 blanks", replaced(edited, led, std::string(300, ' ') + led), led_line,
                     "what lies past 255 characters is not read"});
    cases.push_back({"a setting behind 260 tabs", replaced(edited, led, std::string(260, '\t') + led), led_line,
                     "what lies past 255 characters is not read"});
    cases.push_back({"a NUL as the first byte", std::string(1, '\0') + edited, 1,
                     "what lies past a NUL character is not read"});
    cases.push_back({"a NUL as the second byte", edited.substr(0, 1) + std::string(1, '\0') + edited.substr(1), 1,
                     "its = lies past a NUL character"});
    cases.push_back({"a NUL at a line's start", replaced(edited, led, std::string(1, '\0') + led), led_line,
                     "what lies past a NUL character is not read"});
    cases.push_back({"tabs", replaced(replaced(edited, "Default Mode=[2]", "Default\tMode\t=\t[\t2\t]"), "LED=[0]",
                                      "LED\t=[0\t]\t"),
                     0});
    cases.push_back({"an unknown key", edited + "Foo Bar=[1]\r\n", line_of(edited + "Foo Bar", "Foo Bar"),
                     "unknown key \"FooBar\""});
    cases.push_back({"a key without brackets", replaced(edited, "LED=[0]", "LED=0"), line_of(edited, "LED=[0]"),
                     "no [value] after ="});
    const int mode_line = line_of(edited, "Default Mode=[2]");
    cases.push_back({"a colon for =", replaced(edited, "Default Mode=[2]", "Default Mode:[2]"), mode_line,
                     "\":\" between the key and [value], not ="});
    cases.push_back({"a full-width =", replaced(edited, "Default Mode=[2]", "Default Mode\xEF\xBC\x9D[2]"), mode_line,
                     "\"<U+FF1D>\" between the key and [value], not ="});
    cases.push_back({"a dash for =", replaced(edited, "LED=[0]", "LED - [0]"), led_line,
                     "\"-\" between the key and [value], not ="});
    cases.push_back({"UTF-16LE marked, UTF-16BE written",
                     "\xFF\xFE" + settingsforms::utf16(settingsforms::units(edited), true, false), kWholeText,
                     "UTF-16 that cannot be read (its mark says UTF-16LE, its lines UTF-16BE)"});
    // Each line by its shape: one that starts with a key or a title is that
    // key's or title's, whatever follows it.
    const int video2_line = line_of(edited, "VIDEO MODE 2");
    cases.push_back({"a title, then a word", replaced(edited, "VIDEO MODE 2", "VIDEO MODE 2 settings"), video2_line,
                     "\"settings\" after the title"});
    cases.push_back({"the photo title, then a word", replaced(edited, "PHOTO MODE", "PHOTO MODE only"),
                     line_of(edited, "PHOTO MODE"), "\"only\" after the title"});
    // What follows the key is named, its help with it.
    cases.push_back({"a key, a blank and a number", replaced(edited, "Default Mode=[2]", "Default Mode 2"), mode_line,
                     "\"2;setpower-ondefaultmode"});
    cases.push_back({"LED 0", replaced(edited, led, "LED 0"), led_line, "\"0;setLEDflicker"});
    cases.push_back({"LED, a tab, 0", replaced(edited, led, "LED\t0"), led_line, "\"0;setLEDflicker"});
    // After a setting's value: nothing, a comment never searched for
    // settings, or help after ";"; a setting given once.
    cases.push_back({"a second setting after the value", replaced(edited, led, "LED=[0] Default Mode=[2]"), led_line,
                     "\"DefaultMode=[2];setLEDflicker"});
    cases.push_back({"a comma and a key with a colon", replaced(edited, led, "LED=[0], Default Mode:[2]"), led_line,
                     "\",DefaultMode:[2];setLEDflicker"});
    cases.push_back({"a key and a number after the value", replaced(edited, led, "LED=[0] Default Mode 2"), led_line,
                     "\"DefaultMode2;setLEDflicker"});
    cases.push_back({"a key, = and a number after the value", replaced(edited, led, "LED=[0] Default Mode= 2"),
                     led_line, "\"DefaultMode=2;setLEDflicker"});
    cases.push_back({"a title, a /* */ comment and a setting",
                     replaced(edited, "VIDEO MODE 2", "VIDEO MODE 2 /* second mode */ LED=[0]"), video2_line,
                     "\"LED=[0]\" after the title"});
    cases.push_back({"a user's setting above the camera's own", "LED=[0]\r\n" + camera_text,
                     1 + line_of(camera_text, "LED=[1]"), "set already at line 1 (LED=[0]): one value a setting"});
    cases.push_back({"a comment holding a setting", replaced(edited, led, "LED=[0] // was LED=[1]"), 0});
    cases.push_back({"a comment holding another key", replaced(edited, led, "LED=[0] // was Default Mode=[2]"), 0});
    cases.push_back({"a comment line of 300 characters", "# " + std::string(300, 'x') + "\r\n" + edited, 0});
    cases.push_back({"a one-line /* */ comment of 300 characters",
                     replaced(edited, led, "/* " + std::string(300, 'x') + " */\r\n" + led), 0});
    cases.push_back({"gains by their values alone", replaced(replaced(edited, ",Green Gain=[", ",["), ",Blue Gain=[", ",["),
                     0});
    for (bool big_endian : {false, true})
        for (bool mark : {false, true})
            cases.push_back({std::string(big_endian ? "UTF-16BE" : "UTF-16LE") + (mark ? "" : " without a mark") +
                                 ", a comment of U+5B00, U+5D00, U+3400 and an en quad",
                             settingsforms::utf16(u"// \u5b00\u5d00 \u3400\u2000\r\n" + settingsforms::units(edited),
                                                  big_endian, mark),
                             0});
    cases.push_back({"a /* */ comment over lines", replaced(edited, led, "LED=[0]\r\n/* before:\r\nLED=[1]\r\n*/"), 0});
    // UTF-16 whatever its other script, read strictly; bytes with a NUL.
    cases.push_back({"UTF-16LE without a mark, Chinese with zero bytes",
                     settingsforms::utf16(settingsforms::zero_byte_chinese16() + settingsforms::units(edited), false,
                                          false),
                     0});
    cases.push_back({"UTF-16LE without a mark, 20 lines of Cyrillic",
                     settingsforms::utf16(settingsforms::cyrillic_lines16(20) + settingsforms::units(edited), false,
                                          false),
                     0});
    const std::string latin1 = edited + "# R\xE9glages de la cam\xE9ra\r\n";
    const int nul_line = 1 + (int)std::count(latin1.begin(), latin1.end(), '\n');
    cases.push_back({"Latin-1 ending in a NUL", latin1 + '\0', nul_line,
                     "what lies past a NUL character is not read"});
    std::string lost = settingsforms::utf16(settingsforms::units(edited), false);
    lost.erase(2 + 2 * edited.find("rootfs version") - 1, 1);
    cases.push_back({"UTF-16LE with its mark, a byte lost before its last two lines", lost, kWholeText,
                     "UTF-16 that cannot be read ("});
    cases.push_back({"February 30", with_clock("30/02/2024-12:00:00"), line_of(edited, "Date time="),
                     "no date to set the clock to: no such day or time"});
    cases.push_back({"1969", with_clock("31/12/1969-23:59:59"), line_of(edited, "Date time="),
                     "no date to set the clock to: a year before 1970"});
    cases.push_back({"an empty clock, confirmed", with_clock(""), line_of(edited, "Date time="),
                     "no date to set the clock to: an empty clock text"});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.conf;
        SetUp();
        testsupport::write_file(card("syscfg2.txt"), c.text);
        const std::string flash_before = testsupport::read_file(prefs_file());
        const size_t mcu = testsupport::events("mcu w").size(), clock_sets = testsupport::events("clock set").size();
        const std::string said = quiet([] {
            app_setting_update_start();
            app_setting_update_on_message(AMSG_SETTING_UPDATE_DONE, 0, 0);
        });
        if (!c.refused_line) {
            EXPECT_EQ(std::string::npos, said.find("not taken")) << said;
            EXPECT_EQ(1, app_pref_user->Dateformat);
            EXPECT_EQ(2, app_pref_user->DefaultMode);
            EXPECT_EQ(0, app_pref_user->LED);
            const int32_t sound[3] = {2, 1, 0}, rotation[3] = {0, 0, 3};
            for (int m = 0; m < 3; ++m) {
                EXPECT_EQ(sound[m], app_pref_user->MovieSound[m]) << "mode " << m;
                EXPECT_EQ(rotation[m], app_pref_user->MovieRotate[m]) << "mode " << m;
            }
            EXPECT_EQ(testsupport::read_file(prefs_file()),
                      std::string(reinterpret_cast<const char *>(app_pref_user), sizeof *app_pref_user));
        }
        if (!c.refused_line && c.conf.empty()) {
            EXPECT_NE(std::string::npos, said.find("CheckCfgFileSDCard complete")) << said;
            EXPECT_FALSE(fs::exists(card("syscfg2.txt")));
            EXPECT_EQ(LED_TYPE_POWER_OFF, get_led_flash_type()) << "the update's five blinks";
        } else if (!c.refused_line) {
            EXPECT_NE(std::string::npos, said.find("------ioctl: DU_RTC_SET_TIME failed")) << said;
            EXPECT_NE(std::string::npos, said.find(console_words::kSettingUpdateFailed)) << said;
            EXPECT_EQ(std::string::npos, said.find("CheckCfgFileSDCard complete")) << said;
            EXPECT_EQ(c.text, testsupport::read_file(card("syscfg2.txt")));
            EXPECT_EQ(clock_sets, testsupport::events("clock set").size());
            EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
        } else {
            const std::string named = c.refused_line == kWholeText
                                          ? "======syscfg2.txt is "
                                          : "======syscfg2.txt line " + std::to_string(c.refused_line) + " not taken: ";
            EXPECT_NE(std::string::npos, said.find(named + c.why)) << said;
            EXPECT_NE(std::string::npos, said.find("======syscfg2.txt not taken: settings not changed")) << said;
            EXPECT_NE(std::string::npos, said.find(console_words::kSettingUpdateFailed)) << said;
            EXPECT_EQ(std::string::npos, said.find("CheckCfgFileSDCard complete")) << said;
            EXPECT_EQ(c.text, testsupport::read_file(card("syscfg2.txt")));
            EXPECT_EQ(0, app_pref_user->Dateformat);
            EXPECT_EQ(0, app_pref_user->DefaultMode);
            EXPECT_EQ(1, app_pref_user->LED);
            EXPECT_EQ(flash_before, testsupport::read_file(prefs_file()));
            EXPECT_EQ(mcu, testsupport::events("mcu w").size()) << "the power keys";
            EXPECT_EQ(clock_sets, testsupport::events("clock set").size());
            EXPECT_TRUE(testsupport::events("shell rm").empty());
            EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
            EXPECT_EQ(0, fw_doing_update.load()) << "the power key works";
        }
        stop_led_flash();
        set_led_flash_type(LED_TYPE_NONE);
    }
}

// The update was started because the image's first look failed, and the
// second finds none: no update, no failure, and the camera goes on to the
// application it starts with (here the settings update, MODE held).
TEST_F(Apps, AnUpdateImageGoneAtTheSecondLookStartsAsWithoutOne)
{
    update_config = 1;
    const std::string said = quiet([] { appmgt_switch_to_app(APP_FW_UPDATE); });
    EXPECT_NE(std::string::npos, said.find("no longer on the card: nothing installed, the camera starts as usual"))
        << said;
    EXPECT_EQ(std::string::npos, said.find(console_words::kFwUpdateFailed)) << said;
    EXPECT_EQ(APP_SETTING_UPDATE, app_cur.load());
    EXPECT_NE(LED_TYPE_CARD_ERROR, get_led_flash_type());
    EXPECT_TRUE(testsupport::events(std::string("shell cp -f /mnt/sdcard0/") + UPDATE_IMAGE_NAME).empty())
        << "nothing installed";
}

// Motion detection that gave up is shown in either record mode as a failure:
// the console says so and the card's error blink shows it.
TEST_F(Apps, MotionDetectionThatGaveUpShowsTheCardErrorBlink)
{
    struct Case {
        const char *name;
        AppEntry &app;
    } cases[] = {{"record mode 1", app_rec_mode1}, {"record mode 2", app_rec_mode2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = quiet([&] { c.app.on_message(AMSG_MD_FAILED, 0, 0); });
        EXPECT_NE(std::string::npos, said.find("motion detection has stopped")) << said;
        EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
        stop_led_flash();
        set_led_flash_type(LED_TYPE_NONE);
    }
}

// A recording or a photo that failed says its cause as the engine found it,
// not the card for every cause, and shows the card-error blink whatever it
// was.
TEST_F(Apps, AFailedRecordingOrPhotoSaysItsCause)
{
    struct Case {
        const char *name;
        AppEntry &app;
        uint32_t id;
        int entry;
        KxRecFailure cause;
        const char *said;
    } cases[] = {
        {"a recording the card failed", app_rec_mode1, AMSG_RECORD_FAILED, KX_REC_ENTRY_RECORD, KxRecFailure::card,
         "the recording failed (its reason is said above): check the card"},
        {"a recording with too few pictures", app_rec_mode2, AMSG_RECORD_FAILED, KX_REC_ENTRY_RECORD,
         KxRecFailure::too_few_pictures,
         "the recording failed (its reason is said above): the encoder gave too few pictures, not the card"},
        {"a photo the card failed", app_pho_mode, AMSG_SNAP_FAILED, KX_REC_ENTRY_PHOTO, KxRecFailure::card,
         "the photo could not be taken or saved: check the card"},
        {"a photo the encoder gave no picture for", app_pho_mode, AMSG_SNAP_FAILED, KX_REC_ENTRY_PHOTO,
         KxRecFailure::no_picture, "the photo could not be taken: the encoder gave no picture (its reason is said above), not the card"},
        {"a photo on a full card", app_pho_mode, AMSG_SNAP_FAILED, KX_REC_ENTRY_PHOTO, KxRecFailure::card_full,
         "the photo could not be taken: the card is full"},
        {"a photo with the numbers used up", app_pho_mode, AMSG_SNAP_FAILED, KX_REC_ENTRY_PHOTO,
         KxRecFailure::numbers_used_up,
         "the photo could not be taken: the photo numbers are used up (the last, "
         "/mnt/sdcard0/PHOTO/KR199/KORVAN999.jpg, is taken)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gRecFailure[c.entry] = c.cause;
        const std::string said = quiet([&] { c.app.on_message(c.id, 0, 0); });
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
        EXPECT_EQ(c.cause == KxRecFailure::card, said.find("check the card") != std::string::npos) << said;
        EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
        stop_led_flash();
        set_led_flash_type(LED_TYPE_NONE);
    }
    gRecFailure[KX_REC_ENTRY_RECORD] = gRecFailure[KX_REC_ENTRY_PHOTO] = KxRecFailure::card;
}

// REC acts at its release. A press taken while recording asks for a stop: if
// the recording ended on its own (a failed write) before the key came up, the
// release starts nothing; the next tap records again.
TEST_F(Apps, ARecPressThatOutlivedItsRecordingStartsNothing)
{
    const uint32_t press = HMSG_KEY_PRESS | KEY_ID_REC, release = HMSG_KEY_RELEASE | KEY_ID_REC;
    struct Case {
        const char *name;
        AppEntry &app;
    } cases[] = {{"record mode 1", app_rec_mode1}, {"record mode 2", app_rec_mode2}};
    card_state = CARD_STATE_PRESENT;
    KX_REC_CMD_S &rec = gRecCmd[KX_REC_ENTRY_RECORD];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec.RecState = KX_REC_STATE_RUNNING;
        std::string said = quiet([&] {
            c.app.on_message(press, 0, 0);
            rec.RecState = KX_REC_STATE_STOPPED; // the writer gave up meanwhile
            c.app.on_message(release, 0, 0);
        });
        EXPECT_EQ(std::string::npos, said.find(console_words::kStreamStart)) << said;
        EXPECT_NE(std::string::npos, said.find("REC stops nothing")) << said;
        EXPECT_EQ(KX_REC_STATE_STOPPED, rec.RecState);

        // A tap while stopped asks for a recording (here refused: no pipeline).
        said = quiet([&] {
            c.app.on_message(press, 0, 0);
            c.app.on_message(release, 0, 0);
        });
        EXPECT_NE(std::string::npos, said.find(console_words::kStreamStart)) << said;
        stop_led_flash();
        set_led_flash_type(LED_TYPE_NONE);
    }
}

// The computer's USB disk coming over a record mode: a recording ends into
// its file first (its first second waited for; here none comes, so the wait
// runs out), a REC held down records nothing, each told; with neither,
// nothing is said.
TEST_F(Apps, TheComputersDiskEndsTheRecordingAndTellsARecHeld)
{
    const uint32_t press = HMSG_KEY_PRESS | KEY_ID_REC;
    struct Case {
        const char *name;
        bool recording, rec_held;
        const char *said; // null: nothing said
    } cases[] = {
        {"recording", true, false, USB_DISK_ENDS_RECORDING},
        {"REC held", false, true, USB_DISK_TAKES_REC},
        {"neither", false, false, nullptr},
    };
    KX_REC_CMD_S &rec = gRecCmd[KX_REC_ENTRY_RECORD];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec.RecState = c.recording ? KX_REC_STATE_RUNNING : KX_REC_STATE_STOPPED;
        const std::string said = quiet([&] {
            if (c.rec_held)
                app_rec_mode2.on_message(press, 0, 0);
            app_rec_mode2.on_message(HMSG_USB_PC_IN, 0, 0);
        });
        for (const char *line : {USB_DISK_ENDS_RECORDING, USB_DISK_TAKES_REC})
            EXPECT_EQ(c.said == line, said.find(line) != std::string::npos) << said;
        EXPECT_EQ(KX_REC_STATE_STOPPED, rec.RecState) << "the recording ends";
    }
}

// MODE pressed in record mode 1 while a file is written locks that file at
// its release, also when a split or the stop closed it first: it goes into
// ALARM, said moved, and the next file stays in MOVIE; no mode follows the
// stop's release. In record mode 2 MODE locks nothing.
TEST_F(Apps, ModeLocksTheFileOpenAtItsPress)
{
    const uint32_t press = HMSG_KEY_PRESS | KEY_ID_MODE, release = HMSG_KEY_RELEASE | KEY_ID_MODE;
    const std::string first = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4", next = "/mnt/sdcard0/MOVIE/KORVAN0000002.mp4";
    const std::string locked = "/mnt/sdcard0/ALARM/KORVAN0000001.mp4";
    struct Case {
        const char *name;
        AppEntry &app;
        bool split;      // the next file opens before the release
        bool stopped;    // the recording stopped before the release
        bool is_locked;  // the first file in ALARM at the end
    } cases[] = {
        {"record mode 1, a split before the release", app_rec_mode1, true, false, true},
        {"record mode 1, the stop before the release", app_rec_mode1, false, true, true},
        {"record mode 2, a split before the release", app_rec_mode2, true, false, false},
    };
    fs::create_directories(card("MOVIE"));
    quiet([] { EXPECT_EQ(0, DV_DC_MoveFile_ThreadRun()); });
    app_cur = APP_RECMODE1;
    KX_REC_CMD_S &rec = gRecCmd[KX_REC_ENTRY_RECORD];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &f : {first, next})
            testsupport::write_file(bd_path(f), "movie");
        rec.RecState = KX_REC_STATE_RUNNING;
        const std::string said = quiet([&] {
            dv_mp4_set_open_file(first);
            c.app.on_message(press, 0, 0);
            dv_mp4_set_open_file("");
            if (c.split)
                dv_mp4_set_open_file(next);
            if (c.stopped)
                rec.RecState = KX_REC_STATE_STOPPED;
            c.app.on_message(release, 0, 0);
            EXPECT_TRUE(testsupport::wait_until([] { return u8NeedLockFileTH == 0; }))
                << "waited for the lock to be tried";
        });
        EXPECT_EQ(c.is_locked, fs::exists(bd_path(locked))) << said;
        EXPECT_EQ(c.is_locked, said.find(console_words::kMovieMoved + first + console_words::kMovieMovedTo + locked) !=
                                   std::string::npos)
            << said;
        EXPECT_TRUE(fs::exists(bd_path(next)));
        EXPECT_EQ(APP_RECMODE1, app_cur.load()) << "no mode follows";
        dv_mp4_set_open_file("");
        fs::remove_all(bd_path("/mnt/sdcard0/ALARM"));
    }
    rec.RecState = KX_REC_STATE_STOPPED;
    DV_DC_MoveFile_ThreadStop();
}

// The IQ file on the card is copied at every start; a copy that fails is
// told by its command and not reported as done.
TEST_F(Apps, AnIqFileCopyThatFailsIsTold)
{
    const uint64_t before = shell_calls_so_far();
    struct Case {
        const char *name;
        bool refused;
        const char *said;
    } cases[] = {
        {"copied", false, "update IQ file OK"},
        {"refused", true,
         "cp -f /mnt/sdcard0/sceneauto_34220.ini /dv/iq_config/sceneauto_34220.ini failed: the IQ file is not updated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.refused ? "fail_file_once = system " + std::to_string(before + 1) + "\n" : "";
        SetUp();
        fs::create_directories(root_ + "/dv/iq_config");
        testsupport::write_file(card("sceneauto_34220.ini"), "[tuning]\n");
        std::string said = quiet([] { handler_first_app(); });
        EXPECT_EQ(c.refused ? 1u : 0u, testsupport::events("fail_file_once: system call").size());
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
        EXPECT_EQ(!c.refused, said.find("update IQ file OK") != std::string::npos) << said;
        EXPECT_EQ(!c.refused, fs::exists(root_ + "/dv/iq_config/sceneauto_34220.ini"));
    }
}

// NODELETE.bin keeps the image on the card, which every start then installs
// again (resetting the preferences and switching off): the console says why.
TEST_F(Apps, NoDeleteKeepsTheImageAndThePreferences)
{
    testsupport::write_file(card(UPDATE_IMAGE_NAME), "image");
    testsupport::write_file(card("NODELETE.bin"), "");
    const std::string said = quiet([] { EXPECT_EQ(1, ProcessUpdate()); });
    EXPECT_NE(std::string::npos, said.find(std::string("the update image ") + UPDATE_IMAGE_NAME +
                                           " stays on the card (NODELETE.bin): it is installed again at the next "
                                           "start"))
        << said;
    EXPECT_TRUE(fs::exists(root_ + "/mnt/data_flash/" + UPDATE_IMAGE_NAME));
    EXPECT_TRUE(fs::exists(card(UPDATE_IMAGE_NAME)));
    EXPECT_TRUE(fs::exists(prefs_file()));
}

TEST_F(Apps, RecordModeConfigurationFromThePreferences)
{
    struct Case {
        const char *name;
        int32_t resolution, frame_rate, rotate, codec;
        u8 main_code, main_fps, vi_fps;
        u32 type;
    } cases[] = {
        {"720p at 120", 2, 0, 0, 1, PIC_WVGA, 120, 120, PT_H264},
        {"1080p 100 rotated 270", 0, 3, 2, 0, PIC_HD1080, 25, 60, PT_H265},
        {"1080p 60", 0, 1, 0, 1, PIC_HD1080, 60, 60, PT_H264},
        {"720p 30", 1, 2, 0, 1, PIC_HD720, 30, 120, PT_H264},
        {"720p 25", 1, 5, 0, 1, PIC_HD720, 25, 30, PT_H264},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam &p = *app_pref_user;
        p.MovieResolution[0] = c.resolution;
        p.MovieFrameRate[0] = c.frame_rate;
        p.MovieRotate[0] = c.rotate;
        p.MovieCodec[0] = c.codec;
        quiet([] { init_record_status(); });
        const KX_DV_CONFIG_S &cfg = gsDvConfig;
        EXPECT_EQ(c.main_code, cfg.sVenc.sParam[1].u8Resolution);
        EXPECT_EQ(c.main_fps, cfg.sVenc.sParam[1].u8FrameRate);
        EXPECT_EQ(c.main_fps, cfg.sVenc.sParam[1].u8IPInterval);
        EXPECT_EQ(c.vi_fps, cfg.sVi.sParam[0].u8FrameRate);
        EXPECT_EQ(c.type, cfg.sVenc.sParam[1].enType);
        EXPECT_EQ(KX_REC_STATE_STOPPED, gRecCmd[KX_REC_ENTRY_RECORD].RecState);
    }
}

// The photo column of the preferences (mode 2), not the video modes', makes
// the photo pipeline.
TEST_F(Apps, PhotoModeConfigurationFromThePreferences)
{
    struct Case {
        const char *name;
        int32_t resolution, defog, lens, tv, strategy;
        u8 vi_code, jpeg_code, vi_fps;
    } cases[] = {
        {"1080p, defog and lens correction on, NTSC", 0, 1, 1, 0, 1, PIC_HD1080, PIC_HD1080, 60},
        {"720p, both off, PAL", 1, 0, 0, 1, 0, PIC_HD720, PIC_HD720, 120},
        {"WVGA, lens correction only", 2, 0, 1, 1, 0, PIC_HD720, PIC_WVGA, 120},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam &p = *app_pref_user;
        p.MovieResolution[2] = c.resolution;
        p.MovieDefog[2] = c.defog;
        p.MovieLensDistortionCorrection[2] = c.lens;
        p.MovieDefog[0] = p.MovieDefog[1] = !c.defog;
        p.MovieLensDistortionCorrection[0] = p.MovieLensDistortionCorrection[1] = !c.lens;
        p.TVout = c.tv;
        p.TVOutStrategy = c.strategy;
        quiet([] { init_photo_status(); });
        const KX_DV_CONFIG_S &cfg = gsDvConfig;
        EXPECT_EQ(c.vi_code, cfg.sVi.sParam[0].u8Resolution);
        EXPECT_EQ(c.vi_fps, cfg.sVi.sParam[0].u8FrameRate);
        EXPECT_EQ(c.jpeg_code, cfg.sVenc.sParam[0].u8Resolution);
        EXPECT_EQ(PT_JPEG, cfg.sVenc.sParam[0].enType);
        EXPECT_EQ((u32)c.tv, cfg.sVo.sParam.eSync);
        EXPECT_EQ(c.strategy, cfg.sVo.sParam.u8VoSrc);
        EXPECT_EQ(c.defog, cfg.u8SceneAutoMode);
        EXPECT_EQ(c.lens, cfg.u8LensDistortion);
        EXPECT_EQ(KX_REC_STATE_STOPPED, gRecCmd[KX_REC_ENTRY_PHOTO].RecState);
    }
}

TEST(RecordFiles, LengthInMinutesCappedBelowFourGiB)
{
    struct Case {
        int32_t cycletime;
        u32 kbps;
        uint16_t minutes;
    } cases[] = {
        {0, 10000, 3}, {1, 10000, 5}, {2, 10000, 10}, {3, 10000, 20}, {83, 10000, 1}, {9, 10000, 3},
        {3, 60000, 9}, // 4194304 / 7500 / 60
        {3, 0, 20},    // no rate: nothing to cap by
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cycletime << " at " << c.kbps);
        EXPECT_EQ(c.minutes, record_pack_capped(record_pack_minutes(c.cycletime), c.kbps));
    }
}

TEST(PhotoTables, IntervalAndLedCycle)
{
    struct Case {
        int32_t choice;
        uint16_t interval;
        uint32_t cycle;
    } cases[] = {{0, 300, 300}, {1, 250, 250}, {2, 500, 500}, {3, 1000, 1000}, {4, 2000, 250},
                 {8, 60000, 250}, {9, 300, 300}, {-1, 300, 300}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.choice);
        EXPECT_EQ(c.interval, photo_interval_ms(c.choice));
        EXPECT_EQ(c.cycle, photo_led_cycle_ms(c.choice));
    }
}

} // namespace
