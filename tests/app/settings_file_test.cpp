// The settings text file: the writer byte for byte, the parser's rules, and
// bad files.
#include "tests/app/pref_fixture.h"
#include "tests/app/settings_forms.h"

#include <algorithm>
#include <iconv.h>
#include <utility>

using namespace preftest;
using testsupport::capture_stdout;
using testsupport::events;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// The settings text as a path under the board root: tests write it through host(kTxt), fileRead
// parses it, and WriteTxtCfgToSDCard writes it. It lies in /mnt/sdcard0, so SetUp must make that
// folder for the writer to open the file.
const char *const kTxt = "/mnt/sdcard0/syscfg2.txt";
// The clock text that data/syscfg2_golden.txt holds. The writer stamps the real time, so the test
// puts this text in its place before comparing, and the golden file does not depend on when the
// test runs.
const char *const kGoldenClock = "2021/03/04-05:06:07";

// The golden file is found next to this source file through __FILE__, not through the working
// directory. The test can run from any folder as long as the sources stay at the path they were
// compiled from.
std::string golden_path()
{
    // Gives a path such as <source dir>/data/syscfg2_golden.txt; WriterMatchesTheGoldenFile treats
    // an empty read of it as a failure rather than as a mismatch.
    return (std::filesystem::path(__FILE__).parent_path() / "data" / "syscfg2_golden.txt").string();
}

// The record behind data/syscfg2_golden.txt: a different value in each word
// where the ranges allow, and marked words the writer leaves out.
DvSystemParam golden_record()
{
    // Every test compares records as raw bytes (record_bytes, memcmp), so the record is zeroed
    // first. Padding and any word not set below then hold 0 instead of stack garbage.
    DvSystemParam p;
    // Zeroing also ends the char arrays filled by strcpy below. It makes every word the writer
    // leaves out and that this function does not name equal to 0.
    memset(&p, 0, sizeof p);
    // The version texts are copied into fixed char arrays of the record, so each must fit its
    // array with its terminator.
    strcpy(p.FwVersion, "2.03");
    strcpy(p.RootfsVersion, "ROOTFS-1.4");
    strcpy(p.SdkVersion, "1.0.6");
    // Date format 0 makes the writer print year/month/day. That is the order of kGoldenClock and
    // of the texts ymd_texts accepts.
    p.Dateformat = 0;
    // Default mode 2 is in range: ParserRules shows that only an out-of-range value, such as 5,
    // falls back to 0.
    p.DefaultMode = 2;
    // Each pair holds the value for video mode 1 (element 0) and video mode 2 (element 1). The two
    // values differ, so a writer that swaps the modes fails the golden comparison. Cycle time 83
    // is one of the values ParserRules shows taken as is, while 9 falls back to 0.
    const int32_t res[] = {2, 1}, fps[] = {3, 5}, sound[] = {1, 3}, cycle[] = {83, 2}, loop[] = {1, 0},
                  rot[] = {3, 2}, stamp[] = {0, 1}, bits[] = {1, 0}, qual[] = {7, 6}, codec[] = {0, 1},
                  wdr[] = {2, 1};
    // Only elements 0 and 1 are set here. Element 2 of these arrays is set further down, either as
    // a word the writer carries or as one it leaves out.
    for (int m = 0; m < 2; ++m) {
        p.MovieResolution[m] = res[m];
        p.MovieFrameRate[m] = fps[m];
        p.MovieSound[m] = sound[m];
        p.MovieCycletime[m] = cycle[m];
        p.MovieLoopRecording[m] = loop[m];
        p.MovieRotate[m] = rot[m];
        p.MovieTimestamp[m] = stamp[m];
        p.MovieBitstreamAlgorithm[m] = bits[m];
        p.Moviequality[m] = qual[m];
        p.MovieCodec[m] = codec[m];
        p.MovieWDR[m] = wdr[m];
    }
    // Element 2 of resolution, rotate and timestamp belongs to the photo title's keys. ParserRules
    // maps Photo Mode Capture Size, Photo Rotate and Photo Time stamp to words 32, 35 and 53, the
    // third elements after words 30, 33 and 51.
    p.MovieResolution[2] = 1;
    p.MovieRotate[2] = 1;
    p.MovieTimestamp[2] = 0;
    // Time lapse 8 is the highest value ParserRules shows kept; 9 falls back to 0.
    p.SetTimeLapseShooting = 8;
    p.AutoPoweroff = 3;
    // Power off and Power on of 0 are the values that make parsing program the microcontroller
    // with the delay byte 0x01. TheWrittenFileIsTakenWholeInEveryForm counts one write of each key
    // per form.
    p.Poweroff = 0;
    p.Poweron = 0;
    p.AutoRecordwithExternalPower = 1;
    p.OnePowerButtontoAutoRecord = 1;
    p.LED = 0;
    p.ChargefromUSBHost = 1;
    p.Lightfrequency = 1;
    // The nonzero values here each sit within the ranges ParserRules shows. For example, motion
    // timeout 3 is kept while 4 falls back to 0, and white balance 9 is kept while 10 falls back.
    p.TVout = 0;
    p.MotionDetect = 1;
    p.MotionDetectTimeout = 3;
    p.MotionDetectSensitivity = 2;
    p.EnableManualAELockorAWBLock = 3;
    p.WhiteBalance = 9;
    // Nine distinct gains, so a gain stored in the wrong set or colour shows up. 100 and 999 are
    // the bounds ParserRules takes, and 999 sits at the top.
    const int32_t gains[3][3] = {{101, 202, 303}, {404, 505, 606}, {707, 808, 999}};
    // The memcpy relies on CustomizedWhiteBalance being a 3x3 array of int32_t, the same size and
    // layout as `gains`.
    memcpy(p.CustomizedWhiteBalance, gains, sizeof gains);
    // -128 is the lowest exposure ParserRules keeps (-129 falls back to 0). It checks that the
    // writer prints a negative value with its sign.
    p.ExposureValue = -128;
    p.ExposureStrategyMode = 1;
    p.ExposureMetering = 4;
    p.ColorEffect = 6;
    // Contrast at 128 and Sharpness at 77 lie inside the ±128 span the parser keeps for these
    // words. ParserRules shows -129 for contrast and 129 for saturation falling back to 0.
    p.Contrast = 128;
    p.Saturation = -5;
    p.Sharpness = 77;
    // Words the writer leaves out.
    p.AutoOffwithExternalPowerdisconnected = 1;
    // The words from here to the end are nonzero marks. If the writer printed any of them, the
    // golden file would show it, and the round trip in TheWrittenFileIsTakenWholeInEveryForm keeps
    // them because no line of the text touches them.
    p.TVOutStrategy = 1;
    p.AudioInputPath = 1;
    p.MovieFrameRate[2] = 4;
    p.MovieSound[2] = 1;
    p.MovieCycletime[2] = 3;
    p.MovieLoopRecording[2] = 1;
    // Distinct flip marks 5, 6 and 7 let DebugPrintShowsTheFlipWords tell the three elements apart
    // in showDebug's output.
    p.MovieFlip[0] = 5, p.MovieFlip[1] = 6, p.MovieFlip[2] = 7;
    p.MovieBitstreamAlgorithm[2] = 1;
    p.Moviequality[2] = 5;
    p.MovieCodec[2] = 1;
    p.MovieDefog[0] = 1, p.MovieDefog[2] = 1;
    p.MovieLensDistortionCorrection[1] = 1, p.MovieLensDistortionCorrection[2] = 1;
    p.MovieWDR[2] = 2;
    // Lens option 2 is the highest value ParserRules keeps (3 falls back to 0). Writer and parser
    // disagree on this word: a Lensoption line is parsed, but the writer leaves word 75 out.
    p.Lensoption = 2;
    return p;
}

// Words that no line of the writer carries.
bool writer_leaves_out(int word)
{
    // Word indexes of the record (4-byte words from its start) that no writer line sets. They
    // include the flip words 48 to 50 and word 75, which the Lensoption key parses but the writer
    // omits.
    static const std::set<int> words = {12, 23, 28, 29, 38, 41, 44, 47, 48, 49, 50,
                                        56, 59, 62, 63, 64, 65, 66, 67, 68, 71, 75};
    // Words 0 to 11 and 14 to 18 are left out as ranges. The tests skip 14 to 18 as the Datetime
    // text, which the parser sends to setDatetime rather than straight into the record.
    return word < 12 || (word >= 14 && word <= 18) || words.count(word);
}

// Returns the text between "Date time=[" and the next "]". It is empty when the writer wrote no
// such key. With no closing bracket, the npos difference makes substr return the rest of the text.
std::string written_clock(const std::string &txt)
{
    size_t at = txt.find("Date time=[");
    if (at == std::string::npos)
        return "";
    at += strlen("Date time=[");
    return txt.substr(at, txt.find(']', at) - at);
}

// Each test starts from PrefTest's board and record, with the card's mount folder made so the
// writer can create syscfg2.txt.
class SettingsFileTest : public PrefTest {
protected:
    // Runs again inside some loops (ClockTextAppliesOnlyWhenConfirmed, and after TearDown where
    // conf_ changes) to put the board, clock and record back between cases.
    void SetUp() override
    {
        PrefTest::SetUp();
        mkdirs("/mnt/sdcard0");
    }

    // The text as fileRead sees it, parsed with its output captured, and
    // what it does beyond the record done as for a text taken in.
    std::string parse(const std::string &text, int rc = 0)
    {
        // The text is written as raw bytes, so UTF-16, NUL and invalid UTF-8 cases reach fileRead
        // exactly as built.
        write_file(host(kTxt), text);
        // rc is captured by value because the lambda runs inside capture_stdout. The EXPECT inside
        // reports a wrong return without stopping the capture.
        std::string out = capture_stdout([rc] {
            EXPECT_EQ(fileRead(), rc);
            // Effects run after a refused text too.
            // LinesNotTakenAreNamedAndNothingOfTheTextApplies then expects no clock set and no
            // microcontroller write, so a refused text leaves nothing pending for this call.
            settings_apply_effects();
        });
        return out;
    }

    using Words = std::vector<std::pair<int, int32_t>>; // word, value

    // A text from a record untouched and the parser at its start: taken
    // with the words `expect` and nothing else, or, with `said`, not taken
    // at all with what the console says.
    void expect_taken_or_refused(const std::string &text, const Words &expect, const std::vector<std::string> &said)
    {
        // The reset makes each case start in video mode 1 with no pending clock or format flag.
        // Without it, a title from one case would choose the array element of the next case's
        // keys.
        settings_parser_reset();
        fill_untouched();
        const DvSystemParam before = *app_pref_user;
        // A nonempty `said` means the text must be refused, with fileRead returning -2. Otherwise
        // fileRead must return 0.
        const std::string out = parse(text, said.empty() ? 0 : -2);
        // For a refusal, every expected console line must appear somewhere in the output, and the
        // record must match its bytes from before the parse, Datetime included.
        if (!said.empty()) {
            for (const std::string &line : said)
                EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
            // The comparison is by bytes, so a refused text that touched even a word outside
            // 12..96 fails here.
            EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(before));
            return;
        }
        // A text that is taken must not name any line as "not taken". It must also not cut any
        // line at 255 characters, because a cut line would hide part of what it set.
        EXPECT_EQ(out.find("not taken"), std::string::npos) << out;
        EXPECT_EQ(out.find("longer than"), std::string::npos) << "a text taken was read whole\n" << out;
        // 97 slots cover word indexes 0 to 96. Only 12 to 96 are compared, and the words listed in
        // `expect` replace kUntouched, so any other word a case changes is reported with its
        // index.
        std::vector<int32_t> words(97, kUntouched);
        for (auto &e : expect)
            words[e.first] = e.second;
        for (int w = 12; w < 97; ++w) {
            // Datetime's words hold text rather than kUntouched, because fill_untouched skips
            // them. They are left out of the comparison.
            if (w < 14 || w > 18) { // not Datetime
                EXPECT_EQ(word_of(*app_pref_user, w), words[w]) << "word " << w;
            }
        }
    }

    // Every word 12..96 set to a value no setting takes.
    static constexpr int32_t kUntouched = -7777;
    // Marks every compared word so that any word the parser writes, even with its fallback value,
    // differs from before.
    void fill_untouched()
    {
        // Zeroing first gives an empty Datetime and zero in words 0 to 11 and in padding, so
        // record_bytes comparisons start from known bytes.
        memset(app_pref_user, 0, sizeof *app_pref_user);
        for (int w = 12; w < 97; ++w)
            if (w < 14 || w > 18)
                put_word(*app_pref_user, w, kUntouched);
    }
};

// The writer's output is compared to the stored golden file byte for byte, with only the clock
// text swapped.
TEST_F(SettingsFileTest, WriterMatchesTheGoldenFile)
{
    *app_pref_user = golden_record();
    // Gives the board a rootfs version for the writer to print. Without one it prints "rootfs is
    // too old" and writes "No Ver", as WriterWithoutRootfsVersionOrCard shows.
    put_rootfs_version("ROOTFS-1.4.2-x\n");
    // from and to bracket the write. The clock text must be one of the seconds between them, which
    // covers a write that crosses a second boundary.
    time_t from = bd_time(nullptr);
    std::string out = capture_stdout([] { EXPECT_EQ(WriteTxtCfgToSDCard(), 0); });
    time_t to = bd_time(nullptr);
    EXPECT_NE(out.find("-----------WriteTxtCfgToSDCard\n"), std::string::npos);

    std::string txt = read_file(host(kTxt));
    // The clock may have ticked past the fixed second on a slow machine.
    std::string clock = written_clock(txt);
    ASSERT_TRUE(ymd_texts(from, to).count(clock)) << clock;
    // The writer also stores the clock it printed into the record's Datetime. Later tests use that
    // as the text a round trip leaves pending in setDatetime.
    EXPECT_STREQ(app_pref_user->Datetime, clock.c_str());
    // Only the first occurrence of the clock is swapped. If the same characters appeared earlier
    // in the file, the wrong place would be replaced and the comparison would fail.
    txt.replace(txt.find(clock), clock.size(), kGoldenClock);

    std::string golden = read_file(golden_path());
    ASSERT_FALSE(golden.empty()) << golden_path();
    // The comparison covers every byte, including line ends and the order of keys, titles and help
    // lines.
    EXPECT_EQ(txt, golden);
}

// The camera's own text reads back whole as editors save it again: every
// word it carries, its clock waiting for a confirmation it does not give,
// and no line named.
TEST_F(SettingsFileTest, TheWrittenFileIsTakenWholeInEveryForm)
{
    // The golden record is written once. Each form below then parses a transformed copy of that
    // same text, so all forms are checked against one set of values.
    const DvSystemParam golden = golden_record();
    *app_pref_user = golden;
    capture_stdout([] { EXPECT_EQ(WriteTxtCfgToSDCard(), 0); });
    // Keeps the record as the writer left it, with the Datetime text just printed. setDatetime
    // must equal that after each parse.
    const DvSystemParam written = *app_pref_user; // with the refreshed clock
    const std::string text = read_file(host(kTxt));

    // Each form in settingsforms::kForms re-encodes or reshapes the text as an editor might save
    // it. make() turns the camera's text into that form.
    for (const settingsforms::Form &form : settingsforms::kForms) {
        SCOPED_TRACE(form.name);
        // Without the reset, the previous form's last title would leave curMode set, and a flag
        // from the previous parse could carry over.
        settings_parser_reset();
        // Every word the file carries is something else before parsing.
        *app_pref_user = golden;
        // 4444 in every word the writer carries means a key that is silently dropped leaves 4444
        // behind, and the comparison with golden names that word.
        for (int w = 12; w < 97; ++w)
            if (!writer_leaves_out(w))
                put_word(*app_pref_user, w, 4444);
        // A marker rather than an empty text, so a parse that copied the clock into the record
        // without confirmation would show up.
        strcpy(app_pref_user->Datetime, "untouched");
        // Counts taken before the parse, because the board's event log builds up across forms.
        // Each form must add exactly one write of each power key.
        const size_t off_keys = events("mcu w 2 0x01").size(), on_keys = events("mcu w 1 0x01").size();
        const std::string out = parse(form.make(text));
        EXPECT_EQ(out.find("not taken"), std::string::npos) << out;

        for (int w = 12; w < 97; ++w) {
            if (w >= 14 && w <= 18)
                continue;
            // Compared with golden rather than with `written`: the two records differ only in
            // Datetime, which is skipped here.
            EXPECT_EQ(word_of(*app_pref_user, w), word_of(golden, w)) << "word " << w;
        }
        // The clock text waits for a confirmation that the file doesn't give.
        EXPECT_STREQ(app_pref_user->Datetime, "untouched");
        // The parser holds the clock text back in setDatetime until a "Modify datetime=[1]"
        // confirms it, and the camera's own text carries no such confirmation.
        EXPECT_STREQ(setDatetime, written.Datetime);
        // The parser's mode persists after the text, as ParserStateLastsUntilReset shows. After
        // the camera's own text it must be photo mode.
        EXPECT_EQ(curMode, PREF_PHOTO_MODE);
        // "Power off=[0]" and "Power on=[0]" ask the microcontroller for delays.
        EXPECT_EQ(events("mcu w 2 0x01").size(), off_keys + 1);
        EXPECT_EQ(events("mcu w 1 0x01").size(), on_keys + 1);
    }
}

// The parser's rules, one line set per case, from a record whose words all
// hold a value no setting takes: only the words listed may change.
TEST_F(SettingsFileTest, ParserRules)
{
    // Each case gives a text and the words it must set. Any other word from 12 to 96 must still
    // hold kUntouched afterwards.
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<int, int32_t>> expect; // word, value
    };
    // Fallbacks differ per key, not always 0: Date format 3 gives 0, Movie Sound 4 gives 3, Movie
    // quality 8 gives 3, and Power on 2 gives 1. The frame rate also depends on the resolution in
    // the same mode: 120 fps (0) or 100 fps (3) at 1080p becomes 1, while 0 at 720p stays 0.
    const Case cases[] = {
        // Ranges and fallbacks.
        {"date format 2", "Date format=[2]\r\n", {{13, 2}}},
        {"date format 3", "Date format=[3]\r\n", {{13, 0}}},
        {"default mode 5", "Default Mode=[5]\r\n", {{19, 0}}},
        {"120 fps at 1080p", "Movie Resolution=[0]\r\nMovie Frame Rate=[0]\r\n", {{30, 0}, {36, 1}}},
        {"100 fps at 1080p", "Movie Resolution=[0]\r\nMovie Frame Rate=[3]\r\n", {{30, 0}, {36, 1}}},
        {"120 fps at 720p", "Movie Resolution=[1]\r\nMovie Frame Rate=[0]\r\n", {{30, 1}, {36, 0}}},
        {"25 fps at 1080p", "Movie Resolution=[0]\r\nMovie Frame Rate=[5]\r\n", {{30, 0}, {36, 5}}},
        {"frame rate 6", "Movie Resolution=[2]\r\nMovie Frame Rate=[6]\r\n", {{30, 2}, {36, 1}}},
        {"resolution 3", "Movie Resolution=[3]\r\n", {{30, 0}}},
        {"sound 4", "Movie Sound=[4]\r\n", {{39, 3}}},
        {"cycle time 83", "Movie Cycle time=[83]\r\n", {{42, 83}}},
        {"cycle time 9", "Movie Cycle time=[9]\r\n", {{42, 0}}},
        {"loop 2", "Movie Loop Recording=[2]\r\n", {{45, 1}}},
        {"rotate 4", "Movie Rotate=[4]\r\n", {{33, 0}}},
        {"time stamp 2", "Movie Time stamp=[2]\r\n", {{51, 1}}},
        {"bitstream 2", "Movie Bitstream Algorithm=[2]\r\n", {{54, 0}}},
        {"quality 7", "Movie quality=[7]\r\n", {{57, 7}}},
        {"quality 8", "Movie quality=[8]\r\n", {{57, 3}}},
        {"codec 2", "Movie Codec=[2]\r\n", {{60, 0}}},
        {"WDR 2", "Movie WDR =[2]\r\n", {{69, 2}}},
        {"WDR 3", "Movie WDR =[3]\r\n", {{69, 0}}},
        {"defog 2", "MovieDefog=[2]\r\n", {{63, 0}}},
        {"lens correction 1", "MovieLensDistortionCorrection=[1]\r\n", {{66, 1}}},
        {"time lapse 8", "Set Time Lapse Shooting=[8]\r\n", {{72, 8}}},
        {"time lapse 9", "Set Time Lapse Shooting=[9]\r\n", {{72, 0}}},
        {"auto power off 4", "Auto Power off=[4]\r\n", {{20, 1}}},
        {"power off 0", "Power off=[0]\r\n", {{74, 0}}},
        {"power on 2", "Power on=[2]\r\n", {{73, 1}}},
        {"auto record 2", "Auto Record with External Power=[2]\r\n", {{21, 0}}},
        {"one button 2", "One Power Button to Auto Record=[2]\r\n", {{22, 0}}},
        {"LED 2", "LED=[2]\r\n", {{24, 1}}},
        {"charge 2", "Charge from USB Host=[2]\r\n", {{25, 0}}},
        {"light frequency 2", "Light frequency=[2]\r\n", {{26, 0}}},
        {"TV out 2", "TV out=[2]\r\n", {{27, 1}}},
        {"TV out strategy 1", "TVOutStrategy=[1]\r\n", {{28, 1}}},
        {"audio input path 2", "AudioInputPath=[2]\r\n", {{29, 0}}},
        {"lens option 2", "Lensoption=[2]\r\n", {{75, 2}}},
        {"lens option 3", "Lensoption=[3]\r\n", {{75, 0}}},
        {"motion detect 2", "Motion Detect=[2]\r\n", {{76, 0}}},
        {"motion timeout 4", "Motion Detect Timeout=[4]\r\n", {{77, 0}}},
        {"motion sensitivity 3", "Motion Detect Sensitivity=[3]\r\n", {{78, 0}}},
        {"AE lock 4", "Enable Manual AE Lock or AWB Lock = [4]; 0: Not enabled\r\n", {{79, 0}}},
        {"white balance 10", "White Balance=[10]\r\n", {{80, 0}}},
        {"gains 50 256 1000", "Customized White Balance 1 Red Gain=[50],Green Gain=[256],Blue Gain=[1000];\r\n",
         {{81, 256}, {82, 256}, {83, 256}}},
        {"gains 300 256 280", "Customized White Balance 2 Red Gain=[300],Green Gain=[256],Blue Gain=[280];\r\n",
         {{84, 300}, {85, 256}, {86, 280}}},
        {"gains at the limits", "Customized White Balance 3 Red Gain=[100],Green Gain=[999],Blue Gain=[555];\r\n",
         {{87, 100}, {88, 999}, {89, 555}}},
        {"exposure -128", "Exposure Value=[-128]\r\n", {{90, -128}}},
        {"exposure 128", "Exposure Value=[128]\r\n", {{90, 128}}},
        {"exposure 129", "Exposure Value=[129]\r\n", {{90, 0}}},
        {"exposure -129", "Exposure Value=[-129]\r\n", {{90, 0}}},
        {"strategy 2", "Exposure Strategy Mode=[2]\r\n", {{91, 0}}},
        {"metering 5", "Exposure Metering=[5]\r\n", {{92, 0}}},
        {"color effect 7", "Color Effect=[7]\r\n", {{93, 7}}},
        {"color effect 8", "Color Effect=[8]\r\n", {{93, 0}}},
        {"contrast -129", "Contrast=[-129]\r\n", {{94, 0}}},
        {"saturation 129", "Saturation=[129]\r\n", {{95, 0}}},
        {"sharpness -128", "Sharpness=[-128]\r\n", {{96, -128}}},
        {"huge value, out of range", "LED=[99999999999999999999999999999]\r\n", {{24, 1}}},
        {"past 32 bits, out of range", "Exposure Value=[-2147483649]\r\n", {{90, 0}}},
        {"a long number, read whole", "Auto Power off=[0000000000000000002999]\r\n", {{20, 1}}},
        {"leading zeros", "Auto Power off=[0000000000000000000000002]\r\n", {{20, 2}}},
        // Titles choose the element of the per-mode words.
        {"video mode 2", "VIDEO MODE 2\r\nMovie Sound=[1]\r\n", {{40, 1}}},
        {"back to video mode 1", "VIDEO MODE 2\r\nVIDEO MODE 1\r\nMovie Sound=[1]\r\n", {{39, 1}}},
        {"photo mode",
         "PHOTO MODE\r\nPhoto Mode Capture Size=[2]\r\nPhoto Rotate=[3]\r\nPhoto Time stamp=[0]\r\nPhotoDefog=[1]\r\n",
         {{32, 2}, {35, 3}, {53, 0}, {65, 1}}},
        {"photo time stamp 7", "PHOTO MODE\r\nPhoto Time stamp=[7]\r\n", {{53, 1}}},
        {"frame rate rule in mode 2", "VIDEO MODE 2\r\nMovie Resolution=[0]\r\nMovie Frame Rate=[3]\r\n",
         {{31, 0}, {37, 1}}},
        {"LF-only titles", "VIDEO MODE 2\nMovie Sound=[1]\nPHOTO MODE\nPhoto Rotate=[2]\n", {{40, 1}, {35, 2}}},
        {"title with spaces", "  VIDEO   MODE 2  \r\nMovie Sound=[1]\r\n", {{40, 1}}},
        // Titles and keys whatever their letter case.
        {"titles in other case", "Video Mode 2\r\nMovie Sound=[1]\r\nphoto mode\r\nPhoto Rotate=[2]\r\n",
         {{40, 1}, {35, 2}}},
        {"keys in other case", "led=[0]\r\nAUTO POWER OFF=[2]\r\nvideo mode 2\r\nmOVIE sOUND=[1]\r\n",
         {{24, 0}, {20, 2}, {40, 1}}},
        {"spaces everywhere", "  Auto  Power  off  =  [  2  ]  ;  help text  \r\n", {{20, 2}}},
        {"spaces inside the key", " M o v i e  S o u n d = [ 1 ] \r\n", {{39, 1}}},
        {"comment #", "#LED=[0]\r\n", {}},
        {"comment //", "//LED=[0]\r\n", {}},
        // A title is one with nothing after it but a comment.
        {"a title, then //", "VIDEO MODE 2 // the second\r\nMovie Sound=[1]\r\n", {{40, 1}}},
        {"a title, then #", "PHOTO MODE # photos\r\nPhoto Rotate=[2]\r\n", {{35, 2}}},
        // The longest key a line starts with is its key.
        {"a key that starts with a title", "Photo Mode Capture Size=[2]\r\n", {{30, 2}}},
        {"a key that starts with another key", "TV out=[0]\r\nTV Out Strategy=[1]\r\n", {{27, 0}, {28, 1}}},
        // "/*" to its "*/" is a comment, over as many lines as it takes.
        {"a /* */ comment over lines",
         "LED=[0]\r\n/* not now:\r\nDefault Mode=[2]\r\nAuto Power off=[2]\r\n*/\r\nTV out=[0]\r\n", {{24, 0}, {27, 0}}},
        {"the line after a */", "/* old\r\nLED=[1]*/ LED=[0]\r\n", {{24, 0}}},
        {"a /* */ comment before a setting", "/* note */ LED=[0]\r\n", {{24, 0}}},
        {"a /* opened in a setting's help", "LED=[0];note /* old:\r\nDefault Mode=[2]\r\n*/\r\n", {{24, 0}}},
        {"a /* opened after a title", "VIDEO MODE 2 /* old:\r\nVIDEO MODE 1\r\n*/\r\nMovie Sound=[1]\r\n", {{40, 1}}},
        {"a /* */ inside a help line", "Sunny(Rgain=484) /* x */ used\r\nLED=[0]\r\n", {{24, 0}}},
        {"a /* in a // comment", "// see /*\r\nLED=[0]\r\n", {{24, 0}}},
        {"a /* in a # comment", "# see /*\r\nLED=[0]\r\n", {{24, 0}}},
        // Lines as editors save them.
        {"LF only", "LED=[0]\n", {{24, 0}}},
        {"CR only", "VIDEO MODE 2\rMovie Sound=[1]\rLED=[0]\r", {{40, 1}, {24, 0}}},
        {"every line end", "LED=[0]\rAuto Power off=[2]\nTV out=[0]\r\nLight frequency=[1]",
         {{24, 0}, {20, 2}, {27, 0}, {26, 1}}},
        {"tabs around = and in the brackets", "LED\t=\t[\t0\t]\t;help\r\n", {{24, 0}}},
        {"tabs between the key's words", "\tAuto\tPower off=[2]\r\nVIDEO\tMODE 2\t\r\nMovie Sound=[1]\r\n",
         {{20, 2}, {40, 1}}},
        // A line holds 255 characters, however many bytes each takes.
        {"a Chinese comment of 100 characters", settingsforms::chinese_comment(100) + "\r\nLED=[0]\r\n", {{24, 0}}},
        {"a Chinese comment of 255 characters", settingsforms::chinese_comment(253) + "\r\nLED=[0]\r\n", {{24, 0}}},
        {"a UTF-16 Chinese comment of 255 characters",
         settingsforms::utf16(settingsforms::chinese_comment16(253) + u"\r\nLED=[0]\r\n", false), {{24, 0}}},
        {"help lines with =",
         "Sunny(4800-5500K) used for sunny(Rgain=484,Ggain=256,Bgain=416);\r\n"
         "Snow used for snow day(Rgain=476,Ggain=256,Bgain=406)\r\n",
         {}},
        {"comment lines", "/**Note: \"Date time\" must be...**/\r\n  # LED=[0]\r\n", {}},
        {"no line end", "LED=[0]", {{24, 0}}},
        {"empty file", "", {}},
        {"blank lines", "\r\n\n\r\n\n", {}},
    };
    // Every case here must be taken: parse() is called with its default rc of 0, so a refusal
    // fails that case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Titles such as VIDEO MODE 2 and PHOTO MODE set the parser's mode for later texts too.
        // The reset puts each case back in video mode 1.
        settings_parser_reset();
        fill_untouched();
        parse(c.text);
        // The expected picture starts as kUntouched everywhere. A case with an empty `expect`,
        // such as comments or help lines, therefore asserts that nothing changed.
        std::vector<int32_t> expect(97, kUntouched);
        for (auto &e : c.expect)
            expect[e.first] = e.second;
        // The loop skips Datetime's words 14 to 18, which fill_untouched leaves zeroed and no case
        // here sets.
        for (int w = 12; w < 97; ++w) {
            if (w >= 14 && w <= 18)
                continue; // Datetime
            EXPECT_EQ(word_of(*app_pref_user, w), expect[w]) << "word " << w;
        }
    }
}

// `utf8` as glibc's iconv encodes it in UTF-16 of the order asked, with the
// byte-order mark when `mark`; empty when iconv cannot.
std::string iconv_utf16(const std::string &utf8, bool big_endian, bool mark = true)
{
    // Encodes with glibc's own converter, independently of settingsforms::utf16. This gives the
    // U+0D00 and U+3400 cases an encoding the parser's authors did not produce themselves.
    iconv_t cd = iconv_open(big_endian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
    // A failure to open returns empty, and the caller asserts non-empty before building any case
    // from it.
    if (cd == (iconv_t)-1)
        return "";
    // UTF-8 needs at most two UTF-16 bytes per input byte (one ASCII byte becomes two, four bytes
    // become a surrogate pair of four), so the output buffer leaves ample room. The input is
    // copied because iconv takes a non-const char pointer.
    std::string in_text = utf8, out(utf8.size() * 4 + 2, '\0');
    char *in = in_text.data(), *to = out.data();
    size_t in_left = in_text.size(), out_left = out.size();
    // The conversion counts as whole only when iconv reports no error and has consumed all input.
    // An invalid or truncated UTF-8 sequence returns empty rather than a partial text.
    const bool whole = iconv(cd, &in, &in_left, &to, &out_left) != (size_t)-1 && in_left == 0;
    iconv_close(cd);
    if (!whole)
        return "";
    // Trims the buffer to the bytes iconv actually wrote. out_left is what remains unused.
    out.resize(out.size() - out_left);
    // The mark is FE FF for big-endian and FF FE for little-endian, put in front only when asked,
    // so the same text can be tested with and without it.
    return (mark ? std::string(big_endian ? "\xFE\xFF" : "\xFF\xFE") : std::string()) + out;
}

// The text's form, as editors save it: a mark is trusted; without one,
// the reading of its bytes (as bytes, as UTF-16LE, as UTF-16BE) that holds
// its settings' lines. UTF-16 is then read strictly: what a byte lost or
// added leaves in its line ends or its settings' lines refuses the whole
// text, as does a half character, while the characters it only looks like
// (U+0D00 in a line that ends right, anything in a comment) are read; a
// text of bytes with a NUL names the line that holds it. Each row is taken
// with the words listed, or not taken at all with what it says.
TEST_F(SettingsFileTest, TheTextsFormIsFoundByItsStructure)
{
    using settingsforms::units;
    using settingsforms::utf16;
    using settingsforms::with_line_ends;
    // Three settings whose words, from ParserRules, are 24 for LED, 27 for TV out and 20 for Auto
    // Power off. settings_words below lists them with their values.
    const std::u16string settings = u"LED=[0]\r\nTV out=[0]\r\nAuto Power off=[2]\r\n";
    const std::vector<std::pair<int, int32_t>> settings_words = {{24, 0}, {27, 0}, {20, 2}};
    const std::u16string chinese = settingsforms::zero_byte_chinese16() + u"Movie Sound=[1]\r\n";
    const std::u16string cyrillic = settingsforms::cyrillic_lines16(20) + u"LED=[0]\r\nMovie Sound=[1]\r\n";
    // Bytes past ASCII in a comment, not valid UTF-8 in place. The text must still be read as
    // bytes and its two settings taken.
    const std::string latin1 = "# R\xE9glages de la cam\xE9ra\r\nLED=[0]\r\nMovie Sound=[1]\r\n";
    // `text` with `n` bytes from `at` taken out, or `add` put in there.
    auto lose = [](std::string text, size_t at, size_t n = 1) { return text.erase(at, n); };
    auto add = [](std::string text, size_t at, char add) { return text.insert(at, 1, add); };
    // The same settings in four UTF-16 forms: little- or big-endian, each with and without the
    // byte-order mark.
    const std::string le = utf16(settings, false, false), le_marked = utf16(settings, false);
    const std::string be = utf16(settings, true, false), be_marked = utf16(settings, true);
    // The camera's own text in UTF-16LE with its mark: the byte of a
    // character's in its last two lines.
    const std::string own = read_file(golden_path());
    // The camera's own text as UTF-16LE with its mark. The offsets below assume each byte of `own`
    // before those lines is one UTF-16 unit.
    const std::string own16 = utf16(units(own), false);
    // A character at index i of `own` starts at byte 2 + 2i, after the two-byte mark. Losing the
    // byte at last_two - 1, the high byte of the line end before "rootfs version", shifts every
    // later byte by one.
    const size_t last_two = 2 + 2 * own.find("rootfs version"), last = 2 + 2 * own.find("software version");
    // U+0D00 (Malayalam) is a CR in the other byte order, U+3400 a "4": as
    // characters where the text's own line ends stand right, and in a
    // comment, through glibc's iconv.
    const std::string settings8 = "LED=[0]\r\nTV out=[0]\r\nAuto Power off=[2]\r\n";
    const std::string u0d00 = "\xE0\xB4\x80", u3400 = "\xE3\x90\x80";
    const std::string malayalam_comment = "// " + u0d00 + " anusvara\r\n" + settings8;
    const std::string malayalam_help = "Snow used for snow day " + u0d00 + "\r\n" + settings8;
    const std::string malayalam_after_values =
        "LED=[0];set " + u0d00 + "\r\nTV out=[0] // " + u0d00 + "\r\nAuto Power off=[2]\r\n";
    // The help text's line ends turned into CR alone, so the only line breaks are CR characters
    // that a shifted byte order would read as U+0D00.
    const std::string malayalam_cr_ends = with_line_ends(malayalam_help, "\r");
    const std::string help_cr_ends = with_line_ends(settings8 + "Snow one\r\nSnow two\r\n", "\r");
    // In big-endian with a mark, character i has its high byte at 2 + 2i. This points at the zero
    // byte of the "n" in "one", the character after the found index.
    const size_t help_cr_shift = 2 + 2 * (help_cr_ends.find("one") + 1); // in "one"
    const std::string block_key_line = "/* before:\r\nMovie Sound " + u3400 + "2\r\n*/\r\n" + settings8;
    // Stops the test if this system's iconv cannot produce UTF-16, because the iconv_utf16 cases
    // would otherwise be empty texts.
    ASSERT_FALSE(iconv_utf16(settings8, false).empty()) << "iconv knows UTF-16";
    // Exactly one of `expect` and `said` is used. An empty `said` means the text must be taken
    // with the words in `expect`.
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::pair<int, int32_t>> expect; // taken: word, value
        std::vector<std::string> said;               // not taken: what the console says
    };
    // Taken rows must set only their listed words. Refused rows must leave the record bytes as
    // they were and print each listed line.
    const Case cases[] = {
        // Taken.
        {"UTF-16LE with its mark", le_marked, settings_words, {}},
        {"UTF-16BE with its mark", be_marked, settings_words, {}},
        {"UTF-16LE without a mark", le, settings_words, {}},
        {"UTF-16BE without a mark", be, settings_words, {}},
        {"UTF-16BE with CR line ends", utf16(u"LED=[0]\rVIDEO MODE 2\rMovie Sound=[1]\r", true), {{24, 0}, {40, 1}}, {}},
        {"UTF-16LE without a mark or a line end", utf16(u"LED=[0]", false, false), {{24, 0}}, {}},
        {"UTF-16LE Chinese with zero bytes, with its mark", utf16(chinese, false), {{39, 1}}, {}},
        {"UTF-16LE Chinese with zero bytes, without a mark", utf16(chinese, false, false), {{39, 1}}, {}},
        {"UTF-16BE Chinese with zero bytes, without a mark", utf16(chinese, true, false), {{39, 1}}, {}},
        {"UTF-16LE without a mark, a first line of U+4E00",
         utf16(u"\u4e00\u4e00\r\nVIDEO MODE 2\r\nMovie Sound=[1]\r\n", false, false), {{40, 1}}, {}},
        {"UTF-16LE without a mark, ideographic spaces",
         utf16(u"//\u3000\u8bbe\u3000\u7f6e\u3000\r\nLED=[0]\r\n", false, false), {{24, 0}}, {}},
        {"UTF-16LE without a mark, 20 lines of Cyrillic", utf16(cyrillic, false, false), {{24, 0}, {39, 1}}, {}},
        {"UTF-16LE without a mark, a first kilobyte of Chinese",
         utf16(settingsforms::chinese_kilobyte16() + settings, false, false), settings_words, {}},
        {"UTF-16BE without a mark, a first kilobyte of Chinese",
         utf16(settingsforms::chinese_kilobyte16() + settings, true, false), settings_words, {}},
        {"UTF-16LE without a mark, Chinese only", utf16(settingsforms::chinese_kilobyte16(), false, false), {}, {}},
        // A character whose UTF-16 holds a zero byte beside a byte of
        // structure is a character, in a comment or in help.
        {"UTF-16LE, a comment of U+5B00 and U+5D00", utf16(u"// \u5b00\u5d00 \u5b00\u5bb6\r\n" + settings, false),
         settings_words, {}},
        {"UTF-16BE without a mark, a comment of U+5B00 and U+5D00",
         utf16(u"# \u5b00 \u5d00\r\n" + settings, true, false), settings_words, {}},
        {"UTF-16LE without a mark, U+3400 to U+3900 and an en quad",
         utf16(u"// \u3400\u3500\u3600\u2000\u3700\u3800\u3900\r\n" + settings, false, false), settings_words, {}},
        {"UTF-16BE, U+3D00 U+2C00 U+3A00 U+3B00 in help",
         utf16(u"LED=[0];\u3d00\u2c00\u3a00\u3b00\u3100\r\nTV out=[0];\u5b00\u3000\u5b00\r\n", true),
         {{24, 0}, {27, 0}}, {}},
        {"UTF-16LE without a mark, a byte lost and one added inside a line of help",
         add(lose(le + utf16(u"software version: 2.03 \r\n", false, false), le.size() + 3), le.size() + 30, 'x'),
         settings_words, {}},
        {"UTF-16 past ASCII in help", utf16(u"LED=[0];caf\u00e9 \u2615 \U0001D11E\r\nTV out=[0]\r\n", false),
         {{24, 0}, {27, 0}}, {}},
        {"UTF-16LE without a mark, U+0D00 in a comment", iconv_utf16(malayalam_comment, false, false), settings_words,
         {}},
        {"UTF-16BE, U+0D00 in a comment", iconv_utf16(malayalam_comment, true), settings_words, {}},
        {"UTF-16LE, U+0D00 in help", iconv_utf16(malayalam_help, false), settings_words, {}},
        {"UTF-16BE without a mark, U+0D00 in help", iconv_utf16(malayalam_help, true, false), settings_words, {}},
        {"UTF-16LE, U+0D00 after values", iconv_utf16(malayalam_after_values, false), settings_words, {}},
        {"UTF-16BE without a mark, U+0D00 after values", iconv_utf16(malayalam_after_values, true, false),
         settings_words, {}},
        {"UTF-16BE with CR line ends, U+0D00 in help", iconv_utf16(malayalam_cr_ends, true), settings_words, {}},
        {"UTF-16LE, a /* */ line that starts with a key and holds U+3400", iconv_utf16(block_key_line, false),
         settings_words, {}},
        {"UTF-16BE without a mark, a /* */ line that starts with a key and holds U+3400",
         iconv_utf16(block_key_line, true, false), settings_words, {}},
        {"UTF-8, a /* */ line that starts with a key and holds U+3400", block_key_line, settings_words, {}},
        {"UTF-8 with its mark", "\xEF\xBB\xBFLED=[0]\r\nTV out=[0]\r\n", {{24, 0}, {27, 0}}, {}},
        {"UTF-8 Chinese", settingsforms::chinese_comment(20) + "\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"Latin-1", latin1, {{24, 0}, {39, 1}}, {}},
        // A text of bytes with a NUL: its line named, however the NUL
        // could pair with a line end.
        {"Latin-1 ending in a NUL", latin1 + '\0', {},
         {"line 4 not taken: what lies past a NUL character is not read"}},
        {"a UTF-8 mark is trusted", "\xEF\xBB\xBF" + le, {}, {"line 1 not taken: its = lies past a NUL character (L)"}},
        // UTF-16 with a byte lost or added, or half a character.
        {"UTF-16LE, the first byte lost", lose(le, 0), {}, {"UTF-16 that cannot be read (half a character"}},
        {"UTF-16LE with its mark, the first byte lost", lose(le_marked, 2), {},
         {"UTF-16 that cannot be read (its mark says UTF-16LE, its lines UTF-16BE"}},
        {"UTF-16LE, a byte lost in the middle", lose(le, le.size() / 2), {},
         {"UTF-16 that cannot be read (its lines of settings stand in both byte orders: a byte lost or added)"}},
        {"UTF-16BE with its mark, a byte lost in the middle", lose(be_marked, be_marked.size() / 2), {},
         {"UTF-16 that cannot be read (its lines of settings stand in both byte orders"}},
        {"UTF-16LE, the last byte lost", lose(le, le.size() - 1), {},
         {"UTF-16 that cannot be read (half a character at byte " + std::to_string(le.size() - 2)}},
        {"UTF-16BE with its mark, the last byte lost", lose(be_marked, be_marked.size() - 1), {},
         {"UTF-16 that cannot be read (half a character at byte"}},
        {"UTF-16LE, a byte added", add(le, 10, 'x'), {}, {"UTF-16 that cannot be read ("}},
        {"UTF-16LE, a NUL lost and one added in the last line", add(lose(le, le.size() - 11), le.size() - 7, '\0'), {},
         {"UTF-16 that cannot be read (\"2\" in the other byte order, U+3200, at byte"}},
        {"the camera's text, a byte lost before its last two lines", lose(own16, last_two - 1), {},
         {"UTF-16 that cannot be read (CR in the other byte order, U+0D00, at byte"}},
        {"the camera's text, a byte lost before its last line", lose(own16, last - 1), {},
         {"UTF-16 that cannot be read (CR in the other byte order, U+0D00, at byte"}},
        // U+0D00 where the text's own line ends do not stand right after
        // it, or beside other ASCII in the other order.
        {"UTF-16LE, U+0D00 on a last line that does not end", iconv_utf16(settings8 + "Snow " + u0d00, false), {},
         {"UTF-16 that cannot be read (CR in the other byte order, U+0D00, at byte " +
          std::to_string(2 + 2 * (settings8.size() + 5))}},
        {"UTF-16BE with CR line ends, a byte lost in help", lose(iconv_utf16(help_cr_ends, true), help_cr_shift) + 'x',
         {}, {"UTF-16 that cannot be read (CR in the other byte order, U+0D00, at byte"}},
        {"UTF-16LE, a byte lost in a /* */ line that starts with a key",
         lose(iconv_utf16(block_key_line, false), 2 + 2 * 14), {}, {"UTF-16 that cannot be read ("}},
        // A shift inside a setting line: its "=[" read in the other order
        // too, its "[value]" standing in the other order, or a blank where
        // its key stands.
        {"UTF-16LE, a byte lost and one added inside a setting", add(lose(le, 3), 12, 'x'), {},
         {"UTF-16 that cannot be read (its lines of settings stand in both byte orders"}},
        {"UTF-16LE, a byte lost and one added around a value", add(lose(le, 5), 12, 'x'), {},
         {"UTF-16 that cannot be read (a [value] in the other byte order, U+5B00 U+3000 U+5D00, at byte 6: a byte "
          "lost or added)"}},
        {"UTF-16BE, a byte lost and one added in a key's words",
         add(lose(utf16(u"Auto Power off=[2]\r\n", true, false), 8), 12, 'x'), {},
         {"UTF-16 that cannot be read (a blank in the other byte order, U+2000, at byte 8"}},
        {"UTF-16 with half a surrogate pair", utf16(u"LED=[0];\xD800 x\r\n", false), {},
         {"UTF-16 that cannot be read (half of a surrogate pair at byte 18: a byte lost or added)"}},
        {"a UTF-16LE mark, UTF-16BE lines", "\xFF\xFE" + be, {},
         {"UTF-16 that cannot be read (its mark says UTF-16LE, its lines UTF-16BE)"}},
        {"a UTF-16BE mark, UTF-16LE lines", "\xFE\xFF" + le, {},
         {"UTF-16 that cannot be read (its mark says UTF-16BE, its lines UTF-16LE)"}},
        {"UTF-32", std::string("\xFF\xFE\0\0L\0\0\0", 8), {}, {"syscfg2.txt is a UTF-32 text"}},
    };
    // Each row goes through expect_taken_or_refused, which resets the parser and marks the record
    // before parsing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_taken_or_refused(c.text, c.expect, c.said);
    }
}

// A CJK character whose GBK bytes end in `trail` ("[" or "]"), with those
// bytes, as glibc's iconv encodes it.
std::pair<std::string, std::string> gbk_char_ending_in(char trail)
{
    // Finds a CJK character whose two-byte GBK form ends in "[" or "]". Such a character hides a
    // bracket byte inside a non-UTF-8 text.
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // An empty pair signals no GBK converter. The caller asserts both results are non-empty.
    if (cd == (iconv_t)-1)
        return {};
    std::pair<std::string, std::string> found;
    // Scans the basic CJK block U+4E00 to U+9FA5 in order and stops at the first match, so the
    // character found is the lowest such code point.
    for (char32_t cp = 0x4E00; cp < 0x9FA6 && found.first.empty(); ++cp) {
        // Builds the three-byte UTF-8 by hand, which holds for every code point from U+0800 to
        // U+FFFF. For example, U+4E00 gives E4 B8 80.
        char utf8[3] = {(char)(0xE0 | cp >> 12), (char)(0x80 | (cp >> 6 & 0x3F)), (char)(0x80 | (cp & 0x3F))};
        char out[8];
        char *in = utf8, *to = out;
        size_t in_left = sizeof utf8, out_left = sizeof out;
        // A character counts only if it converts and gives exactly two GBK bytes whose second is
        // the wanted trail byte. A failed conversion skips to the next code point.
        if (iconv(cd, &in, &in_left, &to, &out_left) != (size_t)-1 && to - out == 2 && out[1] == trail)
            found = {std::string(utf8, 3), std::string(out, 2)};
    }
    // One converter serves the whole scan and is closed once found or exhausted. GBK is stateless,
    // so earlier calls do not change later results.
    iconv_close(cd);
    return found;
}

// Each line's shape and what may follow it. After a setting's values:
// nothing, a comment ("//", "#", "/* */") that is never searched for
// settings, or help after ";" (a gains line: its next gain, by name or
// after a comma alone). After a title: nothing or a comment. A comment
// line at any length. Anything else is refused with its line named, and so
// is a second value for what a line of the text set already: never a
// setting dropped, never a reason the text does not hold.
TEST_F(SettingsFileTest, EachLineShapeTakesOnlyWhatMayFollowIt)
{
    struct Case {
        const char *name;
        std::string text;
        Words expect;
        std::vector<std::string> said; // not taken: what the console says
    };
    // 300 characters is longer than the 255 a line holds, so comments built from it test that
    // comment text may run past the limit.
    const std::string x300(300, 'x');
    const std::string own = read_file(golden_path());
    // The camera's LED line, a line further down behind the user's.
    const long own_led = (long)own.find("\nLED=[") + 1;
    const int own_led_line = (int)std::count(own.begin(), own.begin() + own_led, '\n') + 2;
    // The line of "VIDEO MODE 2" within `own` itself, since that case puts nothing in front. It
    // uses the same count-plus-one rule.
    const int own_video2_line = (int)std::count(own.begin(), own.begin() + (long)own.find("VIDEO MODE 2"), '\n') + 1;
    // Replaces the first occurrence only. A missing pattern fails the test and returns the text
    // unchanged, so a case built from a stale golden file shows why.
    auto replaced = [](std::string text, const std::string &from, const std::string &to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The UTF-8 forms are unused here. Only the GBK bytes go into the texts, as raw bytes the
    // parser must read without UTF-8.
    const auto [gbk_open_utf8, gbk_open] = gbk_char_ending_in('[');
    const auto [gbk_close_utf8, gbk_close] = gbk_char_ending_in(']');
    ASSERT_FALSE(gbk_open.empty() || gbk_close.empty()) << "iconv knows GBK";
    // The rows show what may follow each line shape. For example, "LED=[0] // was LED=[1]" is
    // taken, while "LED=[0];was [1]" is refused because help may not hold a "[".
    const Case cases[] = {
        // After a setting's values.
        {"a // comment holding a setting", "LED=[0] // was LED=[1]\r\n", {{24, 0}}, {}},
        {"a // comment holding another key", "LED=[0] // was Default Mode=[2]\r\n", {{24, 0}}, {}},
        {"a # comment", "LED=[0] # was [1]\r\n", {{24, 0}}, {}},
        {"a /* */ comment, then help", "LED=[0] /* was 1 */ ;set LED\r\n", {{24, 0}}, {}},
        {"help, then a // comment holding a setting", "LED=[0];set LED // Default Mode=[2]\r\n", {{24, 0}}, {}},
        {"help with a /* */ comment holding a [value]", "LED=[0];set /* [1] */ LED\r\n", {{24, 0}}, {}},
        {"a setting, then a comment past 255 characters", "LED=[0] // " + x300 + "\r\nTV out=[0]\r\n",
         {{24, 0}, {27, 0}}, {}},
        {"gains with blanks between",
         "Customized White Balance 1 Red Gain = [300] , Green Gain = [256] , Blue Gain = [280] ;\r\n",
         {{81, 300}, {82, 256}, {83, 280}}, {}},
        {"a comma, then another key", "LED=[0], Default Mode:[2]\r\n", {},
         {"line 1 not taken: \",DefaultMode:[2]\" after its value: only help after ; or a comment may follow"}},
        {"another key and a number", "Auto Power off=[2]\r\nLED=[0] Default Mode 2\r\n", {},
         {"line 2 not taken: \"DefaultMode2\" after its value"}},
        {"another key, = and a number", "LED=[0] Default Mode= 2\r\n", {},
         {"line 1 not taken: \"DefaultMode=2\" after its value"}},
        {"a word without ;", "LED=[0] on\r\n", {}, {"line 1 not taken: \"on\" after its value"}},
        {"a /* */ comment, then a setting", "LED=[0] /* x */ Default Mode=[2]\r\n", {},
         {"line 1 not taken: \"DefaultMode=[2]\" after its value"}},
        {"a [value] in the help", "LED=[0];was [1]\r\n", {}, {"line 1 not taken: a [ in its help (\"was[1]\")"}},
        {"gains with their values alone", "Customized White Balance 1 Red Gain=[400],[256],[400];\r\n",
         {{81, 400}, {82, 256}, {83, 400}}, {}},
        {"gains with their values alone, blanks between",
         "Customized White Balance 3 Red Gain = [ 300 ] , [ 256 ] , [ 280 ] ; gains\r\n",
         {{87, 300}, {88, 256}, {89, 280}}, {}},
        {"gains without the next gain's name",
         "Customized White Balance 1 Red Gain=[300] Green=[256] Blue=[280];\r\n", {},
         {"line 1 not taken: \"Green=\" before the next gain, not \",GreenGain=\" or \",\""}},
        {"gains with no comma between", "Customized White Balance 1 Red Gain=[300][256][280];\r\n", {},
         {"line 1 not taken: nothing before the next gain, not \",GreenGain=\" or \",\""}},
        // After a title.
        {"a title, then a /* */ comment", "VIDEO MODE 2 /* second mode */\r\nMovie Sound=[1]\r\n", {{40, 1}}, {}},
        {"a title, then two comments", "VIDEO MODE 2 /* a */ // b\r\nMovie Sound=[1]\r\n", {{40, 1}}, {}},
        {"a title, then a comment past 255 characters", "VIDEO MODE 2 // " + x300 + "\r\nMovie Sound=[1]\r\n",
         {{40, 1}}, {}},
        {"a title, a /* */ comment, then a setting", "VIDEO MODE 2 /* second mode */ LED=[0]\r\n", {},
         {"line 1 not taken: \"LED=[0]\" after the title"}},
        // Comment lines at any length, read whole: what follows a "*/" past
        // 255 characters is judged as after any comment, and a setting or
        // help there lies past what a line holds.
        {"a # line past 255 characters", "# " + x300 + "\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"a // line past 255 characters", "// " + x300 + "=[1]\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"a Chinese comment of 256 characters", settingsforms::chinese_comment(256) + "\r\nLED=[0]\r\n", {{24, 0}},
         {}},
        {"a /* */ line past 255 characters", "/*\r\n" + x300 + "\r\n*/\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"a one-line /* */ past 255 characters", "/* " + x300 + " */\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"a one-line /* */ past 255 characters, then //", "/*" + x300 + "*/ // " + x300 + "\r\nLED=[0]\r\n",
         {{24, 0}}, {}},
        {"a one-line /* */ past 255 characters, then #", "/*" + x300 + "*/ # note\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"a /* */ after a value, past 255 characters", "LED=[0] /*" + x300 + "*/\r\nTV out=[0]\r\n",
         {{24, 0}, {27, 0}}, {}},
        {"a /* opened past 255 characters runs on",
         "/*" + x300 + "*/ /* and on:\r\nLED=[1]\r\n*/\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"a */ past 255 characters, then a setting", "/*" + x300 + "*/ LED=[0]\r\nTV out=[0]\r\n", {},
         {"line 1 not taken: what lies past 255 characters is not read"}},
        {"a value, a */ past 255 characters, then a setting",
         "LED=[0] /*" + x300 + "*/ Default Mode=[2]\r\n", {},
         {"line 1: longer than 255 characters", "line 1 not taken: what lies past 255 characters is not read"}},
        {"help, a */ past 255 characters, then # in help", "Sunny /*" + x300 + "*/ # more\r\nLED=[0]\r\n", {},
         {"line 1 not taken: what lies past 255 characters is not read"}},
        // One value a setting.
        {"a key in each video mode", "Movie Sound=[1]\r\nVIDEO MODE 2\r\nMovie Sound=[2]\r\n", {{39, 1}, {40, 2}}, {}},
        {"a key twice", "LED=[0]\r\nTV out=[0]\r\nLED=[1]\r\n", {},
         {"line 3 not taken: set already at line 1 (LED=[0]): one value a setting (LED=[1])"}},
        {"a user's setting before the camera's own", "LED=[0]\r\n" + own, {},
         {"line " + std::to_string(own_led_line) + " not taken: set already at line 1 (LED=[0])"}},
        {"a key twice in one mode, titled again",
         "VIDEO MODE 2\r\nMovie Sound=[1]\r\nVIDEO MODE 1\r\nVIDEO MODE 2\r\nMovie Sound=[2]\r\n", {},
         {"line 5 not taken: set already at line 2 (Movie Sound=[1])"}},
        {"two keys of one word", "PHOTO MODE\r\nPhoto Rotate=[1]\r\nMovie Rotate=[2]\r\n", {},
         {"line 3 not taken: set already at line 2 (Photo Rotate=[1])"}},
        {"the clock text twice", "Date time=[2019/02/03-04:05:06]\r\nDate time=[2020/02/03-04:05:06]\r\n", {},
         {"line 2 not taken: set already at line 1"}},
        // A title not taken leaves the mode of the lines under it unknown:
        // they are not held against the mode before it, and a fault further
        // down is named.
        {"the camera's own text, a title not taken and a fault further down",
         replaced(replaced(own, "VIDEO MODE 2", "VIDEO MODE 2 settings"), "\nLED=[0]", "\nLED=[on]"), {},
         {"line " + std::to_string(own_video2_line) + " not taken: \"settings\" after the title",
          "line " + std::to_string(own_led_line - 1) + " not taken: \"on\" is not a number",
          "syscfg2.txt: 2 lines not taken"}},
        {"a title not taken, then the next title",
         "Movie Sound=[1]\r\nVIDEO MODE 2 settings\r\nMovie Sound=[2]\r\nPHOTO MODE\r\nMovie Sound=[1]\r\n"
         "Photo Rotate=[1]\r\nMovie Rotate=[2]\r\n",
         {},
         {"line 2 not taken", "line 7 not taken: set already at line 6 (Photo Rotate=[1])",
          "syscfg2.txt: 2 lines not taken"}},
        // Help holds no "[": one put there is named as help's, no key made of
        // its words.
        {"an edited help line", "Snow used for snow day [I use 5]\r\nLED=[0]\r\n", {},
         {"line 1 not taken: a [ on a line of help, which holds no key: a [value] there would not be read (Snow used "
          "for snow day [I use 5])"}},
        // A "[" or "]" byte inside a character of another encoding.
        {"GBK: a \"[\" byte in a comment", "// " + gbk_open + "\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"GBK: a \"]\" byte in help", "Setting " + gbk_close + "\r\nLED=[0]\r\n", {{24, 0}}, {}},
        {"GBK: a \"[\" byte in help", "Setting " + gbk_open + "\r\nLED=[0]\r\n", {},
         {"line 1 not taken: a \"[\" after the byte 0x", ", maybe inside a character of a text not in UTF-8"}},
        {"GBK: a \"[\" byte in a setting's help", "LED=[0];" + gbk_open + "\r\n", {},
         {"line 1 not taken: a \"[\" after the byte 0x", ", maybe inside a character of a text not in UTF-8"}},
        {"UTF-8: a character before a [value] in help", "LED=[0];\xE8\xAE\xBE[1]\r\n", {},
         {"line 1 not taken: a [ in its help (\"<U+8BBE>[1]\")"}},
    };
    // The same helper as in the form test: a reset parser, a marked record, and then either the
    // listed words or the listed refusal lines.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_taken_or_refused(c.text, c.expect, c.said);
    }
}

// A line of a setting's shape that is not taken is named with its line
// number and why, and so is a confirmed clock that is no date; the text is
// then not taken at all: the record, the parser's state, the clock and the
// power keys stay as they were. Values out of range are not among them:
// they take the key's fallback.
TEST_F(SettingsFileTest, LinesNotTakenAreNamedAndNothingOfTheTextApplies)
{
    // Every case here must be refused with fileRead's -2. `said` lists text each refusal must
    // print.
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> said;
    };
    // Twenty-five unknown-key lines. With them, the "many lines" case checks that the console
    // names the first 20 lines, summarises the other 5, and gives the total of 25.
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "Foo=[1]\r\n";
    // 1000 characters is several times the 255-character line. Help or a title of this length is
    // refused for what it hides, not merely cut.
    const std::string x1000(1000, 'x');
    // Each row's `said` is matched as a substring. A row may give only part of a message, such as
    // "\"0x2\" is not a number", to pin the reason without its line number.
    const Case cases[] = {
        {"unknown key among taken ones",
         "VIDEO MODE 2\r\nPower off=[0]\r\nMovie Sound=[1]\r\nFoo Bar=[1]\r\nAuto Power off=[2]\r\n",
         {"line 4 not taken: unknown key \"FooBar\" (Foo Bar=[1])"}},
        {"a name no key has in any case", "LED=[0]\r\nLeds=[0]\r\n", {"line 2 not taken: unknown key \"Leds\""}},
        {"bracket before the key", "]LED=[0]\r\n", {"line 1 not taken: unknown key \"]LED\""}},
        {"control bytes", "\r\n\x01\xff=[[]]==;;\r\n\x7f\x80\r\n",
         {"line 2 not taken: unknown key \"??\" (?" "?=[[]]==;;)"}},
        {"key without brackets", "LED=0\r\n", {"line 1 not taken: no [value] after = (LED=0)"}},
        {"double =", "LED==[0]\r\n", {"line 1 not taken: no [value] after ="}},
        {"no =", "LED [0]\r\n", {"line 1 not taken: no = before [value]"}},
        {"key alone", "LED\r\n", {"line 1 not taken: no =[value] after the key"}},
        {"no ]", "LED=[0\r\n", {"line 1 not taken: no ] after [value"}},
        {"empty value", "LED=[]\r\n", {"line 1 not taken: \"\" is not a number"}},
        {"letters after digits", "Auto Power off=[2abc]\r\n", {"\"2abc\" is not a number"}},
        {"hexadecimal", "Auto Power off=[0x2]\r\n", {"\"0x2\" is not a number"}},
        {"gains, one missing", "Customized White Balance 1 Red Gain=[300],Green Gain=[400];\r\n",
         {"three [values] wanted"}},
        {"gains, garbage", "Customized White Balance 1 Red Gain=[300],Green Gain=[200],Blue Gain=[9x];\r\n",
         {"\"9x\" is not a number"}},
        {"clock confirmation not a number", "Date time=[2019/02/03-04:05:06]\r\nModify datetime=[yes]\r\n",
         {"line 2 not taken: \"yes\" is not a number"}},
        {"format confirmation not a number", "FormatCard=[1]\r\nConfirmFormat=[x]\r\n",
         {"line 2 not taken: \"x\" is not a number"}},
        {"key past 255 characters", "\r\n" + std::string(300, 'x') + "LED=[0]\r\n",
         {"line 2: longer than 255 characters, 52 ignored", "line 2 not taken: its = lies past 255 characters"}},
        {"value past 255 characters", "LED=[" + std::string(300, '0') + "]\r\n",
         {"line 1 not taken: its [value] runs past 255 characters"}},
        {"NUL inside the key", std::string("TV out=[0]\r\nLE\0D=[0]\r\n", 21),
         {"line 2 not taken: its = lies past a NUL character (LE)"}},
        // Whatever stands between a key and its [value] in place of "=".
        {"a colon for =", "LED=[0]\r\nDefault Mode:[2]\r\n",
         {"line 2 not taken: \":\" between the key and [value], not = (Default Mode:[2])"}},
        {"a full-width =", "LED=[0]\r\nDefault Mode\xEF\xBC\x9D[2]\r\n",
         {"line 2 not taken: \"<U+FF1D>\" between the key and [value], not = (Default Mode<U+FF1D>[2])"}},
        {"a dash for =", "Default Mode=[2]\r\nLED - [0]\r\n",
         {"line 2 not taken: \"-\" between the key and [value], not = (LED - [0])"}},
        {"full-width brackets", "LED=[0]\r\nDefault Mode\xEF\xBC\x9D\xEF\xBC\xBB" "2\xEF\xBC\xBD\r\n",
         {"line 2 not taken: \"<U+FF1D><U+FF3B>2<U+FF3D>\" after the key, not =[value]"}},
        {"a key, a colon and a number", "Default Mode: 2\r\n", {"line 1 not taken: \":2\" after the key, not =[value]"}},
        {"a title with more after it", "VIDEO MODE 2:\r\nMovie Sound=[1]\r\n",
         {"line 1 not taken: \":\" after the title (VIDEO MODE 2:)"}},
        // A line that starts with a key or a title is that key's or title's,
        // whatever follows: never help, never the mode before.
        {"a title, then a word", "VIDEO MODE 2 settings\r\nMovie Resolution=[2]\r\n",
         {"line 1 not taken: \"settings\" after the title (VIDEO MODE 2 settings)"}},
        {"the photo title, then a word", "PHOTO MODE only\r\nPhoto Mode Capture Size=[2]\r\n",
         {"line 1 not taken: \"only\" after the title (PHOTO MODE only)"}},
        {"a key, a blank and a number", "Default Mode 2\r\n", {"line 1 not taken: \"2\" after the key, not =[value]"}},
        {"LED 0", "LED 0\r\n", {"line 1 not taken: \"0\" after the key, not =[value] (LED 0)"}},
        {"LED, a tab, 0", "LED\t0\r\n", {"line 1 not taken: \"0\" after the key, not =[value]"}},
        {"help that starts with a key", "LEDs blink when it records\r\n",
         {"line 1 not taken: \"sblinkwhenitrecords\" after the key, not =[value]"}},
        {"a key with a number before =", "Movie Sound 2=[1]\r\n", {"line 1 not taken: unknown key \"MovieSound2\""}},
        {"a second setting after the value", "LED=[0] Default Mode=[2]\r\n",
         {"line 1 not taken: \"DefaultMode=[2]\" after its value: only help after ; or a comment may follow"}},
        {"a second setting in the help", "Default Mode=[1];was LED=[1]\r\n",
         {"line 1 not taken: a [ in its help (\"wasLED=[1]\"): a [value] there would not be read"}},
        {"a setting after a help word", "note: LED=[0]\r\n", {"line 1 not taken: unknown key \"note:LED\""}},
        {"a /* no */ closes", "LED=[0]\r\n/* old settings\r\nDefault Mode=[2]\r\n",
         {"line 2 not taken: a /* comment that no */ closes: the lines after it would not be read (/* old settings)"}},
        {"a key in Chinese", "\xE6\xA8\xA1\xE5\xBC\x8F\xEF\xBC\x9A[2]\r\n",
         {"line 1 not taken: unknown key \"<U+6A21><U+5F0F><U+FF1A>\""}},
        {"a [value] alone", "[2]\r\n", {"line 1 not taken: no key before [value] ([2])"}},
        {"help before a [value]", "Sunny(Rgain=484) [484]\r\n",
         {"line 1 not taken: a [ on a line of help, which holds no key: a [value] there would not be read"}},
        {"an empty clock, confirmed", "Date time=[]\r\nModify datetime=[1]\r\n",
         {"line 1 not taken: no date to set the clock to: an empty clock text (Date time=[])"}},
        {"an empty clock, confirmed before it", "Modify datetime=[1]\r\nDate time=[]\r\n",
         {"line 2 not taken: no date to set the clock to: an empty clock text"}},
        // A line holds 255 characters, however many bytes each takes.
        {"a Chinese help line of 256 characters", settingsforms::chinese_comment(256).substr(2) + "\r\nLED=[0]\r\n",
         {"line 1: longer than 255 characters, 1 ignored",
          "line 1 not taken: what lies past 255 characters is not read"}},
        {"a clock text of 19 characters in more bytes",
         "Date time=[\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94/02/30-12:00:00]\r\n",
         {"line 1 not taken: a clock text of 19 characters in 27 bytes, past the 19 bytes the record holds"}},
        // What a NUL or the cut hides is not taken as read, whatever shows.
        {"a setting behind 300 blanks", "Default Mode=[2]\r\n" + std::string(300, ' ') + "LED=[0]\r\n",
         {"line 2 not taken: what lies past 255 characters is not read"}},
        {"a setting behind 260 tabs", "Default Mode=[2]\r\n" + std::string(260, '\t') + "LED=[0]\r\n",
         {"line 2 not taken: what lies past 255 characters is not read"}},
        {"help past 255 characters", "LED=[0];" + x1000 + "\r\n",
         {"line 1 not taken: what lies past 255 characters is not read (LED=[0];xxx"}},
        {"a title past 255 characters", x1000 + "\r\nLED=[0]\r\n",
         {"line 1 not taken: what lies past 255 characters is not read"}},
        {"NUL as the first byte", std::string("\0Default Mode=[2]\r\nLED=[0]\r\n", 28),
         {"line 1 not taken: what lies past a NUL character is not read ()"}},
        {"NUL as the second byte", std::string("D\0efault Mode=[2]\r\nLED=[0]\r\n", 28),
         {"line 1 not taken: its = lies past a NUL character (D)"}},
        {"NUL at a line's start", std::string("Default Mode=[2]\r\n\0LED=[0]\r\n", 28),
         {"line 2 not taken: what lies past a NUL character is not read ()"}},
        {"NUL after a whole setting", std::string("LED=[0]\0junk\r\nAuto Power off=[2]\r\n", 34),
         {"line 1 not taken: what lies past a NUL character is not read (LED=[0])"}},
        {"NULs only", std::string(64, '\0'), {"line 1 not taken: what lies past a NUL character is not read"}},
        {"UTF-32", std::string("\xFF\xFE\0\0L\0\0\0", 8), {"syscfg2.txt is a UTF-32 text"}},
        // A confirmed clock is checked as the clock would take it.
        {"February 30", "Date time=[2024/02/30-12:00:00]\r\nModify datetime=[1]\r\n",
         {"line 1 not taken: no date to set the clock to: no such day or time in the order yyyy/mm/dd-hh:mm:ss "
          "(Date time=[2024/02/30-12:00:00])"}},
        {"1969", "Power on=[0]\r\nDate time=[1969/12/31-23:59:59]\r\nModify datetime=[1]\r\n",
         {"line 2 not taken: no date to set the clock to: a year before 1970"}},
        {"2100", "Modify datetime=[1]\r\nDate time=[2100/01/01-00:00:00]\r\n",
         {"line 2 not taken: no date to set the clock to: a year past 2099, the clock's last"}},
        {"another format's order", "Date format=[1]\r\nDate time=[2019/02/03-04:05:06]\r\nModify datetime=[1]\r\n",
         {"line 2 not taken: no date to set the clock to: no such day or time in the order dd/mm/yyyy-hh:mm:ss"}},
        {"letters after the clock", "Date time=[2019/2/3-4:5:6x]\r\nModify datetime=[1]\r\n",
         {"not a date and time in the order yyyy/mm/dd-hh:mm:ss"}},
        {"clock past 19 characters", "Date time=[2019/02/03-04:05:06789]\r\nModify datetime=[1]\r\n",
         {"line 1 not taken: a clock text longer than 19 characters"}},
        {"many lines", many,
         {"======syscfg2.txt line 20 not taken", "======syscfg2.txt: 5 more lines not taken",
          "======syscfg2.txt: 25 lines not taken: nothing of the text is applied"}},
    };
    // Every row runs from the same reset parser and marked record, so the checks below compare
    // against a known before-state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings_parser_reset();
        fill_untouched();
        const DvSystemParam before = *app_pref_user;
        // The microcontroller's write count before the parse. A refused text that still programmed
        // a power key would raise it.
        const size_t mcu = events("mcu w").size();
        // parse() also runs settings_apply_effects, so the checks below cover effects as well as
        // parsing.
        const std::string out = parse(c.text, -2);
        for (const std::string &said : c.said)
            EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
        // No output may name a line past 20. This bounds the console output of a file full of bad
        // lines, as the 25-line case shows.
        EXPECT_EQ(out.find("line 21 not taken"), std::string::npos) << out;
        // A refused text must leave the record exactly as before, including words set by lines
        // that came before the bad one.
        EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(before));
        // Mode 0 is the reset state. A title in a refused text must not move the parser's mode for
        // the next text.
        EXPECT_EQ(curMode, 0);
        EXPECT_STREQ(setDatetime, "");
        EXPECT_EQ(g_change_date_tag, 0);
        EXPECT_EQ(g_format_tag, 0);
        EXPECT_EQ(events("mcu w").size(), mcu);
        // The only clock set logged is the one made during setup. A refused text, even with a
        // confirmed date, must add none.
        EXPECT_TRUE(events("clock set").size() == 1u) << "the fixture's only";
    }
}

TEST_F(SettingsFileTest, PowerKeysProgramTheMicrocontroller)
{
    // Power on=[7] is out of range and takes the fallback 1, which sends 0x00. Power off=[0] sends
    // 0x01.
    parse("Power off=[0]\r\nPower on=[7]\r\n");
    // Delay (1) for a 0, fast (0) for the fallback 1: each key once.
    EXPECT_EQ(events("mcu w 2 ").size(), 1u);
    EXPECT_EQ(events("mcu w 2 0x01").size(), 1u);
    EXPECT_EQ(events("mcu w 1 ").size(), 1u);
    EXPECT_EQ(events("mcu w 1 0x00").size(), 1u);
    // A key given twice is not taken: neither value reaches the microcontroller.
    parse("Power on=[0]\r\nPower on=[1]\r\n", -2);
    EXPECT_EQ(events("mcu w 1 ").size(), 1u);
}

// What the text sets beyond the record, refused by its device, is told by
// the call that failed and is no success; the rest is still done.
TEST_F(SettingsFileTest, AClockOrPowerKeyTheDeviceRefusesIsToldAndFails)
{
    // `node` names a device file made missing before the parse. The two flags say whether the
    // clock set and the power-off write must still happen.
    struct Case {
        const char *name, *conf, *node; // node: a device taken away
        const char *text;
        std::vector<std::string> said;
        bool clock_set, power_key_set;
    } cases[] = {
        {"the clock chip refuses", "fail_from = 0x401C700A 1\n", nullptr,
         "Power off=[0]\r\nDate time=[2030/01/02-03:04:05]\r\nModify datetime=[1]\r\n",
         {"------ioctl: DU_RTC_SET_TIME failed", "======the clock could not be set to 2030/01/02-03:04:05"}, false,
         true},
        {"no microcontroller", "", "/dev/kxmcudev",
         "Power off=[0]\r\nPower on=[1]\r\nDate time=[2030/01/02-03:04:05]\r\nModify datetime=[1]\r\n",
         {"Open /dev/kxmcudev error!", "======set_power_off_key_status(1) failed",
          "======set_power_on_key_status(0) failed"},
         true, false},
    };
    // Each case needs its own simulated board, because the failure comes from conf_ or a missing
    // node set at start-up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp restarts the board with the new conf_. Assigning conf_ alone would
        // not reach a board already started.
        TearDown();
        conf_ = c.conf;
        SetUp();
        // Removing the microcontroller's device node makes its open fail, while the clock chip
        // still works.
        if (c.node)
            sim::set_node(c.node, sim::Node::missing);
        write_file(host(kTxt), c.text);
        const size_t clock_sets = events("clock set").size();
        int rc = 0;
        const std::string out = capture_stdout([&] {
            // The text itself is valid, so fileRead takes it (0). The device failures appear only
            // when the effects are applied.
            EXPECT_EQ(fileRead(), 0);
            // Effects return -1 if any device refused, but the others are still done: the clock is
            // set even when the microcontroller is missing.
            rc = settings_apply_effects();
        });
        EXPECT_EQ(rc, -1);
        for (const std::string &said : c.said)
            EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
        // Clock sets are counted relative to before the parse, because setup's own set is already
        // in the log.
        EXPECT_EQ(events("clock set").size() - clock_sets, c.clock_set ? 1u : 0u);
        // The power-off write is counted absolutely, which works because SetUp gave each case a
        // new event log.
        EXPECT_EQ(events("mcu w 2 0x01").size(), c.power_key_set ? 1u : 0u);
        // A second call returns 0 with nothing left pending. A refused effect is reported once and
        // not retried.
        EXPECT_EQ(settings_apply_effects(), 0) << "done once: nothing is left pending";
    }
}

TEST_F(SettingsFileTest, ProgressLinesShowTheValueBeforeTheCheck)
{
    // White Balance 12 is out of range (ParserRules shows 10 falling back to 0), so the progress
    // line must print 12, the value as read before the range check.
    std::string out = parse("White Balance=[12]\r\nAudioInputPath=[1]\r\n"
                            "Customized White Balance 2 Red Gain=[300],Green Gain=[256],Blue Gain=[280];\r\n");
    // The gains print twice: once as the raw comma list the parser built, and once after they are
    // stored for set 2.
    EXPECT_NE(out.find("whiteBalance 12\n"), std::string::npos);
    EXPECT_NE(out.find("AUDIOINPUTPATH AUDIOINPUTPATH 1\n"), std::string::npos);
    EXPECT_NE(out.find("300,256,280, \n"), std::string::npos);
    EXPECT_NE(out.find("wb2  r=300,g=256,b=280\n"), std::string::npos);
}

// The parser's mode and pending state persist across fileRead calls and change only at
// settings_parser_reset or a new title.
TEST_F(SettingsFileTest, ParserStateLastsUntilReset)
{
    fill_untouched();
    // A text holding only a title sets video mode 2. The next text's Movie Sound line then writes
    // element 1.
    parse("VIDEO MODE 2\r\n");
    parse("Movie Sound=[1]\r\n");
    EXPECT_EQ(app_pref_user->MovieSound[1], 1);
    settings_parser_reset();
    // After the reset the mode is back to video mode 1, so Movie Sound writes element 0 and
    // element 1 keeps the 1 from before.
    parse("Movie Sound=[0]\r\n");
    EXPECT_EQ(app_pref_user->MovieSound[0], 0);
    EXPECT_EQ(app_pref_user->MovieSound[1], 1);
}

TEST_F(SettingsFileTest, ClockTextAppliesOnlyWhenConfirmed)
{
    // 2019-02-03 04:05:06 UTC
    const time_t target = 1549166706;
    // `record_text` is what the record's Datetime must hold afterwards, and `pending` is what
    // setDatetime must still hold.
    struct Case {
        const char *name;
        const char *text;
        bool set;
        const char *record_text; // Datetime afterwards
        const char *pending;     // setDatetime afterwards
    };
    // The order of the two lines matters. With the confirmation after the text, the text stays
    // pending. With the confirmation first, the clock is set when the text arrives and nothing
    // remains pending.
    const Case cases[] = {
        {"not confirmed", "Date time=[2019/02/03-04:05:06]\r\nModify datetime=[0]\r\n", false, "",
         "2019/02/03-04:05:06"},
        {"confirmed after", "Date time=[2019/02/03-04:05:06]\r\nModify datetime=[1]\r\n", true, "2019/02/03-04:05:06",
         "2019/02/03-04:05:06"},
        {"confirmed before", "Modify datetime=[1]\r\nDate time=[2019/02/03-04:05:06]\r\n", true,
         "2019/02/03-04:05:06", ""},
        {"day first", "Date format=[1]\r\nDate time=[03/02/2019-04:05:06]\r\nModify datetime=[1]\r\n", true,
         "03/02/2019-04:05:06", "03/02/2019-04:05:06"},
        {"month first", "Date format=[2]\r\nDate time=[02/03/2019-04:05:06]\r\nModify datetime=[1]\r\n", true,
         "02/03/2019-04:05:06", "02/03/2019-04:05:06"},
        {"empty, not confirmed", "Date time=[]\r\nModify datetime=[0]\r\n", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp again puts the board clock back near kFixedClock. The unconfirmed cases rely on
        // that after an earlier case moved the clock to 2019.
        SetUp();
        parse(c.text);
        time_t now = bd_time(nullptr);
        // The checks allow 60 seconds after the expected time, so a slow run still passes while a
        // clock that was never moved fails.
        if (c.set) {
            EXPECT_GE(now, target);
            EXPECT_LE(now, target + 60);
        } else {
            EXPECT_GE(now, kFixedClock);
            EXPECT_LE(now, kFixedClock + 60);
        }
        EXPECT_STREQ(app_pref_user->Datetime, c.record_text);
        EXPECT_STREQ(setDatetime, c.pending);
    }
}

// A clock text left waiting by an earlier text and confirmed by this one
// is named by the confirmation, the line of this text that set it. An
// empty clock text of this text, confirmed, is this text's: no date.
TEST_F(SettingsFileTest, AClockWaitingFromAnEarlierTextIsNamedByItsConfirmation)
{
    parse("\r\n\r\nDate time=[2024/02/30-12:00:00]\r\n");
    EXPECT_STREQ(setDatetime, "2024/02/30-12:00:00");
    const std::string out = parse("LED=[0]\r\nModify datetime=[1]\r\n", -2);
    EXPECT_NE(out.find("======syscfg2.txt line 2 not taken: no date to set the clock to: no such day or time"),
              std::string::npos)
        << out;
    // The refusal keeps the earlier pending text, so a later confirmation would meet the same bad
    // date again.
    EXPECT_STREQ(setDatetime, "2024/02/30-12:00:00") << "still waiting, as before the text";
    // A confirmed empty clock text is this text's, and no date.
    const std::string empty = parse("Date time=[]\r\nModify datetime=[1]\r\n", -2);
    EXPECT_NE(empty.find("======syscfg2.txt line 1 not taken: no date to set the clock to: an empty clock text"),
              std::string::npos)
        << empty;
    EXPECT_STREQ(setDatetime, "2024/02/30-12:00:00");
}

TEST_F(SettingsFileTest, FormatConfirmationNeedsTwoOnes)
{
    struct Case {
        const char *name;
        const char *text;
        int format_tag, format;
    };
    // g_format_tag follows FormatCard, and do_format becomes 1 only when ConfirmFormat=[1]
    // follows. ConfirmFormat=[0] withdraws the tag.
    const Case cases[] = {
        {"one", "FormatCard=[1]\r\n", 1, 0},
        {"two", "FormatCard=[1]\r\nConfirmFormat=[1]\r\n", 1, 1},
        {"withdrawn", "FormatCard=[1]\r\nConfirmFormat=[0]\r\n", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings_parser_reset();
        parse(c.text);
        EXPECT_EQ(g_format_tag, c.format_tag);
        EXPECT_EQ(do_format, c.format);
    }
}

TEST_F(SettingsFileTest, KeyLookup)
{
    // Every table entry must find its own index, so no key text may match an earlier entry under
    // findKey's comparison.
    for (int i = 0; i < SETTINGS_KEY_COUNT; ++i)
        EXPECT_EQ(findKey(keyTable[i]), i) << keyTable[i];
    // The keys are stored without blanks, as the parser compares them after removing spaces.
    // "VIDEO MODE 1" is looked up as "VIDEOMODE1".
    EXPECT_EQ(findKey("VIDEOMODE1"), 4);
    EXPECT_EQ(findKey("CustomizedWhiteBalance3RedGain"), 49);
    // An empty, partial or null name finds nothing and returns -1 rather than a key index.
    EXPECT_EQ(findKey(""), -1);
    EXPECT_EQ(findKey("LEDs"), -1);
    EXPECT_EQ(findKey(nullptr), -1);
    // strcmpy returns -1, 0 or 1. A string that is a prefix of another sorts first.
    EXPECT_EQ(strcmpy("a", "a"), 0);
    EXPECT_EQ(strcmpy("a", "b"), -1);
    EXPECT_EQ(strcmpy("b", "a"), 1);
    EXPECT_EQ(strcmpy("a", "ab"), -1);
    // "\xff" sorts after "a", so bytes are compared as unsigned values.
    EXPECT_EQ(strcmpy("\xff", "a"), 1);
    // Unknown indexes and values that are no number do nothing, and say so.
    fill_untouched();
    DvSystemParam before = *app_pref_user;
    const int led = findKey("LED"), gains = findKey("CustomizedWhiteBalance2RedGain");
    capture_stdout([&] {
        // Indexes -1, 57 and 255 are refused with -1, and so are a value that is no number and a
        // gains list with only two entries. The record's bytes must stay unchanged through all of
        // them.
        EXPECT_EQ(setTableVale(-1, "1"), -1);
        EXPECT_EQ(setTableVale(57, "1"), -1);
        EXPECT_EQ(setTableVale(255, "1"), -1);
        EXPECT_EQ(setTableVale(led, "on"), -1);
        EXPECT_EQ(setTableVale(gains, "300,256,"), -1);
    });
    EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(before));
    capture_stdout([&] {
        EXPECT_EQ(setTableVale(led, "0"), 0);
        EXPECT_EQ(setTableVale(gains, "300,256,280,"), 0);
    });
    EXPECT_EQ(app_pref_user->LED, 0);
    // Set 2's gains are stored in row 1 of CustomizedWhiteBalance, so [1][2] is its third gain,
    // 280.
    EXPECT_EQ(app_pref_user->CustomizedWhiteBalance[1][2], 280);
}

TEST_F(SettingsFileTest, WriterFollowsTheDateFormat)
{
    struct Case {
        int format;
        const char *order; // of year, month, day
    };
    // Format 7 is out of range and the writer falls back to year/month/day, the same order as
    // format 0.
    const Case cases[] = {{0, "ymd"}, {1, "dmy"}, {2, "mdy"}, {7, "ymd"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        app_pref_user->Dateformat = c.format;
        time_t from = bd_time(nullptr);
        capture_stdout([] { EXPECT_EQ(WriteTxtCfgToSDCard(), 0); });
        time_t to = bd_time(nullptr);
        std::set<std::string> allowed;
        // Every second from `from` to `to` is formatted in UTC with gmtime_r, so a write that
        // crosses a second boundary still matches one of them.
        for (time_t t = from; t <= to; ++t) {
            struct tm tm;
            gmtime_r(&t, &tm);
            char s[32];
            int y = tm.tm_year + 1900, mo = tm.tm_mon + 1, d = tm.tm_mday;
            if (c.order[0] == 'y')
                snprintf(s, sizeof s, "%04d/%02d/%02d", y, mo, d);
            else if (c.order[0] == 'd')
                snprintf(s, sizeof s, "%02d/%02d/%04d", d, mo, y);
            else
                snprintf(s, sizeof s, "%02d/%02d/%04d", mo, d, y);
            // Every date form is exactly 10 characters (4+2+2 digits and two slashes), so the time
            // part is written from offset 10 on.
            snprintf(s + 10, sizeof s - 10, "-%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
            allowed.insert(s);
        }
        std::string clock = written_clock(read_file(host(kTxt)));
        EXPECT_TRUE(allowed.count(clock)) << clock;
    }
}

TEST_F(SettingsFileTest, WriterWithoutRootfsVersionOrCard)
{
    // With no rootfs version set up, the writer still succeeds. It prints a warning and writes "No
    // Ver" in the version line.
    std::string out = capture_stdout([] { EXPECT_EQ(WriteTxtCfgToSDCard(), 0); });
    EXPECT_NE(out.find("=======rootfs is too old ........"), std::string::npos);
    EXPECT_NE(read_file(host(kTxt)).find("\r\nrootfs version:No Ver\r\n"), std::string::npos);

    // Removing the card's folder makes the writer's fopen fail. It returns -1 and reports it on
    // the console.
    std::filesystem::remove_all(host("/mnt/sdcard0"));
    out = capture_stdout([] { EXPECT_EQ(WriteTxtCfgToSDCard(), -1); });
    EXPECT_NE(out.find("=======write_config_txt fopen failed"), std::string::npos);
}

TEST_F(SettingsFileTest, MissingFileLeavesTheRecord)
{
    *app_pref_user = golden_record();
    DvSystemParam before = *app_pref_user;
    // A missing file returns -1, which is distinct from the -2 of a text read but refused, and
    // leaves the record untouched.
    std::string out = capture_stdout([] { EXPECT_EQ(fileRead(), -1); });
    EXPECT_NE(out.find("======fopen config file failed in fileRead"), std::string::npos);
    EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(before));
}

// The whole text is read once to judge its form, then again from its start:
// a read or a seek the card refuses there is a text not read, said, and
// the record stays as it was.
TEST_F(SettingsFileTest, ACardRefusingAReadOrASeekLeavesTheRecord)
{
    // Both calls are failed in turn on the settings file. A failure in either the first read or
    // the seek back must end the read.
    for (const sim::FileCall call : {sim::FileCall::read, sim::FileCall::lseek}) {
        SCOPED_TRACE(sim::file_call_name(call));
        fill_untouched();
        const DvSystemParam before = *app_pref_user;
        write_file(host(kTxt), "LED=[0]\r\nTV out=[0]\r\n");
        // Only the next matching call fails with EIO, so later tests' reads of the file proceed
        // normally.
        sim::fail_next_file_call(call, kTxt, EIO);
        const std::string out = capture_stdout([] { EXPECT_EQ(fileRead(), -1); });
        // Both failures are reported as a read failure with fileRead's -1, not as lines not taken.
        EXPECT_NE(out.find("======read config file failed in fileRead"), std::string::npos) << out;
        EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(before));
    }
}

// Large files of garbage change nothing and end; long lines say so, and
// are not taken. The random bytes hold lines of a setting's shape, which
// are named.
TEST_F(SettingsFileTest, HugeGarbageFilesChangeNothing)
{
    // Ten megabytes of garbage_bytes, the same for every run, as a whole-file stress test that
    // must end and change nothing.
    const std::string garbage = garbage_bytes(10 * 1024 * 1024, 99);
    std::string long_lines;
    // 2000 lines of 1000 letters, cycling a to z, each past the 255-character line, so every line
    // is cut and refused.
    for (int i = 0; i < 2000; ++i)
        long_lines += std::string(1000, 'a' + i % 26) + "\r\n";
    const struct {
        const char *name;
        std::string text;
        int rc;
    } files[] = {{"10 MB of random bytes", garbage, -2}, {"lines of 1000 characters", long_lines, -2}};
    // Both files must be refused with -2, leave the record's bytes unchanged, and print at least
    // one "longer than 255 characters".
    for (auto &f : files) {
        SCOPED_TRACE(f.name);
        fill_untouched();
        DvSystemParam before = *app_pref_user;
        std::string out = parse(f.text, f.rc);
        EXPECT_EQ(record_bytes(*app_pref_user), record_bytes(before));
        EXPECT_NE(out.find(": longer than 255 characters"), std::string::npos);
    }
}

// showDebug prints words the writer leaves out, here the three flip marks from golden_record. The
// photo flip line has no "=".
TEST_F(SettingsFileTest, DebugPrintShowsTheFlipWords)
{
    *app_pref_user = golden_record();
    std::string out = capture_stdout([] { showDebug(); });
    EXPECT_NE(out.find("Movie Flip=[5]\r\n"), std::string::npos);
    EXPECT_NE(out.find("Movie Flip=[6]\r\n"), std::string::npos);
    EXPECT_NE(out.find("Photo Flip[7]\r\n"), std::string::npos);
    EXPECT_NE(out.find("Auto Power off=[3]\r\n"), std::string::npos);
}

} // namespace
