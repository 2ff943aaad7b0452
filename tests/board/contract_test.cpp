// The simulated board's control contract, as tests and tools rely on it:
// board.conf, board.sock through camctl, events.log, the card and the shell.
#include <gmock/gmock.h>

#include "board/gpio_requests.h"
#include "board/sim/mpp_log.h"
#include "board/tlv320aic31_requests.h"
#include "tests/support/board_fixture.h"
#include "tools/board_client.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::events;
using testsupport::read_file;

namespace {

struct Result {
    int status;
    std::string out;
};

// Runs the camctl tool against this test's board.
Result camctl(const std::string &root, const std::string &args)
{
    // CAMERA_BIN_DIR names the folder holding camctl; without it the current directory is used.
    // The root is wrapped in single quotes for the shell, and 2>&1 merges standard error into the
    // output, so a refusal's "error: " text is read alongside the "ok" answers.
    const char *bin = getenv("CAMERA_BIN_DIR");
    std::string cmd = std::string(bin ? bin : ".") + "/camctl -r '" + root + "' " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    // The status starts at -1 and stays so when popen fails, so a caller expecting 0 or 1 sees the
    // run as failed rather than as a clean exit.
    Result r{-1, ""};
    if (!p)
        return r;
    char buf[256];
    // fgets reads at most 255 bytes a call; a longer line arrives in pieces, which are appended
    // back together in order.
    while (fgets(buf, sizeof buf, p))
        r.out += buf;
    int st = pclose(p);
    // pclose gives a wait status, not an exit code: only a normal exit yields its code, and a
    // process ended by a signal maps to -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class ContractTest : public BoardTest {};

// The size the flash partition shows.
uint64_t flash_bytes()
{
    // f_blocks is widened to 64 bits before the multiply so a large partition cannot overflow; a
    // failed statvfs gives 0. Example: flash_mb = 4 gives 4 << 20, that is 4194304 bytes.
    struct statvfs st;
    return bd_statvfs("/mnt/data_flash", &st) == 0 ? (uint64_t)st.f_blocks * st.f_frsize : 0;
}

TEST_F(ContractTest, CamctlCommandsChangeTheSurroundings)
{
    // Rows run in order and share one board, so a refused row's check sees the value the row
    // before it left: "scene brightness 100001" is refused and brightness stays 100000, and both
    // haze refusals leave 0.4.
    struct Case {
        const char *cmd;
        int status;
        const char *answer;
        // Null where the command changes no field the test can read, or where only the refusal
        // matters.
        bool (*check)(const sim::World &);
    } cases[] = {
        {"key rec press", 0, "ok", [](const sim::World &w) { return w.key_rec; }},
        {"key rec release", 0, "ok", [](const sim::World &w) { return !w.key_rec; }},
        {"key mode tap", 0, "ok", [](const sim::World &w) { return !w.key_mode; }},
        {"key power hold 0.1", 0, "ok", [](const sim::World &w) { return !w.key_power; }},
        {"tv in", 0, "ok", [](const sim::World &w) { return w.tv; }},
        {"usb host", 0, "ok", [](const sim::World &w) { return w.usb == sim::Usb::host; }},
        {"usb charger", 0, "ok", [](const sim::World &w) { return w.usb == sim::Usb::charger; }},
        {"battery 600", 0, "ok", [](const sim::World &w) { return w.battery == 600; }},
        {"card_mb 100", 0, "ok", [](const sim::World &w) { return w.card_mb == 100; }},
        {"scene brightness 0.5", 0, "ok", [](const sim::World &w) { return w.scene_brightness == 0.5; }},
        {"scene brightness 100000", 0, "ok", [](const sim::World &w) { return w.scene_brightness == 100000; }},
        {"scene brightness 100001", 1, "error: ", [](const sim::World &w) { return w.scene_brightness == 100000; }},
        {"scene kelvin 3200", 0, "ok", [](const sim::World &w) { return w.scene_kelvin == 3200; }},
        {"scene motion on", 0, "ok", [](const sim::World &w) { return w.scene_motion; }},
        {"scene haze 0.4", 0, "ok", [](const sim::World &w) { return w.scene_haze == 0.4; }},
        {"scene haze 1.5", 1, "error: ", [](const sim::World &w) { return w.scene_haze == 0.4; }},
        {"scene haze nan", 1, "error: ", [](const sim::World &w) { return w.scene_haze == 0.4; }},
        {"key flash press", 1, "error: ", nullptr},
        {"key rec hold", 1, "error: ", nullptr},
        {"battery lots", 1, "error: ", nullptr},
        {"usb maybe", 1, "error: ", nullptr},
        {"scene brightness -1", 1, "error: ", nullptr},
        {"launch rockets", 1, "error: unknown command", nullptr},
        // Numbers are whole decimal words.
        {"key rec hold nan", 1, "error: ", nullptr},
        {"key rec hold inf", 1, "error: ", nullptr},
        {"scene brightness nan", 1, "error: ", nullptr},
        {"scene brightness 0x1p-1", 1, "error: ", nullptr},
        {"battery 700junk", 1, "error: ", nullptr},
        {"battery 0x2c0", 1, "error: ", nullptr},
        {"battery 7e2", 1, "error: ", nullptr},
        {"battery +720", 1, "error: ", nullptr},
        {"key rec hold 1e-300", 1, "error: ", nullptr},
        {"card_mb 64.5", 1, "error: ", nullptr},
        {"power on", 1, "error: ", nullptr},
    };
    // Each row runs camctl as a separate process against root_, so the command travels the same
    // path a tool on the command line would take.
    for (auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        Result r = camctl(root_, c.cmd);
        EXPECT_EQ(r.status, c.status);
        // compare(0, strlen(answer), answer) checks only a prefix: "error: " accepts any reason
        // after it, while "error: unknown command" pins the reason for a command word nobody
        // knows.
        EXPECT_EQ(r.out.compare(0, strlen(c.answer), c.answer), 0) << r.out;
        if (c.check) {
            // The world is read after each command, not once at the end, so each check sees its
            // own row's effect.
            EXPECT_TRUE(c.check(sim::world()));
        }
    }
    // The control line is logged as "control " plus the command, once for each command received.
    EXPECT_EQ(events("control key rec press").size(), 1u);
}

// A NUL byte inside a number is trailing garbage too: the line goes over the
// socket as it is, NUL and all.
TEST_F(ContractTest, ANumberWithANulByteIsRefused)
{
    // The length 16 keeps the NUL and "junk" in the string: "battery 700" is 11 bytes, then NUL,
    // then 4 more. Built from a plain char pointer it would end at 11.
    const std::string line("battery 700\0junk", 16);
    // board_client::command writes the line to the socket as it stands, which camctl's argument
    // list could not carry with a NUL inside.
    EXPECT_EQ(board_client::command(root_, line).compare(0, 7, "error: "), 0);
    // 720 is the battery's default, so the refused line changed nothing.
    EXPECT_EQ(sim::world().battery, 720);
    // The same digits without the trailing bytes are taken, showing the refusal came from the NUL
    // and what followed it.
    EXPECT_EQ(sim::control("battery 700"), "ok");
    EXPECT_EQ(sim::world().battery, 700);
}

// Whether text holds a control byte (a newline only where `lines` allows).
bool holds_raw_control(const std::string &text, bool lines)
{
    // Iterating as unsigned char keeps bytes from 0x80 upward from reading as negative and
    // counting as controls. Any byte below 0x20 counts, and so does 0x7F; a newline is allowed
    // only when `lines` is set, for multi-line text such as a log.
    for (unsigned char c : text)
        if ((c < 0x20 && !(lines && c == '\n')) || c == 0x7F)
            return true;
    return false;
}

// Text from outside, in board.conf or a control line, reaches events.log,
// standard error and the control answer with its control bytes escaped: a
// terminal showing them is never steered, and a line never broken.
TEST_F(ContractTest, OutsideTextIsShownEscaped)
{
    // An empty conf writes an empty board.conf; an empty command skips the control channel,
    // leaving only the start-up path to check.
    struct Case {
        const char *name;
        std::string conf, command;
        // Null for the unknown command: nothing is required in the log, only that no raw control
        // byte reaches it.
        const char *shown; // somewhere in events.log
    } cases[] = {
        {"a sound file's name in board.conf", "audio = file /nonexist\x1b[2J.wav\n", "", "/nonexist\\x1B[2J.wav"},
        {"a control line", "", "usb \x1b[2J\x1b]0;x\x07", "usb \\x1B[2J\\x1B]0;x\\x07"},
        {"a sound file's name in a control answer", "", "audio file /nonexist\x1b[2J.wav", "/nonexist\\x1B[2J.wav"},
        {"an unknown command", "", "\x1b[31mlaunch", nullptr},
        {"a NUL byte", "", std::string("battery 7\0\x1b", 11), "battery 7\\x00\\x1B"},
    };
    // Each row rewrites board.conf and restarts the board, capturing standard error during the
    // start, where complaints about board.conf lines appear.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_conf(root_, c.conf);
        std::string err = testsupport::capture_stderr([&] { sim::start(root_); });
        std::string answer;
        // A control answer is a single line, so no raw control byte is allowed in it, not even a
        // newline.
        if (!c.command.empty()) {
            answer = board_client::command(root_, c.command);
            EXPECT_EQ(answer.compare(0, 7, "error: "), 0) << answer;
            EXPECT_FALSE(holds_raw_control(answer, false)) << answer;
        }
        const std::string log = read_file(root_ + "/events.log");
        // The log and standard error hold several lines, so newlines are allowed there but every
        // other control byte must be escaped.
        EXPECT_FALSE(holds_raw_control(log, true)) << log;
        EXPECT_FALSE(holds_raw_control(err, true)) << err;
        if (c.shown) {
            // Escapes are written as \x with two uppercase hex digits: ESC shows as \x1B, BEL as
            // \x07, NUL as \x00.
            EXPECT_THAT(log, HasSubstr(c.shown));
        }
    }
}

// The battery pulled: the board logs the cut, answers, and the camera's
// process is gone at once, killed, without the power-off or anything flushed.
TEST_F(ContractTest, PowerCutKillsTheProcessAtOnce)
{
    const char *bin = getenv("CAMERA_BIN_DIR");
    // The camera program must be built and executable in CAMERA_BIN_DIR; otherwise the test stops
    // with the path it looked for.
    std::string camera = std::string(bin ? bin : ".") + "/camera", root = testsupport::fresh_root("cut");
    ASSERT_EQ(access(camera.c_str(), X_OK), 0) << camera;
    // The child gets the fresh root through BOARD_ROOT, so its board is separate from this
    // fixture's root_.
    const pid_t pid = testsupport::spawn({camera}, {"BOARD_ROOT=" + root}, -1, -1, -1);
    ASSERT_GE(pid, 0);
    // The first GPIO line in events.log shows the camera is running and driving the board. If none
    // comes, the child is killed and reaped before the failure, so no process outlives the test.
    if (!testsupport::wait_until([&] { return read_file(root + "/events.log").find("gpio") != std::string::npos; })) {
        kill(pid, SIGKILL);
        testsupport::wait_child(pid, "the camera, killed", 10);
        FAIL() << "waited for the camera's first GPIO event: none came";
    }
    // The board answers "ok" to the cut before the camera's process is gone.
    EXPECT_EQ(board_client::command(root, "power cut"), "ok");
    const int status = testsupport::wait_child(pid, "the camera, its battery pulled");
    ASSERT_NE(status, -1);
    // Death by SIGKILL rather than an exit; that is why no power-off line is expected in the log.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::string log = read_file(root + "/events.log");
    // Two lines are expected: the control line as received, and the board's own " power cut"
    // entry.
    EXPECT_THAT(log, HasSubstr("control power cut\n"));
    EXPECT_THAT(log, HasSubstr(" power cut\n"));
    EXPECT_THAT(log, testing::Not(HasSubstr("power off")));
}

// A file open on the card goes with it: reads and writes fail once it is
// pulled, also after a card is back; a path on an empty slot can't be opened.
TEST_F(ContractTest, FilesOpenOnAPulledCardFail)
{
    // The card is mounted before anything on it is opened; a card path needs the mount.
    ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
    int fd = bd_open("/mnt/sdcard0/a.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bd_write(fd, "abcd", 4), 4);
    // fsync puts "abcd" on the card before the pull, and the seek back to 0 gives the later read
    // and seek something to fail on.
    EXPECT_EQ(bd_fsync(fd), 0);
    EXPECT_EQ(bd_lseek(fd, 0, SEEK_SET), 0);
    // A flash file is kept open across the pull, to show the pull touches only descriptors on the
    // card.
    int flash = bd_open("/dv/config/x.bin", O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(flash, 0);

    EXPECT_EQ(sim::control("card out"), "ok");
    char buf[4];
    // Once the card is out, every call on the card's descriptor gives -1, write with EIO, and even
    // a new open under the mount point fails.
    EXPECT_EQ(bd_write(fd, "efgh", 4), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(bd_read(fd, buf, 4), -1);
    EXPECT_EQ(bd_lseek(fd, 0, SEEK_SET), -1);
    EXPECT_EQ(bd_fsync(fd), -1);
    EXPECT_EQ(bd_open("/mnt/sdcard0/b.bin", O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(bd_write(flash, "ok", 2), 2); // the flash stays

    EXPECT_EQ(sim::control("card in"), "ok");
    // Putting the card back does not revive the old descriptor: it keeps failing until closed, and
    // the close itself still returns 0.
    EXPECT_EQ(bd_write(fd, "efgh", 4), -1);
    EXPECT_EQ(bd_close(fd), 0);
    // Only what was synced before the pull is on the card; "efgh" never reached it.
    EXPECT_EQ(read_file(bd_path("/mnt/sdcard0/a.bin")), "abcd"); // what reached the card stays
    // After reinsertion the card must be mounted again before its files can be opened.
    ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
    fd = bd_open("/mnt/sdcard0/a.bin", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bd_read(fd, buf, 4), 4);
    EXPECT_EQ(bd_close(fd), 0);
    EXPECT_EQ(bd_close(flash), 0);
}

// A folder lists its entries' names, "." and ".." left out; one that is not
// there, or no folder, lists none. An empty slot's mount point lists
// nothing and a folder below it is not there, as its open finds nothing.
// A listing the card refuses gives no name.
TEST_F(ContractTest, AListingNamesTheEntriesOfAFolder)
{
    ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
    fs::create_directories(bd_path("/mnt/sdcard0/L/sub"));
    testsupport::write_file(bd_path("/mnt/sdcard0/L/a.mp4"), "a");
    testsupport::write_file(bd_path("/mnt/sdcard0/top.bin"), "t");
    // The vector is seeded with a stale name to show bd_listdir empties it on success and on
    // failure alike. errno is zeroed first so a success must leave it at 0. Names are sorted
    // because the listing order is not fixed.
    auto listing = [](const char *dir, int err = 0) {
        std::vector<std::string> names = {"left from before"};
        errno = 0;
        EXPECT_EQ(bd_listdir(dir, names), err ? -1 : 0) << dir;
        EXPECT_EQ(errno, err) << dir;
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(listing("/mnt/sdcard0/L"), (Names{"a.mp4", "sub"}));
    EXPECT_EQ(listing("/mnt/sdcard0/L/sub"), Names{});
    // A missing path gives ENOENT and a plain file gives ENOTDIR, both with an empty list.
    EXPECT_EQ(listing("/mnt/sdcard0/none", ENOENT), Names{});
    EXPECT_EQ(listing("/mnt/sdcard0/top.bin", ENOTDIR), Names{});
    // The ".." is resolved inside the board's root, so /dv/.. lands at the root and the folder
    // listed is the card's.
    EXPECT_EQ(listing("/dv/../mnt/sdcard0/L"), (Names{"a.mp4", "sub"})); // no way out of the root

    // The failure is armed for one list call on this path only; the next listing of the same
    // folder succeeds again.
    sim::fail_next_file_call(sim::FileCall::list, "/mnt/sdcard0/L", EIO);
    EXPECT_EQ(listing("/mnt/sdcard0/L", EIO), Names{});
    EXPECT_EQ(listing("/mnt/sdcard0/L"), (Names{"a.mp4", "sub"})) << "armed for one call";

    EXPECT_EQ(sim::control("card out"), "ok");
    // With the card out the mount point lists nothing and its subfolder is ENOENT; the files come
    // back with the card.
    EXPECT_EQ(listing("/mnt/sdcard0"), Names{});
    EXPECT_EQ(listing("/mnt/sdcard0/L", ENOENT), Names{});
    EXPECT_EQ(sim::control("card in"), "ok");
    EXPECT_EQ(listing("/mnt/sdcard0/L"), (Names{"a.mp4", "sub"}));
    // Contains rather than an exact list, since the mount point also holds L and may hold other
    // entries.
    EXPECT_THAT(listing("/mnt/sdcard0"), testing::Contains("top.bin"));
}

TEST_F(ContractTest, StatusReportsTheBoard)
{
    // Return values are not checked here; the status line below shows whether both commands took
    // effect.
    sim::control("battery 650");
    sim::control("tv in");
    // The status line has a fixed field order; the expected text includes the defaults of the
    // fields not set above (leds, power, usb, iris).
    Result r = camctl(root_, "status");
    EXPECT_EQ(r.status, 0);
    // The card is in but not mounted: no free space to report yet.
    EXPECT_EQ(r.out, "leds=0000 power=on usb=none tv=1 card=1 battery=650 card_free_kb=0 iris=none iris_stops=0.00\n");
}

TEST_F(ContractTest, WaitFindsAnEventOrTimesOut)
{
    // The event is sent 200 ms after camctl starts, so the wait must catch an event that arrives
    // after it began, with 10 seconds as its limit.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sim::event("gpio", "10_0 1");
    });
    Result found = camctl(root_, "wait 'gpio 10_0 1' 10");
    later.join();
    EXPECT_EQ(found.status, 0);
    EXPECT_THAT(found.out, HasSubstr("gpio 10_0 1"));

    // A 0.2 second wait for text that is never logged ends with exit status 1.
    Result missing = camctl(root_, "wait 'never seen' 0.2");
    EXPECT_EQ(missing.status, 1);
}

TEST_F(ContractTest, NoBoardIsAnError)
{
    // A root with no board under it makes camctl exit 1 and say so.
    Result r = camctl(root_ + "/nowhere", "status");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("no board"));
}

class ConfTest : public BoardTest {
protected:
    // conf_ holds this fixture's board.conf text. "bogus line" has no value and is refused, while
    // every other line still applies, as the next test reads back.
    ConfTest() { conf_ = "# a camera with no card, a low battery and both keys held\n"
                         "card = 0\nbattery = 500\nhold = rec+mode\nusb = charger\ntv = 1\n"
                         "card_mb = 64\nscene.haze = 0.25\nbogus line\n"; }
};

TEST_F(ConfTest, BoardConfSetsThePowerOnState)
{
    // One snapshot of the world, read after the board started from this conf.
    sim::World w = sim::world();
    EXPECT_FALSE(w.card);
    EXPECT_EQ(w.battery, 500);
    EXPECT_TRUE(w.key_rec);
    EXPECT_TRUE(w.key_mode);
    EXPECT_EQ(w.usb, sim::Usb::charger);
    EXPECT_TRUE(w.tv);
    EXPECT_EQ(w.card_mb, 64);
    EXPECT_EQ(w.scene_haze, 0.25);
    // No card: the detect register reads 1 and no partition is listed.
    EXPECT_EQ(*sim::phys(0x206F0050), 1);
    EXPECT_THAT(read_file(bd_path("/proc/partitions")), testing::Not(HasSubstr("mmcblk0p1")));
}

// board.conf takes a setting as its control command does, and every other
// key by its own check: a line refused is said in events.log and on standard
// error with its number, its text and why, and the setting keeps its default.
TEST_F(ContractTest, BoardConfRefusesWhatItsCommandRefuses)
{
    using W = const sim::World &;
    struct Case {
        std::string line;
        // Null where no control command takes the key, as for card, tv and hold, which only
        // board.conf sets.
        const char *command; // the same value through the control channel; null: none takes it so
        bool refused;
        bool (*check)(W); // the setting afterwards
        const char *said = nullptr; // the line as told, where it is not shown as it stands
    } cases[] = {
        {"card_mb = -1", "card_mb -1", true, [](W w) { return w.card_mb == 4096; }},
        {"card_mb = 0", "card_mb 0", true, [](W w) { return w.card_mb == 4096; }},
        {"card_mb = 1048577", "card_mb 1048577", true, [](W w) { return w.card_mb == 4096; }},
        {"card_mb = 64.5", "card_mb 64.5", true, [](W w) { return w.card_mb == 4096; }},
        {"card_mb = 1048576", "card_mb 1048576", false, [](W w) { return w.card_mb == 1048576; }},
        {"battery = -1", "battery -1", true, [](W w) { return w.battery == 720; }},
        {"battery = 65536", "battery 65536", true, [](W w) { return w.battery == 720; }},
        {"battery = 0x2c0", "battery 0x2c0", true, [](W w) { return w.battery == 720; }},
        {"battery = 700junk", "battery 700junk", true, [](W w) { return w.battery == 720; }},
        {"battery = 0", "battery 0", false, [](W w) { return w.battery == 0; }},
        {"card = 2", nullptr, true, [](W w) { return w.card; }},
        {"card = out", nullptr, true, [](W w) { return w.card; }},
        {"tv = yes", nullptr, true, [](W w) { return !w.tv; }},
        {"usb = maybe", "usb maybe", true, [](W w) { return w.usb == sim::Usb::none; }},
        {"hold = power", nullptr, true, [](W w) { return !w.key_rec && !w.key_mode; }},
        {"hold = mode", nullptr, false, [](W w) { return !w.key_rec && w.key_mode; }},
        {"scene.brightness = nan", "scene brightness nan", true, [](W w) { return w.scene_brightness == 1.0; }},
        {"scene.brightness = inf", "scene brightness inf", true, [](W w) { return w.scene_brightness == 1.0; }},
        {"scene.brightness = -5", "scene brightness -5", true, [](W w) { return w.scene_brightness == 1.0; }},
        {"scene.brightness = 100001", "scene brightness 100001", true,
         [](W w) { return w.scene_brightness == 1.0; }},
        {"scene.brightness = 100000", "scene brightness 100000", false,
         [](W w) { return w.scene_brightness == 100000; }},
        {"scene.kelvin = 999", "scene kelvin 999", true, [](W w) { return w.scene_kelvin == 5500; }},
        {"scene.kelvin = 3200.5", "scene kelvin 3200.5", true, [](W w) { return w.scene_kelvin == 5500; }},
        {"scene.motion = yes", "scene motion yes", true, [](W w) { return !w.scene_motion; }},
        {"scene.pattern = gray", "scene pattern gray", true, [](W w) { return !w.scene_grey; }},
        {"scene.haze = 1.5", "scene haze 1.5", true, [](W w) { return w.scene_haze == 0; }},
        {"scene.haze = -0.1", "scene haze -0.1", true, [](W w) { return w.scene_haze == 0; }},
        {"scene.haze = 1", "scene haze 1", false, [](W w) { return w.scene_haze == 1; }},
        {"a line without its value", nullptr, true, nullptr},
        // Numbers are plain decimal words: no plus, no exponent.
        {"battery = +720", "battery +720", true, [](W w) { return w.battery == 720; }},
        {"scene.brightness = 1e2", "scene brightness 1e2", true, [](W w) { return w.scene_brightness == 1.0; }},
        {"audio = tone 1e3", "audio tone 1e3", true, nullptr},
        {"audio = tone 440", "audio tone 440", false, nullptr},
        {"audio.echo = 0.5 2000", "audio echo 0.5 2000", true, nullptr},
        // Keys no command shares, each by its own check.
        {"batery = 5", nullptr, true, [](W w) { return w.battery == 720; }},
        {"battery =", nullptr, true, [](W w) { return w.battery == 720; }},
        {"= 5", nullptr, true, nullptr},
        {"power_cut = Keep", nullptr, true, nullptr},
        {"power_cut = sideways", nullptr, true, nullptr},
        {"power_cut = tear", nullptr, false, nullptr},
        {"rtc = garbage", nullptr, true, nullptr},
        {"rtc = 2099/13/40-25:61:61", nullptr, true, nullptr},
        {"rtc = 2099/12/31-23:59:59", nullptr, false, nullptr},
        {"flash_mb = 0", nullptr, true, nullptr},
        {"flash_mb = -1", nullptr, true, nullptr},
        {"flash_mb = 0x10", nullptr, true, nullptr},
        {"flash_mb = 99999999999", nullptr, true, nullptr},
        {"sensor.hot_pixels = 4096", nullptr, true, nullptr},
        {"sensor.hot_pixels = 4095", nullptr, false, nullptr},
        {"iris.pwm = -3", nullptr, true, nullptr},
        {"vb_refuse = 0x12x", nullptr, true, nullptr},
        {"vb_refuse = 0xC03C460D", nullptr, false, [](W) { return sim::mpp_refused("vb", 0xC03C460D); }},
        // Leading zeros are decimal, as the check read them: never octal.
        {"flash_mb = 0100", nullptr, false, [](W) { return flash_bytes() == 100u << 20; }},
        {"flash_mb = 09", nullptr, false, [](W) { return flash_bytes() == 9u << 20; }},
        {"isp.proc = 010", nullptr, false, [](W) { return sim::conf_int("isp.proc", 0) == 10; }},
        {"venc_refuse = 017665", nullptr, false,
         [](W) { return sim::mpp_refused("venc", 17665) && !sim::mpp_refused("venc", 017665); }},
        {"vb_refuse = 09", nullptr, false, [](W) { return sim::mpp_refused("vb", 9); }},
        {"venc_refuse = 00000017665", nullptr, false, [](W) { return sim::mpp_refused("venc", 17665); }},
        {"vb_refuse = 0x000C03C460D", nullptr, false, [](W) { return sim::mpp_refused("vb", 0xC03C460D); }},
        {"vb_refuse = 00000000000", nullptr, true, nullptr},
        {"vb_refuse = 04294967296", nullptr, true, nullptr},
        // A call that fails once: REQUEST K, CALL K; K counts from 1.
        {"fail_once = 0x8008590E 3", nullptr, false, nullptr},
        {"fail_once = 2148030734 0003", nullptr, false, nullptr},
        {"fail_once = 0x8008590E 0", nullptr, true, nullptr},
        {"fail_once = 0x8008590E", nullptr, true, nullptr},
        {"fail_once = 0x8008590E 2x", nullptr, true, nullptr},
        {"fail_once = 0x8008590E -1", nullptr, true, nullptr},
        {"fail_once = 0x8008590E 1 2", nullptr, true, nullptr},
        {"fail_once = 0 1", nullptr, false, nullptr}, // the codec's request 0
        {"fail_once = 0x 1", nullptr, true, nullptr},
        {"fail_file_once = write:ENOSPC 3", nullptr, false, nullptr},
        {"fail_file_once = system 1", nullptr, false, nullptr},
        {"fail_file_once = write 0", nullptr, true, nullptr},
        {"fail_file_once = write 1.5", nullptr, true, nullptr},
        {"fail_file_once = close 1", nullptr, true, nullptr},
        {"fail_file_once = read:ENOSPC 1", nullptr, true, nullptr},
        {"fail_file_once = write", nullptr, true, nullptr},
        {"fail_file_once = fstat 1", nullptr, false, nullptr},
        {"fail_file_once = fcntl 1", nullptr, false, nullptr},
        // Their lasting forms take the same words.
        {"fail_from = 0x8008590E 3", nullptr, false, nullptr},
        {"fail_from = 0 1", nullptr, false, nullptr},
        {"fail_from = 0x8008590E 0", nullptr, true, nullptr},
        {"fail_from = 0x8008590E", nullptr, true, nullptr},
        {"fail_file_from = write:ENOSPC 3", nullptr, false, nullptr},
        {"fail_file_from = fcntl 2", nullptr, false, nullptr},
        {"fail_file_from = close 1", nullptr, true, nullptr},
        {"fail_file_from = read:ENOSPC 1", nullptr, true, nullptr},
        {"fail_file_from = write 1 2", nullptr, true, nullptr},
        // A NUL byte is shown, not taken as the line's end.
        {std::string("battery = 7\0" "20", 14), nullptr, true, [](W w) { return w.battery == 720; },
         "battery = 7\\x0020"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said ? c.said : c.line);
        testsupport::write_conf(root_, "# the camera's surroundings\n" + c.line + "\n");
        const std::string err = testsupport::capture_stderr([&] { sim::start(root_); });
        // The message starts with the line number, the line as quoted and "refused: ", followed by
        // the reason, which this test leaves open.
        const std::string said = "board.conf line 2 '" + (c.said ? c.said : c.line) + "' refused: ";
        // A refused line gives exactly one event and the same words on standard error; a taken
        // line gives neither.
        EXPECT_EQ(events(said).size(), c.refused ? 1u : 0u);
        EXPECT_EQ(err.find(said) != std::string::npos, c.refused) << err;
        // A refused line leaves its key at the default; a taken one gives it.
        const size_t eq = c.line.find('=');
        if (eq != std::string::npos) {
            // trim strips spaces at both ends; on text that is all spaces both erases empty it,
            // since find_last_not_of returns npos and npos + 1 is 0.
            auto trim = [](std::string t) {
                t.erase(0, t.find_first_not_of(' '));
                return t.erase(t.find_last_not_of(' ') + 1);
            };
            EXPECT_EQ(sim::conf(trim(c.line.substr(0, eq)), ""), c.refused ? "" : trim(c.line.substr(eq + 1)));
        }
        if (c.check) {
            EXPECT_TRUE(c.check(sim::world()));
        }
        // The board restarts from the same conf before the command is sent, so the command starts
        // from the same state. It must be refused exactly when the conf line was, and leave the
        // same setting.
        if (c.command) {
            sim::start(root_);
            EXPECT_EQ(sim::control(c.command).compare(0, 7, "error: ") == 0, c.refused);
            if (c.check) {
                EXPECT_TRUE(c.check(sim::world()));
            }
        }
    }
}

// A byte-order mark an editor wrote is skipped; a key given twice is told,
// with which line holds, and a refused later value keeps the earlier one.
TEST_F(ContractTest, BoardConfSkipsAByteOrderMarkAndTellsAKeyGivenTwice)
{
    testsupport::write_conf(root_, "\xEF\xBB\xBF" "battery = 500\nbattery = 600\nbattery = 7x\ncard_mb = 64\n");
    const std::string err = testsupport::capture_stderr([&] { sim::start(root_); });
    for (const char *said : {"board.conf line 1 'battery = 500' replaced: battery is given again on line 2, which holds",
                             "board.conf line 3 'battery = 7x' refused: battery must be a whole number from 0 to "
                             "65535; line 2's value kept"}) {
        EXPECT_EQ(events(said).size(), 1u) << said;
        EXPECT_NE(err.find(said), std::string::npos) << err;
    }
    // Exactly two board.conf messages, the replacement and the refusal; the card_mb line adds
    // none.
    EXPECT_EQ(events("board.conf line").size(), 2u);
    EXPECT_EQ(sim::world().battery, 600);
    EXPECT_EQ(sim::world().card_mb, 64);
}

// board.conf's `fail_once = REQUEST K` and `fail_file_once = CALL K`: the
// K-th such call fails, with the driver's refusal or the medium's error, and
// it alone; events.log tells it. Their lasting forms `fail_from` and
// `fail_file_from` fail the K-th and every one after it, told without
// flooding events.log: the first failure a line, then at most one a second.
TEST_F(ContractTest, TheKthCallFailsOnceOrFromThenOn)
{
    const std::string card = "/mnt/sdcard0/f", moved = "/mnt/sdcard0/g";
    int fd = -1;
    // open_dev returns a closure that captures fd by reference and the device name by value, so a
    // row's setup opens its device each time it runs and leaves the descriptor where the row's
    // call finds it.
    auto open_dev = [&](const char *dev) { return [&fd, dev] { fd = bd_open(dev, O_RDWR); }; };
    // The file gets "bytes" before it is opened, so it exists and has data for reads.
    auto open_file = [&] {
        testsupport::write_file(bd_path(card), "bytes");
        fd = bd_open(card.c_str(), O_RDWR);
    };
    // bd_system returns a shell status, which is nonzero on failure; this maps it to the 0 or -1
    // the loop compares against.
    auto zero = [](int ret) { return ret == 0 ? 0 : -1; }; // what each call gives when it works
    struct Case {
        std::string conf;
        std::function<void()> setup;
        std::function<int()> call; // 0 when the call worked
        int err;
        std::string told;
        // When set, this *_refuse line makes the device refuse the request on every call; the loop
        // checks that refusal's errno matches the armed failure's.
        const char *refuse = nullptr; // the device's *_refuse key for the same request
    } cases[] = {
        {"fail_once = 0x8008590E 2", open_dev("/dev/sys"),
         [&] {
             uint64_t rec;
             return bd_ioctl(fd, 0x8008590E, &rec);
         },
         EIO, "fail_once: request 0x8008590E call 2 failed (0x00000005)", "sys_refuse = 0x8008590E"},
        // A device without a *_refuse key refuses as the others do.
        {"fail_once = 1025 2", open_dev("/dev/kxgpiodev"),
         [&] {
             gpio_request r = {13, 7, 1};
             return bd_ioctl(fd, GPIO_REQ_GET, &r);
         },
         EIO, "fail_once: request 0x00000401 call 2 failed (0x00000005)"},
        // Request 0 is the codec's; a request that failed leaves none armed,
        // request 0 included.
        {"fail_once = 0 2", open_dev("/dev/tlv320aic31"),
         [&] {
             Aic31Ctrl c = {};
             return bd_ioctl(fd, AIC31_AGC_L, &c);
         },
         EIO, "fail_once: request 0x00000000 call 2 failed (0x00000005)"},
        {"fail_once = 0x01 2", open_dev("/dev/tlv320aic31"),
         [&] {
             Aic31Ctrl c = {};
             // A call makes both requests and counts as failed if either does. The told line for
             // this row names request 0x00000001, call 2.
             return bd_ioctl(fd, AIC31_AGC_R, &c) != 0 || bd_ioctl(fd, AIC31_AGC_L, &c) != 0 ? -1 : 0;
         },
         EIO, "fail_once: request 0x00000001 call 2 failed (0x00000005)"},
        {"fail_file_once = open 2", [] {},
         [&] {
             // Each open is closed at once and close's result returned, so descriptors do not pile
             // up over 200 calls.
             const int f = bd_open(card.c_str(), O_RDWR | O_CREAT, 0644);
             return f < 0 ? -1 : bd_close(f);
         },
         EIO, "fail_file_once: open call 2 failed (EIO) on " + card},
        {"fail_file_once = read 2", open_file,
         [&] {
             char c;
             // One byte a call: with "bytes" in the file, calls 1, 3 and 4 read 'b', 'y' and 't',
             // and only call 2 fails in the once form.
             return bd_read(fd, &c, 1) == 1 ? 0 : -1;
         },
         EIO, "fail_file_once: read call 2 failed (EIO) on " + card},
        {"fail_file_once = write 2", open_file, [&] { return bd_write(fd, "x", 1) == 1 ? 0 : -1; }, EIO,
         "fail_file_once: write call 2 failed (EIO) on " + card},
        {"fail_file_once = write:ENOSPC 2", open_file, [&] { return bd_write(fd, "x", 1) == 1 ? 0 : -1; }, ENOSPC,
         "fail_file_once: write call 2 failed (ENOSPC) on " + card},
        {"fail_file_once = fsync 2", open_file, [&] { return bd_fsync(fd); }, EIO,
         "fail_file_once: fsync call 2 failed (EIO) on " + card},
        {"fail_file_once = lseek 2", open_file, [&] { return bd_lseek(fd, 1, SEEK_SET) == 1 ? 0 : -1; }, EIO,
         "fail_file_once: lseek call 2 failed (EIO) on " + card},
        {"fail_file_once = ftruncate 2", open_file, [&] { return bd_ftruncate(fd, 2); }, EIO,
         "fail_file_once: ftruncate call 2 failed (EIO) on " + card},
        {"fail_file_once = rename 2", open_file,
         [&] {
             // The file moves back and forth. Call 1 renames f to g, so call 2 renames from g,
             // which is why the told path is `moved`; calls 3 and 4 then move it back and forth
             // again.
             const bool there = fs::exists(bd_path(card));
             return bd_rename((there ? card : moved).c_str(), (there ? moved : card).c_str());
         },
         EIO, "fail_file_once: rename call 2 failed (EIO) on " + moved}, // call 1 moved it
        {"fail_file_once = remove 2", [] {},
         [&] {
             // The file is rewritten before every remove, so each call has something to remove and
             // only the armed failure can refuse.
             testsupport::write_file(bd_path(card), "bytes");
             return bd_remove(card.c_str());
         },
         EIO, "fail_file_once: remove call 2 failed (EIO) on " + card},
        {"fail_file_once = mkdir 2", [] {},
         [&] {
             // errno is saved around fs::remove so the caller sees mkdir's errno. Removing the
             // folder stops the next mkdir from failing with EEXIST.
             const int made = bd_mkdir("/mnt/sdcard0/d", 0775), err = errno;
             fs::remove(bd_path("/mnt/sdcard0/d"));
             errno = err;
             return made;
         },
         EIO, "fail_file_once: mkdir call 2 failed (EIO) on /mnt/sdcard0/d"},
        {"fail_file_once = stat 2", [] {},
         [&] {
             struct stat st;
             // A flash path, showing the stat failure is not limited to the card.
             return bd_stat("/dv/config", &st);
         },
         EIO, "fail_file_once: stat call 2 failed (EIO) on /dv/config"},
        {"fail_file_once = statvfs 2", [] {},
         [&] {
             struct statvfs st;
             return bd_statvfs("/mnt/sdcard0", &st);
         },
         EIO, "fail_file_once: statvfs call 2 failed (EIO) on /mnt/sdcard0"},
        {"fail_file_once = system 2", [] {}, [&] { return zero(bd_system("sync")); }, EIO,
         "fail_file_once: system call 2 failed (EIO) on sync"},
        {"fail_file_once = fstat 2", open_file,
         [&] {
             struct stat st;
             return bd_fstat(fd, &st);
         },
         EIO, "fail_file_once: fstat call 2 failed (EIO) on " + card},
        {"fail_file_once = fcntl 2", open_file, [&] { return bd_fcntl(fd, F_GETFL) >= 0 ? 0 : -1; }, EIO,
         "fail_file_once: fcntl call 2 failed (EIO) on " + card},
        {"fail_file_once = list 2", [] {},
         [&] {
             std::vector<std::string> names;
             return bd_listdir("/mnt/sdcard0", names);
         },
         EIO, "fail_file_once: list call 2 failed (EIO) on /mnt/sdcard0"},
    };
    // The lasting form of a row: its key and its telling.
    auto lasting_of = [](std::string text) {
        // The once key is rewritten to its lasting form in both the conf line and the expected
        // text. Example: "fail_once: request 0x8008590E call 2 failed" becomes "fail_from: request
        // 0x8008590E call 2 failed".
        for (auto [once, from] : {std::pair<std::string, std::string>{"fail_file_once", "fail_file_from"},
                                  std::pair<std::string, std::string>{"fail_once", "fail_from"}}) {
            const size_t at = text.find(once);
            if (at != std::string::npos)
                return text.replace(at, once.size(), from);
        }
        return text;
    };
    // Enough failing calls to show the lasting form keeps failing and its telling stays throttled.
    constexpr int kLastingCalls = 200;
    // Every row runs twice, once-form first, then lasting, each from a fresh start.
    for (const bool lasting : {false, true})
        for (const Case &c : cases) {
            const std::string conf = lasting ? lasting_of(c.conf) : c.conf;
            SCOPED_TRACE(conf);
            testsupport::write_conf(root_, conf + "\n");
            // The restart resets the call counts, so "call 1" below is the first call of its kind
            // since the start.
            sim::start(root_);
            fd = -1;
            c.setup();
            EXPECT_EQ(c.call(), 0) << "call 1";
            errno = 0;
            // The clock starts before call 2 because the first failure starts the telling the
            // limit below is measured from.
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_NE(c.call(), 0) << "call 2";
            const int err = errno;
            EXPECT_EQ(err, c.err) << strerror(err);
            if (!lasting) {
                EXPECT_EQ(c.call(), 0) << "call 3";
                EXPECT_EQ(c.call(), 0) << "call 4";
                // Calls 3 and 4 work again, and exactly one fail_ event exists, ending with "
                // board " and the row's text.
                EXPECT_THAT(events("fail_"), testing::ElementsAre(testing::EndsWith(" board " + c.told)));
            } else {
                for (int k = 3; k <= kLastingCalls; k++) {
                    errno = 0;
                    EXPECT_NE(c.call(), 0) << "call " << k;
                    EXPECT_EQ(errno, c.err) << "call " << k;
                }
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                const std::vector<std::string> told = events("fail_");
                ASSERT_FALSE(told.empty());
                // The lasting form's first line adds a running total, ", 1 failed in all".
                EXPECT_THAT(told[0], testing::EndsWith(" board " + lasting_of(c.told) + ", 1 failed in all"));
                // A line a second at most after the first, however long the calls took.
                EXPECT_LE(told.size(), 2 + (size_t)seconds) << told.back();
            }
            if (fd >= 0)
                bd_close(fd);
            // Only once-form rows with a refuse key are checked this way. The refusal must give
            // the same errno the armed failure gave at call 2.
            if (c.refuse && !lasting) {
                testsupport::write_conf(root_, std::string(c.refuse) + "\n");
                sim::start(root_);
                c.setup();
                errno = 0;
                EXPECT_NE(c.call(), 0) << c.refuse;
                EXPECT_EQ(errno, err) << "the driver's refusal";
                bd_close(fd);
            }
        }
}

// Calls of every kind, some on the card and the flash, some on the board's
// own files; a call that fails changes nothing after it.
void census_work()
{
    // The work is fixed so its census is fixed. The /dev opens are not counted, so "file open 1"
    // is the card file alone.
    const int sys = bd_open("/dev/sys", O_RDWR), gpio = bd_open("/dev/kxgpiodev", O_RDWR);
    uint64_t rec;
    for (int i = 0; i < 3; i++)
        bd_ioctl(sys, 0x8008590E, &rec);
    gpio_request r = {13, 7, 1};
    for (int i = 0; i < 2; i++)
        bd_ioctl(gpio, GPIO_REQ_GET, &r);
    // The census counts a request code across devices, so GPIO_REQ_GET is made twice on kxgpiodev
    // and once on sys: 3 calls, both devices listed.
    bd_ioctl(sys, GPIO_REQ_GET, &r); // not a request of /dev/sys, but made on it
    const int fd = bd_open("/mnt/sdcard0/c.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bd_write(fd, "census", 6);
    // Two writes give "file write 2"; the close adds no census line.
    bd_write(fd, "\n", 1);
    bd_fsync(fd);
    struct stat own;
    bd_fstat(fd, &own);
    bd_fcntl(fd, F_GETFL);
    bd_close(fd);
    struct stat st;
    // Board files under /proc are left out of the census; only the card file's stat and the /dv
    // listing count, giving "stat 1" and "list 1".
    bd_stat("/proc/partitions", &st); // not the card's nor the flash's
    bd_stat("/mnt/sdcard0/c.txt", &st);
    struct statvfs vfs;
    bd_statvfs("/mnt/data_flash", &vfs);
    std::vector<std::string> names;
    bd_listdir("/proc", names); // not the card's nor the flash's
    bd_listdir("/dv", names);
    bd_system("sync");
    sim::control("status"); // a client's question: not the firmware's call
    bd_close(sys);
    bd_close(gpio);
}

// One line a kind of call: "file CALL N", or "request CODE N DEVICES" with the devices
// comma-separated; lines are sorted.
const char *const kCensus = "file fcntl 1\n"
                            "file fstat 1\n"
                            "file fsync 1\n"
                            "file list 1\n"
                            "file open 1\n"
                            "file stat 1\n"
                            "file statvfs 1\n"
                            "file system 1\n"
                            "file write 2\n"
                            "request 0x00000401 3 /dev/kxgpiodev,/dev/sys\n"
                            "request 0x8008590E 3 /dev/sys\n";

// The board's power-off writes census.txt: what the firmware made since the
// board came up.
TEST_F(ContractTest, ThePowerOffWritesTheCensus)
{
    // The restart zeroes the counts, so the work done before it leaves no trace in the census.
    census_work(); // before the restart: not counted
    sim::start(root_);
    // Buffered output is flushed before fork so the child does not write it a second time.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    // The child is expected to end inside power_off with exit status 0; the parent reads
    // census.txt after the child is reaped.
    if (pid == 0) {
        census_work();
        sim::power_off();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(root_ + "/census.txt"), kCensus);
    // The temporary file must not be left beside census.txt.
    EXPECT_FALSE(fs::exists(root_ + "/census.txt.tmp"));
}

// A client asks for the census between steps: what was made so far.
TEST_F(ContractTest, TheCensusCommandWritesTheCensusSoFar)
{
    census_work();
    // An extra word is refused with the usage text and no census written.
    EXPECT_EQ(sim::control("census now"), "error: usage: census");
    EXPECT_EQ(sim::control("census"), "ok");
    EXPECT_EQ(read_file(root_ + "/census.txt"), kCensus);
}

// Each count of the census is the K that strikes the call's last
// occurrence, and one past it strikes nothing.
TEST_F(ContractTest, TheCensusCountsAsTheFailuresCount)
{
    census_work();
    sim::write_census();
    const std::string census = read_file(root_ + "/census.txt");
    ASSERT_EQ(census, kCensus);
    std::istringstream lines(census);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string kind, what;
        unsigned long count = 0;
        in >> kind >> what >> count;
        const std::string key = kind == "request" ? "fail_once = " : "fail_file_once = ";
        // Arming K = count must strike once, naming "call K"; count + 1 must strike nothing.
        // Example: "file write 2" strikes the newline write, and 3 strikes no write.
        for (unsigned long k : {count, count + 1}) {
            testsupport::write_conf(root_, key + what + " " + std::to_string(k) + "\n");
            sim::start(root_);
            census_work();
            EXPECT_EQ(events("fail_").size(), k == count ? 1u : 0u) << k;
            // Both rounds look for the call number `count`: present in the first round, absent in
            // the second.
            EXPECT_EQ(events(" call " + std::to_string(count) + " failed (").size(), k == count ? 1u : 0u) << k;
        }
    }
}

TEST_F(ContractTest, CardInsertionShowsInRegistersAndPartitions)
{
    // With the card in, the detect register reads 0 and the partition list shows the card's
    // partition with major 179, minor 1.
    EXPECT_EQ(*sim::phys(0x206F0050), 0);
    EXPECT_THAT(read_file(bd_path("/proc/partitions")), HasSubstr(" 179        1 "));
    EXPECT_EQ(sim::control("card out"), "ok");
    EXPECT_EQ(*sim::phys(0x206F0050), 1);
    // Without a card the mount is refused.
    EXPECT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), -1);
    EXPECT_EQ(sim::control("card in"), "ok");
    EXPECT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
    // Mounting twice is busy, as the kernel says.
    EXPECT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), -1);
    EXPECT_EQ(errno, EBUSY);
    // A second unmount of the same point fails, as the mount is already gone.
    EXPECT_EQ(bd_umount("/mnt/sdcard0"), 0);
    EXPECT_EQ(bd_umount("/mnt/sdcard0"), -1);
}

// The flash partition where updates land has a size of its own.
TEST_F(ContractTest, FlashSpaceFollowsItsContents)
{
    struct statvfs st;
    ASSERT_EQ(bd_statvfs("/mnt/data_flash", &st), 0);
    // The default flash is 16 MiB, so 16u << 20 is 16777216 bytes.
    EXPECT_EQ((uint64_t)st.f_blocks * st.f_frsize, 16u << 20); // flash_mb's default
    uint64_t before = (uint64_t)st.f_bavail * st.f_frsize;
    testsupport::write_file(bd_path("/mnt/data_flash/image"), std::string(1 << 20, 'x'));
    ASSERT_EQ(bd_statvfs("/mnt/data_flash/", &st), 0);
    // Exactly 1 MiB (1 << 20, 1048576 bytes) less is available, read through a path with a
    // trailing slash.
    EXPECT_EQ(before - (uint64_t)st.f_bavail * st.f_frsize, 1u << 20);
}

class FlashConfTest : public BoardTest {
protected:
    // conf_ sets board.conf for this fixture: a 4 MiB flash.
    FlashConfTest() { conf_ = "flash_mb = 4\n"; }
};

TEST_F(FlashConfTest, FlashSizeFromBoardConf)
{
    struct statvfs st;
    ASSERT_EQ(bd_statvfs("/mnt/data_flash", &st), 0);
    EXPECT_EQ((uint64_t)st.f_blocks * st.f_frsize, 4u << 20);
}

TEST_F(ContractTest, CardFreeSpaceFollowsItsContents)
{
    sim::control("card_mb 16");
    ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
    struct statvfs st;
    ASSERT_EQ(bd_statvfs("/mnt/sdcard0", &st), 0);
    uint64_t before = (uint64_t)st.f_bavail * st.f_frsize;
    EXPECT_EQ((uint64_t)st.f_blocks * st.f_frsize, 16u << 20);
    testsupport::write_file(bd_path("/mnt/sdcard0/MOVIE/a.mp4"), std::string(1 << 20, 'x'));
    ASSERT_EQ(bd_statvfs("/mnt/sdcard0/MOVIE", &st), 0);
    uint64_t after = (uint64_t)st.f_bavail * st.f_frsize;
    // At least 1 MiB less; the new MOVIE folder may take space as well.
    EXPECT_GE(before - after, 1u << 20);

    // df reports the same free space in 1 KiB blocks.
    ASSERT_EQ(bd_system("df -a > /mnt/diskused.bat"), 0);
    std::string df = read_file(bd_path("/mnt/diskused.bat"));
    char fsname[64], mount[64], use[16];
    unsigned long size = 0, used = 0, avail = 0;
    const char *line = strstr(df.c_str(), "/dev/mmcblk0p1");
    ASSERT_NE(line, nullptr);
    // Each field width is one less than its array, leaving room for the NUL.
    ASSERT_EQ(sscanf(line, "%63s %lu %lu %lu %15s %63s", fsname, &size, &used, &avail, use, mount), 6);
    // df's available count, in 1 KiB blocks, times 1024 equals statvfs's available bytes.
    EXPECT_EQ(avail * 1024, after);
    EXPECT_STREQ(mount, "/mnt/sdcard0");
}

TEST_F(ContractTest, PathsStayInsideTheRoot)
{
    // Each path maps under root_: ".." stops at the root, a relative path starts at the root, and
    // a trailing slash is kept.
    struct Case {
        const char *path;
        std::string want;
    } cases[] = {
        {"/mnt/sdcard0/MOVIE", root_ + "/mnt/sdcard0/MOVIE"},
        {"/dv/config/../config/DvConfigs.bin", root_ + "/dv/config/DvConfigs.bin"},
        {"/../../etc/passwd", root_ + "/etc/passwd"},
        {"relative/../../x", root_ + "/x"},
        {"/mnt/sdcard0/syscfg/", root_ + "/mnt/sdcard0/syscfg/"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(bd_path(c.path), c.want);
    }
}

TEST_F(ContractTest, ShellRunsTheFirmwaresCommands)
{
    testsupport::write_file(bd_path("/dv/config/DvConfigs.bin"), "cfg");
    // Rows run in order and build on each other: the folder is made, filled, listed, moved from,
    // then removed.
    struct Case {
        const char *cmd;
        // A wait status: 1 << 8 is exit code 1, and 127 << 8 is a command the shell does not know.
        int status;
        std::function<bool()> check;
    } cases[] = {
        {"mkdir /mnt/sdcard0/syscfg", 0, [] { return fs::is_directory(bd_path("/mnt/sdcard0/syscfg")); }},
        {"cp -f /dv/config/DvConfigs.bin /mnt/sdcard0/syscfg/DvConfigs.bin", 0,
         [] { return read_file(bd_path("/mnt/sdcard0/syscfg/DvConfigs.bin")) == "cfg"; }},
        {"chmod 777 /mnt/sdcard0/syscfg/DvConfigs.bin", 0,
         [] {
             // Masked with perms::all, so the check is exactly mode 0777.
             return (fs::status(bd_path("/mnt/sdcard0/syscfg/DvConfigs.bin")).permissions() & fs::perms::all) ==
                    fs::perms::all;
         }},
        {"ls -l -a /mnt/sdcard0/syscfg/ > /mnt/cfg.bat", 0,
         [] {
             // Nine fields a line, the name last.
             std::string out = read_file(bd_path("/mnt/cfg.bat"));
             char f[9][128];
             // The scan steps back from the name to the start of its line, where the nine fields
             // begin.
             const char *line = strstr(out.c_str(), "DvConfigs.bin");
             while (line > out.c_str() && line[-1] != '\n')
                 --line;
             // %s skips whitespace, so the missing space between the sixth and seventh specifiers
             // changes nothing. The " .\n" check shows -a listed the folder's own entry.
             return sscanf(line, "%127s %127s %127s %127s %127s %127s%127s %127s %127s", f[0], f[1], f[2], f[3],
                           f[4], f[5], f[6], f[7], f[8]) == 9 &&
                    strcmp(f[8], "DvConfigs.bin") == 0 && out.find(" .\n") != std::string::npos;
         }},
        {"mv /mnt/sdcard0/syscfg/DvConfigs.bin /mnt/sdcard0/moved.bin", 0,
         [] { return fs::exists(bd_path("/mnt/sdcard0/moved.bin")); }},
        {"rm -f /mnt/sdcard0/nothing", 0, nullptr},
        {"rm /mnt/sdcard0/nothing", 1 << 8, nullptr},
        {"rm -rf /mnt/sdcard0/syscfg", 0, [] { return !fs::exists(bd_path("/mnt/sdcard0/syscfg")); }},
        {"dumm 0x20120078 0x800311a0", 0, [] { return sim::phys_read32(0x20120078) == 0x800311a0u; }},
        {"dumm 0x20120078", 1 << 8, nullptr},
        {"insmod /mpp/dwc_otg.ko", 0, [] { return sim::module_loaded("dwc_otg"); }},
        {"rmmod  dwc_otg", 0, [] { return !sim::module_loaded("dwc_otg"); }},
        {"rmmod  dwc_otg", 1 << 8, nullptr},
        {"sync", 0, nullptr},
        {"fdisk /dev/mmcblk0p1", 127 << 8, nullptr},
        {"mkfs.vfat /dev/mmcblk0p1", 0, [] { return fs::is_empty(bd_path("/mnt/sdcard0")); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        int st = 0;
        // Both output streams are captured so the commands' chatter stays out of the test log.
        testsupport::capture_stderr([&] { testsupport::capture_stdout([&] { st = bd_system(c.cmd); }); });
        EXPECT_EQ(st, c.status);
        if (c.check) {
            EXPECT_TRUE(c.check());
        }
        // Every command is logged as "shell " followed by its text, refused ones included.
        EXPECT_FALSE(events(std::string("shell ") + c.cmd).empty());
    }
    // The unknown command is logged once with its status, 127.
    EXPECT_EQ(events("fdisk: not found (127)").size(), 1u);
}

// Two `rm -rf` of one folder at once (the USB cable's end and the power
// key both remove the computer's settings names): both succeed, as rm -f
// takes no notice of what the other removed first.
TEST_F(ContractTest, TwoForcedRemovalsOfOneFolderBothSucceed)
{
    // Five rounds of 500 files over five subfolders give the two removals many chances to meet
    // over the same entries.
    for (int round = 0; round < 5; round++) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 500; i++)
            testsupport::write_file(bd_path("/mnt/sdcard0/syscfg/sub" + std::to_string(i % 5) + "/f" +
                                            std::to_string(i)),
                                    "x");
        int st[2] = {-1, -1};
        const std::string err = testsupport::capture_stderr([&] {
            std::thread other([&] { st[1] = bd_system("rm -rf /mnt/sdcard0/syscfg"); });
            st[0] = bd_system("rm -rf /mnt/sdcard0/syscfg");
            other.join();
        });
        // Neither removal complains about entries the other removed first.
        EXPECT_EQ(err, "");
        EXPECT_EQ(st[0], 0);
        EXPECT_EQ(st[1], 0);
        EXPECT_FALSE(fs::exists(bd_path("/mnt/sdcard0/syscfg")));
    }
}

TEST_F(ContractTest, ComputerAnnouncesItselfOnceTheGadgetIsLoaded)
{
    // Protocol 15 is NETLINK_KOBJECT_UEVENT, the kernel's uevent channel; the address struct is
    // declared here with the fields bind needs.
    int fd = bd_socket(AF_NETLINK, SOCK_DGRAM, 15);
    ASSERT_GE(fd, 0);
    struct sockaddr_nl {
        sa_family_t family;
        unsigned short pad;
        uint32_t pid, groups;
    } addr = {AF_NETLINK, 0, 0, 0xF};
    ASSERT_EQ(bd_bind(fd, (struct sockaddr *)&addr, sizeof addr), 0);
    EXPECT_EQ(sim::control("usb host"), "ok");
    EXPECT_EQ(sim::phys_read32(0x10080808) & 0xC00000, 0u);
    testsupport::capture_stdout([] { bd_system("insmod /mpp/g_file_storage.ko file=/dev/mmcblk0p1"); });
    char buf[256];
    // MSG_DONTWAIT: the uevent must already be queued when insmod returns.
    ssize_t n = bd_recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // More than 100 bytes is a whole uevent; the first 51 are its header, "online@" and the gadget
    // lun's path.
    ASSERT_GT(n, 100);
    EXPECT_EQ(std::string(buf, 51), "online@/devices/platform/dwc_otg/gadget/gadget-lun0");
    bd_close(fd);
}

// The USB disk's medium: given by the gadget's `file=` or by a write of its
// lun's `file` attribute (there only while the gadget is loaded), taken by
// an empty line or the gadget's unloading, and only the card's partition
// while a card is in. Each one given is logged with the card's files whose
// writes are not all on the card then, the board's own view of what a
// computer would read half written.
TEST_F(ContractTest, TheUsbDisksMediumIsLoggedWithWhatTheCardHasNotFinished)
{
    const char *const kLun = "/sys/devices/platform/dwc_otg/gadget/gadget-lun0/file";
    const char *const kGadget = "insmod /mpp/g_file_storage.ko luns=1 stall=0 removable=1";
    const std::string medium = "usb medium /dev/mmcblk0p1";
    // give writes a name to the lun's file attribute. It returns 0 on a full write, else minus the
    // errno of the open or write; errno is saved before the close.
    auto give = [&](const std::string &name) {
        const int fd = bd_open(kLun, O_WRONLY);
        if (fd < 0)
            return -errno;
        const ssize_t n = bd_write(fd, name.data(), name.size());
        const int err = errno;
        bd_close(fd);
        return n == (ssize_t)name.size() ? 0 : -err;
    };
    // The file= argument gives the medium at load, logged once.
    testsupport::capture_stdout([] { ASSERT_EQ(bd_system("insmod /mpp/g_file_storage.ko file=/dev/mmcblk0p1 luns=1"), 0); });
    EXPECT_EQ(testsupport::events(medium).size(), 1u) << "given at the load";
    testsupport::capture_stdout([] { ASSERT_EQ(bd_system("rmmod g_file_storage"), 0); });
    EXPECT_EQ(testsupport::events("usb medium none").size(), 1u) << "taken with the gadget";
    // After the unload the lun's attribute is gone, so the open fails with ENOENT.
    EXPECT_EQ(give("/dev/mmcblk0p1"), -ENOENT) << "no gadget, no lun";

    testsupport::capture_stdout([&] { ASSERT_EQ(bd_system(kGadget), 0); });
    // Loaded without file=, the count stays at the one from the first load.
    EXPECT_EQ(testsupport::events(medium).size(), 1u) << "loaded without one";
    const int movie = bd_open("/mnt/sdcard0/a.mp4", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(movie, 0);
    ASSERT_EQ(bd_write(movie, "abc", 3), 3);
    const int photo = bd_open("/mnt/sdcard0/b.jpg", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(photo, 0);
    ASSERT_EQ(bd_write(photo, "abc", 3), 3);
    bd_close(photo);
    // A trailing newline, as echo writes one, is accepted. The log names a.mp4, still open for
    // writing, and b.jpg, closed but not synced.
    EXPECT_EQ(give("/dev/mmcblk0p1\n"), 0);
    EXPECT_EQ(testsupport::events(medium + "; the camera's writes not yet on the card: /mnt/sdcard0/a.mp4 (open for "
                                           "writing), /mnt/sdcard0/b.jpg (not synced)")
                  .size(),
              1u);
    // An empty write takes the medium away again.
    EXPECT_EQ(give(""), 0);
    bd_close(movie);
    bd_sync();
    EXPECT_EQ(give("/dev/mmcblk0p1"), 0);
    // After closing and syncing, the third medium line is bare: nothing is left half written.
    EXPECT_EQ(testsupport::events(medium).size(), 3u);
    EXPECT_EQ(testsupport::events().back().substr(testsupport::events().back().find(' ') + 1), medium)
        << "all written and synced";
    // A partition other than the card's is refused with ENOENT.
    EXPECT_EQ(give("/dev/mmcblk0p2"), -ENOENT);
    EXPECT_EQ(give(""), 0);
    EXPECT_EQ(sim::control("card out"), "ok");
    // With the card out even its partition is refused.
    EXPECT_EQ(give("/dev/mmcblk0p1"), -ENOENT) << "no card";
}

TEST_F(ContractTest, ClockMovesOnlyOnTheBoard)
{
    // Setting the board's clock moves only bd_time, within 5 seconds; the host's clock keeps its
    // own time, after 1600000000.
    struct timeval tv = {1000000000, 0};
    ASSERT_EQ(bd_settimeofday(&tv), 0);
    EXPECT_LT(std::labs(bd_time(nullptr) - 1000000000), 5);
    EXPECT_GT(time(nullptr), 1600000000);
    EXPECT_EQ(events("clock set 1000000000").size(), 1u);
}

TEST_F(ContractTest, UnknownDevicesAndRequestsAreRefused)
{
    // An unknown device is refused at open.
    EXPECT_EQ(bd_open("/dev/nothing", O_RDWR), -1);
    int fd = bd_open("/dev/du_rtc", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bd_ioctl(fd, 0x12345678, nullptr), -1);
    // An unknown request is refused with EINVAL; a record address as low as 16 is refused with
    // EFAULT, never read.
    EXPECT_EQ(errno, EINVAL);
    // A bad record address is refused, not followed.
    EXPECT_EQ(bd_ioctl(fd, 0x801C7009, (void *)16), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(bd_close(fd), 0);
}

} // namespace
