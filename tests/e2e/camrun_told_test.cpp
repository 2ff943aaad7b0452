// Every row of camrun's table of what the terminal tells (tools/camrun_told.cpp),
// tried against a running camera, as one table: each case a board.conf (and
// what the test does meanwhile) that makes the camera say the lines of its
// rows, and what camrun's terminal then shows and its verdict. CTest runs
// each case as a test of its own.
#include "tests/e2e/camrun_support.h"

#include "mpi/audio/ai/ai_requests.h"
#include "mpi/video/venc/venc_requests.h"
#include "mpi/video/vi/vi_requests.h"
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
    std::vector<std::string> rows; // the patterns of the rows whose lines the camera says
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
};

std::string request(unsigned long r) { return std::to_string(r); }
std::string starting(const char *words) { return std::string(words) + "*"; }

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

// The recording has started and holds a second of pictures at least.
bool pictures_recorded(const std::string &root)
{
    if (!wait_recording(root))
        return false;
    const bool recorded = testsupport::wait_until(
        [&] { return testsupport::read_file(root + "/events.log").find("venc chn 1 key picture 2") != std::string::npos; },
        90);
    EXPECT_TRUE(recorded) << "waited 90 s for the recording's second key picture";
    return recorded;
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

const Row kRows[] = {
    {"BoardConfLineRefused", {"board: *"}, "battery = -1\n", {}, {}, "2", kHostDecides, 1, {},
     {"board: board.conf line 1 'battery = -1' refused"}, {}},
    {"NoCard", {"======no card to record on*"}, "card = 0\n", {}, {}, "2", 1, 0, {},
     {"camera: no card to record on", "camrun: the camera cannot record; camera: no card to record on"}, {}},
    {"NoPartitionListed", {said::kCardNotMounted},
     "",
     [](const std::string &root) { fs::create_directories(root + "/proc/partitions"); }, // the kernel lists none
     {}, "2", 1, 0, {},
     {"camera: the card has no partition it can mount"}, {}},
    {"CardFull", {said::kCardFull}, "card_mb = 1\n", {}, {}, "2", 1, 1, {}, {"camera: the card is full"}, {}},
    {"CardPulled", {said::kCardRemoved, "======/mnt/sdcard0/*"}, "", {}, pull_card, "30", 1, 1, {},
     {"camera: the card was pulled out", "camera: /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 ",
      "camrun: the recording ended before its 30.0 s; camera: the card was pulled out"},
     {"write of /mnt/sdcard0/MOVIE/", "the recording ends"}},
    {"CardPutIn", {said::kCardInserted}, "card = 0\n", {}, {}, nullptr, 0, 0,
     [](OnATerminal &term) {
         wait_said(term.root, "no card to record on", 30);
         send(term.root, "card in");
     },
     {"camera: no card to record on", "camera: a card was put in"}, {}},
    // The camera takes six low readings, once a second, from its start: during
    // the recording, or before it on a loaded host; told either way.
    {"LowBattery", {starting(said::kLowBattery)}, "battery = 500\n", {}, {}, "12", 1, 1, {},
     {"camera: the battery is low", "; camera: the battery is low"}, {}},
    {"StartRefused", {said::kStreamStartFailed}, "fail_once = " + request(VENC_START_RECV_CTRL) + " 1\n", {}, {},
     "2", 1, 0, {},
     {std::string("camera: ") + said::kStreamStartFailed, "camrun: REC did not start a recording"}, {}},
    {"ModeRecordsNothing", {"======*records nothing*"}, "fail_once = " + request(VI_ENABLE_DEV) + " 1\n", {}, {},
     "2", 1, 0, {},
     {"records nothing until it starts again", "camrun: the camera cannot record"}, {}},
    {"TooFewPictures", {"======the recording got *", "======the recording *"},
     "venc_refuse = " + request(VENC_GET_STREAM_CTRL) + "\n", {}, {}, "2", 1, 1, {},
     {"the encoder gave too few", "camrun: the recording failed"}, {"its reason is said above"}},
    {"WriteRefused",
     {"======* of * failed (*", "======*: the recording ends*", "======the recording *",
      "======the preferences were not saved*"},
     kWritesFail, {}, {}, "2", 1, 1, {},
     {"camera: write of /mnt/sdcard0/MOVIE/", "camera: the preferences were not saved",
      "camrun: the recording ended before its 2.0 s; camera: write of /mnt/sdcard0/MOVIE/"},
     {"the recording ends", "its reason is said above"}},
    {"ShellCommandRefused", {"======* failed (*status *", "======no file for the recording: *"},
     "fail_file_from = system 1\n", {}, {}, "2", 1, 1, {},
     {"camera: df -a > /mnt/diskused.bat failed (exit status 1)",
      "camrun: the recording ended before its 2.0 s; camera: df -a"},
     {"no file for the recording", "its reason is said above"}},
    {"NoSound", {"======this recording*", "======*: this mode's recordings have no sound"},
     "ai_refuse = " + request(AI_ENABLE_CTRL) + "\n", {}, {}, "2", kHostDecides, 1, {},
     {"camera: KX_DV_Audio_Run failed", "camera: this recording has no sound"}, {}},
    {"PicturesLostUpstream", {"*frames lost upstream: * in all"}, "", {}, hold_off, "10", kHostDecides, 1, {},
     {"frames lost upstream"}, {}},
    {"PhotoNotSaved", {"======*photo*"}, "fail_file_from = rename 1\n", {}, {}, nullptr, 0, 0, photo,
     {"camera: the photo could not be"}, {}},
    {"UpdateFailed", {"======*update failed*", "======update *", "======the update image *"},
     "fail_file_from = open 1\n", {}, {}, "2", 1, 0, {},
     {"camera: update file /mnt/sdcard0/", "camrun: the camera cannot record; camera: firmware update failed"}, {}},
    {"SettingsTextRefused", {"======*syscfg2.txt*"}, "hold = mode\n",
     [](const std::string &root) {
         fs::create_directories(root + "/mnt/sdcard0");
         testsupport::write_file(root + "/mnt/sdcard0/syscfg2.txt", "Bogus Key=[1]\r\n");
     },
     {}, "2", 1, 0, {}, {"camera: syscfg2.txt line 1 not taken", "camrun: the camera cannot record"}, {}},
    {"LockOff", {std::string(said::kLockSetting) + "0"}, "", {}, {}, nullptr, 0, 0,
     [](OnATerminal &term) {
         keys_ready(term);
         ASSERT_TRUE(term.key('M'));
     },
     {"camera: MODE held: the exposure/white-balance lock is off"}, {}},
};

// The rows of the table that the camera's console on `root` matched.
std::set<std::string> rows_said(const std::string &root)
{
    std::set<std::string> said;
    std::istringstream log(testsupport::read_file(root + "/camera.log"));
    for (std::string line; std::getline(log, line);)
        if (const camrun::Told *row = camrun::told_of(line))
            said.insert(row->pattern);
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
    std::set<std::string> tried;
    for (const Row &c : kRows)
        tried.insert(c.rows.begin(), c.rows.end());
    std::set<std::string> table;
    for (const camrun::Told &row : camrun::told_rows()) {
        table.insert(row.pattern);
        EXPECT_EQ(1u, tried.count(row.pattern)) << "no case makes the camera say " << row.pattern;
    }
    for (const std::string &row : tried)
        EXPECT_EQ(1u, table.count(row)) << row << " is no row of the table";
}

} // namespace
