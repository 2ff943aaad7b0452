// The audio side's start and end: the start alone with the buffer-pool
// context on the board, and its end.
#include "mpi/audio/mpi_audio.h"

#include <functional>
#include <gtest/gtest.h>

#include "mpi/audio/adec/mpi_adec.h"
#include "mpi/audio/aenc/aenc_requests.h"
#include "mpi/audio/aenc/mpi_aenc.h"
#include "mpi/audio/ai/ai_requests.h"
#include "mpi/audio/ai/mpi_ai.h"
#include "mpi/audio/ao/ao_requests.h"
#include "mpi/audio/ao/mpi_ao.h"
#include "mpi/video/bind/mpi_bind.h"
#include "tests/mpi/audio/audio_fixture.h"
#include "tests/support/board_fixture.h"

namespace {

struct Units {
    u32 ai, ao, aenc, adec;
    bool operator==(const Units &o) const { return ai == o.ai && ao == o.ao && aenc == o.aenc && adec == o.adec; }
};
Units units() { return {ai_started(), s_bAoInit, s_bAencInit, s_bAdecInit}; }

class AudioStart : public BoardTest {
protected:
    void TearDown() override { DU_DUZ_AUDIO_Exit(); }
};

TEST_F(AudioStart, TheAudioAloneStartsAndEndsEveryUnit)
{
    ASSERT_EQ(0, DU_DUZ_AUDIO_Init());
    EXPECT_TRUE((units() == Units{1, 1, 1, 1}));
    // The output and the decoder are in the registry: it binds them.
    MPP_CHN_ADDR_S src = {DU_ID_ADEC, 0, 0}, dst = {DU_ID_AO, 0, 1};
    EXPECT_EQ(0, SYS_Bind(&src, &dst));
    EXPECT_EQ(0, DU_DUZ_AUDIO_Exit());
    EXPECT_TRUE((units() == Units{0, 0, 0, 0}));
    // Started again after its end.
    ASSERT_EQ(0, DU_DUZ_AUDIO_Init());
    EXPECT_TRUE((units() == Units{1, 1, 1, 1}));
}

class AudioRefusalTest : public AudioTest {
protected:
    // The platform started again on a board that refuses `request` of `unit`.
    void restart_refusing(const char *unit, unsigned long request)
    {
        testsupport::capture_stderr([] { testsupport::capture_stdout([] { DU_DUZ_SYS_Exit(); }); });
        testsupport::write_conf(root_, std::string(unit) + "_refuse = " + std::to_string(request) + "\n");
        sim::start(root_);
        ASSERT_EQ(0, DU_DUZ_SYS_Init());
    }

    AIO_ATTR_S attr_ = audiotest::camera_attr();
    u32 lpcm_word_ = 0;
};

// A request the driver refuses is told by its name as its header gives it,
// the unit and the channel, once a run of refusals: asked twice, told once,
// beside the unit's own message, which stays (once a run too for the bind).
TEST_F(AudioRefusalTest, ARefusedRequestIsToldByItsNameOnceARun)
{
    const auto ai_up = [this] {
        EXPECT_EQ(0, DU_DUZ_AI_SetPubAttr(0, &attr_));
        EXPECT_EQ(0, DU_DUZ_AI_Enable(0));
    };
    const auto ao_up = [this] {
        EXPECT_EQ(0, DU_DUZ_AO_SetPubAttr(0, &attr_));
        EXPECT_EQ(0, DU_DUZ_AO_Enable(0));
    };
    const auto aenc_create = [this] {
        AENC_CHANNEL_CFG_S cfg = {PT_LPCM, 1024, 4, &lpcm_word_};
        EXPECT_NE(0, DU_DUZ_AENC_CreateChn(0, &cfg));
    };
    struct Case {
        const char *unit;
        unsigned long request;
        std::function<void()> set_up;
        std::function<void()> ask; // asks for the request once
        const char *told;
        const char *own; // the unit's own message, on standard output
    } cases[] = {
        {"ai", AI_BIND_CHN_CTRL, [] {}, [this] { EXPECT_NE(0, DU_DUZ_AI_SetPubAttr(0, &attr_)); },
         "ai chn 0: AI_BIND_CHN refused (0xffffffff)\n", nullptr},
        {"ai", AI_GET_POOLID_CTRL, [this] { EXPECT_EQ(0, DU_DUZ_AI_SetPubAttr(0, &attr_)); },
         [] {
             EXPECT_NE(0, DU_DUZ_AI_Enable(0));
             EXPECT_EQ(0, DU_DUZ_AI_Disable(0));
         },
         "ai chn 0: AI_GET_POOLID refused (0xffffffff)\n", nullptr},
        {"ai", AI_DISABLE_CTRL, ai_up, [] { EXPECT_NE(0, DU_DUZ_AI_Disable(0)); },
         "ai chn 0: AI_DISABLE refused (0xffffffff)\n", nullptr},
        {"ai", AI_UNLINK_AEC_CTRL, [&] {
             ai_up();
             EXPECT_EQ(0, DU_DUZ_AI_EnableChn(0, 0));
         },
         [] { EXPECT_NE(0, DU_DUZ_AI_DisableChn(0, 0)); }, "ai chn 0: AI_UNLINK_AEC refused (0xffffffff)\n",
         nullptr},
        {"ai", AI_VQE_STATUS_CTRL, ai_up,
         [] {
             EXPECT_EQ(0, DU_DUZ_AI_EnableChn(0, 0));
             EXPECT_EQ(0, DU_DUZ_AI_DisableChn(0, 0));
         },
         "ai chn 0: AI_VQE_STATUS refused (0xffffffff)\n", nullptr},
        {"ao", AO_BIND_CHN_CTRL, [] {}, [this] { EXPECT_NE(0, DU_DUZ_AO_SetPubAttr(0, &attr_)); },
         "ao chn 0: AO_BIND_CHN refused (0xffffffff)\n", "[Info]:failed\n"},
        {"ao", AO_RESMP_STATUS_CTRL, ao_up,
         [] {
             EXPECT_EQ(0, DU_DUZ_AO_EnableChn(0, 0));
             EXPECT_EQ(0, DU_DUZ_AO_DisableChn(0, 0));
         },
         "ao chn 0: AO_RESMP_STATUS refused (0xffffffff)\n", nullptr},
        {"aenc", AENC_QUERY_PAYLOAD_CTRL, [] {}, aenc_create,
         "aenc chn 0: AENC_QUERY_PAYLOAD refused (0xffffffff)\n", nullptr},
        {"aenc", AENC_STRMBUF_INIT_CTRL, [] {}, aenc_create, "aenc chn 0: AENC_STRMBUF_INIT refused (0xffffffff)\n",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told);
        ASSERT_NO_FATAL_FAILURE(restart_refusing(c.unit, c.request));
        std::string out;
        const std::string err = testsupport::capture_stderr([&] {
            out = testsupport::capture_stdout([&] {
                c.set_up();
                c.ask();
                c.ask();
            });
        });
        EXPECT_LE(2u, testsupport::requests_made(c.request)) << "asked twice";
        EXPECT_EQ(1u, testsupport::occurrences(err, c.told)) << err;
        if (c.own) {
            EXPECT_EQ(1u, testsupport::occurrences(out, c.own)) << out;
        }
    }
    testsupport::capture_stderr([] { testsupport::capture_stdout([] { DU_DUZ_SYS_Exit(); }); });
    testsupport::write_conf(root_, "");
    sim::start(root_);
    ASSERT_EQ(0, DU_DUZ_SYS_Init());
}

} // namespace
