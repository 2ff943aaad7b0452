// Streams given back to their encoder channel, kept while the driver refuses.
#include "recorder/dv_venc_release.h"

#include <cstdlib>
#include <utility>

namespace {

// Per channel, the stream whose release the driver refused.
VENC_STREAM_REC_S g_unreleased[VENC_MAX_CHN_NUM];

} // namespace

s32 dv_venc_release(VENC_CHN chn, VENC_STREAM_REC_S *stream)
{
    const s32 ret = DU_DUZ_VENC_ReleaseStream(chn, stream);
    if (ret == 0) {
        free(stream->pstPack);
        *stream = VENC_STREAM_REC_S{};
    } else if (stream != &g_unreleased[chn]) {
        dv_venc_forget_kept(chn); // one at a time: the driver refuses the next while one is out
        std::swap(g_unreleased[chn], *stream);
    }
    return ret;
}

s32 dv_venc_release_kept(VENC_CHN chn)
{
    return g_unreleased[chn].pstPack ? dv_venc_release(chn, &g_unreleased[chn]) : 0;
}

void dv_venc_forget_kept(VENC_CHN chn)
{
    free(g_unreleased[chn].pstPack);
    g_unreleased[chn] = VENC_STREAM_REC_S{};
}
