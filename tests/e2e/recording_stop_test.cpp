// A recording stopped while the board's capture runs behind real time, as on
// a loaded host (board.conf's vi.lag): every second between the start and
// the stop is in the file or told. The pictures the capture had not given
// when the stop came are told with their length, on the console as the
// pictures lost upstream are and in events.log as the board's drops are.
#include "tests/e2e/e2e_support.h"

#include <sstream>

using namespace e2e;

namespace {

constexpr int kFps = 30;

// The pictures the console says were lost upstream, and its line for those
// the stop cut short: their count, and the seconds it gives.
struct Told {
    long lost = 0;
    bool at_stop = false;
    unsigned long long stop_frames = 0;
    double stop_seconds = 0, given = 0, span = 0; // the line's three lengths
};

Told told(const std::string &out)
{
    Told t;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long n = 0;
        if (sscanf(line.c_str(), "Send_Steam2Que: %llu frames lost before", &n) == 1)
            t.lost += (long)n;
        if (sscanf(line.c_str(),
                   "Send_Steam2Que: %llu frames lost before the stop, %lf s (the encoder gave none after %lf s of "
                   "the %lf s from the start",
                   &t.stop_frames, &t.stop_seconds, &t.given, &t.span) == 4)
            t.at_stop = true;
    }
    return t;
}

TEST(RecordingStop, WhatTheCaptureHadNotGivenIsToldWithItsLength)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    p.MovieFrameRate[PREF_VIDEO_MODE1] = 2; // 1080p30
    // The capture 0.7 s behind: the encoder's half-second wait at its stop
    // cannot get what it gives of the last moments.
    Camera cam("stop_lag", "vi.lag = 700\n", &p);
    cam.boot("gpio 10_5 1");
    const size_t mark = rec_start(cam);
    ASSERT_TRUE(cam.wait_key_picture(4, mark));
    const size_t stop_mark = cam.event_count();
    rec_stop(cam, mark);
    const std::string movie = one_playable_movie(cam);
    ASSERT_FALSE(movie.empty());
    const Media m = probe(movie);
    const std::string out = cam.output();
    const Told t = told(out);

    // The board tells what its encoder never got before the stop.
    EXPECT_GE(cam.count_events("venc chn 1 stops without pictures its source had not given", stop_mark), 1u);
    // From the encoder's start to the REC press that stopped it, by the
    // board's clock: every picture due is in the file or told. The camera
    // stops a little after the press, so this asks less than it owes.
    const long start_ms = cam.event_times("venc chn 1 start").back();
    long press_ms = -1;
    const std::vector<std::string> all = cam.events();
    for (size_t i = stop_mark; i < all.size() && press_ms < 0; i++)
        if (all[i].find(" key rec press") != std::string::npos)
            press_ms = std::stol(all[i]);
    ASSERT_GT(press_ms, start_ms);
    EXPECT_GE(m.video_frames + t.lost, (press_ms - start_ms) * kFps / 1000 - 2)
        << m.video_frames << " pictures in the file, " << t.lost << " told lost\n"
        << out;
    // The stop's line says the length of what it counts: its frames at the
    // rate, and the span from the last frame given to the stop; what the
    // encoder gave from the start to its last frame is in the file or told
    // lost upstream, and so is the whole span to the stop.
    if (t.at_stop) {
        EXPECT_NEAR(t.stop_seconds, (double)t.stop_frames / kFps, 0.001);
        EXPECT_NEAR((t.span - t.given) * kFps, (double)t.stop_frames + 1, 1.0);
        EXPECT_NEAR((double)(m.video_frames + t.lost - (long)t.stop_frames), t.given * kFps + 1, 2.0) << out;
        EXPECT_NEAR((double)(m.video_frames + t.lost), t.span * kFps, 2.0) << out;
    }
    cam.send("key power tap");
    EXPECT_TRUE(cam.wait_power_off(20));
}

} // namespace
