// Every row of camrun's table of what the terminal tells (tools/camrun_told.cpp),
// tried against a running camera, as one table: each case a board.conf (and
// what the test does meanwhile) that makes the camera say the lines of its
// rows, and what camrun's terminal then shows and its verdict. CTest runs
// each case as a test of its own.
#include "tests/e2e/camrun_support.h"

#include "app/apps.h"
#include "board/gpio_requests.h"
#include "board/rtc_requests.h"
#include "board/tlv320aic31_requests.h"
#include "mpi/audio/ai/ai_requests.h"
#include "mpi/video/rgn/rgn_requests.h"
#include "mpi/video/sys/sys_requests.h"
#include "mpi/video/vda/vda_requests.h"
#include "mpi/video/venc/venc_requests.h"
#include "mpi/video/vi/vi_requests.h"
#include "mpi/video/vo/vo_requests.h"
#include "recorder/mp4/mp4_backup.h"
#include "tools/camrun_told.h"

#include <set>

using namespace e2e;

namespace {

namespace said = console_words;

// camrun's exit status when the camera itself may fail a recording on a
// loaded host (clean_exit).
constexpr int kHostDecides = -1;

using TerminalFn = std::function<void(OnATerminal &)>;

struct Row {
    const char *name;
    std::vector<std::string> rows; // the names of the rows whose lines the camera says
    std::string conf;
    RootFn prepare;
    // Without a terminal: what the test does while camrun runs, camrun's
    // -s, its exit status and the most recordings the camera may start.
    DuringFn during;
    const char *seconds;
    int exit;
    size_t most_recordings;
    // On a terminal (set: the case runs there): the keys the test types
    // and the commands it sends, after which the camera is switched off.
    TerminalFn keys;
    std::vector<std::string> shown;  // on the terminal, in this order
    std::vector<std::string> hidden; // not on the terminal
    // On a terminal, anywhere and in any order (the status line's words
    // among them; lines whose group a second's silence may split).
    std::vector<std::string> anywhere;
};

std::string request(unsigned long r) { return std::to_string(r); }

// The camera's lines that a console word starts, in camera.log.
void wait_said(const std::string &root, const std::string &word, double seconds)
{
    EXPECT_TRUE(testsupport::wait_until(
        [&] { return testsupport::read_file(root + "/camera.log").find(word) != std::string::npos; }, seconds))
        << "waited " << seconds << " s for the camera to say " << word;
}

void send(const std::string &root, const std::string &command)
{
    EXPECT_EQ("ok", board_client::command(root, command)) << command;
}

// Record mode 1's keys on, past the boot's battery blink.
void keys_ready(OnATerminal &term)
{
    ASSERT_TRUE(term.shows("[record 1]", 60)) << term.seen;
    ASSERT_TRUE(term.keys_on()) << "waited for the camera to say its keys are on";
}

// The keys that take the camera to photo mode, and REC there.
void photo(OnATerminal &term)
{
    keys_ready(term);
    for (const char *mode : {"[record 2]", "[photo]"}) {
        const size_t keys = term.keys_told();
        ASSERT_TRUE(term.key('m'));
        ASSERT_TRUE(term.shows(mode, 30)) << term.seen;
        ASSERT_TRUE(term.keys_on(keys)) << "waited for the camera to say its keys are on in " << mode;
    }
    ASSERT_TRUE(term.key('r'));
}

void pull_card(const std::string &root, pid_t)
{
    if (pictures_recorded(root))
        send(root, "card out");
}

// The camera held off the processor, once its recording holds pictures,
// for longer than the board holds its pictures back: those of that time
// are lost upstream.
void hold_off(const std::string &root, pid_t camrun)
{
    if (!pictures_recorded(root))
        return;
    const pid_t camera = camera_of(camrun);
    ASSERT_GT(camera, 0) << "camrun runs no camera";
    kill(camera, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    kill(camera, SIGCONT);
}

const std::string kWritesFail = "fail_file_from = write 1\n";

// The computer's cable, once the recording holds pictures: a charger's
// until then, so that the camera has its USB disk's drivers loaded.
void computer_comes(const std::string &root, pid_t)
{
    if (pictures_recorded(root))
        send(root, "usb host");
}

// The flash holds `prefs`, the defaults changed by `change`.
RootFn with_prefs(void (*change)(DvSystemParam &))
{
    return [change](const std::string &root) {
        DvSystemParam prefs = default_prefs();
        change(prefs);
        fs::create_directories(root + "/dv/config");
        testsupport::write_file(root + "/dv/config/DvConfigs.bin",
                                std::string(reinterpret_cast<const char *>(&prefs), sizeof prefs));
    };
}

const std::string kFirstMovie = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";

const Row kRows[] = {
    {"BoardConfLineRefused", {"board"}, "battery = -1\n", {}, {}, "2", kHostDecides, 1, {},
     {"board: board.conf line 1 'battery = -1' refused"}, {}},
    {"NoCard", {"no card"}, "card = 0\n", {}, {}, "2", 1, 0, {},
     {"camera: no card to record on", "camrun: the camera cannot record; camera: no card to record on"}, {}},
    {"NoPartitionListed", {"card not mounted"},
     "",
     [](const std::string &root) { fs::create_directories(root + "/proc/partitions"); }, // the kernel lists none
     {}, "2", 1, 0, {},
     {"camera: the card has no partition it can mount"}, {}},
    {"CardFull", {"card full"}, "card_mb = 1\n", {}, {}, "2", 1, 1, {}, {"camera: the card is full"}, {}},
    {"CardPulled", {"card removed", "movie left"}, "", {}, pull_card, "30", 1, 1, {},
     {"camera: the card was pulled out", "camera: /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 ",
      "camrun: the recording ended before its 30 s; camera: the card was pulled out"},
     {"write of /mnt/sdcard0/MOVIE/", "the recording ends"}},
    {"CardPutIn", {"card inserted"}, "card = 0\n", {}, {}, nullptr, 0, 0,
     [](OnATerminal &term) {
         wait_said(term.root, "no card to record on", 30);
         send(term.root, "card in");
     },
     {"camera: no card to record on", "camera: a card was put in"}, {}},
    // The camera takes six low readings, once a second, from its start: during
    // the recording, or before it on a loaded host; told either way.
    {"LowBattery", {"low battery"}, "battery = 500\n", {}, {}, "12", 1, 1, {},
     {"camera: the battery is low", "; camera: the battery is low"}, {}},
    {"StartRefused", {"REC refused"}, "fail_once = " + request(VENC_START_RECV_CTRL) + " 1\n", {}, {}, "2", 1, 0, {},
     {std::string("camera: ") + said::kStreamStartFailed, "camrun: REC did not start a recording"}, {}},
    {"ModeRecordsNothing", {"mode records nothing"}, "fail_once = " + request(VI_ENABLE_DEV) + " 1\n", {}, {}, "2", 1, 0,
     {}, {"records nothing until it starts again", "camrun: the camera cannot record"}, {}},
    {"TooFewPictures", {"too few pictures", "recording failed"},
     "venc_refuse = " + request(VENC_GET_STREAM_CTRL) + "\n", {}, {}, "2", 1, 1, {},
     {"the encoder gave too few", "camrun: the recording failed"}, {"its reason is said above"}},
    {"WriteRefused", {"file call", "no file for the recording", "recording ended", "recording failed", "preferences not saved"},
     kWritesFail, {}, {}, "2", 1, 1, {},
     {"camera: write of /mnt/sdcard0/MOVIE/", "camera: MP4_BegingWriting failed", "camera: the preferences were not saved",
      "camrun: the recording ended before its 2 s; camera: write of /mnt/sdcard0/MOVIE/"},
     {"the recording ends", "its reason is said above"}},
    {"ShellCommandRefused", {"shell command", "recording ended"}, "fail_file_from = system 1\n", {}, {}, "2", 1, 1, {},
     {"camera: df -a > /mnt/diskused.bat failed (exit status 1)",
      "camrun: the recording ended before its 2 s; camera: df -a"},
     {"no file for the recording", "its reason is said above"}},
    {"NoSound", {"sound set-up", "mode has no sound", "recording has no sound"},
     "ai_refuse = " + request(AI_ENABLE_CTRL) + "\n", {}, {}, "2", kHostDecides, 1, {},
     {"camera: SAMPLE_COMM_AUDIO_StartAi failed", "camera: KX_DV_Audio_Run failed",
      "camera: this recording has no sound"},
     {}},
    {"SoundMayBeWrong", {"sound may be wrong"}, "tlv320_refuse = " + request(AIC31_DAC_L_VOLUME) + "\n", {}, {}, "2",
     kHostDecides, 1, {},
     {"camera: the codec refused steps of its set-up", "camera: this recording's sound may be wrong"}, {}},
    {"PicturesLostUpstream", {"pictures lost"}, "", {}, hold_off, "10", kHostDecides, 1, {}, {"frames lost upstream"},
     {}},
    {"PhotoNotSaved", {"photo"}, "fail_file_from = rename 1\n", {}, {}, nullptr, 0, 0, photo,
     {"camera: the photo could not be"}, {}},
    {"UpdateFailed", {"firmware update failed", "update not installed"}, "fail_file_from = open 1\n", {}, {}, "2", 1, 0,
     {}, {"camera: update file /mnt/sdcard0/", "camrun: the camera cannot record; camera: firmware update failed"}, {}},
    // The image stays where the user's NODELETE.bin asks: installed, the
    // camera switches off, and the next start installs it again.
    {"UpdateImageKept", {"update image kept"}, "",
     [](const std::string &root) {
         fs::create_directories(root + "/mnt/sdcard0");
         testsupport::write_file(root + "/mnt/sdcard0/" + UPDATE_IMAGE_NAME, std::string(200000, '\x5a'));
         testsupport::write_file(root + "/mnt/sdcard0/NODELETE.bin", "");
     },
     {}, "2", 1, 0, {},
     {std::string("camera: the update image ") + UPDATE_IMAGE_NAME + " stays on the card (NODELETE.bin)"}, {}},
    {"SettingsTextRefused", {"settings text", "settings update failed"}, "hold = mode\n",
     [](const std::string &root) {
         fs::create_directories(root + "/mnt/sdcard0");
         testsupport::write_file(root + "/mnt/sdcard0/syscfg2.txt", "Bogus Key=[1]\r\n");
     },
     {}, "2", 1, 0, {},
     {"camera: syscfg2.txt line 1 not taken", "camrun: the camera cannot record; camera: settings update failed"}, {}},
    // The boot writes the flash's record and the card's copy of it; the
    // settings update's text on the card is the third write.
    {"SettingsUpdateStepFailed", {"settings update step", "settings update failed"},
     "hold = mode\nfail_file_once = write 3\n", {}, {}, "2", 1, 0, {},
     {"camera: write of /mnt/sdcard0/syscfg2.txt", "camera: WriteTxtCfgToSDCard failed",
      "camrun: the camera cannot record; camera: settings update failed"},
     {}},
    // The flash's record not read: the defaults stand in for it, and it is
    // not written over at the power-off.
    {"DefaultSettings", {"default settings", "preferences not saved"}, "fail_file_once = open 1\n", {}, {}, "2",
     kHostDecides, 1, {},
     {"camera: open of /dv/config/DvConfigs.bin failed",
      "camera: DvConfigs.bin could not be read: this start runs on the default settings",
      "camera: DvConfigs.bin could not be read at this start: it is not written over",
      "camera: the preferences were not saved"},
     {}},
    {"SettingsCorrected", {"settings corrected"}, "",
     with_prefs([](DvSystemParam &p) { p.MovieFrameRate[PREF_VIDEO_MODE1] = PREF_FPS_120; }), {}, "2", kHostDecides, 1,
     {}, {"camera: DvConfigs.bin: MovieFrameRate word"}, {}},
    // The computer's cable ends the recording among whatever else failed.
    {"CableEndsRecording", {"cable ends recording"}, "usb = charger\n", {}, computer_comes, "30", 1, 1, {},
     {"camera: a computer is on the USB cable: the recording ends",
      "camrun: the recording ended before its 30 s; camera: a computer is on the USB cable"},
     {}},
    {"CableTakesRec", {"cable takes REC"}, "", {}, {}, nullptr, 0, 0,
     [](OnATerminal &term) {
         keys_ready(term);
         send(term.root, "key rec press");
         send(term.root, "usb host");
         wait_said(term.root, "REC records nothing", 60);
         send(term.root, "key rec release");
     },
     {"camera: REC records nothing: the camera becomes a computer's USB disk"}, {}, {"! computer's cable"}},
    // The disk's first driver refused (the first shell command lists the
    // settings names an earlier connection may have left; the second loads
    // it).
    {"UsbDiskRefused", {"no USB disk", "USB disk not set up"}, "usb = host\nfail_file_once = system 2\n", {}, {},
     nullptr, 0, 0, [](OnATerminal &term) { wait_said(term.root, "the computer gets no USB disk", 60); },
     {"camera: insmod /mpp/dwc_otg.ko failed: no USB disk",
      "camera: the computer gets no USB disk: its drivers could not be loaded"},
     {}, {"camera: the USB disk could not be set up: tried again at the next cable-in", "! no USB disk"}},
    // The listing that clears what an earlier connection left refused: no
    // REC, whose own shell command could come first.
    {"SettingsNamesNotCleared", {"step failed", "settings names"}, "usb = host\nfail_file_once = system 1\n", {}, {},
     nullptr, 0, 0, [](OnATerminal &term) { wait_said(term.root, "the computer gets no USB disk", 60); },
     {std::string("camera: ") + said::kSettingsNamesListing + " failed",
      "camera: the settings names an earlier connection left cannot be cleared"},
     {}},
    {"SettingsNameLeft", {"settings name left"}, "",
     [](const std::string &root) {
         fs::create_directories(root + "/mnt/sdcard0/syscfg");
         testsupport::write_file(root + "/mnt/sdcard0/syscfg/MODE0-", "");
     },
     {}, "2", kHostDecides, 1, {},
     {"camera: the settings name syscfg/MODE0- an earlier connection left is not applied"}, {}},
    {"ClockUnread", {"clock"}, "fail_once = " + request(DU_RTC_RD_TIME) + " 1\n", {}, {}, "2", kHostDecides, 1, {},
     {"camera: ioctl: DU_RTC_RD_TIME failed"}, {}},
    {"DateStamp", {"date stamp"}, "fail_once = " + request(RGN_CREATE_CTRL) + " 1\n", {}, {}, "2", kHostDecides, 1, {},
     {"camera: the date stamp: DU_DUZ_RGN_Create failed!", "camera: the date stamp: CreateOSDRegion failed"}, {}},
    {"TvOutput", {"TV output"}, "tv = 1\nfail_once = " + request(VO_ENABLE) + " 1\n", {}, {}, "2", kHostDecides, 1, {},
     {"camera: the TV output could not start"}, {}},
    {"Pipeline", {"pipeline"}, "fail_once = " + request(SYS_EXIT_CTRL) + " 1\n", {}, {}, "2", kHostDecides, 1, {},
     {"camera: DU_DUZ_SYS_Exit failed"}, {}},
    {"KeysUnread", {"keys unread"}, "fail_from = " + request(GPIO_REQ_GET) + " 1\n", {}, {}, "2", 1, 0, {},
     {"camera: the keys cannot be read", "camrun: REC did not start a recording"}, {}},
    {"BackupIndexName", {"backup index"}, "",
     [](const std::string &root) { fs::create_directories(root + mp4::backup_name(kFirstMovie, 0)); }, {}, "2",
     kHostDecides, 1, {}, {"camera: " + mp4::backup_name(kFirstMovie, 0) + " is a folder"}, {}},
    // Motion detection gives up once its results have been refused for five seconds.
    {"MotionDetectionStopped", {"motion detection stopped"}, "vda_refuse = " + request(VDA_GET_DATA) + "\n",
     with_prefs([](DvSystemParam &p) { p.MotionDetect = PREF_ON; }), {}, "10", kHostDecides, 1, {},
     {"camera: motion detection has stopped"}, {}},
    // MODE locks a running file only once it holds a picture.
    {"ModeLocksNothing", {"key did nothing"}, "venc_refuse = " + request(VENC_GET_STREAM_CTRL) + "\n", {}, {}, nullptr,
     0, 1,
     [](OnATerminal &term) {
         keys_ready(term);
         ASSERT_TRUE(term.key('r'));
         ASSERT_TRUE(wait_recording(term.root));
         ASSERT_TRUE(term.key('m'));
     },
     {"camera: MODE locks nothing: the recording's file holds no picture"}, {}},
    // A lock whose move the card refuses (the REC's free-space measure is
    // the first shell command, the move the second).
    {"LockFailed", {"lock failed"}, "fail_file_once = system 2\n", {}, {}, nullptr, 0, 1,
     [](OnATerminal &term) {
         keys_ready(term);
         ASSERT_TRUE(term.key('r'));
         ASSERT_TRUE(pictures_recorded(term.root));
         ASSERT_TRUE(term.key('m'));
     },
     {"camera: the lock of KORVAN0000001.mp4 failed: mv "}, {}, {"! lock failed"}},
    {"LockOff", {"lock off"}, "", {}, {}, nullptr, 0, 0,
     [](OnATerminal &term) {
         keys_ready(term);
         ASSERT_TRUE(term.key('M'));
     },
     {"camera: MODE held: the exposure/white-balance lock is off"}, {}},
};

// Rows no running camera can be made to say, and why.
const struct {
    const char *row;
    const char *why;
} kUnshown[] = {
    {"card slot", "no board knob fails the open or the mapping of /dev/mem, the card slot's registers"},
    {"message lost", "a fault of the firmware's own making: a message posted with no queue, a queue made wrong"},
    {"signal end", "said only when the microcontroller refuses the power cut the shutdown asks for before "
                   "it; the board fails a request by its count, and the battery's readings, once a second, "
                   "leave the cut's count unknown"},
};

// The rows of the table that the camera's console on `root` matched.
std::set<std::string> rows_said(const std::string &root)
{
    std::set<std::string> said;
    std::istringstream log(testsupport::read_file(root + "/camera.log"));
    for (std::string line; std::getline(log, line);)
        if (const camrun::Told *row = camrun::told_of(line))
            said.insert(row->name);
    return said;
}

void expect_shown(const std::string &shown, const Row &c)
{
    size_t at = 0;
    for (const std::string &w : c.shown) {
        const size_t found = shown.find(w, at);
        EXPECT_NE(std::string::npos, found) << "\"" << w << "\", after what came before it, in:\n" << shown;
        at = found == std::string::npos ? at : found + w.size();
    }
    for (const std::string &w : c.hidden)
        EXPECT_EQ(std::string::npos, shown.find(w)) << "\"" << w << "\" in:\n" << shown;
}

// What the terminal told, without the status lines it drew over.
std::string told_lines(const std::string &seen)
{
    std::string out;
    std::istringstream in(seen);
    for (std::string line; std::getline(in, line);) {
        const size_t cleared = line.rfind("\033[K");
        out += (cleared == std::string::npos ? line : line.substr(cleared + 3)) + "\n";
    }
    return out;
}

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

class CamrunRow : public ::testing::TestWithParam<Row> {};

TEST_P(CamrunRow, SaidAndTold)
{
    const Row &c = GetParam();
    std::string root;
    if (c.keys) {
        OnATerminal term("camrun_row", c.conf, c.prepare);
        ASSERT_TRUE(term.started());
        c.keys(term);
        for (const std::string &w : c.shown)
            EXPECT_TRUE(term.shows(w, 60)) << "waited 60 s for the terminal to show \"" << w << "\"";
        for (const std::string &w : c.anywhere)
            EXPECT_TRUE(term.shows(w, 60)) << "waited 60 s for the terminal to show \"" << w << "\"";
        EXPECT_EQ(c.exit, term.switch_off_and_leave());
        expect_shown(told_lines(term.seen), c);
        root = term.root;
    } else {
        const BatchRun run = run_batch("camrun_row", c.conf, c.seconds, c.during, c.prepare);
        EXPECT_EQ(c.exit == kHostDecides ? clean_exit(run) : c.exit, run.exit) << run.printed;
        expect_shown(run.printed, c);
        root = run.root;
    }
    EXPECT_GE(c.most_recordings, recordings_started(root));
    const std::set<std::string> said = rows_said(root);
    for (const std::string &row : c.rows)
        EXPECT_EQ(1u, said.count(row)) << "the camera said no line of the row " << row;
    // A failing case leaves its root to look at.
    std::error_code ec;
    if (!HasFailure()) {
        fs::remove_all(root, ec);
        fs::remove(root + ".out", ec);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CamrunRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// Each row of the table has its case above, and each case's rows are the
// table's.
TEST(CamrunRows, EveryRowOfTheTableHasACase)
{
    std::set<std::string> tried, unshown;
    for (const Row &c : kRows)
        tried.insert(c.rows.begin(), c.rows.end());
    for (const auto &u : kUnshown)
        unshown.insert(u.row);
    std::set<std::string> table;
    for (const camrun::Told &row : camrun::told_rows()) {
        table.insert(row.name);
        EXPECT_EQ(1u, tried.count(row.name) + unshown.count(row.name))
            << "no case makes the camera say a line of the row \"" << row.name << "\" (or one does, and it is listed as unshown)";
    }
    for (const std::string &row : tried)
        EXPECT_EQ(1u, table.count(row)) << row << " is no row of the table";
    for (const std::string &row : unshown)
        EXPECT_EQ(1u, table.count(row)) << row << " is no row of the table";
}

} // namespace
