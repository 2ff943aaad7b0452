// Locked recordings across a power cycle: MODE during a recording moves its
// file to ALARM; after the camera is switched off and on, new recordings
// take numbers after the locked ones, so no two recordings share a name and
// a lock never gives a name a second extension. A lock that cannot move its
// movie is told. Under camrun, the movie is described where the lock left
// it, and a check the card refuses is told as such, once.
#include "tests/e2e/camrun_support.h"

#include <set>

using namespace e2e;

namespace {

// Records two seconds of pictures (key pictures, one a second, however
// long a loaded host takes); with `lock` MODE locks the file after the
// first, once it holds pictures.
void record(Camera &cam, bool lock)
{
    SCOPED_TRACE(lock ? "locked recording" : "recording");
    ASSERT_TRUE(cam.wait_keys_on(0, 60)) << "waited 60 s for the keys after the last recording";
    const size_t locked = cam.movies("ALARM").size();
    size_t mark = rec_start(cam);
    ASSERT_TRUE(cam.wait_key_picture(2, mark));
    if (lock) {
        cam.send("key mode tap");
        ASSERT_TRUE(cam.wait_until(30, [&] { return cam.movies("ALARM").size() == locked + 1; }))
            << "waited 30 s for the locked file in ALARM";
    }
    ASSERT_TRUE(cam.wait_key_picture(3, mark));
    rec_stop(cam, mark);
    // The keys come back once the file is complete.
    ASSERT_TRUE(cam.wait_until(30, [&] {
        for (const std::string &dir : {"MOVIE", "ALARM"})
            for (const std::string &f : cam.files(dir))
                if (f.find("_bak.bin") != std::string::npos)
                    return false;
        return true;
    })) << "waited 30 s for the backup indexes to go";
}

TEST(Lock, TwoLockedFilesAndAPowerCycleShareNoName)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    Camera cam("lock_cycle", "", &p);
    cam.boot("gpio 10_5 1");
    record(cam, true);
    record(cam, true);
    cam.send("key power tap");
    ASSERT_TRUE(cam.wait_power_off(15));

    cam.restart("gpio 10_5 1");
    record(cam, true);
    record(cam, false);

    std::vector<std::string> all = cam.movies("ALARM"), movie = cam.movies("MOVIE");
    EXPECT_EQ(3u, all.size());
    EXPECT_EQ(1u, movie.size());
    all.insert(all.end(), movie.begin(), movie.end());
    std::set<std::string> names;
    for (const std::string &path : all) {
        SCOPED_TRACE(path);
        const std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(names.insert(name).second) << "two recordings named " << name;
        EXPECT_EQ(name.find(".mp4"), name.size() - 4) << "two extensions";
        expect_playable(probe(path));
    }
    EXPECT_EQ((std::set<std::string>{"KORVAN0000001.mp4", "KORVAN0000002.mp4", "KORVAN0000003.mp4",
                                     "KORVAN0000004.mp4"}),
              names);
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
}

// A move the card refuses leaves the movie in MOVIE, where loop recording
// may delete it first: told on the console and by the card-error blink
// (LED0, which record mode 1 leaves alone, changes six times), and the
// recording goes on into its file, which plays. Before, a plain line only.
TEST(Lock, AMoveTheCardRefusesIsToldWithTheBlink)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    // The REC's free-space measure is the first shell command, the lock's
    // move the second.
    Camera cam("lock_refused", "fail_file_once = system 2\n", &p);
    cam.boot("gpio 10_5 1");
    ASSERT_TRUE(cam.wait_keys_on(0, 60)) << "waited 60 s for the keys";
    const size_t mark = rec_start(cam);
    ASSERT_TRUE(cam.wait_key_picture(2, mark));
    const size_t said = cam.output_size(), pressed = cam.event_count();
    cam.send("key mode tap");
    const std::string told = "======the lock of KORVAN0000001.mp4 failed: mv /mnt/sdcard0/MOVIE/KORVAN0000001.mp4 "
                             "/mnt/sdcard0/ALARM/KORVAN0000001.mp4 failed (exit status 1); it stays in "
                             "/mnt/sdcard0/MOVIE";
    ASSERT_TRUE(cam.wait_until(30, [&] { return cam.output().find(told, said) != std::string::npos; }))
        << "waited 30 s for: " << told << "\n" << cam.output().substr(said);
    EXPECT_EQ(1u, cam.count_events("fail_file_once: system call 2 failed (EIO) on mv ", pressed))
        << "the move is the second shell command";
    EXPECT_TRUE(cam.wait_until(10, [&] { return cam.count_events("gpio 10_0 ", pressed) >= 6; }))
        << "waited 10 s for the card-error blink";
    ASSERT_TRUE(cam.wait_key_picture(3, mark));
    rec_stop(cam, mark);
    ASSERT_TRUE(cam.wait_until(30, [&] { return cam.files("MOVIE").size() == 1; }))
        << "waited 30 s for the backup index to go";
    EXPECT_TRUE(cam.files("ALARM").empty());
    const std::vector<std::string> movies = cam.movies("MOVIE");
    ASSERT_EQ(1u, movies.size());
    expect_playable(probe(movies[0]));
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
}

// camrun's recording, and MODE once it holds pictures; camrun's -s leaves
// the lock its time on a loaded host.
constexpr const char *kLockedSeconds = "8";

BatchRun lock_under_camrun(const std::string &tag, const std::string &conf)
{
    return run_batch(tag, conf, kLockedSeconds, [](const std::string &root, pid_t) {
        if (!pictures_recorded(root))
            return;
        EXPECT_EQ("ok", board_client::command(root, "key mode tap"));
        EXPECT_TRUE(testsupport::wait_until(
            [&] {
                const std::string log = testsupport::read_file(root + "/camera.log");
                return log.find("lock file:") != std::string::npos || log.find("the lock of") != std::string::npos;
            },
            60))
            << "waited 60 s for the lock's line";
    });
}

// The card's stats by the time the recording holds pictures (none follow
// while it runs): the lock's first is the next, the movie's check, then
// ALARM's first name.
long stats_while_recording()
{
    long stats = -1;
    const BatchRun run = run_batch("lock_census", "", kLockedSeconds, [&](const std::string &root, pid_t) {
        if (!pictures_recorded(root))
            return;
        ASSERT_EQ("ok", board_client::command(root, "census"));
        std::istringstream census(testsupport::read_file(root + "/census.txt"));
        for (std::string line; std::getline(census, line);)
            if (line.rfind("file stat ", 0) == 0)
                stats = std::stol(line.substr(10));
    });
    EXPECT_EQ(clean_exit(run), run.exit) << run.printed;
    return stats;
}

// MODE during a recording under camrun: the movie locked into ALARM, where
// the recording goes on, is described there and the run is whole; a check
// the card refuses, of the movie or of the first name in ALARM, is the
// lock's one line with the card's error, and the movie stays in MOVIE.
// Before, the camera named the locked movie in MOVIE to the end and camrun
// found no movie there (exit status 1); a refused name in ALARM was asked
// for the next of a hundred names, each said, then "no free name"; a
// refused check of the movie said it was not there.
TEST(Lock, UnderCamrunTheMovieIsDescribedWhereTheLockLeftIt)
{
    const long stats = stats_while_recording();
    ASSERT_GT(stats, 0) << "the census counted no stat";
    const std::string movie = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";
    struct Case {
        const char *name;
        long refused; // the lock's stat the card refuses: 1 the movie's, 2 ALARM's first name's; 0 none
        const char *folder; // where the movie is at the end
        std::string told;   // on camrun's terminal
    } cases[] = {
        {"locked", 0, "ALARM", ""},
        {"ALARM's first name unchecked", 2, "MOVIE",
         "camera: the lock of KORVAN0000001.mp4 failed: /mnt/sdcard0/ALARM/KORVAN0000001.mp4 cannot be checked "
         "(Input/output error); it stays in /mnt/sdcard0/MOVIE"},
        {"the movie unchecked", 1, "MOVIE",
         "camera: the lock of KORVAN0000001.mp4 failed: " + movie + " cannot be checked (Input/output error)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun run = lock_under_camrun(
            "lock_camrun", c.refused ? "fail_file_once = stat " + std::to_string(stats + c.refused) + "\n" : "");
        EXPECT_EQ(clean_exit(run), run.exit) << run.printed;
        EXPECT_NE(std::string::npos,
                  run.printed.find(std::string(c.folder) + "/KORVAN0000001.mp4: h264 1920x1080 60 fps + aac"))
            << run.printed;
        const std::string log = testsupport::read_file(run.root + "/camera.log");
        if (c.refused) {
            EXPECT_NE(std::string::npos, run.printed.find(c.told)) << run.printed;
            EXPECT_EQ(1u, testsupport::occurrences(log, "cannot be checked")) << log;
        } else {
            const size_t locked = log.find("lock file:/mnt/sdcard0/ALARM/KORVAN0000001.mp4\n");
            ASSERT_NE(std::string::npos, locked) << log;
            EXPECT_EQ(std::string::npos, log.find(movie, locked)) << "named where it no longer is:\n"
                                                                  << log.substr(locked);
            EXPECT_EQ(std::string::npos, run.printed.find("camera: ")) << run.printed;
        }
        // The movie alone, its backup index gone with its end.
        std::vector<std::string> left;
        for (const char *dir : {"MOVIE", "ALARM"}) {
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(run.root + "/mnt/sdcard0/" + dir, ec))
                left.push_back(std::string(dir) + "/" + e.path().filename().string());
        }
        const std::string kept = std::string(c.folder) + "/KORVAN0000001.mp4";
        EXPECT_EQ(std::vector<std::string>{kept}, left);
        expect_playable(probe(run.root + "/mnt/sdcard0/" + kept));
    }
}

} // namespace
