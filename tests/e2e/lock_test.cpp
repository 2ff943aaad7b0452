// Locked recordings across a power cycle: MODE during a recording moves its
// file to ALARM; after the camera is switched off and on, new recordings
// take numbers after the locked ones, so no two recordings share a name and
// a lock never gives a name a second extension. A lock that cannot move its
// movie is told. Under camrun, the movie is described where the lock left
// it, also one MODE locked across its split, and a check the card refuses
// is told as such, once.
#include "tests/e2e/camrun_support.h"

#include "tools/camrun_told.h"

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
// recording goes on into its file, which plays.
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

// Waits for the camera's line of the lock MODE asked for.
void wait_lock_line(const std::string &root)
{
    EXPECT_TRUE(testsupport::wait_until(
        [&] {
            const std::string log = testsupport::read_file(root + "/camera.log");
            return log.find(console_words::kLockedFile) != std::string::npos || log.find("the lock of") != std::string::npos;
        },
        60))
        << "waited 60 s for the lock's line";
}

// MODE tapped once the recording holds pictures.
void lock_while_written(const std::string &root, pid_t)
{
    if (!pictures_recorded(root))
        return;
    EXPECT_EQ("ok", board_client::command(root, "key mode tap"));
    wait_lock_line(root);
}

// One-minute files at 30 frames a second, and camrun's -s for a recording
// past the first file's split: its minute of pictures, and the start of a
// loaded host's cold encoder.
constexpr const char *kPastTheSplitSeconds = "80";

void one_minute_files(const std::string &root)
{
    DvSystemParam prefs = default_prefs();
    prefs.MovieCycletime[PREF_VIDEO_MODE1] = PREF_CYCLE_1MIN;
    prefs.MovieFrameRate[PREF_VIDEO_MODE1] = PREF_FPS_30;
    fs::create_directories(root + "/dv/config");
    testsupport::write_file(root + "/dv/config/DvConfigs.bin",
                            std::string(reinterpret_cast<const char *>(&prefs), sizeof prefs));
}

// How far the encoder's key pictures (a second apart, later on a loaded
// host that loses pictures) span, by the board's clock, from the second:
// the first may come late from a cold encoder.
double key_pictures_span(const std::string &root)
{
    std::istringstream events(testsupport::read_file(root + "/events.log"));
    long second = -1, last = -1;
    for (std::string line; std::getline(events, line);) {
        long ms = 0;
        unsigned n = 0;
        if (sscanf(line.c_str(), "%ld venc chn 1 key picture %u", &ms, &n) != 2)
            continue;
        if (n == 2)
            second = ms;
        last = ms;
    }
    return second < 0 ? 0 : (last - second) / 1000.0;
}

// MODE pressed in the first file's last second and released once its split
// has closed it, before the key counts as held (two seconds of the key
// scan, never less on the wall clock); a host too slow to split within
// that has it released before the split.
void lock_across_the_split(const std::string &root, pid_t)
{
    if (!pictures_recorded(root))
        return;
    // The file closes before the first key picture whose stamp is a minute
    // after its first, 59 s after the second: MODE goes down at the one
    // before.
    constexpr double kLastSecond = 57.5;
    ASSERT_TRUE(testsupport::wait_until([&] { return key_pictures_span(root) >= kLastSecond; }, 150))
        << "waited 150 s for the first file's last second";
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ("ok", board_client::command(root, "key mode press"));
    // Up once the camera took the press and the split closed the file, or
    // before the press becomes a hold.
    constexpr std::chrono::milliseconds kBeforeHeld{1500};
    const std::string press = std::string(console_words::kKeyPress) + "MODE",
                      closed = std::string(console_words::kMovieClosed) + "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";
    testsupport::wait_until(
        [&] {
            const std::string log = testsupport::read_file(root + "/camera.log");
            const size_t at = log.find(press);
            return std::chrono::steady_clock::now() - pressed >= kBeforeHeld ||
                   (at != std::string::npos && log.find(closed, at) != std::string::npos);
        },
        10);
    EXPECT_EQ("ok", board_client::command(root, "key mode release"));
    wait_lock_line(root);
}

BatchRun lock_under_camrun(const std::string &tag, const std::string &conf)
{
    return run_batch(tag, conf, kLockedSeconds, lock_while_written);
}

// What the camera told on camrun's terminal, but the losses of a loaded
// host, which fail no run (camrun's table).
std::vector<std::string> told_but_host_losses(const std::string &root)
{
    std::vector<std::string> told;
    std::istringstream log(testsupport::read_file(root + "/camera.log"));
    for (std::string line; std::getline(log, line);)
        if (const camrun::Told *row = camrun::told_of(line); row && !row->host_loss)
            told.push_back(line);
    return told;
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
// MODE pressed in the first file's last second and released after its
// split locks that minute, described in ALARM (also when its move came
// after its close, said so after its closing line), and the next file
// stays in MOVIE. A locked run tells nothing but what a loaded host lost.
TEST(Lock, UnderCamrunTheMovieIsDescribedWhereTheLockLeftIt)
{
    const long stats = stats_while_recording();
    ASSERT_GT(stats, 0) << "the census counted no stat";
    const std::string movie = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";
    const std::string whole_60 = ": h264 1920x1080 60 fps + aac", whole_30 = ": h264 1920x1080 30 fps + aac";
    struct Case {
        const char *name;
        long refused; // the lock's stat the card refuses: 1 the movie's, 2 ALARM's first name's; 0 none
        std::vector<std::string> kept; // the movies at the end, as camrun describes them: folder/name, codecs
        std::string told;              // on camrun's terminal
        bool across_the_split = false; // MODE pressed before the first file's split, released after it
    } cases[] = {
        {"locked", 0, {"ALARM/KORVAN0000001.mp4" + whole_60}, ""},
        {"ALARM's first name unchecked", 2, {"MOVIE/KORVAN0000001.mp4" + whole_60},
         "camera: the lock of KORVAN0000001.mp4 failed: /mnt/sdcard0/ALARM/KORVAN0000001.mp4 cannot be checked "
         "(Input/output error); it stays in /mnt/sdcard0/MOVIE"},
        {"the movie unchecked", 1, {"MOVIE/KORVAN0000001.mp4" + whole_60},
         "camera: the lock of KORVAN0000001.mp4 failed: " + movie + " cannot be checked (Input/output error)"},
        {"pressed before the split, released after it", 0,
         {"ALARM/KORVAN0000001.mp4" + whole_30, "MOVIE/KORVAN0000002.mp4" + whole_30}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun run =
            c.across_the_split
                ? run_batch("lock_split", "", kPastTheSplitSeconds, lock_across_the_split, one_minute_files)
                : lock_under_camrun("lock_camrun",
                                    c.refused ? "fail_file_once = stat " + std::to_string(stats + c.refused) + "\n" : "");
        EXPECT_EQ(clean_exit(run), run.exit) << run.printed;
        for (const std::string &kept : c.kept)
            EXPECT_NE(std::string::npos, run.printed.find(kept)) << run.printed;
        const std::string log = testsupport::read_file(run.root + "/camera.log");
        if (c.refused) {
            EXPECT_NE(std::string::npos, run.printed.find(c.told)) << run.printed;
            EXPECT_EQ(1u, testsupport::occurrences(log, "cannot be checked")) << log;
        } else {
            const size_t locked =
                log.find(std::string(console_words::kLockedFile) + "/mnt/sdcard0/ALARM/KORVAN0000001.mp4\n");
            ASSERT_NE(std::string::npos, locked) << log;
            EXPECT_EQ(std::string::npos, log.find(movie, locked)) << "named where it no longer is:\n"
                                                                  << log.substr(locked);
            // A recording the camera failed itself (too few pictures on a
            // loaded host) tells that failure.
            if (clean_exit(run) == 0) {
                EXPECT_EQ(std::vector<std::string>{}, told_but_host_losses(run.root)) << run.printed;
            }
        }
        if (c.across_the_split)
            printf("%s: the lock came %s\n", c.name,
                   log.find(console_words::kMovieMoved) != std::string::npos ? "after the first file closed"
                                                                             : "while the first file was written");
        // The movies alone, their backup indexes gone with their ends.
        std::vector<std::string> left, kept;
        for (const char *dir : {"MOVIE", "ALARM"}) {
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(run.root + "/mnt/sdcard0/" + dir, ec))
                left.push_back(std::string(dir) + "/" + e.path().filename().string());
        }
        for (const std::string &k : c.kept)
            kept.push_back(k.substr(0, k.find(':')));
        std::sort(left.begin(), left.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, left);
        for (const std::string &k : kept)
            expect_playable(probe(run.root + "/mnt/sdcard0/" + k));
    }
}

} // namespace
