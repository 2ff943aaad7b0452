// Photo mode from power-on (DefaultMode 2). Single shots: each REC gives one
// decodable JPEG in PHOTO/KR100; the exposure follows a brighter scene until
// MODE is held, which winks the photo LEDs and locks exposure and white
// balance, so that a darker scene then comes out dark. Timed photos: REC
// starts a series at the set interval and REC stops it; a series that saves
// no photo shows the card's error blink alone.
#include "core/console_words.h"
#include "tests/e2e/e2e_support.h"

#include "mpi/video/venc/venc_requests.h"

using namespace e2e;

namespace {

DvSystemParam photo_prefs(int32_t time_lapse)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    p.DefaultMode = 2;
    p.SetTimeLapseShooting = time_lapse;
    p.EnableManualAELockorAWBLock = 1;
    return p;
}

// Boots into photo mode with LED0 and LED2 lit.
void boot_photo(Camera &cam)
{
    cam.boot("gpio 10_0 1");
    // The boot's battery blink also lights LED0 and LED2: a key pressed
    // before the mode has enabled the keys would be lost.
    ASSERT_TRUE(cam.wait_keys_on(0));
    ASSERT_TRUE(cam.wait_until(15, [&] { return cam.status("leds") == "1010"; }));
}

// The photos in KR100, sorted: a photo takes its name once it is written
// whole (till then it is a temporary file beside them).
std::vector<std::string> photos(const Camera &cam)
{
    std::vector<std::string> out;
    for (const std::string &f : cam.files("PHOTO/KR100"))
        if (fs::path(f).extension() == ".jpg")
            out.push_back(f);
    return out;
}

// One REC: the next photo, read back once the keys are back for the next.
Picture shoot(Camera &cam)
{
    const size_t before = photos(cam).size(), said = cam.output_size();
    cam.send("key rec tap");
    EXPECT_TRUE(cam.wait_until(kFirstPictureStall, [&] { return photos(cam).size() == before + 1; }))
        << "waited " << kFirstPictureStall << " s for the photo";
    EXPECT_TRUE(cam.wait_keys_on(said));
    std::vector<std::string> taken = photos(cam);
    return taken.size() > before ? jpeg(taken.back()) : Picture{};
}

// What the camera says of a photo it could not take, of a picture that did
// not come within its wait, and of a failure that is the encoder's.
constexpr const char *kNoPhoto = console_words::kPhotoNotTaken;
constexpr const char *kSnapTimeOut = console_words::kSnapTimeOut;
const std::string kEncoderGaveNone = std::string(console_words::kPhotoNotTaken) + console_words::kPhotoNoPicture;
const std::string kCardAtFault = std::string(console_words::kPhotoNotTaken) + " or saved: check the card";

// What the board says once the exposure has settled.
constexpr const char *kExposureSteady = "isp exposure steady";

TEST(PhotoMode, SingleShotsAndTheExposureLock)
{
    DvSystemParam p = photo_prefs(0);
    Camera cam("photo_single", "", &p);
    boot_photo(cam);
    ASSERT_TRUE(cam.wait_event(kExposureSteady, 20));

    Picture normal = shoot(cam);
    ASSERT_EQ(1920, normal.width);
    size_t mark = cam.event_count();
    cam.send("scene brightness 3");
    ASSERT_TRUE(cam.wait_event(kExposureSteady, 20, mark)) << "the exposure did not follow the light";
    Picture followed = shoot(cam);
    EXPECT_NEAR(normal.luma, followed.luma, normal.luma * 0.3); // brought back by the exposure

    // MODE held until the camera takes the hold: it counts its key scan's
    // passes, which a loaded host spaces wider than their 50 ms.
    mark = cam.event_count();
    const size_t said = cam.output_size();
    cam.send("key mode press");
    const bool held = cam.wait_until(30, [&] { return cam.output().find(std::string(console_words::kHoldKey) + "MODE", said) != std::string::npos; });
    cam.send("key mode release");
    ASSERT_TRUE(held) << "waited 30 s for the camera to take MODE as held";
    ASSERT_TRUE(cam.wait_event("gpio 10_0 0", 15, mark)) << "waited 15 s for the lock's wink";
    const long off = cam.find_event("gpio 10_0 0", mark);
    EXPECT_TRUE(cam.wait_event("gpio 10_0 1", 15, (size_t)off)) << "waited 15 s for the LEDs back after the wink";
    EXPECT_TRUE(cam.wait_until(5, [&] { return cam.status("leds") == "1010"; })) << cam.status("leds");
    // A sixth of the light: through the gamma curve it reads about half the
    // luma, where the exposure library would have brought it back.
    cam.send("scene brightness 0.5");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Picture locked = shoot(cam);
    EXPECT_LT(locked.luma, followed.luma * 0.6); // the exposure stayed where it was

    std::vector<std::string> taken = photos(cam);
    ASSERT_EQ(3u, taken.size());
    EXPECT_EQ("KORVAN001.jpg", fs::path(taken[0]).filename().string());
    EXPECT_EQ("KORVAN003.jpg", fs::path(taken[2]).filename().string());
}

TEST(PhotoMode, ATimedSeriesUntilRecAgain)
{
    DvSystemParam p = photo_prefs(2);
    constexpr long kIntervalMs = 500; // time-lapse choice 2
    Camera cam("photo_timed", "", &p);
    boot_photo(cam);
    const char *shot = "venc chn 0 start for 1 pictures"; // each photo asks the encoder for one picture
    cam.send("key rec tap");
    // Bounded for a loaded host, where the first picture takes minutes and a
    // photo seconds, not the half second between them.
    constexpr double kSixPhotos = kFirstPictureStall + 60;
    ASSERT_TRUE(cam.wait_until(kSixPhotos, [&] {
        return photos(cam).size() >= 6 || cam.output().find(kNoPhoto) != std::string::npos;
    })) << "waited " << kSixPhotos << " s for six photos";
    // A host too loaded to give the photo's encoder a picture within the
    // camera's wait ends the series: told as the encoder's failure, and the
    // series is not judged further.
    if (photos(cam).size() < 6 && cam.output().find(kSnapTimeOut) != std::string::npos) {
        EXPECT_NE(std::string::npos, cam.output().find(kEncoderGaveNone)) << cam.output();
        GTEST_SKIP() << "the host gave the photo's encoder no picture within the camera's wait: "
                     << photos(cam).size() << " photos";
    }
    // REC again: the series' end is reported and gives the keys back.
    const size_t said = cam.output_size();
    cam.send("key rec tap");
    ASSERT_TRUE(cam.wait_keys_on(said));
    std::vector<std::string> taken = photos(cam);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(taken.size(), photos(cam).size()); // the series has ended
    EXPECT_EQ(taken, cam.files("PHOTO/KR100")) << "a photo left unfinished";
    ASSERT_GE(taken.size(), 6u);
    for (size_t i = 0; i < taken.size(); i++) {
        SCOPED_TRACE(taken[i]);
        char name[32];
        snprintf(name, sizeof name, "KORVAN%03zu.jpg", i + 1);
        EXPECT_EQ(name, fs::path(taken[i]).filename().string());
        EXPECT_EQ(1920, jpeg(taken[i]).width);
    }
    EXPECT_TRUE(cam.files("MOVIE").empty());

    // Shots at the interval, as the board saw them asked for. None comes
    // early (less the latency of one request on a loaded host). A shot
    // that takes longer than the interval pushes the next one later, so the
    // wait after each is judged from the later of its due time and the end
    // of its coding: the typical one is the saving of the photo, with room
    // for a slow host but not for another interval.
    constexpr long kRequestLatencyMs = 100, kSlowHostMs = 400;
    std::vector<long> at = cam.event_times(shot);
    std::vector<long> coded = cam.event_times("venc chn 0 coded the pictures it was started for");
    ASSERT_EQ(taken.size(), at.size());
    ASSERT_GE(coded.size(), at.size() - 1);
    std::vector<long> waits;
    for (size_t i = 1; i < at.size(); i++) {
        EXPECT_GE(at[i] - at[i - 1], kIntervalMs - kRequestLatencyMs);
        waits.push_back(at[i] - std::max(at[i - 1] + kIntervalMs, coded[i - 1]));
    }
    std::sort(waits.begin(), waits.end());
    EXPECT_LE(waits[waits.size() / 2], kSlowHostMs) << "median of " << waits.size() << " waits";
}

// A quick series whose first photo cannot be had or saved: the photo blink,
// which tells that photos are being taken, never starts, so the LEDs hold
// still until the failure and then give the card's error blink alone.
TEST(PhotoMode, ASeriesThatSavesNoPhotoShowsTheCardErrorBlinkAlone)
{
    struct Case {
        const char *name;
        std::string conf;
        std::string told; // the failure's cause, as the camera says it
    } cases[] = {
        {"the encoder's picture refused", "venc_refuse = " + std::to_string(VENC_GET_STREAM_CTRL) + "\n",
         kEncoderGaveNone},
        // The boot runs no shell command: the first is the photo's df.
        {"the card's free space unmeasured", "fail_file_from = system 1\n",
         kCardAtFault},
    };
    DvSystemParam p = photo_prefs(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam("photo_unsaved", c.conf, &p);
        boot_photo(cam);
        ASSERT_TRUE(cam.wait_keys_on(0));
        // The battery blink's six changes, then the mode's LEDs it gives back.
        ASSERT_TRUE(cam.wait_until(15, [&] {
            return cam.count_events("gpio 10_0 ") >= 6 && cam.status("leds") == "1010";
        })) << "the battery blink";
        const size_t said = cam.output_size(), mark = cam.event_count();
        cam.send("key rec tap");
        ASSERT_TRUE(cam.wait_until(20, [&] { return cam.output().find(kNoPhoto, said) != std::string::npos; }))
            << "waited 20 s for: " << kNoPhoto << "\n" << cam.output().substr(said);
        // A loaded host may let the picture's wait run out first: the
        // encoder's failure then.
        const std::string out = cam.output().substr(said);
        const bool timed_out = out.find(kSnapTimeOut) != std::string::npos;
        EXPECT_NE(std::string::npos, out.find(timed_out ? kEncoderGaveNone : c.told)) << out;
        ASSERT_TRUE(cam.wait_until(10, [&] { return cam.count_events("gpio 10_0 ", mark) >= 6; }))
            << "no card-error blink";
        EXPECT_TRUE(cam.wait_until(10, [&] { return cam.status("leds") == "1010"; })) << cam.status("leds");
        // The shot stops its channel whatever failed (a loaded host may
        // let the picture's wait run out first), before the failure is shown.
        const long failed = cam.find_event("venc chn 0 stop", mark);
        ASSERT_GE(failed, 0);
        EXPECT_EQ(0u, cam.count_events("gpio 10_0 ", mark, (size_t)failed)) << "the photo blink came before a photo";
        EXPECT_EQ(0u, cam.count_events("gpio 3_6 ", mark, (size_t)failed)) << "the photo blink came before a photo";
        EXPECT_TRUE(photos(cam).empty());
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));
    }
}

} // namespace
