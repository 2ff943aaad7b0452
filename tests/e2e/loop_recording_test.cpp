// Loop recording on a nearly full card, each REC deleting the oldest movie to
// make room, when one call of the card is refused: one failure costs only
// what it must. A backup index refused as the recording starts is made at a
// later backup, so that a pulled card or a cut keeps the recording up to its
// last backup (judged after the next boot's repair by FFmpeg's decoders), and
// a cut before any of the movie was synced leaves a movie of no bytes that
// the next boot names; a stat of the oldest movie or the listing of the
// movies refused once, or from then on, does not make the card full.
#include "tests/e2e/e2e_support.h"

#include "recorder/mp4/mp4_backup.h"

using namespace e2e;

namespace {

// A card of 1 GB holding four movies of 200 MB: a new one-minute file and
// the reserve fit only once the oldest is deleted.
constexpr int kCardMb = 1024;
constexpr int kOldMovies = 4;
constexpr uintmax_t kOldMovieBytes = 200u << 20;
const char *const kOldest = "/mnt/sdcard0/MOVIE/KORVAN0000001.mp4";
const char *const kNewMovie = "/mnt/sdcard0/MOVIE/KORVAN0000005.mp4";
const char *const kReady = "gpio 10_5 1"; // record mode 1 idle
const char *const kRecMode1Leds = "0110";   // LED0..LED3, record mode 1 idle

DvSystemParam loop_prefs()
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    p.MovieFrameRate[PREF_VIDEO_MODE1] = 2; // 1080p30
    p.MovieLoopRecording[PREF_VIDEO_MODE1] = PREF_ON;
    p.MovieCycletime[PREF_VIDEO_MODE1] = PREF_CYCLE_1MIN;
    return p;
}

std::string card_conf() { return "card_mb = " + std::to_string(kCardMb) + "\n"; }

// A camera on the nearly full card, `conf` added to its board.conf.
struct LoopCamera {
    explicit LoopCamera(const std::string &tag, const std::string &conf = "")
        : prefs(loop_prefs()), cam(tag, card_conf() + conf, &prefs)
    {
        const std::string movies = cam.card() + "/MOVIE";
        fs::create_directories(movies);
        for (int i = 1; i <= kOldMovies; i++) {
            char name[32];
            snprintf(name, sizeof name, "KORVAN%07d.mp4", i);
            // Sparse: the card counts its length; no check reads its bytes.
            testsupport::write_file(movies + "/" + name, "");
            fs::resize_file(movies + "/" + name, kOldMovieBytes);
        }
    }
    DvSystemParam prefs;
    Camera cam;
};

// How many file calls of a kind (`open`, `stat`) a camera on the same card
// makes by the time its record mode is up: the next one is the first the
// REC makes.
long calls_at_boot(const std::string &kind)
{
    LoopCamera probe("loop_census_" + kind);
    probe.cam.boot(kReady);
    EXPECT_EQ("ok", probe.cam.ctl("census"));
    long n = -1;
    std::ifstream census(probe.cam.root() + "/census.txt");
    for (std::string line; std::getline(census, line);)
        if (line.rfind("file " + kind + " ", 0) == 0)
            n = std::stol(line.substr(kind.size() + 6));
    probe.cam.send("key power tap");
    EXPECT_TRUE(probe.cam.wait_power_off(20));
    return n;
}

// The board's line for the file call a fault knob failed, or "".
std::string struck(const Camera &cam)
{
    const long at = cam.find_event("fail_file_once:");
    return at < 0 ? "" : cam.events()[(size_t)at];
}

bool said(Camera &cam, const std::string &what, double seconds)
{
    return cam.wait_until(seconds, [&] { return cam.output().find(what) != std::string::npos; });
}

// The opens the REC makes before its index's folder: the index itself is
// made first, then its folder opened to sync its renames.
constexpr long kIndexFolderOpen = 2;

enum class Loss { pull, cut };

// The MOVIE folder's open refused as the new movie's index is made: the
// recording goes on without one, makes it at the next backup (three key
// pictures, a second each), and a pull or a cut after two more seconds
// keeps at least what that first index held.
TEST(LoopRecording, AnIndexRefusedAtTheStartIsMadeLaterAndAPullOrACutKeepsTheRecording)
{
    const long opens = calls_at_boot("open");
    ASSERT_GT(opens, 0);
    for (Loss loss : {Loss::pull, Loss::cut}) {
        const char *how = loss == Loss::pull ? "the card pulled" : "the power cut";
        SCOPED_TRACE(how);
        LoopCamera lc(loss == Loss::pull ? "loop_index_pull" : "loop_index_cut",
                      "fail_file_once = open " + std::to_string(opens + kIndexFolderOpen) + "\n");
        Camera &cam = lc.cam;
        cam.boot(kReady);
        const size_t mark = rec_start(cam);
        ASSERT_TRUE(said(cam, std::string("======") + kNewMovie + " has no backup index", 30)) << cam.output();
        ASSERT_NE(struck(cam).find(" on /mnt/sdcard0/MOVIE"), std::string::npos) << struck(cam);
        // The backup at the third key picture makes it; two seconds on, the
        // backup at the sixth has come or is on its way.
        ASSERT_TRUE(said(cam, "------backup index " + std::string(kNewMovie) + "_bak.bin made after 1 refused", 60))
            << cam.output();
        ASSERT_TRUE(cam.wait_more_pictures(2, mark));
        if (loss == Loss::pull) {
            cam.send("card out");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            cam.send("card in");
            EXPECT_TRUE(cam.wait_power_off(20)); // a card change switches the camera off
        } else {
            ASSERT_TRUE(cam.power_cut());
        }
        cam.restart(kReady);
        EXPECT_FALSE(fs::exists(cam.card() + "/MOVIE/KORVAN0000001.mp4")) << "the oldest was not deleted";
        const std::string movie = cam.card() + "/MOVIE/KORVAN0000005.mp4";
        ASSERT_TRUE(fs::exists(movie)) << cam.output();
        const Media m = probe(movie);
        expect_playable(m);
        // The first index held the pictures before the third key picture.
        EXPECT_GE(m.duration, 2.0) << cam.output();
        EXPECT_FALSE(fs::exists(movie + "_bak.bin"));
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(20));
    }
}

// A cut before any of the movie reached the card, its index refused: the
// movie of no bytes it leaves is named at the next boot and goes. Should a
// loaded host have reached the first backup before the cut, the index made
// then finishes the movie instead: what the card holds at the cut decides
// which.
TEST(LoopRecording, AMovieACutLeftWithNoBytesIsNamedAtTheNextBoot)
{
    const long opens = calls_at_boot("open");
    ASSERT_GT(opens, 0);
    LoopCamera lc("loop_empty_cut", "fail_file_once = open " + std::to_string(opens + kIndexFolderOpen) + "\n");
    Camera &cam = lc.cam;
    cam.boot(kReady);
    rec_start(cam);
    ASSERT_TRUE(said(cam, std::string("======") + kNewMovie + " has no backup index", 30)) << cam.output();
    ASSERT_TRUE(cam.power_cut());
    const std::string movie = cam.card() + "/MOVIE/KORVAN0000005.mp4";
    // A cut before even the movie's name reached the card leaves nothing
    // to name.
    const bool made = fs::exists(movie);
    std::error_code ec;
    const uintmax_t bytes = made ? fs::file_size(movie, ec) : 0;
    ASSERT_FALSE(ec) << ec.message();
    bool indexed = false;
    for (int i = 0; i < mp4::kBackupNames; i++)
        indexed = indexed || fs::exists(mp4::backup_name(movie, i)) ||
                  fs::exists(mp4::backup_temp_name(mp4::backup_name(movie, i)));
    cam.restart(kReady);
    const std::string boot = cam.output();
    const bool named = boot.find(std::string("------") + kNewMovie + " holds nothing") != std::string::npos;
    if (!made) {
        EXPECT_FALSE(named) << boot;
        EXPECT_FALSE(fs::exists(movie)) << boot;
    } else if (indexed) {
        // Finished by its index, or named as holding nothing.
        if (!named)
            expect_playable(probe(movie));
    } else {
        EXPECT_EQ(0u, bytes) << "bytes on the card at the cut, and no index";
        EXPECT_TRUE(named) << boot;
    }
    if (named) {
        EXPECT_FALSE(fs::exists(movie)) << boot;
    }
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(20));
}

// The oldest movie's stat refused once as the REC makes room: asked again,
// it goes, and the recording runs; the card is not taken for full and the
// camera stays on: the movie is not taken as not there, and no full card
// switches the camera off.
TEST(LoopRecording, AStatOfTheOldestRefusedOnceDoesNotMakeTheCardFull)
{
    const long stats = calls_at_boot("stat");
    ASSERT_GE(stats, 0);
    LoopCamera lc("loop_stat", "fail_file_once = stat " + std::to_string(stats + 1) + "\n");
    Camera &cam = lc.cam;
    cam.boot(kReady);
    const size_t mark = rec_start(cam);
    ASSERT_TRUE(said(cam, std::string(kOldest) + " in remove ok", 30)) << cam.output();
    EXPECT_NE(struck(cam).find(std::string(" on ") + kOldest), std::string::npos) << struck(cam);
    EXPECT_NE(cam.output().find(std::string("======") + kOldest + " cannot be checked (Input/output error): asked "
                                                                     "again"),
              std::string::npos)
        << cam.output();
    ASSERT_TRUE(cam.wait_key_picture(3, mark));
    rec_stop(cam, mark);
    const std::string movie = cam.card() + "/MOVIE/KORVAN0000005.mp4";
    ASSERT_TRUE(wait_complete(cam, movie));
    const Media m = probe(movie);
    expect_playable(m);
    EXPECT_GE(m.duration, 1.0);
    EXPECT_FALSE(cam.ended()) << "switched off: " << cam.output();
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(20));
}

// The listings a REC makes before it lists the old movies: the card's top
// (its free space is asked), then MOVIE (there to record into).
constexpr long kOldMoviesListing = 3;

// The card refusing what loop recording needs to make room: the oldest
// movie's stat from the REC's first on (every older movie then passed
// over), or the listing of the movies, once (asked again, the oldest goes
// and the REC records) or from then on. A refusal that lasts fails that REC
// with the card-error blink; the card is not taken for full, the camera
// stays on and no movie goes; a movie the listing's own stat refused is
// never left out unsaid.
TEST(LoopRecording, TheCardRefusingTheOldMoviesMakesNoFullCard)
{
    const long stats = calls_at_boot("stat"), lists = calls_at_boot("list");
    ASSERT_GE(stats, 0);
    ASSERT_GE(lists, 0);
    const std::string movies = "/mnt/sdcard0/MOVIE";
    struct Case {
        const char *name, *tag;
        std::string conf;
        const char *struck_on; // the first call the card refused
        std::vector<std::string> said;
        bool records;
    } cases[] = {
        {"the stats from the REC's first on", "stat_from", "fail_file_from = stat " + std::to_string(stats + 1), kOldest,
         {std::string(kOldest) + " cannot be checked (Input/output error), asked twice: passed over",
          "======no file for the recording: the older movies that might make room could not be checked"},
         false},
        {"the movies' listing once", "list_once", "fail_file_once = list " + std::to_string(lists + kOldMoviesListing),
         movies.c_str(),
         {"======" + movies + " cannot be listed (Input/output error): asked again", std::string(kOldest) + " in remove ok"},
         true},
        {"the movies' listing from then on", "list_from", "fail_file_from = list " + std::to_string(lists + kOldMoviesListing),
         movies.c_str(),
         {"======" + movies + " cannot be listed (Input/output error), asked twice: none deleted",
          "======no file for the recording: the older movies that might make room could not be checked"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopCamera lc(std::string("loop_refused_") + c.tag, c.conf + "\n");
        Camera &cam = lc.cam;
        cam.boot(kReady);
        const size_t from = cam.output_size();
        const size_t mark = rec_start(cam);
        ASSERT_TRUE(said(cam, c.said.back(), 30)) << cam.output().substr(from);
        const long first = cam.find_event("board fail_file_");
        ASSERT_GE(first, 0) << "the board failed no call";
        EXPECT_NE(cam.events()[(size_t)first].find(std::string(" on ") + c.struck_on), std::string::npos)
            << cam.events()[(size_t)first];
        for (const std::string &line : c.said)
            EXPECT_NE(cam.output().find(line, from), std::string::npos) << line << "\n" << cam.output().substr(from);
        if (c.records) {
            ASSERT_TRUE(cam.wait_key_picture(3, mark));
            rec_stop(cam, mark);
            const std::string movie = cam.card() + "/MOVIE/KORVAN0000005.mp4";
            ASSERT_TRUE(wait_complete(cam, movie));
            expect_playable(probe(movie));
        } else {
            // The card's error blink (LED0 three times), the encoder stopped,
            // the mode's LEDs back as before REC; nothing deleted.
            EXPECT_TRUE(cam.wait_until(10, [&] { return cam.count_events("gpio 10_0 ", mark) >= 6; }))
                << "no card-error blink";
            EXPECT_TRUE(cam.wait_event("venc chn 1 stop", 10, mark));
            EXPECT_TRUE(cam.wait_until(10, [&] { return cam.status("leds") == kRecMode1Leds; }))
                << cam.status("leds");
            for (int i = 1; i <= kOldMovies; i++) {
                char name[32];
                snprintf(name, sizeof name, "/MOVIE/KORVAN%07d.mp4", i);
                EXPECT_TRUE(fs::exists(cam.card() + name)) << name;
            }
        }
        EXPECT_EQ(cam.output().find(console_words::kCardFull, from), std::string::npos) << cam.output().substr(from);
        EXPECT_FALSE(cam.ended()) << "switched off: " << cam.output().substr(from);
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(20));
    }
}

} // namespace
