// The stream thread: encoded frames of the recording channel into the video
// ring and their records into q_main_stream.
#include "recorder/dv_stream.h"

#include "core/console_words.h"
#include "core/rec_state.h"
#include "core/run_thread.h"
#include "mpi/common/loss_run.h"
#include "recorder/dv_config.h"
#include "recorder/dv_engine.h"
#include "recorder/dv_mp4.h"
#include "recorder/dv_pipeline.h"
#include "recorder/dv_venc_release.h"
#include "mpi/video/sys/mpi_sys.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/select.h>
#include <thread>

u64 u64VideoIndex;
u32 main_rec_offset;
std::atomic<u32> venc_getStream_Run{0};

namespace {

constexpr u32 kRecordChn = 1;
constexpr u8 kNalH264Sps = 0x67, kNalH264Slice = 0x61, kNalH265Vps = 0x40, kNalH265Trail = 0x02;
constexpr u32 kNalHeaderAt = 4; // after the four-byte start code

RunThread g_stream_thread;

// Wakes the MP4 thread when a record is queued or the stream ends.
std::mutex g_wait_lock;
std::condition_variable g_wait_cv;

void wake_consumer()
{
    std::lock_guard<std::mutex> lock(g_wait_lock);
    g_wait_cv.notify_all();
}

// ---- the ring's use ------------------------------------------------------------------------
// Positions are counted in bytes since the ring was taken into use, so that
// "in use" is one subtraction; a tail left empty at a wrap counts as used
// until the record after it is consumed.

struct Span {
    u64 seq;
    u64 end; // where the record's bytes (and any tail skipped before them) end
};

struct RingUse {
    const u8 *base = nullptr;
    u32 size = 0;
    const KX_OrderQueue *queue = nullptr;
    u64 head = 0; // written
    u64 tail = 0; // free up to here
    std::deque<Span> spans; // records not yet consumed, oldest first
};

RingUse g_ring;                        // the stream thread's alone
std::atomic<u64> g_consumed_before{0}; // every record with a smaller sequence is done with

// Starts counting afresh on a ring or queue other than the one counted.
void ring_take()
{
    if (g_ring.base == main_rec_buf && g_ring.size == g_u32MainStreamBufferSize && g_ring.queue == q_main_stream)
        return;
    g_ring = RingUse{};
    g_ring.base = main_rec_buf;
    g_ring.size = g_u32MainStreamBufferSize;
    g_ring.queue = q_main_stream;
}

void reclaim_front()
{
    g_ring.tail = g_ring.spans.front().end;
    g_ring.spans.pop_front();
}

void ring_reclaim()
{
    const u64 done = g_consumed_before.load(std::memory_order_acquire);
    while (!g_ring.spans.empty() && g_ring.spans.front().seq < done)
        reclaim_front();
    // With the queue empty every record was taken, and the MP4 thread holds
    // at most the newest one; the others are gone (consumed, or a queue of
    // an earlier pipeline).
    if (g_ring.spans.size() > 1 && KX_OrderQueue_Empty(q_main_stream) == 1)
        while (g_ring.spans.size() > 1)
            reclaim_front();
    if (g_ring.spans.empty())
        g_ring.tail = g_ring.head;
}

// Whether `len` bytes fit at the write position without touching bytes
// still in use.
bool ring_fits(u32 len)
{
    if (!g_ring.base || len > g_ring.size)
        return false;
    ring_reclaim();
    u64 need = len;
    if ((u64)main_rec_offset + len > g_ring.size)
        need += g_ring.size - std::min(main_rec_offset, g_ring.size); // the tail left behind
    return g_ring.head - g_ring.tail + need <= g_ring.size;
}

// ---- the producer's state ----------------------------------------------------------------

std::mutex g_stats_lock;
DvStreamStats g_stats;
bool g_drop_until_key; // a frame was dropped: the ones that refer to it go too
u64 g_drop_run;        // frames dropped since the last one queued
u64 g_last_pts;        // the stamp of the frame before, 0 before the first
u64 g_first_pts;       // the stamp of the recording's first frame
u64 g_start_pts;       // the platform's clock once the encoder started, 0 unknown
std::atomic<u64> g_stop_pts{0}; // and when the stop came
LossRun g_after_close; // frames that came after the recording's last file closed
LossTally g_lost_up;   // frames the encoder's stamps skip: a loaded host loses them in many short runs
u64 g_lost_up_before;  // the stamp of the frame after the last of them
std::atomic<bool> g_live{false}; // a stream thread started and not yet ended

void count(u64 DvStreamStats::*field, u64 n)
{
    std::lock_guard<std::mutex> lock(g_stats_lock);
    g_stats.*field += n;
}

void note_drop()
{
    g_drop_run++;
    count(&DvStreamStats::u64Dropped, 1);
}

// A frame found room again: the run of drops before it is told.
void end_drop_run()
{
    if (g_drop_run > 1)
        printf("Send_Steam2Que: %llu frames dropped in a row before the key frame that found room\n",
               (unsigned long long)g_drop_run);
    g_drop_run = 0;
}

// The frames lost upstream since the line before: the first of the
// recording's with its own line, the others with the total so far.
void tell_lost_up()
{
    const u64 total = g_lost_up.total(), n = g_lost_up.take_untold();
    if (n == total)
        printf("Send_Steam2Que: %llu frames lost before %llu us (the encoder's stamps skip them)\n",
               (unsigned long long)n, (unsigned long long)g_lost_up_before);
    else
        printf("Send_Steam2Que: %llu frames lost before %llu us (the encoder's stamps skip them), %llu in all\n",
               (unsigned long long)n, (unsigned long long)g_lost_up_before, (unsigned long long)total);
}

// Frames the encoder's stamps skip were lost before they reached this
// thread: on the board, which tells its own losses too. So were those due
// from the start to the first frame. Each is counted; the console has the
// first at once, then a line a second at most (LossTally).
void note_gap(u64 pts)
{
    const u64 before = g_last_pts ? g_last_pts : g_start_pts;
    if (!g_last_pts)
        g_first_pts = pts;
    g_last_pts = pts;
    const u32 fps = gsDvConfig.sVenc.sParam[kRecordChn].u8FrameRate;
    const u64 lost = fps ? frames_skipped(before, pts, 1e6 / fps) : 0;
    if (lost) {
        count(&DvStreamStats::u64LostUp, lost);
        g_lost_up_before = pts;
    }
    if (lost ? g_lost_up.lose(lost, loss_clock_us()) : g_lost_up.untold() && g_lost_up.due(loss_clock_us()))
        tell_lost_up();
}

// The platform's clock now; 0, said, when it cannot be read.
u64 pictures_clock(const char *when)
{
    u64 now = 0;
    const s32 ret = DU_DUZ_SYS_GetCurPts(&now);
    if (ret == 0)
        return now;
    printf("DU_DUZ_SYS_GetCurPts failed with %#x at the %s: the frames it may cut short are not counted\n", ret,
           when);
    return 0;
}

// The pictures due between the last one the encoder gave and the stop: a
// host that held the capture off gives them late, and those the encoder had
// not coded by its stop are in no file. Told with their length and counted
// with the frames lost upstream; the one due just before the stop may still
// be on its way, as on any camera.
void tell_cut_at_stop()
{
    const u64 stop = g_stop_pts.exchange(0);
    const u32 fps = gsDvConfig.sVenc.sParam[kRecordChn].u8FrameRate;
    const u64 n = fps && stop ? frames_skipped(g_last_pts, stop, 1e6 / fps) : 0;
    if (!n)
        return;
    if (g_lost_up.untold())
        tell_lost_up();
    count(&DvStreamStats::u64LostUp, n);
    count(&DvStreamStats::u64LostAtStop, n);
    g_lost_up.lose(n, loss_clock_us());
    g_lost_up.take_untold();
    const u64 from = g_start_pts && g_start_pts < g_first_pts ? g_start_pts : g_first_pts;
    printf("Send_Steam2Que: %llu frames lost before the stop, %.3f s (the encoder gave none after %.3f s of the "
           "%.3f s from the start to the stop)\n",
           (unsigned long long)n, (double)n / fps, (double)(g_last_pts - from) / 1e6, (double)(stop - from) / 1e6);
}

} // namespace

void dv_stream_losses_end(void)
{
    if (g_lost_up.untold())
        tell_lost_up();
    if (const u64 total = g_lost_up.total())
        printf("Send_Steam2Que: the recording's frames lost upstream: %llu in all\n", (unsigned long long)total);
    g_lost_up.reset();
}

namespace {

void note_queued(u32 depth, u64 pts)
{
    std::lock_guard<std::mutex> lock(g_stats_lock);
    if (g_stats.u64Queued++ == 0)
        g_stats.u64FirstPts = pts;
    g_stats.u64LastPts = pts;
    g_stats.u32MaxDepth = std::max(g_stats.u32MaxDepth, depth);
}

// Key flag of a pack from the NAL header after its first start code: 1, 0,
// or -1 for anything that is not a frame the camera records.
int key_flag(u8 nal)
{
    if (nal == kNalH264Sps || nal == kNalH265Vps)
        return 1;
    if (nal == kNalH264Slice || nal == kNalH265Trail)
        return 0;
    return -1;
}

// The recording's frames go to the MP4 thread while it records and until it
// has closed the recording's last file (the frames still coming from the
// encoder after the stop belong to it); one that comes later has no file.
bool recording_takes(const VENC_STREAM_REC_S &stream)
{
    if (gRecCmd[KX_REC_ENTRY_RECORD].RecState == KX_REC_STATE_RUNNING || dv_mp4_takes_packets())
        return true;
    if (g_after_close.lose(0) && stream.u32PackNum)
        printf("KX_DV_GetVencStreamProc: the frame of %llu us came after the recording closed: not kept\n",
               (unsigned long long)stream.pstPack[0].u64TimeStamp);
    count(&DvStreamStats::u64Dropped, 1);
    return false;
}

enum class Take { took, none, failed };

// The steps of a take that fail.
enum TakeStep : unsigned long { kGiveBack, kQuery, kPackMemory, kGet };

// Failed takes of each channel (a driver that keeps refusing): the first
// failure of each step is told, and the run's length once a stream is taken
// again, and the thread asks again a frame later rather than at once (the
// descriptor stays readable while the stream waits). A run for each channel
// and step: a different failure in a run (memory after refused queries) is
// told too.
RefusalRun g_failed;

// Whether this failure of `chn` at `step` starts its run: only that one is told.
bool first_failure(VENC_CHN chn, TakeStep step) { return g_failed.fail((u32)chn, step); }

void take_worked(VENC_CHN chn)
{
    if (u32 n = g_failed.end_all((u32)chn); n > 1)
        printf("KX_DV_GetVencStreamProc: chn[%d] taken again after %u failed takes in a row\n", chn, n);
}

// A release's outcome, told when the driver refused it (the first of a run).
bool given_back(VENC_CHN chn, s32 ret)
{
    if (ret != 0 && first_failure(chn, kGiveBack))
        printf("DU_DUZ_VENC_ReleaseStream chn[%d] failed with %#x: released again before its next stream\n", chn,
               ret);
    return ret == 0;
}

// Takes one stream of `chn`: took it, none waited, or failed (the first of
// a run of failures told).
Take take_stream(VENC_CHN chn)
{
    if (!given_back(chn, dv_venc_release_kept(chn)))
        return Take::failed;
    VENC_CHN_STATE_S st;
    s32 ret = DU_DUZ_VENC_Query(chn, &st);
    if (ret != 0) {
        if (first_failure(chn, kQuery))
            printf("DU_DUZ_VENC_Query chn[%d] failed with %#x!\n", chn, ret);
        return Take::failed;
    }
    if (st.u32CurPackNum == 0)
        return Take::none; // taken already: nothing waits
    VENC_STREAM_REC_S stream;
    memset(&stream, 0, sizeof stream);
    stream.pstPack = static_cast<VENC_PACK_REC_S *>(malloc(sizeof(VENC_PACK_REC_S) * st.u32CurPackNum));
    if (!stream.pstPack) {
        if (first_failure(chn, kPackMemory))
            puts("malloc stream pack failed!");
        return Take::failed;
    }
    stream.u32PackNum = st.u32CurPackNum;
    ret = DU_DUZ_VENC_GetStream(chn, &stream, 1);
    if (ret != 0) {
        free(stream.pstPack);
        if (first_failure(chn, kGet))
            printf("DU_DUZ_VENC_GetStream failed with %#x!\n", ret);
        return Take::failed;
    }
    take_worked(chn);
    if ((u32)chn == kRecordChn && recording_takes(stream))
        Send_Steam2Que(q_main_stream, &stream, kRecordChn);
    // Taken either way: a refused release is made again at the next take.
    given_back(chn, dv_venc_release(chn, &stream));
    return Take::took;
}

// What a failed take waits before the channel is asked again: a frame's time.
std::chrono::microseconds frame_time(VENC_CHN chn)
{
    const u32 fps = gsDvConfig.sVenc.sParam[chn].u8FrameRate;
    return std::chrono::microseconds(1000000 / (fps ? fps : 30));
}

// The thread's end: the consumer is told, whatever way it ends.
struct StreamEnd {
    ~StreamEnd()
    {
        if (u32 n = g_after_close.end(); n > 1)
            printf("KX_DV_GetVencStreamProc: %u frames came after the recording closed\n", n);
        dv_stream_losses_end();
        g_live = false;
        wake_consumer();
    }
};

void stop_recv(const VENC_CHN *chns, int n)
{
    for (int i = 0; i < n; i++)
        DU_DUZ_VENC_StopRecvPic(chns[i]);
}

// Channels whose stop of receiving stayed refused: they code on, and what
// they code belongs to no recording. Written by the stream thread at its end
// and by KX_DV_StartGetStream before the next thread starts.
bool g_unstopped[VENC_MAX_CHN_NUM];
constexpr int kStopAsks = 5; // a frame apart

// A refused stop is asked again a frame later: a channel left receiving codes
// on, and its pictures would reach the next recording ahead of its first key
// frame. One that stays refused is stopped again at the next start.
void stop_receiving(VENC_CHN chn)
{
    for (int ask = 1; ask <= kStopAsks; ask++) {
        const s32 ret = DU_DUZ_VENC_StopRecvPic(chn);
        if (ret == 0) {
            if (ask > 1)
                printf("DU_DUZ_VENC_StopRecvPic chn[%d] stopped at ask %d\n", chn, ask);
            return;
        }
        if (ask == 1)
            printf("DU_DUZ_VENC_StopRecvPic err 0x%x\n", ret);
        std::this_thread::sleep_for(frame_time(chn));
    }
    printf("DU_DUZ_VENC_StopRecvPic chn[%d] still refused after %d asks: stopped again at the next start\n", chn,
           kStopAsks);
    g_unstopped[chn] = true;
}

// Before a start: a channel whose stop stayed refused is stopped, and what it
// coded since is dropped (counted and told), not handed to the new recording.
void take_down_unstopped(VENC_CHN chn)
{
    if (!g_unstopped[chn])
        return;
    s32 ret = DU_DUZ_VENC_StopRecvPic(chn);
    if (ret != 0) {
        printf("DU_DUZ_VENC_StopRecvPic chn[%d] still refused (0x%x): its older pictures come before the first key "
               "frame\n",
               chn, ret);
        return;
    }
    g_unstopped[chn] = false;
    VENC_CHN_STATE_S st;
    memset(&st, 0, sizeof st);
    const u32 stale = DU_DUZ_VENC_Query(chn, &st) == 0 ? st.u32LeftStreamFrames : 0;
    ret = DU_DUZ_VENC_ResetChn(chn);
    if (ret != 0)
        printf("DU_DUZ_VENC_ResetChn chn[%d] failed with %#x: its older pictures come before the first key frame\n",
               chn, ret);
    else if (stale)
        printf("venc chn[%d]: %u pictures coded after its refused stop are dropped before the start\n", chn, stale);
}

// The channels whose pictures the stream thread takes, started by
// KX_DV_StartGetStream before the thread runs.
struct Receiving {
    VENC_CHN chns[2];
    s32 fds[2];
    int n = 0;
};
Receiving g_recv;

// Starts the recording's channels receiving pictures; on a failure says
// why, stops those it started and returns false, so that REC makes nothing.
bool start_receiving(Receiving &r)
{
    r.n = 0;
    for (VENC_CHN chn : {1, 2}) {
        if (!gsDvConfig.sVenc.sParam[chn].bEnable)
            continue;
        take_down_unstopped(chn);
        s32 ret = DU_DUZ_VENC_StartRecvPic(chn);
        if (ret != 0) {
            printf("DU_DUZ_VENC_StartRecvPic [%d] faild with %#x!: no stream\n", chn, ret);
            stop_recv(r.chns, r.n);
            return false;
        }
        r.chns[r.n] = chn;
        r.fds[r.n++] = DU_DUZ_VENC_GetFd(chn);
        if (r.fds[r.n - 1] < 0) {
            printf("DU_DUZ_VENC_GetFd failed with %#x!: no stream\n", r.fds[r.n - 1]);
            stop_recv(r.chns, r.n);
            return false;
        }
    }
    return true;
}

void *KX_DV_GetVencStreamProc(void *)
{
    printf("====== %s %s %s ======\n", __DATE__, __TIME__, "KX_DV_GetVencStreamProc");
    StreamEnd end;
    const VENC_CHN *chns = g_recv.chns;
    const s32 *fds = g_recv.fds;
    const int n = g_recv.n;
    int maxfd = -1;
    for (int i = 0; i < n; i++)
        maxfd = std::max(maxfd, fds[i]);

    bool told_timeout = false;
    while (venc_getStream_Run.load() == 1) {
        fd_set set;
        FD_ZERO(&set);
        for (int i = 0; i < n; i++)
            FD_SET(fds[i], &set);
        struct timeval tv = {2, 0};
        int ready = select(maxfd + 1, &set, nullptr, nullptr, &tv);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            puts("select failed!");
            break;
        }
        if (ready == 0) {
            if (!told_timeout)
                puts("get venc stream time out, continue");
            told_timeout = true;
            continue;
        }
        for (int i = 0; i < n; i++)
            if (FD_ISSET(fds[i], &set) && take_stream(chns[i]) == Take::failed) {
                std::this_thread::sleep_for(frame_time(chns[i]));
                break;
            }
    }

    for (int i = 0; i < n; i++)
        stop_receiving(chns[i]);
    // What the encoder coded before its stop is the recording's too.
    for (int i = 0; i < n; i++) {
        while (take_stream(chns[i]) == Take::took) {
        }
        // Still refused: the channel's destroy takes it back.
        if (!given_back(chns[i], dv_venc_release_kept(chns[i])))
            dv_venc_forget_kept(chns[i]);
    }
    for (int i = 0; i < n; i++)
        if (u32 run = g_failed.end_all((u32)chns[i]); run > 1)
            printf("KX_DV_GetVencStreamProc: chn[%d] ends after %u failed takes in a row\n", chns[i], run);
    tell_cut_at_stop();
    printf("%s run end\n", "KX_DV_GetVencStreamProc");
    return nullptr;
}

} // namespace

s32 KX_DV_StartGetStream(void)
{
    puts(console_words::kStreamStart);
    KX_DV_StopGetStream(); // one stream thread at a time
    // A recording without its encoder channel would wait for pictures that
    // never come, and leave a movie with none.
    if (!dv_pipeline_whole() || !dv_venc_chn_bound(kRecordChn)) {
        puts(dv_pipeline_whole() ? "the recording's encoder channel is not up: no stream"
                                 : "the pipeline's last start failed: no stream");
        return -1;
    }
    if (!start_receiving(g_recv))
        return -1;
    // From here the encoder's pictures are the recording's: those due from
    // now to the first that comes were lost on the way.
    g_start_pts = pictures_clock("start");
    g_drop_until_key = false;
    g_drop_run = 0;
    g_last_pts = g_first_pts = 0;
    g_stop_pts = 0;
    g_lost_up.reset();
    g_live = true;
    int ret = run_thread_start(g_stream_thread, venc_getStream_Run, KX_DV_GetVencStreamProc);
    if (ret != 0) {
        printf("Thread creation failed:%d\n", ret);
        g_live = false;
        stop_recv(g_recv.chns, g_recv.n);
    }
    return ret;
}

s32 KX_DV_StopGetStream(void)
{
    // The stop's moment on the pictures' clock: what the encoder gives of
    // the time before it is the recording's, and what it does not is told.
    if (venc_getStream_Run.load() == 1)
        g_stop_pts = pictures_clock("stop");
    return run_thread_stop(g_stream_thread, venc_getStream_Run);
}

s32 Fill_RecData2Buffer(const u8 *data, u32 length, u32 channel, KX_REC_VIDEO_PKT_S *record)
{
    if (channel != kRecordChn || !main_rec_buf || length > g_u32MainStreamBufferSize)
        return -1;
    if ((u64)main_rec_offset + length > g_u32MainStreamBufferSize) {
        // The tail stays as it is; it is free again once the consumer passes it.
        g_ring.head += g_u32MainStreamBufferSize - std::min(main_rec_offset, g_u32MainStreamBufferSize);
        main_rec_offset = 0;
    }
    memcpy(main_rec_buf + main_rec_offset, data, length);
    record->u32Offset = main_rec_offset;
    main_rec_offset += length;
    g_ring.head += length;
    return 0;
}

s32 Send_Steam2Que(KX_OrderQueue *queue, const VENC_STREAM_REC_S *stream, u32 channel)
{
    if (!stream || !stream->pstPack) {
        puts("stream buffer is null ");
        return -1;
    }
    if (channel != kRecordChn || !queue || !stVideoWriteQueData)
        return -1;
    ring_take();
    s32 result = 0;
    for (u32 i = 0; i < stream->u32PackNum; i++) {
        const VENC_PACK_REC_S &pack = stream->pstPack[i];
        KX_REC_VIDEO_PKT_S &rec = *stVideoWriteQueData;
        memset(&rec, 0, sizeof rec);
        rec.u64Pts = pack.u64TimeStamp;
        rec.u64Seq = u64VideoIndex++;

        // The NAL header byte after the start code must be inside the pack.
        if (!pack.pu8Data || pack.u32DataOffset > pack.u32Len ||
            pack.u32Len - pack.u32DataOffset <= kNalHeaderAt) {
            puts("send no data cmd");
            result = -1;
            continue;
        }
        const u8 *data = pack.pu8Data + pack.u32DataOffset;
        const u32 len = pack.u32Len - pack.u32DataOffset;
        int key = key_flag(data[kNalHeaderAt]);
        if (key < 0) {
            puts("bad data .....");
            continue;
        }
        rec.u32KeyFlag = (u32)key;
        note_gap(rec.u64Pts);
        if (g_drop_until_key && !key) {
            note_drop();
            continue;
        }
        const bool full = KX_OrderQueue_Full(queue) == 1;
        if (full || !ring_fits(len)) {
            if (!g_drop_until_key)
                puts(full ? "Record Dat Que is real Full" : "Record Dat Buf is real Full");
            g_drop_until_key = true;
            note_drop();
            continue;
        }
        g_drop_until_key = false;
        end_drop_run();
        if (Fill_RecData2Buffer(data, len, channel, &rec) != 0)
            return -1;
        rec.u32Len = len;
        rec.u32End = rec.u32Offset + len;
        if (KX_OrderQueue_Write(queue, &rec, sizeof rec) != 0) {
            // Its bytes stay counted until a later record is consumed.
            g_drop_until_key = true;
            note_drop();
            continue;
        }
        g_ring.spans.push_back(Span{rec.u64Seq, g_ring.head});
        note_queued(KX_OrderQueue_GetRealDepth(queue), rec.u64Pts);
        wake_consumer();
    }
    return result;
}

s32 KX_Que_SaveH265(FILE *file, const u8 *buffer, u32 size)
{
    fwrite(buffer, 1, size, file);
    fflush(file);
    return 0;
}

void dv_stream_consumed(const KX_REC_VIDEO_PKT_S *record)
{
    u64 next = record->u64Seq + 1;
    if (next > g_consumed_before.load(std::memory_order_relaxed))
        g_consumed_before.store(next, std::memory_order_release);
}

bool dv_stream_live(void) { return g_live.load(); }

void dv_stream_wait(u32 ms)
{
    std::unique_lock<std::mutex> lock(g_wait_lock);
    if (KX_OrderQueue_Empty(q_main_stream) != 1)
        return;
    g_wait_cv.wait_for(lock, std::chrono::milliseconds(ms));
}

DvStreamStats dv_stream_stats(void)
{
    std::lock_guard<std::mutex> lock(g_stats_lock);
    return g_stats;
}

void dv_stream_stats_reset(void)
{
    std::lock_guard<std::mutex> lock(g_stats_lock);
    g_stats = DvStreamStats{};
}

u64 dv_stream_lost(const DvStreamStats &s) { return s.u64LostUp + s.u64Dropped + s.u64LeftOut; }

void dv_stream_left_out(void) { count(&DvStreamStats::u64LeftOut, 1); }
