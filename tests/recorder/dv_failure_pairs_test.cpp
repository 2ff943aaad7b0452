// Two different failures in a row on the recording engine's threads that
// ask a driver for each frame: the stream thread (the encoder's pictures),
// the audio thread (the encoder's packets) and the motion thread (the
// detector's results). While the first failure's run goes on (no frame
// taken since), the driver starts refusing another of the thread's calls:
// that failure is told too, each once, and the run's length once the
// thread takes its frames again.
#include "mpi/audio/aenc/aenc_requests.h"
#include "mpi/video/vda/vda_requests.h"
#include "mpi/video/venc/venc_requests.h"
#include "recorder/dv_motion.h"
#include "tests/recorder/recording_support.h"

namespace {

using rectest::LiveRecording;
using rectest::quiet;
using testsupport::requests_made;

struct Pair {
    const char *name;
    const char *refuse; // the board.conf key that has the thread's driver refuse one request
    unsigned long first, second;
    const char *first_told, *second_told;
    const char *taken_again; // the run's end, with its length
};

const Pair kPairs[] = {
    {"stream: queries refused, then takes", "venc_refuse", VENC_QUERY_CTRL, VENC_GET_STREAM_CTRL,
     "DU_DUZ_VENC_Query chn[1] failed with", "DU_DUZ_VENC_GetStream failed with",
     "KX_DV_GetVencStreamProc: chn[1] taken again after "},
    {"stream: give-backs refused, then queries", "venc_refuse", VENC_RELEASE_STREAM_CTRL, VENC_QUERY_CTRL,
     "DU_DUZ_VENC_ReleaseStream chn[1] failed with", "DU_DUZ_VENC_Query chn[1] failed with",
     "KX_DV_GetVencStreamProc: chn[1] taken again after "},
    {"sound: give-backs refused, then takes", "aenc_refuse", AENC_RELEASE_STREAM_CTRL, AENC_GET_STREAM_CTRL,
     "KX_DV_AudioProc: DU_DUZ_AENC_ReleaseStream(0), failed with", "KX_DV_AudioProc: DU_DUZ_AENC_GetStream(0), failed with",
     "KX_DV_AudioProc: the encoder gives its packets again after "},
    {"motion: give-backs refused, then takes", "vda_refuse", VDA_RELEASE_DATA, VDA_GET_DATA,
     "DU_DUZ_VDA_ReleaseData failed with", "DU_DUZ_VDA_GetData failed with", "KX_MD_Process_Run: results again after "},
};

// A recording in record mode 1 with motion detection on: all three threads run.
class FailurePairs : public LiveRecording {
protected:
    // The board refuses `request` with `key` from now on (0: nothing).
    void refuse(const char *key, unsigned long request)
    {
        testsupport::write_conf(root_, request ? std::string(key) + " = " + std::to_string(request) + "\n" : "");
        sim::read_conf(root_ + "/board.conf");
    }
    // Waits until `request` was made `n` times more than `from`.
    static bool asked(unsigned long request, uint64_t from, uint64_t n)
    {
        return testsupport::wait_until([&] { return requests_made(request) >= from + n; }, 20);
    }
};

TEST_F(FailurePairs, ASecondDifferentFailureInARunIsTold)
{
    rectest::record_mode(0, 2, 1);
    start_mode();
    const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
    const size_t from = testsupport::events().size();
    quiet([&] {
        const u32 pic[2] = {320, 240};
        ASSERT_EQ(0, KX_MdStart(0, 3, pic, gsDvConfig.sVi.sParam[0].u8FrameRate));
        rectest::start_recording();
        rectest::wait_key_picture(1, from);
        ASSERT_TRUE(pipelinetest::wait_for([] { return !testsupport::events("vda chn 0 start").empty(); }, 30))
            << "waited 30 s for the motion channel's start";
    });
    for (const Pair &p : kPairs) {
        SCOPED_TRACE(p.name);
        const std::string out = quiet([&] {
            refuse(p.refuse, p.first);
            EXPECT_TRUE(asked(p.first, requests_made(p.first), 2)) << "waited 20 s for two refusals of the first";
            refuse(p.refuse, p.second);
            EXPECT_TRUE(asked(p.second, requests_made(p.second), 2)) << "waited 20 s for two refusals of the second";
            refuse(p.refuse, 0);
            // Both asked again and answered: a frame was taken, and the run's end said.
            const uint64_t first = requests_made(p.first), second = requests_made(p.second);
            EXPECT_TRUE(asked(p.first, first, 2) && asked(p.second, second, 2))
                << "waited 20 s for the thread to take its frames again";
        });
        EXPECT_EQ(1u, testsupport::occurrences(out, p.first_told)) << out;
        EXPECT_EQ(1u, testsupport::occurrences(out, p.second_told)) << "the second failure is told: " << out;
        EXPECT_EQ(1u, testsupport::occurrences(out, p.taken_again)) << out;
    }
    quiet([&] {
        KX_MdStop(0, 3);
        rectest::stop_recording();
        EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1)) << "waited 20 s for the recording's end";
    });
}

} // namespace
