// An encoder driver that will not destroy a channel: the mode switch whose
// stop cannot take the recording channel down says so, the next mode's start
// fails at its first step and is told instead of running without its
// encoder, REC then makes no movie and no photo that would hold nothing and
// shows the card's error blink, in every mode, and the camera still switches
// off. A stream the driver keeps refusing makes a recording that fails
// visibly and leaves no movie that does not play; a sound encoder that
// refuses its packets stops no sound for good, and every REC while it
// refuses says that its recording has none.
#include "tests/e2e/e2e_support.h"

#include "mpi/audio/aenc/aenc_requests.h"
#include "mpi/video/venc/venc_requests.h"

using namespace e2e;

namespace {

TEST(EncoderFault, ADestroyTheDriverRefusesStopsNothingSilently)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    Camera cam("venc_destroy", "venc_refuse = " + std::to_string(VENC_DESTROY_CHN_CTRL) + "\n", &p);
    cam.boot("gpio 10_5 1"); // record mode 1

    struct Step {
        const char *name, *lit, *leds;
        const char *refused; // what REC says in that mode
    } steps[] = {
        {"record mode 2", "gpio 0_6 1", "0011", "the pipeline's last start failed: no stream"},
        {"photo", "gpio 10_0 1", "1010", "the pipeline's last start failed: no picture"},
        {"record mode 1", "gpio 10_5 1", "0110", "the pipeline's last start failed: no stream"},
    };
    ASSERT_TRUE(cam.wait_keys_on(0));
    // The boot's battery blink (LED0 three times) ends first: a blink it
    // gave way to would find the LEDs it left.
    ASSERT_TRUE(cam.wait_until(15, [&] { return cam.count_events("gpio 10_0 ") >= 6; }));
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        size_t said = cam.output_size(), mark = cam.event_count();
        cam.send("key mode tap");
        ASSERT_TRUE(cam.wait_event(s.lit, 20, mark));
        ASSERT_TRUE(cam.wait_keys_on(said));
        const std::string out = cam.output().substr(said);
        EXPECT_EQ(std::string::npos, out.find("KX_Dv_Stop success")) << out;
        EXPECT_EQ(std::string::npos, out.find("KX_DV_Venc_Run success")) << out;
        EXPECT_NE(std::string::npos, out.find("encoder channel 1 cannot be taken down")) << out;
        EXPECT_NE(std::string::npos, out.find("a stage of the pipeline the last stop left up cannot be taken down"))
            << out;
        EXPECT_TRUE(cam.wait_until(10, [&] { return cam.status("leds") == s.leds; })) << cam.status("leds");

        said = cam.output_size();
        mark = cam.event_count();
        cam.send("key rec tap");
        ASSERT_TRUE(cam.wait_until(10, [&] { return cam.output().find(s.refused, said) != std::string::npos; }));
        // The card's error blink: LED0 three times, then the mode's LEDs.
        EXPECT_TRUE(cam.wait_until(10, [&] { return cam.count_events("gpio 10_0 ", mark) >= 6; }))
            << "no card-error blink";
        EXPECT_TRUE(cam.wait_until(10, [&] { return cam.status("leds") == s.leds; })) << cam.status("leds");
        // Made or started: a loaded host's worker may still be opening the
        // codec of a channel the mode made before.
        size_t made = 0;
        for (int chn : {0, 1})
            for (const char *what : {" create type ", " start"})
                made += cam.count_events("venc chn " + std::to_string(chn) + what, mark);
        EXPECT_EQ(0u, made) << "an encoder channel made or started";
    }
    // The first stop said why it was no success.
    EXPECT_NE(std::string::npos, cam.output().find("DU_DUZ_VENC_DestroyChn err"));
    EXPECT_NE(std::string::npos, cam.output().find("KX_Dv_Stop failed"));
    EXPECT_TRUE(cam.movies().empty());
    EXPECT_TRUE(cam.files("PHOTO/KR100").empty());

    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(15));
}

// A request of the recording's stream that the driver refuses for good:
// REC starts a recording that gets a picture at most. The refusal is told
// once, the recording ends as failed with the card's error blink, MODE
// during it locks no file without pictures into ALARM, whatever is left on
// the card plays, and the camera still switches off.
TEST(EncoderFault, AStreamRefusedForGoodFailsTheRecordingVisibly)
{
    struct Case {
        const char *name;
        unsigned long request;
        const char *told;
        size_t pictures; // the one taken before its give-back was refused
    } cases[] = {
        {"query", VENC_QUERY_CTRL, "DU_DUZ_VENC_Query chn[1] failed with", 0},
        {"get-stream", VENC_GET_STREAM_CTRL, "DU_DUZ_VENC_GetStream failed with", 0},
        {"give-back", VENC_RELEASE_STREAM_CTRL, "DU_DUZ_VENC_ReleaseStream chn[1] failed with", 1},
    };
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam("venc_stream", "venc_refuse = " + std::to_string(c.request) + "\n", &p);
        cam.boot("gpio 10_5 1"); // record mode 1
        ASSERT_TRUE(cam.wait_keys_on(0));
        ASSERT_TRUE(cam.wait_until(15, [&] { return cam.count_events("gpio 10_0 ") >= 6; })) << "the battery blink";
        const size_t mark = rec_start(cam);
        ASSERT_TRUE(cam.wait_until(15, [&] { return cam.output().find(c.told) != std::string::npos; }))
            << "the refusal was not told";
        ASSERT_TRUE(cam.wait_until(15, [&] { return cam.movies().size() == 1; })) << "no file was opened";
        cam.send("key mode tap"); // locks the running file, if it has pictures
        ASSERT_TRUE(cam.wait_until(15, [&] {
            const std::string out = cam.output();
            return out.find("lock file") != std::string::npos || out.find("MODE locks nothing") != std::string::npos;
        }));
        // REC stops a recording whose file has no second once it had the time to.
        const size_t led_mark = cam.event_count();
        ASSERT_TRUE(cam.wait_until(30, [&] {
            if (cam.find_event("venc chn 1 stop", mark) >= 0)
                return true;
            cam.send("key rec tap");
            return cam.wait_event("venc chn 1 stop", 5, mark);
        })) << "the recording went on";
        ASSERT_TRUE(cam.wait_until(15, [&] { return cam.output().find(console_words::kRecEnd) != std::string::npos; }));
        EXPECT_TRUE(cam.wait_until(10, [&] { return cam.count_events("gpio 10_0 ", led_mark) >= 6; }))
            << "no card-error blink";
        const std::string out = cam.output();
        EXPECT_EQ(1u, testsupport::occurrences(out, c.told)) << "told more than once";
        EXPECT_NE(std::string::npos, out.find(console_words::kRecEndFailed)) << out;
        std::vector<std::string> left = cam.movies("ALARM");
        EXPECT_EQ(c.pictures, left.size()) << "a file without pictures was locked";
        for (const std::string &m : cam.movies())
            left.push_back(m);
        EXPECT_EQ(c.pictures, left.size()) << "a movie without pictures was left";
        for (const std::string &m : left) {
            SCOPED_TRACE(m);
            ASSERT_TRUE(wait_complete(cam, m));
            const Media media = probe(m);
            EXPECT_TRUE(media.opened);
            EXPECT_EQ((long)c.pictures, media.video_frames);
            EXPECT_FALSE(media.decode_errors);
        }
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));
    }
}

// The audio encoder refuses a packet once at boot, or its packets for good:
// the audio thread goes on, so that once refused, both recordings of the
// mode have their sound; refused for good, each REC says that its
// recording has none.
TEST(EncoderFault, ASoundEncoderThatRefusesItsPacketsIsToldAtEveryRec)
{
    struct Case {
        const char *name;
        std::string conf;
        bool sound;
    } cases[] = {
        {"once", "fail_once = " + std::to_string(AENC_GET_STREAM_CTRL) + " 5\n", true},
        {"for good", "aenc_refuse = " + std::to_string(AENC_GET_STREAM_CTRL) + "\n", false},
    };
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    const std::string no_sound = "======this recording has no sound: the audio encoder refuses its packets";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam("aenc_stream", c.conf, &p);
        cam.boot("gpio 10_5 1"); // record mode 1
        ASSERT_TRUE(cam.wait_keys_on(0));
        for (int rec = 1; rec <= 2; rec++) {
            SCOPED_TRACE(rec);
            const size_t said = cam.output_size();
            const size_t mark = rec_start(cam);
            ASSERT_TRUE(cam.wait_key_picture(2, mark));
            rec_stop(cam, mark);
            ASSERT_TRUE(
                cam.wait_until(15, [&] { return cam.output().find(console_words::kRecEnd, said) != std::string::npos; }));
            EXPECT_EQ(c.sound ? 0u : 1u, testsupport::occurrences(cam.output().substr(said), no_sound));
        }
        if (c.sound) {
            EXPECT_EQ(1u, cam.count_events("fail_once: "));
        } else {
            EXPECT_EQ(1u, testsupport::occurrences(cam.output(), "DU_DUZ_AENC_GetStream(0), failed with"));
        }
        const std::vector<std::string> movies = cam.movies();
        ASSERT_EQ(2u, movies.size());
        for (const std::string &m : movies) {
            SCOPED_TRACE(m);
            ASSERT_TRUE(wait_complete(cam, m));
            const Media media = probe(m);
            EXPECT_GT(media.video_frames, 0);
            EXPECT_FALSE(media.decode_errors);
            EXPECT_EQ(c.sound, media.audio_frames > 0) << "the sound of the mode's recordings";
        }
        cam.send("key power tap");
        EXPECT_TRUE(cam.wait_power_off(15));
    }
}

} // namespace
