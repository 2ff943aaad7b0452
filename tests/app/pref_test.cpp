// The preferences record: defaults, load, save, the card copy and the
// settings update from the card.
#include "tests/app/pref_fixture.h"

#include "app/devices/date_time.h"

#include <algorithm>
#include <fstream>
#include <functional>

using namespace preftest;
using testsupport::capture_stdout;
using testsupport::events;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// A record unlike the defaults in every word the settings cover.
DvSystemParam custom_record()
{
    DvSystemParam p;
    memset(&p, 0, sizeof p);
    std::vector<int32_t> w = default_words();
    for (int i = 12; i < 97; ++i)
        put_word(p, i, w[i]);
    strcpy(p.Datetime, "2020/12/31-23:59:58");
    p.Dateformat = 2;
    p.DefaultMode = 1;
    p.AutoPoweroff = 3;
    p.LED = 0;
    p.MovieResolution[1] = 2;
    p.MovieSound[0] = 1;
    p.CustomizedWhiteBalance[2][1] = 999;
    p.ExposureValue = -100;
    p.Sharpness = 127;
    p.MovieFlip[1] = 1;
    return p;
}

TEST_F(PrefTest, FirstBootWritesTheDocumentedDefaults)
{
    put_rootfs_version("RFS-7\n");
    time_t from = bd_time(nullptr);
    std::string out = capture_stdout([] { app_pref_init(); });
    time_t to = bd_time(nullptr);

    // The flash gets the defaults before the versions are filled in.
    std::string file = flash();
    ASSERT_EQ(file.size(), 388u);
    DvSystemParam stored = record_from(file);
    ASSERT_TRUE(ymd_texts(from, to).count(text(stored.Datetime))) << text(stored.Datetime);
    EXPECT_EQ(file, default_bytes(stored.Datetime, "2.03", "", ""));
    // In memory the versions follow.
    EXPECT_EQ(record_bytes(*app_pref_user), default_bytes(stored.Datetime, "2.03", "RFS-7\n", "1.0.6"));

    EXPECT_NE(out.find("======fopen config file failed in read_config_mode"), std::string::npos);
    EXPECT_NE(out.find("SDK  Version : 1.0.6"), std::string::npos);
    // Both key statuses go back to 0 with the defaults.
    EXPECT_EQ(events("mcu w 1 0x00").size(), 1u);
    EXPECT_EQ(events("mcu w 2 0x00").size(), 1u);
}

TEST_F(PrefTest, MissingFlashFileMakesGetUserReturnMinusOne)
{
    EXPECT_EQ(capture_stdout([] { EXPECT_EQ(app_pref_get_user(), -1); }).empty(), false);
    put_flash(record_bytes(custom_record()));
    capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
}

TEST_F(PrefTest, DefaultsAt1970CarryTheFixedClockText)
{
    set_clock(86400); // 2 January 1970
    capture_stdout([] { KX_DV_SetUserSettingDefualt(); });
    EXPECT_STREQ(app_pref_user->Datetime, "2016/01/01-00:00:01");
    EXPECT_EQ(record_bytes(*app_pref_user), default_bytes("2016/01/01-00:00:01", "2.03", "", ""));
}

// A flash file that holds the documented defaults loads as it is, through
// the range checks of a load: none of them is taken for out of range.
TEST_F(PrefTest, DocumentedDefaultsLoadUnchanged)
{
    put_rootfs_version("v1");
    put_flash(default_bytes("2021/03/04-05:06:07", "", "", ""));
    std::string out = capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
    EXPECT_EQ(std::string::npos, out.find("out of range")) << out;
    EXPECT_EQ(record_bytes(*app_pref_user), default_bytes("2021/03/04-05:06:07", "2.03", "v1", "1.0.6"));
}

TEST_F(PrefTest, LoadDefaultAndSaveRoundTrip)
{
    put_rootfs_version("v9");
    const DvSystemParam custom = custom_record();

    // Load: everything but the versions comes from the file.
    put_flash(record_bytes(custom));
    capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
    DvSystemParam expect = custom;
    memset(&expect, 0, 48);
    strcpy(expect.FwVersion, "2.03");
    strcpy(expect.RootfsVersion, "v9");
    strcpy(expect.SdkVersion, "1.0.6");
    EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(expect));

    // Save: the file is the record in memory.
    app_pref_user->Contrast = -77;
    EXPECT_EQ(app_pref_save_all(), 0);
    EXPECT_EQ(flash(), record_bytes(*app_pref_user));

    // Load again: the same record.
    DvSystemParam saved = *app_pref_user;
    memset(app_pref_user, 0, sizeof *app_pref_user);
    capture_stdout([] { EXPECT_EQ(ReadCfgFromFlash(), 0); });
    EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(saved));

    // Default: file and memory both the defaults.
    capture_stdout([] { EXPECT_EQ(WriteDefaultCfgToFlash(), 0); });
    EXPECT_EQ(flash(), record_bytes(*app_pref_user));
    EXPECT_EQ(flash(), default_bytes(app_pref_user->Datetime, "2.03", "", ""));
}

TEST_F(PrefTest, UpdateSetDefaultLoadsTheDefaults)
{
    DvSystemParam custom = custom_record();
    custom.UpdateSetDefault = 1;
    put_flash(record_bytes(custom));
    std::string out = capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
    EXPECT_NE(out.find("update set defualt setting "), std::string::npos);
    EXPECT_EQ(app_pref_user->UpdateSetDefault, 0);
    EXPECT_EQ(record_bytes(*app_pref_user),
              default_bytes(app_pref_user->Datetime, "2.03", "No Ver", "1.0.6"));
    EXPECT_EQ(flash(), default_bytes(app_pref_user->Datetime, "2.03", "", ""));
}

// Every flash file that isn't one whole record gives the defaults in memory,
// even when they can't be written back, and says why.
TEST_F(PrefTest, BadFlashFilesGiveTheDefaults)
{
    const std::string ten_mb = garbage_bytes(10 * 1024 * 1024, 12345);
    struct Case {
        const char *name;
        bool as_directory;
        std::string bytes;
        const char *message;
        int rc;
        bool rewritten; // a new 388-byte file is in flash afterwards
    };
    const std::string good = record_bytes(custom_record());
    const Case cases[] = {
        {"missing", false, "", "======fopen config file failed in read_config_mode", -1, true},
        {"empty", false, std::string(), "=fread g_dv_system_param failed:0 ,388", 0, true},
        {"387 bytes", false, good.substr(0, 387), "=fread g_dv_system_param failed:387 ,388", 0, true},
        {"389 bytes", false, good + "x", "longer than 388 bytes", 0, true},
        {"10 MB of garbage", false, ten_mb, "longer than 388 bytes", 0, true},
        {"unreadable and unwritable", true, "", "===fwrite g_dv_mode_param error", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string path = host("/dv/config/DvConfigs.bin");
        if (c.as_directory)
            std::filesystem::create_directories(path);
        else if (std::string(c.name) != "missing")
            put_flash(c.bytes);
        // Whatever the record held before, it's not kept.
        memset(app_pref_user, 0x5A, sizeof *app_pref_user);
        int rc = 99;
        time_t from = bd_time(nullptr);
        std::string out = capture_stdout([&] { rc = app_pref_get_user(); });
        time_t to = bd_time(nullptr);
        EXPECT_EQ(rc, c.rc);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(ymd_texts(from, to).count(text(app_pref_user->Datetime))) << text(app_pref_user->Datetime);
        EXPECT_EQ(record_bytes(*app_pref_user),
                  default_bytes(app_pref_user->Datetime, "2.03", "No Ver", "1.0.6"));
        if (c.rewritten) {
            EXPECT_EQ(flash(), default_bytes(app_pref_user->Datetime, "2.03", "", ""));
        }
    }
}

// A record the flash would not open or read may be whole: the start runs
// on the defaults and says so, and nothing goes over the record (neither
// the defaults, nor the card's copy, nor the switch-off's save, nor a
// settings text); the card's copy is not made from the defaults. The next
// start reads it.
TEST_F(PrefTest, AFlashRecordThatCannotBeReadIsNotWrittenOver)
{
    struct Case {
        const char *name;
        sim::FileCall call;
    } cases[] = {
        {"its open refused", sim::FileCall::open},
        {"its check as a file refused", sim::FileCall::fstat},
        {"its read refused", sim::FileCall::read},
    };
    const std::string mine = record_bytes(custom_record());
    DvSystemParam other = custom_record();
    other.Sharpness = -3;
    const std::string card_copy = record_bytes(other);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        mkdirs("/mnt/sdcard0/syscfg");
        put_flash(mine);
        write_file(host("/mnt/sdcard0/syscfg/DvConfigs.bin"), card_copy);
        card_state = CARD_STATE_PRESENT;
        sim::fail_next_file_call(c.call, "/dv/config/DvConfigs.bin", EIO);
        std::string out = capture_stdout([] { app_pref_init(); });
        EXPECT_NE(out.find("======DvConfigs.bin could not be read: this start runs on the default settings and "
                           "writes nothing over it; the next start reads it again"),
                  std::string::npos)
            << out;
        EXPECT_EQ(record_bytes(*app_pref_user),
                  default_bytes(app_pref_user->Datetime, "2.03", "No Ver", "1.0.6"));
        EXPECT_TRUE(events("mcu w").empty()) << "the power keys the record set stay";
        EXPECT_EQ(read_file(host("/mnt/sdcard0/syscfg/DvConfigs.bin")), card_copy);

        write_file(host("/mnt/sdcard0/syscfg2.txt"), "LED=[1]\r\n");
        const std::string refused = "======DvConfigs.bin could not be read at this start: it is not written over";
        const struct {
            const char *name;
            std::function<int()> save;
        } saves[] = {
            {"the switch-off's save", [] { return setDefaultTime("end"); }},
            {"a save of the record", [] { return WriteCfgToFlash(); }},
            {"a save of the defaults", [] { return WriteDefaultCfgToFlash(); }},
            {"a settings text", [] { return CheckCfgFileSDCard(); }},
        };
        for (const auto &save : saves) {
            SCOPED_TRACE(save.name);
            out = capture_stdout([&] { EXPECT_EQ(save.save(), -1); });
            EXPECT_NE(out.find(refused), std::string::npos) << out;
            EXPECT_EQ(flash(), mine);
        }
        EXPECT_EQ(read_file(host("/mnt/sdcard0/syscfg2.txt")), "LED=[1]\r\n");

        // The next start.
        capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
        DvSystemParam read = custom_record();
        memset(&read, 0, 48); // the versions, as this start has them
        strcpy(read.FwVersion, "2.03");
        strcpy(read.RootfsVersion, "No Ver");
        strcpy(read.SdkVersion, "1.0.6");
        EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(read));
        capture_stdout([] { EXPECT_EQ(setDefaultTime("end"), 0); });
    }
}

// Without a settings text the update writes one from the flash's record,
// read again: read now, the record is the flash's, and may be saved.
TEST_F(PrefTest, ARecordReadAgainByTheSettingsUpdateMayBeSaved)
{
    mkdirs("/mnt/sdcard0");
    put_flash(record_bytes(custom_record()));
    sim::fail_next_file_call(sim::FileCall::fstat, "/dv/config/DvConfigs.bin", EIO);
    capture_stdout([] { EXPECT_EQ(app_pref_get_user(), -1); });
    EXPECT_EQ(app_pref_user->Sharpness, 0) << "the defaults";
    capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), 0); });
    EXPECT_EQ(app_pref_user->Sharpness, 127);
    EXPECT_NE(read_file(host("/mnt/sdcard0/syscfg2.txt")).find("Sharpness=[127]"), std::string::npos);
    capture_stdout([] { EXPECT_EQ(setDefaultTime("end"), 0); });
    EXPECT_EQ(record_from(flash()).Sharpness, 127);
}

// 120 and 100 fps at 1080p in a video mode become the 60 and 50 fps the
// camera records there, and the load says so; elsewhere they stay.
TEST_F(PrefTest, FastRatesAt1080pAreFixedAndSaid)
{
    struct Case {
        const char *name;
        int mode;
        int32_t resolution, rate, want;
        const char *message; // nullptr: nothing said
    } cases[] = {
        {"120 fps at 1080p, video mode 1", 0, 0, 0, 1, "MovieFrameRate word 36 is 0, not made at 1080p, set to 1"},
        {"100 fps at 1080p, video mode 2", 1, 0, 3, 4, "MovieFrameRate word 37 is 3, not made at 1080p, set to 4"},
        {"120 fps at 720p", 0, 1, 0, 0, nullptr},
        {"100 fps at WVGA", 1, 2, 3, 3, nullptr},
        {"60 fps at 1080p", 0, 0, 1, 1, nullptr},
        {"the photo mode's element", 2, 0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DvSystemParam p = custom_record();
        p.MovieResolution[c.mode] = c.resolution;
        p.MovieFrameRate[c.mode] = c.rate;
        put_flash(record_bytes(p));
        std::string out = capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
        EXPECT_EQ(app_pref_user->MovieFrameRate[c.mode], c.want);
        if (c.message)
            EXPECT_NE(out.find(std::string("======DvConfigs.bin: ") + c.message), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("MovieFrameRate"), std::string::npos) << out;
    }
}

TEST_F(PrefTest, ShortReadInReadCfgFromFlashGivesTheDefaults)
{
    put_flash(record_bytes(custom_record()).substr(0, 100));
    memset(app_pref_user, 0x5A, sizeof *app_pref_user);
    std::string out = capture_stdout([] { EXPECT_EQ(ReadCfgFromFlash(), -1); });
    EXPECT_NE(out.find("fread g_dv_system_param failed:100 ,388"), std::string::npos);
    EXPECT_EQ(record_bytes(*app_pref_user), default_bytes(app_pref_user->Datetime, "2.03", "", ""));
    EXPECT_EQ(flash().size(), 388u);
}

// The record read whole, and the look past its end failing: the record is
// taken (the user's settings stay) and the medium's error told.
TEST_F(PrefTest, AReadErrorPastTheRecordIsToldAndTheRecordTaken)
{
    TearDown();
    conf_ = "fail_file_once = read 2\n"; // the first read takes the record whole
    SetUp();
    put_flash(record_bytes(custom_record()));
    std::string out = capture_stdout([] { EXPECT_EQ(ReadCfgFromFlash(), 0); });
    ASSERT_EQ(events("fail_file_once").size(), 1u) << "the look past the record failed";
    EXPECT_NE(events("fail_file_once")[0].find("/dv/config/DvConfigs.bin"), std::string::npos);
    EXPECT_NE(out.find("======DvConfigs.bin could not be read past its record (Input/output error)"),
              std::string::npos)
        << out;
    EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(custom_record()));
}

// A record of the right size whose words are out of range gets each such
// word's factory default (not the text file's fallback, which for loop
// recording is "on" and for the codec H.265); words no setting covers stay
// as they were.
TEST_F(PrefTest, GarbageRecordGetsTheFactoryDefaults)
{
    std::string garbage(388, '\xA5');
    put_flash(garbage);
    std::string out = capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
    EXPECT_NE(out.find("DvConfigs.bin"), std::string::npos);
    EXPECT_NE(out.find("out of range"), std::string::npos);

    const int32_t junk = (int32_t)0xA5A5A5A5;
    const std::vector<int32_t> defaults = default_words();
    std::vector<int32_t> expect(97, junk);
    const int covered[] = {13, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 72, 73, 74, 75, 76,
                           77, 78, 79, 80, 90, 91, 92, 93, 94, 95, 96};
    for (int w : covered)
        expect[w] = defaults[w];
    for (int base : {30, 33, 36, 39, 42, 45, 51, 54, 57, 60, 63, 66, 69})
        for (int m = 0; m < 3; ++m)
            expect[base + m] = defaults[base + m];
    for (int i = 81; i <= 89; ++i)
        expect[i] = defaults[i];
    for (int i = 12; i < 97; ++i) {
        if (i >= 14 && i <= 18)
            continue; // Datetime
        EXPECT_EQ(word_of(*app_pref_user, i), expect[i]) << "word " << i;
    }
    EXPECT_EQ(app_pref_user->MovieLoopRecording[0], 0);
    EXPECT_EQ(app_pref_user->MovieCodec[0], 1); // H.264

    // In a record of the user's own, only the bad words change.
    DvSystemParam mine = custom_record();
    mine.MovieLoopRecording[1] = 7;
    mine.MovieCodec[1] = -1;
    put_flash(record_bytes(mine));
    capture_stdout([] { EXPECT_EQ(app_pref_get_user(), 0); });
    mine.MovieLoopRecording[1] = 0;
    mine.MovieCodec[1] = 1;
    for (int i = 12; i < 97; ++i)
        EXPECT_EQ(word_of(*app_pref_user, i), word_of(mine, i)) << "word " << i;
    // Texts end within their fields.
    EXPECT_EQ(text(app_pref_user->Datetime).size(), 19u);
    EXPECT_STREQ(app_pref_user->FwVersion, "2.03");
}

TEST_F(PrefTest, RootfsVersionIsAtMostTenBytesAndTerminated)
{
    enum Spoil { none, read_fails, open_fails, fifo };
    struct Case {
        const char *name;
        bool present;
        std::string text;
        const char *expect;
        Spoil spoil;
        const char *said; // besides "rootfs is too old" when not present
    };
    const Case cases[] = {
        {"missing", false, "", "No Ver", none, nullptr},
        {"short", true, "1.2", "1.2", none, nullptr},
        {"exactly ten", true, "0123456789", "0123456789", none, nullptr},
        {"longer", true, "0123456789ABCDEFGHIJ", "0123456789", none, nullptr},
        {"NUL inside", true, std::string("ab\0cd", 5), "ab", none, nullptr},
        {"empty", true, "", "", none, nullptr},
        {"unreadable", true, "1.2", "", read_fails,
         "======/dv/config/roots_ver.txt cannot be read (Input/output error): its first 0 bytes taken"},
        {"cannot be opened", true, "1.2", "No Ver", open_fails,
         "======/dv/config/roots_ver.txt cannot be opened (Input/output error)"},
        // A FIFO would hold the boot at its first read.
        {"a FIFO", false, "", "No Ver", fifo, "======/dv/config/roots_ver.txt is not a file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.present)
            put_rootfs_version(c.text);
        if (c.spoil == read_fails)
            sim::fail_next_file_call(sim::FileCall::read, "/dv/config/roots_ver.txt", EIO);
        if (c.spoil == open_fails)
            sim::fail_next_file_call(sim::FileCall::open, "/dv/config/roots_ver.txt", EIO);
        if (c.spoil == fifo) {
            mkdirs("/dv/config");
            ASSERT_EQ(mkfifo(host("/dv/config/roots_ver.txt").c_str(), 0644), 0);
        }
        memset(app_pref_user->RootfsVersion, 'Z', sizeof app_pref_user->RootfsVersion);
        std::string out = capture_stdout([] { app_pref_get_user(); });
        EXPECT_STREQ(app_pref_user->RootfsVersion, c.expect);
        EXPECT_EQ(out.find("=======rootfs is too old ........") != std::string::npos, !c.present || c.spoil == open_fails);
        if (c.said) {
            EXPECT_NE(out.find(c.said), std::string::npos) << out;
        }
        // The rest of the field is zero.
        for (size_t i = strlen(c.expect); i < sizeof app_pref_user->RootfsVersion; ++i)
            EXPECT_EQ(app_pref_user->RootfsVersion[i], '\0');
    }
}

TEST_F(PrefTest, InitCopiesTheRecordToTheCard)
{
    mkdirs("/mnt/sdcard0/syscfg");
    put_flash(record_bytes(custom_record()));
    card_state = CARD_STATE_PRESENT;
    capture_stdout([] { app_pref_init(); });
    EXPECT_EQ(read_file(host("/mnt/sdcard0/syscfg/DvConfigs.bin")), record_bytes(*app_pref_user));
    EXPECT_TRUE(events("shell cp").empty());
}

TEST_F(PrefTest, CardCopyWithoutTheFolderFallsBackToTheShell)
{
    put_flash(record_bytes(custom_record()));
    card_state = CARD_STATE_PRESENT;
    std::string out = capture_stdout([] { app_pref_init(); });
    EXPECT_NE(out.find(" fwrite syscfg/DvConfigs.bin erro"), std::string::npos);
    EXPECT_EQ(events("shell cp -f /dv/config/DvConfigs.bin /mnt/sdcard0/syscfg/DvConfigs.bin").size(), 1u);
}

TEST_F(PrefTest, NoCardNoCopy)
{
    mkdirs("/mnt/sdcard0/syscfg");
    capture_stdout([] { app_pref_init(); });
    EXPECT_FALSE(std::filesystem::exists(host("/mnt/sdcard0/syscfg/DvConfigs.bin")));
}

// A flash whose folder can't take a file, and a folder where the record
// goes: each save says what failed.
TEST_F(PrefTest, SaveFailuresAreReported)
{
    struct Case {
        const char *name;
        const char *blocker; // made a folder or a file
        bool folder;
        const char *save_message, *defaults_message;
        bool defaults_filled;
    } cases[] = {
        {"the flash's folder is a file", "/dv/config", false, "======fopen config file failed in WriteCfgToFlash",
         "======fopen config file failed in WriteDefaultCfgToFlash", false},
        {"a folder where the record goes", "/dv/config/DvConfigs.bin", true, "======fwrite g_dv_mode_param[2] error",
         "===fwrite g_dv_mode_param error", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::filesystem::remove_all(host("/dv/config"));
        if (c.folder)
            std::filesystem::create_directories(host(c.blocker));
        else
            write_file(host(c.blocker), "");
        std::string out = capture_stdout([] {
            EXPECT_EQ(WriteCfgToFlash(), -1);
            EXPECT_EQ(app_pref_save_all(), -1);
        });
        EXPECT_NE(out.find(c.save_message), std::string::npos) << out;
        *app_pref_user = custom_record();
        DvSystemParam before = *app_pref_user;
        out = capture_stdout([] { EXPECT_EQ(WriteDefaultCfgToFlash(), -1); });
        EXPECT_NE(out.find(c.defaults_message), std::string::npos) << out;
        // Asked for alone, the defaults wait for a flash that takes them.
        EXPECT_EQ(record_bytes(*app_pref_user) != record_bytes(before), c.defaults_filled);
        EXPECT_FALSE(std::filesystem::exists(host("/dv/config/DvConfigs.bin.tmp")));
    }
}

// A save the flash refuses keeps the firmware's own message of the step and
// adds the call that failed, its file and the error; the record saved
// before stays whole.
TEST_F(PrefTest, ASaveNamesTheFileCallThatFailed)
{
    const std::string temp = "/dv/config/DvConfigs.bin.tmp";
    struct Case {
        const char *name;
        sim::FileCall call;
        const char *step; // the firmware's own message
        std::string names;
    } cases[] = {
        {"open", sim::FileCall::open, "======fopen config file failed in WriteCfgToFlash",
         "======open of " + temp + " failed (Input/output error)"},
        {"write", sim::FileCall::write, "======fwrite g_dv_mode_param[2] error",
         "======write of " + temp + " failed (Input/output error)"},
        {"fsync", sim::FileCall::fsync, "======fwrite g_dv_mode_param[2] error",
         "======fsync of " + temp + " failed (Input/output error)"},
        {"rename", sim::FileCall::rename, "======fwrite g_dv_mode_param[2] error",
         "======rename of " + temp + " to /dv/config/DvConfigs.bin failed (Input/output error)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put_flash(record_bytes(custom_record()));
        *app_pref_user = DvSystemParam{};
        sim::fail_next_file_call(c.call, temp, EIO);
        std::string out = capture_stdout([] { EXPECT_EQ(WriteCfgToFlash(), -1); });
        EXPECT_NE(out.find(c.step), std::string::npos) << out;
        EXPECT_NE(out.find(c.names), std::string::npos) << out;
        EXPECT_EQ(flash(), record_bytes(custom_record()));
        EXPECT_FALSE(std::filesystem::exists(host(temp.c_str())));
    }
}

TEST_F(PrefTest, DebugPrintShowsTheVersions)
{
    strcpy(app_pref_user->FwVersion, "2.03");
    strcpy(app_pref_user->RootfsVersion, "R1");
    strcpy(app_pref_user->SdkVersion, "1.0.6");
    std::string stars(52, '*');
    EXPECT_EQ(capture_stdout([] { print_debug_pref_user(); }),
              stars + "\nSDK  Version : 1.0.6\nRootfs  Version : R1\nFW  Version : 2.03\n" + stars + "\n");
}

// The settings update from the card, in its three cases.
TEST_F(PrefTest, CheckCfgFileParsesTheCardFileThenDeletesIt)
{
    mkdirs("/mnt/sdcard0");
    put_flash(record_bytes(custom_record()));
    capture_stdout([] { app_pref_get_user(); });
    write_file(host("/mnt/sdcard0/syscfg2.txt"), "LED=[1]\r\nAuto Power off=[2]\r\n");
    std::string out = capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), 0); });
    EXPECT_NE(out.find("------enter write 3"), std::string::npos);
    EXPECT_NE(out.find("------rm -f /mnt/sdcard0/syscfg2.txt"), std::string::npos);
    EXPECT_NE(out.find("CheckCfgFileSDCard complete"), std::string::npos);
    EXPECT_EQ(app_pref_user->LED, 1);
    EXPECT_EQ(app_pref_user->AutoPoweroff, 2);
    EXPECT_EQ(flash(), record_bytes(*app_pref_user));
    EXPECT_FALSE(std::filesystem::exists(host("/mnt/sdcard0/syscfg2.txt")));
}

// A settings text that cannot be read or saved to the flash is the user's
// only copy of those settings: it stays on the card, the record and the
// flash stay as they were, its clock and power keys are not set (a text
// left on the card is taken in again by the next update, which would set
// its clock once more), and the update says it failed. One whose clock the
// clock chip refuses, or that cannot be removed from the card, is saved
// (what was written whole stays), and the update fails too.
TEST_F(PrefTest, CheckCfgFileKeepsTheCardFileWhenItCannotBeTakenIn)
{
    struct Case {
        const char *name;
        const char *conf; // board.conf
        std::function<void()> spoil;
        const char *said;
        bool saved;      // the text's settings on the flash
        bool clock, key; // its clock, its power key set
    } cases[] = {
        {"the flash record's temporary is a folder", "",
         [] { write_file(host("/dv/config/DvConfigs.bin.tmp/inside"), "not ours"); }, "WriteCfgToFlash failed", false,
         false, false},
        {"the flash is full", "",
         [] { sim::fail_next_file_call(sim::FileCall::open, "/dv/config/DvConfigs.bin.tmp", ENOSPC); },
         "WriteCfgToFlash failed", false, false, false},
        {"the card's text cannot be read", "",
         [] { sim::fail_next_file_call(sim::FileCall::read, "/mnt/sdcard0/syscfg2.txt", EIO); },
         "syscfg2.txt cannot be read", false, false, false},
        {"the clock chip refuses the clock", "fail_once = 0x401C700A 1\n", [] {},
         "syscfg2.txt stays on the card: its settings are saved, what it sets beyond them failed", true, false, true},
        {"the card's text cannot be removed", "fail_file_once = system 1\n", [] {},
         "rm -f /mnt/sdcard0/syscfg2.txt failed: syscfg2.txt stays on the card", true, true, true},
    };
    const std::string text = "Default Mode=[2]\r\nLED=[1]\r\nAuto Power off=[2]\r\nPower off=[0]\r\n"
                             "Date format=[0]\r\nDate time=[2019/02/03-04:05:06]\r\nModify datetime=[1]\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.conf;
        SetUp();
        mkdirs("/mnt/sdcard0");
        put_flash(record_bytes(custom_record()));
        capture_stdout([] { app_pref_get_user(); });
        const std::string before = record_bytes(*app_pref_user);
        write_file(host("/mnt/sdcard0/syscfg2.txt"), text);
        const size_t mcu_writes = events("mcu w").size();
        c.spoil();
        std::string out = capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), -1); });
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("rm ") != std::string::npos, c.clock) << out;
        EXPECT_EQ(out.find("CheckCfgFileSDCard complete"), std::string::npos) << out;
        EXPECT_EQ(read_file(host("/mnt/sdcard0/syscfg2.txt")), text);
        if (c.saved) {
            EXPECT_EQ(app_pref_user->DefaultMode, 2);
            EXPECT_EQ(flash(), record_bytes(*app_pref_user));
        } else {
            EXPECT_EQ(flash(), record_bytes(custom_record()));
            EXPECT_EQ(record_bytes(*app_pref_user), before) << "the record is what the flash holds";
        }
        EXPECT_EQ(events("clock set").size(), c.clock ? 2u : 1u) << "the fixture's clock, and the text's";
        EXPECT_EQ(events("mcu w").size(), mcu_writes + (c.key ? 1 : 0)) << "the power-off key's status";
    }
}

// Taken in whole, the text's clock and power keys are set before the text
// leaves the card: a cut after its removal must not lose them. (Not before
// the flash holds its settings: CheckCfgFileKeepsTheCardFileWhenItCannotBeTakenIn.)
TEST_F(PrefTest, CheckCfgFileSetsTheClockBeforeTheTextGoes)
{
    mkdirs("/mnt/sdcard0");
    put_flash(record_bytes(custom_record()));
    capture_stdout([] { app_pref_get_user(); });
    write_file(host("/mnt/sdcard0/syscfg2.txt"), "Power off=[0]\r\nDate format=[0]\r\n"
                                                 "Date time=[2019/02/03-04:05:06]\r\nModify datetime=[1]\r\n");
    capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), 0); });
    const std::vector<std::string> all = events();
    auto at = [&](const std::string &what) {
        return std::find_if(all.begin(), all.end(), [&](const std::string &e) { return e.find(what) != e.npos; }) -
               all.begin();
    };
    EXPECT_EQ(events("clock set 1549166706").size(), 1u); // 2019-02-03 04:05:06 UTC
    EXPECT_EQ(events("mcu w 2 0x01").size(), 1u);         // delayed power-off
    const auto removed = at("shell rm -f /mnt/sdcard0/syscfg2.txt");
    EXPECT_LT(at("clock set 1549166706"), removed);
    EXPECT_LT(at("mcu w 2 0x01"), removed);
    EXPECT_STREQ(app_pref_user->Datetime, "2019/02/03-04:05:06");
    EXPECT_EQ(flash(), record_bytes(*app_pref_user));
}

// A check of the card's text or of the flash's record that the medium
// refused (not "no such file") decides nothing: each case of the update
// would write over what it did not see. Nor is a record the flash refused
// to read replaced by the defaults. Nothing is written, and the update
// says it failed.
TEST_F(PrefTest, CheckCfgFileWritesNothingOverWhatItCannotCheck)
{
    struct Case {
        const char *name;
        bool text; // a syscfg2.txt on the card
        sim::FileCall call;
        const char *path;
        const char *said;
    } cases[] = {
        {"the card's text cannot be checked", true, sim::FileCall::stat, "/mnt/sdcard0/syscfg2.txt",
         "syscfg2.txt cannot be checked: the settings update writes nothing"},
        {"no text, and the flash record cannot be checked", false, sim::FileCall::stat, "/dv/config/DvConfigs.bin",
         "DvConfigs.bin cannot be checked: the settings update writes nothing"},
        {"no text, and the flash record cannot be read", false, sim::FileCall::read, "/dv/config/DvConfigs.bin",
         "DvConfigs.bin cannot be read (Input/output error)"},
        {"no text, and the flash record cannot be opened", false, sim::FileCall::open, "/dv/config/DvConfigs.bin",
         "======open of /dv/config/DvConfigs.bin failed (Input/output error)"},
    };
    const std::string text = "Default Mode=[2]\r\nLED=[1]\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        mkdirs("/mnt/sdcard0");
        put_flash(record_bytes(custom_record()));
        capture_stdout([] { app_pref_get_user(); });
        const std::string before = record_bytes(*app_pref_user);
        if (c.text)
            write_file(host("/mnt/sdcard0/syscfg2.txt"), text);
        sim::fail_next_file_call(c.call, c.path, EIO);
        std::string out = capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), -1); });
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("CheckCfgFileSDCard complete"), std::string::npos) << out;
        EXPECT_EQ(flash(), record_bytes(custom_record()));
        EXPECT_EQ(record_bytes(*app_pref_user), before);
        if (c.text)
            EXPECT_EQ(read_file(host("/mnt/sdcard0/syscfg2.txt")), text);
        else
            EXPECT_FALSE(std::filesystem::exists(host("/mnt/sdcard0/syscfg2.txt")));
        EXPECT_FALSE(std::filesystem::exists(host("/dv/config/DvConfigs.bin.tmp")));
    }
}

// A folder named like the settings file is the user's: it stays with what
// it holds, and the update goes on as without a settings file, failing
// where it cannot write the text there.
TEST_F(PrefTest, CheckCfgFileLeavesAFolderOfThatName)
{
    mkdirs("/mnt/sdcard0/syscfg2.txt");
    write_file(host("/mnt/sdcard0/syscfg2.txt/holiday.jpg"), "user's photo");
    put_flash(record_bytes(custom_record()));
    std::string out = capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), -1); });
    EXPECT_NE(out.find("======WriteTxtCfgToSDCard failed 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("------enter write 3"), std::string::npos);
    EXPECT_EQ(out.find("rm "), std::string::npos);
    EXPECT_EQ(read_file(host("/mnt/sdcard0/syscfg2.txt/holiday.jpg")), "user's photo");
    EXPECT_EQ(flash(), record_bytes(custom_record()));
}

TEST_F(PrefTest, CheckCfgFileWritesTheCardFileFromFlash)
{
    mkdirs("/mnt/sdcard0");
    DvSystemParam custom = custom_record();
    put_flash(record_bytes(custom));
    std::string out = capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), 0); });
    EXPECT_NE(out.find("------enter write 2"), std::string::npos);
    EXPECT_NE(out.find("------leave write 2"), std::string::npos);
    std::string txt = read_file(host("/mnt/sdcard0/syscfg2.txt"));
    EXPECT_NE(txt.find("Auto Power off=[3];"), std::string::npos);
    EXPECT_NE(txt.find("Customized White Balance 3 Red Gain=[256],Green Gain=[999],Blue Gain=[256];"),
              std::string::npos);
    EXPECT_EQ(app_pref_user->Sharpness, 127);
}

TEST_F(PrefTest, CheckCfgFileWithoutAnyFileWritesDefaults)
{
    mkdirs("/mnt/sdcard0");
    std::string out = capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), 0); });
    EXPECT_NE(out.find("------enter write 1"), std::string::npos);
    EXPECT_EQ(flash(), default_bytes(app_pref_user->Datetime, "2.03", "", ""));
    std::string txt = read_file(host("/mnt/sdcard0/syscfg2.txt"));
    EXPECT_NE(txt.find("Movie Frame Rate=[1];"), std::string::npos);
    EXPECT_NE(txt.find("Exposure Metering=[2];"), std::string::npos);
}

TEST_F(PrefTest, CheckCfgFileWithAShortFlashFileWritesNoCardFile)
{
    mkdirs("/mnt/sdcard0");
    put_flash("short");
    std::string out = capture_stdout([] { EXPECT_EQ(CheckCfgFileSDCard(), -1); });
    EXPECT_NE(out.find("======Read config data failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(host("/mnt/sdcard0/syscfg2.txt")));
    EXPECT_EQ(flash(), default_bytes(app_pref_user->Datetime, "2.03", "", ""));
}

} // namespace
