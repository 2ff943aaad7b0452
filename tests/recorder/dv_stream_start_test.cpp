// REC on a whole pipeline whose encoder refuses a request once, as
// board.conf's fail_once makes it. A refused start of the receiving fails
// the stream's start at once and says why, so that REC makes no movie and
// blinks; the next REC records. A refused release of a stream is said and
// made again, so that the driver's ring gets its room back.
#include "mpi/video/venc/venc_requests.h"
#include "tests/recorder/mp4_media.h"
#include "tests/recorder/recording_support.h"

namespace {

using rectest::LiveRecording;
using rectest::quiet;

// The movie's pictures, each of which decodes (a test failure where one
// does not); how many.
size_t expect_every_picture_decodes(const std::string &movie)
{
    SCOPED_TRACE(movie);
    const mp4test::File f = mp4test::probe_file(movie);
    const mp4test::Track *v = f.of(AVMEDIA_TYPE_VIDEO);
    EXPECT_NE(nullptr, v);
    if (!v)
        return 0;
    EXPECT_EQ(0, v->errors);
    EXPECT_EQ((int)v->packets.size(), v->decoded) << "every picture decodes";
    return v->packets.size();
}

class StreamStartRefused : public LiveRecording {
protected:
    StreamStartRefused() { conf_ = "fail_once = " + std::to_string(VENC_START_RECV_CTRL) + " 1\n"; }
};

TEST_F(StreamStartRefused, NoStreamNoMovieAndTheNextStartRecords)
{
    rectest::record_mode(0, 2, 1);
    start_mode();
    std::string out = quiet([] { EXPECT_NE(0, KX_DV_StartGetStream()); });
    ASSERT_EQ(1u, testsupport::events("fail_once:").size()) << "the refusal came elsewhere";
    EXPECT_NE(std::string::npos, out.find("DU_DUZ_VENC_StartRecvPic [1] faild")) << out;
    EXPECT_NE(std::string::npos, out.find("no stream")) << out;
    EXPECT_EQ(0u, venc_getStream_Run.load()) << "the stream thread runs";
    EXPECT_TRUE(rectest::movies().empty());

    // The next REC: the stream starts and a movie comes.
    const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
    const size_t from = testsupport::events().size();
    quiet([&] {
        gRecCmd[KX_REC_ENTRY_RECORD].RecState = KX_REC_STATE_RUNNING;
        ASSERT_EQ(0, KX_DV_StartGetStream());
        KX_SendCondtoRecord();
        rectest::wait_key_picture(2, from); // a group of pictures
        rectest::stop_recording();
        EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
    });
    stop_mode();
    EXPECT_EQ(1u, rectest::movies().size());
    // Nothing of the refused start fails it. A loaded host may code fewer
    // pictures than half the recording's time (the encoder behind the
    // capture at the stop): that is told as the encoder's, not the card's.
    if (msgs_.count(AMSG_RECORD_FAILED)) {
        EXPECT_EQ(KxRecFailure::too_few_pictures, gRecFailure[KX_REC_ENTRY_RECORD].load()) << "told as the card's";
    }
}

class StreamReleaseRefused : public LiveRecording {
protected:
    StreamReleaseRefused() { conf_ = "fail_once = " + std::to_string(VENC_RELEASE_STREAM_CTRL) + " 20\n"; }
};

TEST_F(StreamReleaseRefused, TheStreamIsReleasedAgainAndTheMovieKeepsEveryPicture)
{
    rectest::record_mode(0, 2, 1);
    start_mode();
    const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
    const size_t from = testsupport::events().size();
    const std::string out = quiet([&] {
        rectest::start_recording();
        // A group of pictures, 30: their streams are all released by the
        // stop's end, the 20th refused.
        rectest::wait_key_picture(2, from);
        rectest::stop_recording();
        EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
    });
    stop_mode();
    ASSERT_EQ(1u, testsupport::events("fail_once:").size()) << "the recording was too short to reach the refusal";
    const std::string said = "DU_DUZ_VENC_ReleaseStream chn[1] failed with";
    EXPECT_NE(std::string::npos, out.find(said)) << out;
    EXPECT_EQ(out.find(said), out.rfind(said)) << "released again at the next take, once: " << out;
    ASSERT_EQ(1u, rectest::movies().size());
    expect_every_picture_decodes(rectest::movies()[0]);
}

using testsupport::requests_made;

// A request of the stream's take that the encoder's driver refuses from
// the board's start on.
struct LastingRefusal {
    const char *name;
    unsigned long request;
    const char *told;  // its line, told once for the whole run
    size_t pictures;   // what the recording got: the picture taken before a refused give-back
};

void PrintTo(const LastingRefusal &c, std::ostream *os) { *os << c.name; }

const LastingRefusal kLastingRefusals[] = {
    {"query", VENC_QUERY_CTRL, "DU_DUZ_VENC_Query chn[1] failed with", 0},
    {"get_stream", VENC_GET_STREAM_CTRL, "DU_DUZ_VENC_GetStream failed with", 0},
    {"give_back", VENC_RELEASE_STREAM_CTRL, "DU_DUZ_VENC_ReleaseStream chn[1] failed with", 1},
};

class StreamRefusedForGood : public LiveRecording, public ::testing::WithParamInterface<LastingRefusal> {
protected:
    StreamRefusedForGood() { conf_ = "venc_refuse = " + std::to_string(GetParam().request) + "\n"; }
};

// A run of refusals is told once and asked again a frame later, not at
// once (the encoder's descriptor stays readable while its stream waits):
// the driver is asked about once a frame, not millions of times. A
// recording that got no pictures, or under half of its time's, fails, and
// leaves no file that does not play.
TEST_P(StreamRefusedForGood, ToldOnceAskedAFrameApartAndTheRecordingFails)
{
    const LastingRefusal &c = GetParam();
    rectest::record_mode(0, 2, 1);
    const u32 fps = gsDvConfig.sVenc.sParam[1].u8FrameRate;
    start_mode();
    const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
    const uint64_t asked_before = requests_made(c.request);
    const auto began = std::chrono::steady_clock::now();
    const std::string out = quiet([&] {
        rectest::start_recording();
        // Two seconds of recording, and at least the first refusal: a
        // loaded host may reach the refused request late.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(testsupport::wait_until([&] { return requests_made(c.request) > asked_before; }, 60))
            << "waited 60 s for the refused request";
        rectest::stop_recording();
        EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
        EXPECT_TRUE(msgs_.wait(AMSG_RECORD_FAILED)) << "waited 20 s for the recording's failure";
    });
    // An upper bound a slow host keeps too: each ask is a frame's time after the one before.
    const double frames = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() * fps;
    const uint64_t asked = requests_made(c.request) - asked_before;
    stop_mode();
    EXPECT_GT(asked, 0u) << "the refused request was never made";
    EXPECT_LE(asked, (uint64_t)(2 * frames) + 8) << "asked again at once: the stream thread spins";
    EXPECT_EQ(1u, testsupport::occurrences(out, c.told)) << out;
    EXPECT_NE(std::string::npos, out.find("the encoder gave too few; the recording failed")) << out;
    EXPECT_EQ(KxRecFailure::too_few_pictures, gRecFailure[KX_REC_ENTRY_RECORD].load()) << "told as the card's";
    const std::vector<std::string> movies = rectest::movies();
    ASSERT_EQ(c.pictures ? 1u : 0u, movies.size()) << "a movie without a picture was left";
    for (const std::string &m : movies)
        EXPECT_EQ(c.pictures, expect_every_picture_decodes(m));
}

INSTANTIATE_TEST_SUITE_P(Refusals, StreamRefusedForGood, ::testing::ValuesIn(kLastingRefusals),
                         [](const ::testing::TestParamInfo<LastingRefusal> &p) { return std::string(p.param.name); });

// A run of refused get-streams in the middle of a recording, which then
// ends: told once, and its length once the stream is taken again; the
// recording goes on in the same file, which plays.
class StreamRefusedAWhile : public LiveRecording {};

TEST_F(StreamRefusedAWhile, TheRunIsToldOnceAndTheRecordingGoesOn)
{
    rectest::record_mode(0, 2, 1);
    start_mode();
    const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
    dv_stream_stats_reset();
    const std::string refuse = "venc_refuse = " + std::to_string(VENC_GET_STREAM_CTRL) + "\n";
    const std::string out = quiet([&] {
        rectest::start_recording();
        EXPECT_TRUE(testsupport::wait_until([] { return dv_stream_stats().u64Queued >= 5; }, 20))
            << "waited 20 s for the first pictures";
        testsupport::write_conf(root_, refuse);
        sim::read_conf(root_ + "/board.conf");
        const uint64_t asked = requests_made(VENC_GET_STREAM_CTRL);
        EXPECT_TRUE(testsupport::wait_until([&] { return requests_made(VENC_GET_STREAM_CTRL) >= asked + 5; }, 20))
            << "waited 20 s for five refusals";
        testsupport::write_conf(root_, "");
        sim::read_conf(root_ + "/board.conf");
        const uint64_t queued = dv_stream_stats().u64Queued;
        EXPECT_TRUE(testsupport::wait_until([&] { return dv_stream_stats().u64Queued >= queued + 5; }, 20))
            << "waited 20 s for pictures after the refusals";
        rectest::stop_recording();
        EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
    });
    stop_mode();
    EXPECT_EQ(1u, testsupport::occurrences(out, "DU_DUZ_VENC_GetStream failed with")) << out;
    EXPECT_NE(std::string::npos, out.find("KX_DV_GetVencStreamProc: chn[1] taken again after ")) << out;
    ASSERT_EQ(1u, rectest::movies().size());
    expect_every_picture_decodes(rectest::movies()[0]);
}

} // namespace

// A stop of the receiving that the encoder refuses: the channel would code
// on, and the next recording would get its pictures ahead of its first key
// frame (a line each, dropped). The stop is asked again a frame later; one
// refused through the whole stop is made at the next start, and what the
// channel coded meanwhile is dropped there, told once with its count.
class StreamStopRefused : public LiveRecording {
protected:
    StreamStopRefused() { conf_ = "fail_once = " + std::to_string(VENC_STOP_RECV_CTRL) + " 1\n"; }
    void refuse(const std::string &conf)
    {
        testsupport::write_conf(root_, conf);
        sim::read_conf(root_ + "/board.conf");
    }
    // One recording of a group of pictures; what it said.
    std::string record(const std::function<void()> &before_stop = [] {})
    {
        const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
        const size_t from = testsupport::events().size();
        return quiet([&] {
            rectest::start_recording();
            rectest::wait_key_picture(2, from);
            before_stop();
            rectest::stop_recording();
            EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
        });
    }
};

TEST_F(StreamStopRefused, TheChannelStopsAndTheNextRecordingGetsNoneOfItsOlderPictures)
{
    struct Case {
        const char *name;
        bool lasting; // refused through the whole stop, then no longer; else the board's fail_once
    } cases[] = {{"refused once", false}, {"refused through the stop", true}};
    rectest::record_mode(0, 2, 1);
    start_mode();
    size_t made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t fired = testsupport::events("fail_once:").size();
        std::string out = record([&] {
            if (c.lasting)
                refuse("venc_refuse = " + std::to_string(VENC_STOP_RECV_CTRL) + "\n");
        });
        EXPECT_NE(std::string::npos, out.find("DU_DUZ_VENC_StopRecvPic err")) << out;
        if (c.lasting) {
            // The channel codes on: a group of its pictures waits for the next start.
            rectest::wait_key_picture(1, testsupport::events().size());
            refuse("");
        } else {
            EXPECT_EQ(fired + 1, testsupport::events("fail_once:").size());
            EXPECT_EQ(0u, venc_getStream_Run.load());
            const std::vector<std::string> lines = testsupport::events();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &l) {
                return l.find("venc chn 1 stop:") != std::string::npos && l.find("fail") == std::string::npos;
            }));
        }
        out = record();
        if (c.lasting) {
            EXPECT_NE(std::string::npos, out.find("pictures coded after its refused stop are dropped")) << out;
        }
        EXPECT_LE(testsupport::occurrences(out, "left out of the recording (before the first key frame)"), 1u) << out;
        made += 2;
    }
    stop_mode();
    const std::vector<std::string> movies = rectest::movies();
    ASSERT_EQ(made, movies.size());
    for (const std::string &m : movies)
        expect_every_picture_decodes(m);
}
