#include "app/sd_card.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "core/console_words.h"
#include "recorder/dv_mp4_file.h"
#include "tests/app/scan_fixture.h"

using scantest::take_messages;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

class SdCardTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        card_state = CARD_STATE_ABSENT;
    }
    void TearDown() override
    {
        close_sd_dev();
        ScanTest::TearDown();
    }

    // One slot change (or none) and two scans after it: what they post and
    // the card's state then.
    struct ScanCase {
        const char *control;
        std::vector<uint32_t> posts;
        uint32_t state;
    };
    void scan_each(const std::vector<ScanCase> &cases)
    {
        for (auto &c : cases) {
            SCOPED_TRACE(c.control ? c.control : "no change");
            if (c.control) {
                ASSERT_EQ(sim::control(c.control), "ok");
            }
            card_detect();
            card_detect();
            EXPECT_EQ(take_messages(), c.posts);
            EXPECT_EQ(card_state, c.state);
        }
    }
};

TEST_F(SdCardTest, StartUpReadsThePresenceAndTheFirstScanPostsNoChange)
{
    struct Case {
        const char *conf;
        uint32_t state;
    } cases[] = {
        {"card = 1\n", CARD_STATE_PRESENT},
        {"card = 0\n", CARD_STATE_ABSENT},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.conf);
        std::string root = testsupport::fresh_root("card");
        testsupport::write_conf(root, c.conf);
        sim::start(root);
        card_state = CARD_STATE_ABSENT;
        ASSERT_EQ(init_sd_card(), 1);
        EXPECT_EQ(card_state, c.state);
        card_detect();
        EXPECT_THAT(take_messages(), IsEmpty());
    }
}

TEST_F(SdCardTest, ScansPostEachChangeOnce)
{
    ASSERT_EQ(init_sd_card(), 1);
    ASSERT_EQ(card_state, CARD_STATE_PRESENT);
    scan_each({
        {"card out", {HMSG_CARD_OUT}, CARD_STATE_ABSENT},
        {nullptr, {}, CARD_STATE_ABSENT},
        {"card in", {HMSG_CARD_IN}, CARD_STATE_PRESENT},
        {nullptr, {}, CARD_STATE_PRESENT},
    });

    // Without the controller there is no reading and no news.
    close_sd_dev();
    EXPECT_EQ(kx_Read_SD_State(), 0xFFFFFFFFu);
    ASSERT_EQ(sim::control("card out"), "ok");
    card_detect();
    EXPECT_THAT(take_messages(), IsEmpty());
    EXPECT_EQ(card_state, CARD_STATE_PRESENT);
}

// A card in the slot that start-up could not mount is no card to record on:
// the scans post only what the slot does after, not that card as put in.
TEST_F(SdCardTest, ACardStartUpCouldNotMountIsNotPutIn)
{
    ASSERT_EQ(init_sd_card(), 1);
    card_state = CARD_STATE_ABSENT; // as start-up leaves an unmountable card
    scan_each({
        {nullptr, {}, CARD_STATE_ABSENT},
        {"card out", {}, CARD_STATE_ABSENT},
        {"card in", {HMSG_CARD_IN}, CARD_STATE_PRESENT},
    });
}

TEST_F(SdCardTest, OnlyTheCardsFirstPartitionIsMounted)
{
    const std::string head = "major minor  #blocks  name\n\n";
    struct Case {
        const char *name;
        std::string partitions;
        int mounts; // mount calls made
        bool mounted;
    } cases[] = {
        {"the board's card", "", 1, true},
        {"the whole card alone", head + " 179        0    4194304 mmcblk0\n", 0, false},
        {"a second partition alone", head + " 179        2    1000 mmcblk0p2\n", 0, false},
        {"first and second partition", head + " 179  1  1000 mmcblk0p1\n 179  2  1000 mmcblk0p2\n", 1, true},
        {"lines short of four fields",
         head + " 179        1\n 179 1 1000\n179\nmmcblk0p1\n 179 x 1000 mmcblk0p1\n", 0, false},
        {"other majors and names", head + "  31  0  8192 mtdblock0\n 179  1  1000 mmcblk0p10\n 8 1 1000 sda1\n", 0,
         false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::start(testsupport::fresh_root("parts"));
        if (!c.partitions.empty())
            testsupport::write_file(bd_path("/proc/partitions"), c.partitions);
        int ret = 0;
        std::string out = testsupport::capture_stdout([&] { ret = FS_Disk_PhyDisk_Detect(); });
        EXPECT_EQ(ret, c.mounted ? 0 : -1);
        EXPECT_THAT(out, HasSubstr("FS_Disk_PhyDisk_Detect"));
        EXPECT_EQ((int)testsupport::events("kernel mount").size(), c.mounts);
        EXPECT_EQ(sim::card_mounted(), c.mounted);
        if (c.mounted) {
            EXPECT_THAT(testsupport::events("kernel mount"),
                        ElementsAre(HasSubstr("mount /dev/mmcblk0p1 /mnt/sdcard0 vfat")));
        }
    }

    fs::remove(bd_path("/proc/partitions"));
    EXPECT_EQ(FS_Disk_PhyDisk_Detect(), -1);
}

TEST_F(SdCardTest, ABusyMountPointIsUnmountedAndMountedAgain)
{
    ASSERT_EQ(FS_Disk_Make_MountPoint("/dev/mmcblk0p1", "sdcard0"), 0);
    ASSERT_EQ(FS_Disk_Make_MountPoint("/dev/mmcblk0p1", "sdcard0"), 0);
    EXPECT_TRUE(sim::card_mounted());
    auto kernel = testsupport::events("kernel ");
    ASSERT_EQ(kernel.size(), 4u);
    EXPECT_THAT(kernel[0], HasSubstr("mount /dev/mmcblk0p1"));
    EXPECT_THAT(kernel[1], HasSubstr("mount /dev/mmcblk0p1"));
    EXPECT_THAT(kernel[2], HasSubstr("umount /mnt/sdcard0"));
    EXPECT_THAT(kernel[3], HasSubstr("mount /dev/mmcblk0p1"));

    // Any other refusal fails at once.
    ASSERT_EQ(sim::control("card out"), "ok");
    std::string err = testsupport::capture_stderr(
        [] { EXPECT_EQ(FS_Disk_Make_MountPoint("/dev/mmcblk0p1", "sdcard0"), -1); });
    EXPECT_THAT(err, HasSubstr("Mount Hard Disk"));
}

TEST_F(SdCardTest, FreeSpaceFollowsTheCardsContents)
{
    std::string root = testsupport::fresh_root("space");
    testsupport::write_conf(root, "card_mb = 64\n");
    sim::start(root);
    ASSERT_EQ(FS_Disk_PhyDisk_Detect(), 0);
    ASSERT_TRUE(sim::card_mounted());
    EXPECT_EQ(Get_SD_Card_Space_2(), 64u * 1024);
    testsupport::write_file(bd_path("/mnt/sdcard0/one_mb.bin"), std::string(1024 * 1024, 'x'));
    EXPECT_EQ(Get_SD_Card_Space_2(), 63u * 1024);
}

// Whether the lock thread asked the handler for the card-error blink since
// the last call.
bool card_error_blink_asked()
{
    const std::vector<uint32_t> posted = take_messages();
    return std::find(posted.begin(), posted.end(), AMSG_LOCK_FAILED) != posted.end();
}

// Asks the lock thread to lock and waits for it to have tried; what it said.
std::string lock_and_wait()
{
    return testsupport::capture_stdout([] {
        u8NeedLockFileTH = 1;
        ASSERT_TRUE(scantest::wait_until([] { return u8NeedLockFileTH == 0; })) << "waited for the lock to be tried";
    });
}

// Each lock ends in ALARM, or is told with a "======" line and the card-error
// blink and leaves the movie where it was. A lock that moved its movie says
// nothing of a failure. A stat or a mkdir the card refuses is told as what
// it is, with the card's error, in the lock's one line: ALARM is made
// whether or not the card lists it, a refused stat of a name in ALARM ends
// the search at once, and a refused stat of the movie is not taken for the
// movie missing from MOVIE.
TEST_F(SdCardTest, LockThreadMovesTheNamedRecordingIntoAlarm)
{
    fs::create_directories(bd_path("/mnt/sdcard0/MOVIE"));
    ASSERT_EQ(DV_DC_MoveFile_ThreadRun(), 0);
    const std::string movie = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";
    struct Case {
        const char *name;         // what the recording named, null for none
        bool file;                // the movie is on the card
        const char *target;       // where it ends up, null when it stays
        const char *says;         // null: "lock file:TARGET"
        const char *stat_fails;   // a name whose stat the card refuses
        const char *list_fails;   // a folder whose listing the card refuses
        bool mkdir_fails;         // the card refuses to make ALARM
        bool alarm_full = false;  // every name ALARM offers is taken
    } cases[] = {
        // ALARM not there, its listing refused: made all the same.
        {movie.c_str(), true, "/mnt/sdcard0/ALARM/KORVAN0000001.mp4", nullptr, nullptr, "/mnt/sdcard0/ALARM", false},
        // A name taken in ALARM: a counter before the one extension.
        {movie.c_str(), true, "/mnt/sdcard0/ALARM/KORVAN0000001_0.mp4", nullptr, nullptr, nullptr, false},
        {movie.c_str(), true, "/mnt/sdcard0/ALARM/KORVAN0000001_1.mp4", nullptr, nullptr, nullptr, false},
        // A name in ALARM the card cannot stat is no free name (`mv` would
        // put the movie over what may be a locked one), and the names after
        // it would be asked in vain.
        {movie.c_str(), true, nullptr,
         "======the lock of KORVAN0000001.mp4 failed: /mnt/sdcard0/ALARM/KORVAN0000001_0.mp4 cannot be checked "
         "(Input/output error); it stays in /mnt/sdcard0/MOVIE",
         "/mnt/sdcard0/ALARM/KORVAN0000001_0.mp4", nullptr, false},
        {movie.c_str(), true, nullptr,
         "======the lock of KORVAN0000001.mp4 failed: /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 cannot be checked "
         "(Input/output error)",
         movie.c_str(), nullptr, false},
        // ALARM there, its listing refused: the lock does not need it.
        {movie.c_str(), true, "/mnt/sdcard0/ALARM/KORVAN0000001_2.mp4", nullptr, nullptr, "/mnt/sdcard0/ALARM", false},
        {movie.c_str(), true, nullptr,
         "======the lock of KORVAN0000001.mp4 failed: the folder /mnt/sdcard0/ALARM cannot be made (Input/output "
         "error); it stays in /mnt/sdcard0/MOVIE",
         nullptr, nullptr, true},
        {movie.c_str(), true, nullptr,
         "======the lock of KORVAN0000001.mp4 failed: no free name in /mnt/sdcard0/ALARM; it stays in "
         "/mnt/sdcard0/MOVIE",
         nullptr, nullptr, false, true},
        {nullptr, true, nullptr, console_words::kLockNoFile, nullptr, nullptr, false},
        {"/mnt/sdcard0/MOVIE/KORVAN0000009.mp4", false, nullptr,
         "======the lock of KORVAN0000009.mp4 failed: it is not in /mnt/sdcard0/MOVIE", nullptr, nullptr, false},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.target ? c.target : c.says);
        const std::string content = "movie " + std::to_string(i);
        testsupport::write_file(bd_path(movie), content);
        set_lock_file_name(c.name);
        if (c.stat_fails)
            sim::fail_next_file_call(sim::FileCall::stat, c.stat_fails, EIO);
        if (c.list_fails)
            sim::fail_next_file_call(sim::FileCall::list, c.list_fails, EIO);
        if (c.mkdir_fails)
            sim::fail_next_file_call(sim::FileCall::mkdir, "/mnt/sdcard0/ALARM", EIO);
        for (int n = 0; c.alarm_full && n < 99; n++)
            if (!fs::exists(bd_path("/mnt/sdcard0/ALARM/KORVAN0000001_" + std::to_string(n) + ".mp4")))
                testsupport::write_file(bd_path("/mnt/sdcard0/ALARM/KORVAN0000001_" + std::to_string(n) + ".mp4"),
                                        "taken");
        const std::string out = lock_and_wait();
        EXPECT_THAT(out, HasSubstr(c.says ? c.says : std::string(console_words::kLockedFile) + c.target));
        if (c.stat_fails || c.mkdir_fails) {
            EXPECT_EQ(std::string(c.says) + "\n", out) << "the refusal in the lock's one line";
        }
        EXPECT_EQ(!c.target, card_error_blink_asked()) << "the card-error blink for a lock that failed, only then";
        if (c.target) {
            EXPECT_EQ(testsupport::read_file(bd_path(c.target)), content);
            EXPECT_FALSE(fs::exists(bd_path(movie)));
            EXPECT_THAT(out, testing::Not(HasSubstr("cannot be listed"))) << "ALARM is not listed";
            EXPECT_THAT(out, testing::Not(HasSubstr("the lock of")));
        } else {
            EXPECT_TRUE(fs::exists(bd_path(movie)));
        }
    }
    EXPECT_EQ(testsupport::read_file(bd_path("/mnt/sdcard0/ALARM/KORVAN0000001.mp4")), "movie 0")
        << "no locked movie is written over";
    set_lock_file_name(nullptr);
    EXPECT_EQ(DV_DC_MoveFile_ThreadStop(), 0);
}

// A move the card refuses leaves the movie where it was, told with the
// command that failed and the card-error blink.
TEST_F(SdCardTest, ALockWhoseMoveIsRefusedNamesTheMove)
{
    TearDown();
    conf_ = "fail_file_once = system 1\n";
    SetUp();
    fs::create_directories(bd_path("/mnt/sdcard0/MOVIE"));
    const std::string movie = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";
    testsupport::write_file(bd_path(movie), "movie");
    ASSERT_EQ(DV_DC_MoveFile_ThreadRun(), 0);
    set_lock_file_name(movie.c_str());
    const std::string out = lock_and_wait();
    EXPECT_THAT(out, HasSubstr("======the lock of KORVAN0000001.mp4 failed: mv " + movie +
                               " /mnt/sdcard0/ALARM/KORVAN0000001.mp4 failed (exit status 1); it stays in "
                               "/mnt/sdcard0/MOVIE"));
    EXPECT_TRUE(card_error_blink_asked());
    EXPECT_EQ(testsupport::read_file(bd_path(movie)), "movie");
    set_lock_file_name(nullptr);
    EXPECT_EQ(DV_DC_MoveFile_ThreadStop(), 0);
}

// A lock asked for a file of the recording by its number finds it where
// the recorder has it: still written, it moves and the recording follows
// it; closed (by a split or the stop), it moves and the move is said, for
// its closing line named MOVIE; moved by an earlier lock, it is locked
// already. Locks asked one after the other are each tried.
TEST_F(SdCardTest, ALockFindsTheFileOfItsNumberWhereverTheRecordingLeftIt)
{
    fs::create_directories(bd_path("/mnt/sdcard0/MOVIE"));
    ASSERT_EQ(DV_DC_MoveFile_ThreadRun(), 0);
    auto path = [](const char *dir, int n) {
        char p[64];
        snprintf(p, sizeof p, "/mnt/sdcard0/%s/KORVAN%07d.mp4", dir, n);
        return std::string(p);
    };
    auto moved = [&](int n) {
        return console_words::kMovieMoved + path("MOVIE", n) + console_words::kMovieMovedTo + path("ALARM", n) +
               "\n";
    };
    auto locked = [&](int n) { return console_words::kLockedFile + path("ALARM", n) + "\n"; };
    // What the recorder does, and the locks MODE asks for; locks in a row
    // are asked together, each as its file was in MOVIE.
    enum What { open, close, lock };
    struct Step {
        What what;
        int file;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::string says;
        std::string open_after; // the recorder's open file at the end
    } cases[] = {
        {"written", {{open, 1}, {lock, 1}}, locked(1), path("ALARM", 1)},
        {"closed by the stop", {{open, 2}, {close, 2}, {lock, 2}}, moved(2) + locked(2), ""},
        {"closed by a split", {{open, 3}, {close, 3}, {open, 4}, {lock, 3}}, moved(3) + locked(3), path("MOVIE", 4)},
        {"two splits back",
         {{open, 5}, {close, 5}, {open, 6}, {close, 6}, {open, 7}, {lock, 5}},
         moved(5) + locked(5),
         path("MOVIE", 7)},
        {"locked, then closed",
         {{open, 8}, {lock, 8}, {close, 8}, {lock, 8}},
         locked(8) + console_words::kLockedFile + path("ALARM", 8) + " (locked already)\n",
         ""},
        {"one after the other", {{open, 9}, {close, 9}, {open, 10}, {lock, 9}, {lock, 10}},
         moved(9) + locked(9) + locked(10), path("ALARM", 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, unsigned long> numbers;
        const std::string out = testsupport::capture_stdout([&] {
            for (size_t i = 0; i < c.steps.size(); i++) {
                const Step &step = c.steps[i];
                if (step.what == open) {
                    testsupport::write_file(bd_path(path("MOVIE", step.file)), "movie");
                    dv_mp4_set_open_file(path("MOVIE", step.file));
                    dv_mp4_open_file(&numbers[step.file]);
                } else if (step.what == close) {
                    dv_mp4_set_open_file("");
                } else {
                    request_file_lock(path("MOVIE", step.file).c_str(), numbers[step.file]);
                    if (i + 1 == c.steps.size() || c.steps[i + 1].what != lock) {
                        ASSERT_TRUE(scantest::wait_until([] { return u8NeedLockFileTH == 0; }))
                            << "waited for the locks to be tried";
                    }
                }
            }
        });
        EXPECT_EQ(c.says, out);
        EXPECT_FALSE(card_error_blink_asked());
        EXPECT_EQ(c.open_after, dv_mp4_open_file());
        for (const Step &step : c.steps)
            if (step.what == lock) {
                EXPECT_FALSE(fs::exists(bd_path(path("MOVIE", step.file)))) << step.file;
                EXPECT_TRUE(fs::exists(bd_path(path("ALARM", step.file)))) << step.file;
            }
        dv_mp4_set_open_file("");
    }
    EXPECT_EQ(DV_DC_MoveFile_ThreadStop(), 0);
}

// A folder the card will not list is there all the same: told, and not
// made again (the media folders' set-up succeeds), nor the card left
// mounted for it at the switch-off.
TEST_F(SdCardTest, AFolderTheCardWillNotListIsThere)
{
    struct Case {
        const char *name, *folder;
        int (*call)();
        const char *event; // what the call did on the board
    } cases[] = {
        {"the media folders", "/mnt/sdcard0/MOVIE", mkdir_sd_media_path, nullptr},
        {"the card's unmount", "/mnt", FS_Disk_Umount_SD, "kernel umount /mnt/sdcard0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::start(testsupport::fresh_root("unlisted"));
        ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
        fs::create_directories(bd_path("/mnt/sdcard0/MOVIE"));
        fs::create_directories(bd_path("/mnt/sdcard0/PHOTO"));
        sim::fail_next_file_call(sim::FileCall::list, c.folder, EIO);
        int ret = -1;
        const std::string out = testsupport::capture_stdout([&] { ret = c.call(); });
        EXPECT_EQ(ret, 0);
        EXPECT_THAT(out, HasSubstr(std::string("======") + c.folder + " cannot be listed (Input/output error): taken "
                                                                      "as there"));
        EXPECT_THAT(testsupport::events("shell "), IsEmpty()) << "nothing made again";
        if (c.event) {
            EXPECT_THAT(testsupport::events(c.event), testing::SizeIs(1));
        }
    }
}

} // namespace
