// Recordings on the running pipeline, commanded as the record applications
// do: a few groups of pictures in each kind of mode give one MP4 on the card
// that plays to its end, its video at the mode's rate with every frame the encoder
// coded before the stop and a key picture every group of pictures, the
// scene the right way up, and the sound alongside.
#include <algorithm>
#include <functional>
#include <sstream>

#include "core/console_words.h"
#include "mpi/audio/aenc/aenc_requests.h"
#include "tests/mpi/video/scene_layout.h"
#include "tests/recorder/mp4_media.h"
#include "tests/recorder/recording_support.h"
#include "tools/sweep_said.h"

namespace {

using namespace mp4test;
using rectest::LiveRecording;

class DvRecord : public LiveRecording {};

// Seconds of the capture's clock a recording holds before its stop (two
// groups of pictures), waited for on its pictures' stamps: a loaded host
// codes slower than the clock, so a wait on the clock would give it fewer.
constexpr int kSeconds = 2;

// The recording channel's pictures the board told lost after their coding
// (events.log from line `from` on): each makes the encoder start a group of
// pictures anew, so the group it was in ends short.
size_t told_coded_losses(size_t from)
{
    const std::string what = "venc chn 1 drops a picture (";
    size_t lost = 0;
    const std::vector<std::string> lines = testsupport::events();
    for (size_t i = from; i < lines.size(); i++) {
        const size_t at = lines[i].find(what);
        if (at == std::string::npos)
            continue;
        const std::string why = lines[i].substr(at + what.size());
        if (why.rfind("stream buffer full)", 0) == 0 || why.rfind("refers to a dropped picture)", 0) == 0 ||
            why.rfind("encoder failed)", 0) == 0)
            lost += strtoul(why.c_str() + why.find("): ") + 3, nullptr, 10);
    }
    return lost;
}

// What told that a loaded host held the camera off, since events.log line
// `from` and in the console `said`, the first line of each kind: the
// board's devices losing what they could not hold meanwhile, the pictures
// the firmware found lost upstream and its sound queue found full (its MP4
// thread seconds behind). Empty when nothing did.
std::string told_stalls(size_t from, const std::string &said)
{
    static const char *const kWords[] = {
        "(capture fell behind)",      "(encoder busy)",          "drops a picture (busy)", "(every buffer held)",
        "(every frame buffer held)",  "(stream buffer full)",    "play clock held off",    sweep_said::kLostBefore,
        console_words::kSoundQueueFull,
    };
    std::vector<std::string> lines = testsupport::events();
    lines.erase(lines.begin(), lines.begin() + (long)std::min(from, lines.size()));
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string told;
    for (const char *what : kWords) {
        const auto it = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string &l) { return l.find(what) != std::string::npos; });
        if (it != lines.end())
            told += "\n  " + *it;
    }
    return told;
}

} // namespace

TEST_F(DvRecord, AFewGroupsInEachModeGiveOnePlayableFile)
{
    // The preferences that choose each mode: MovieResolution 0 is 1080p, 1
    // 720p; MovieFrameRate 2 is 30, 1 is 60, 0 the most the size allows;
    // MovieCodec 0 H.265, 1 H.264.
    struct Case {
        const char *name;
        int32_t resolution, frame_rate, codec;
        int fps, width, height;
        AVCodecID id;
        std::vector<uint32_t> tags;
    } cases[] = {
        {"1080p30 H.264", 0, 2, 1, 30, 1920, 1080, AV_CODEC_ID_H264, {MKTAG('a', 'v', 'c', '1')}},
        {"1080p30 H.265", 0, 2, 0, 30, 1920, 1080, AV_CODEC_ID_HEVC,
         {MKTAG('h', 'v', 'c', '1'), MKTAG('h', 'e', 'v', '1')}},
        {"720p60 H.264", 1, 1, 1, 60, 1280, 720, AV_CODEC_ID_H264, {MKTAG('a', 'v', 'c', '1')}},
        {"720p120 H.264", 1, 0, 1, 120, 1280, 720, AV_CODEC_ID_H264, {MKTAG('a', 'v', 'c', '1')}},
        // Coded from a group of pictures the board prepared once.
        {"1080p60 H.265", 0, 1, 0, 60, 1920, 1080, AV_CODEC_ID_HEVC,
         {MKTAG('h', 'v', 'c', '1'), MKTAG('h', 'e', 'v', '1')}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rectest::record_mode(c.resolution, c.frame_rate, c.codec);
        ASSERT_EQ(c.fps, gsDvConfig.sVenc.sParam[1].u8FrameRate);
        start_mode();
        dv_stream_stats_reset();
        dv_audio_stats_reset();
        const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
        const size_t from = testsupport::events().size();
        const std::string said = testsupport::capture_stdout([&] {
            rectest::start_recording();
            rectest::wait_recorded_seconds(kSeconds);
            rectest::stop_recording();
            EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
        });
        EXPECT_EQ(0u, msgs_.count(AMSG_FILE_AUTO_SPLIT) + msgs_.count(AMSG_CARD_STATE_FULL));
        stop_mode();
        const DvStreamStats st = dv_stream_stats();
        const DvAudioStats as = dv_audio_stats();
        // The firmware drops pictures from its full queue only where a
        // loaded host held it off, and the board or it said so.
        const std::string stalls = told_stalls(from, said);
        EXPECT_TRUE(st.u64Dropped == 0 || !stalls.empty())
            << st.u64Dropped << " pictures dropped for want of room in the firmware's queue, and no stall of the host "
            << "told";

        std::vector<std::string> files = rectest::movies();
        ASSERT_EQ(1u, files.size());
        // The last picture (the exposure long settled) shows the scene the
        // right way up.
        scenetest::Layout last;
        std::vector<int> keys; // where the decoder saw key pictures
        int pictures = 0;
        File f = probe_file(files[0], [&](const AVFrame *pic) {
            last = scenetest::layout(pic->width, pic->height, scenetest::frame_sampler(pic));
            if (pic->key_frame)
                keys.push_back(pictures);
            pictures++;
        });
        EXPECT_TRUE(last.upright()) << last.describe();
        // A key picture every group (one second), from the first picture to
        // the last; a group ends short only where a picture was told lost
        // (the encoder's, after its coding, or the firmware's, which drops
        // up to the next key picture).
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(0, keys[0]);
        keys.push_back(pictures);
        std::string long_groups;
        size_t short_groups = 0;
        for (size_t i = 1; i < keys.size(); i++) {
            const int group = keys[i] - keys[i - 1];
            if (group > c.fps)
                long_groups += " " + std::to_string(group) + " at " + std::to_string(keys[i - 1]);
            short_groups += group < c.fps && i + 1 < keys.size();
        }
        EXPECT_EQ("", long_groups) << "groups of pictures longer than " << c.fps;
        const size_t told = told_coded_losses(from) + st.u64Dropped;
        EXPECT_LE(short_groups, told) << "groups of pictures cut short, and pictures told lost";
        ASSERT_TRUE(f.opened);
        const Track *v = f.of(AVMEDIA_TYPE_VIDEO), *a = f.of(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(v && a);
        EXPECT_EQ(c.id, v->codec);
        EXPECT_NE(c.tags.end(), std::find(c.tags.begin(), c.tags.end(), v->tag));
        EXPECT_EQ(c.width, v->width);
        EXPECT_EQ(c.height, v->height);
        ASSERT_FALSE(v->packets.empty());
        EXPECT_TRUE(v->packets[0].key);
        expect_constant_rate(*v, AVRational{1, c.fps});
        EXPECT_EQ(st.u64Queued, v->packets.size());
        // Every picture the encoder coded up to its stop is in the file, or
        // the firmware counted it dropped (a loaded host's full queue).
        const std::vector<std::string> stops = testsupport::events("venc chn 1 stop: ");
        ASSERT_FALSE(stops.empty());
        EXPECT_EQ(std::to_string(v->packets.size() + st.u64Dropped + st.u64LeftOut) + " pictures coded since the start",
                  stops.back().substr(stops.back().find(": ") + 2));
        // The seconds waited for are in the file, and its pictures were
        // captured over their time at least (pictures a loaded board loses
        // upstream, told, only lengthen it).
        EXPECT_GE(st.u64LastPts - st.u64FirstPts, (u64)kSeconds * 1000000);
        EXPECT_GE((double)(st.u64LastPts - st.u64FirstPts), 0.95e6 * (double)(v->packets.size() - 1) / c.fps);
        EXPECT_EQ(0, v->errors);
        EXPECT_EQ((int)v->packets.size(), v->decoded);

        EXPECT_EQ(AV_CODEC_ID_AAC, a->codec);
        EXPECT_EQ(48000, a->sample_rate);
        EXPECT_EQ(1, a->channels);
        expect_constant_rate(*a, AVRational{1024, 48000});
        // The sound keeps with the pictures: where pictures were lost
        // upstream the sound of their time is left out with them, at each
        // gap to within a packet, so that the file's sound lasts as long
        // as its pictures, however many a loaded host lost. Sound lost on
        // its own way to the file (told and counted) shortens it by as much.
        const u64 sound_lost = dv_audio_lost(as) - as.u64LeftOut;
        EXPECT_NEAR(seconds(*v), seconds(*a), (1.0 + (double)sound_lost) * 1024.0 / 48000 + 1.0 / c.fps)
            << sound_lost << " packets of sound lost on their way to the file";
        EXPECT_EQ(0, a->errors);
        EXPECT_GT(a->decoded, 0);

        std::filesystem::remove(files[0]);
    }
}

// Sound that stops in the middle of a recording (an encoder that yields
// nothing, or one that refuses its packets) is told once, naming the movie
// it leaves without sound; a REC while it lasts would be told it has none;
// the sound that comes back goes into the same movie.
TEST_F(DvRecord, SoundThatStopsMidRecordingIsToldByItsMovie)
{
    const std::string refuse = "aenc_refuse = " + std::to_string(AENC_GET_STREAM_CTRL) + "\n";
    struct Case {
        const char *name;
        std::function<void()> stop, resume;
    } cases[] = {
        {"the encoder's input unbound", [] { EXPECT_EQ(0, KX_AUDIO_AencUnbindAi(0, 0, 0)); },
         [] { EXPECT_EQ(0, KX_AUDIO_AencBindAi(0, 0, 0)); }},
        {"its packets refused",
         [&] {
             testsupport::write_conf(root_, refuse);
             sim::read_conf(root_ + "/board.conf");
         },
         [&] {
             testsupport::write_conf(root_, "");
             sim::read_conf(root_ + "/board.conf");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rectest::record_mode(0, 2, 1);
        start_mode();
        const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
        const size_t from = testsupport::events().size();
        const std::vector<std::string> before = rectest::movies();
        std::string out = rectest::quiet([&] {
            rectest::start_recording();
            rectest::wait_key_picture(1, from);
        });
        out += testsupport::printed_until(c.stop, "this recording has no sound", 30);
        const char *during = nullptr;
        EXPECT_TRUE(testsupport::wait_until([&] { return (during = dv_audio_no_sound()) != nullptr; }))
            << "waited 10 s for the REC's view of the silence";
        out += rectest::quiet([&] {
            c.resume();
            const size_t again = testsupport::events().size();
            rectest::wait_key_picture(1, again);
            rectest::stop_recording();
            EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
        });
        stop_mode();
        std::vector<std::string> files;
        for (const std::string &f : rectest::movies())
            if (std::find(before.begin(), before.end(), f) == before.end())
                files.push_back(f);
        ASSERT_EQ(1u, files.size());
        EXPECT_EQ(1u, testsupport::occurrences(out, "this recording has no sound")) << out;
        EXPECT_NE(std::string::npos, out.find(rectest::base(files[0]) + " has none")) << out;
        EXPECT_TRUE(probe_file(files[0]).plays());
    }
}
