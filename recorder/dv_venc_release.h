// Giving an encoder channel's streams back. The driver takes them back in
// the order it gave them, and its ring keeps a stream's room until then: a
// stream whose release it refuses is kept, and given back again before the
// channel's next stream is taken. Each channel's are its taking thread's
// (the stream thread's for the recording's channels, the snapshot thread's
// for the photo's); no lock.
#pragma once

#include "mpi/video/venc/mpi_venc.h"

// Gives back a stream of `chn` taken with DU_DUZ_VENC_GetStream, its pack
// array from malloc: freed once taken back, else kept. 0 or the driver's code.
s32 dv_venc_release(VENC_CHN chn, VENC_STREAM_REC_S *stream);
// Gives back the stream `chn` kept, if any: 0 when none is kept any more.
s32 dv_venc_release_kept(VENC_CHN chn);
// Lets go of the stream `chn` kept: the channel's destroy takes it back.
void dv_venc_forget_kept(VENC_CHN chn);
