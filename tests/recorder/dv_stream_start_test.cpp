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
    EXPECT_EQ(0u, msgs_.count(AMSG_RECORD_FAILED));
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
    const mp4test::File f = mp4test::probe_file(rectest::movies()[0]);
    const mp4test::Track *v = f.of(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(0, v->errors);
    EXPECT_EQ((int)v->packets.size(), v->decoded) << "every picture decodes";
}

} // namespace
