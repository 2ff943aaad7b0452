// Audio capture: input, AAC encoder channel and output with their binds
// after the codec's set-up (dv_tlv320.cpp), and the thread that queues AAC
// packets for the MP4 thread.
#include "recorder/dv_audio.h"

#include "core/console_words.h"
#include "core/pref_record.h"
#include "core/rec_state.h"
#include "core/run_thread.h"
#include "mpi/audio/aac/audio_aac_adp.h"
#include "mpi/audio/aac/audio_aac_dec_adp.h"
#include "mpi/audio/ai/mpi_ai.h"
#include "mpi/audio/ao/mpi_ao.h"
#include "mpi/common/loss_run.h"
#include "mpi/common/mpi_steps.h"
#include "mpi/common/mpi_thread.h"
#include "mpi/video/sys/mpi_sys.h"
#include "recorder/dv_mp4.h"
#include "recorder/dv_pipeline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/select.h>
#include <unistd.h>

KX_AUD_CFG_S aud_cfg = {0, 0, 1, 0, 1, 0, 2, 0};
u64 u64AudioIdenxNo;
u32 audio_offset;
std::atomic<u32> audio_run_thd{0};

namespace {

constexpr u32 gs_audioType = PT_AAC;
constexpr u32 gs_enAacType = AAC_TYPE_AACLC;
constexpr u32 gs_enAacBps = 128000;
constexpr u32 kSampleRate = 48000;
constexpr u32 kSamplesPerFrame = 1024;
constexpr u32 kEncoderFrames = 30;

// What a packet of 1024 samples lasts at 48 kHz, in microseconds.
constexpr double kPacketUs = kSamplesPerFrame * 1e6 / kSampleRate;

RunThread g_audio_thread;
std::mutex g_audio_stats_lock;
DvAudioStats g_audio_stats;
LossRun g_queue_full; // the audio thread's alone

void count(u64 DvAudioStats::*field, u64 n)
{
    std::lock_guard<std::mutex> lock(g_audio_stats_lock);
    g_audio_stats.*field += n;
}

// Frames the encoder's stamps skip between the packet before and this one
// were lost before the audio thread: on the board or in the platform's
// encoder, which tell their own losses too.
void note_gap(u64 before, u64 pts)
{
    const u64 lost = frames_skipped(before, pts, kPacketUs);
    if (lost == 0)
        return;
    printf("KX_DV_AudioProc: %llu frames of sound lost before %llu us (the encoder's stamps skip them)\n",
           (unsigned long long)lost, (unsigned long long)pts);
    count(&DvAudioStats::u64LostBefore, lost);
}

// The attributes of input (1 channel) and output (2 channels): 48 kHz,
// 16 bit, I2S master, mono, 30 frames of 1024 samples.
AIO_ATTR_S aio_attr(u32 chnCnt) { return {kSampleRate, 1, 0, 0, 1, kEncoderFrames, kSamplesPerFrame, chnCnt, 1}; }

MPP_CHN_ADDR_S chn_addr(u32 mod, s32 dev, s32 chn) { return {mod, dev, chn}; }

// Whether the audio thread runs: a recording started while it does not, or
// while the encoder refuses its packets, has no sound, and says so.
std::atomic<bool> g_thread_live{false};

// When the thread last took a packet (or started), on a steady clock: an
// encoder that yields nothing for longer than kSilentUs leaves a recording
// without sound.
std::atomic<uint64_t> g_last_packet_us{0};
constexpr uint64_t kSilentUs = 1500000;

bool silent_now() { return loss_clock_us() - g_last_packet_us.load() > kSilentUs; }

// The thread's life, as the REC sees it.
struct ThreadLive {
    ThreadLive()
    {
        g_last_packet_us = loss_clock_us();
        g_thread_live = true;
    }
    ~ThreadLive()
    {
        g_thread_live = false;
    }
};

// What the thread asks of its encoder channel.
enum PacketCall : unsigned long { kGetPacket, kGiveBack };
constexpr s32 kPacketChn = 0;

// A run of refusals of the encoder's packets: the first refusal of each
// call (a get, a give-back) is told, the run's length once a packet is
// taken again, and the thread asks again a packet's time later rather than
// at once (the descriptor stays readable while the packet waits). While a
// run goes on the encoder refuses its packets.
RefusalRun g_refused;

bool first_refusal(PacketCall call) { return g_refused.fail(kPacketChn, call); }

void refusals_end()
{
    if (u32 n = g_refused.end_all(kPacketChn); n > 1)
        printf("KX_DV_AudioProc: the encoder gives its packets again after %u refusals in a row\n", n);
}

void wait_a_packet() { usleep((useconds_t)kPacketUs); }

// A run of seconds in which the encoder yields nothing: its first is told,
// and each recording it leaves without sound is told once by its file; its
// length is told once packets come again. The audio thread's alone.
struct Silence {
    u32 seconds = 0;
    unsigned long told_file = 0; // the recording's file told of this run (dv_mp4_open_file's number)
};
Silence g_silence;

// A REC started while the sound was gone has said that its recording has
// none; the recording is not told again until sound has come back.
std::atomic<bool> g_told_at_rec{false};

// The recording under way, left without sound by the encoder (`why`), is
// told once by its file.
void tell_soundless(const std::string &why)
{
    // Named where it is: a lock's move comes before or after the line.
    std::lock_guard<std::recursive_mutex> lock(dv_mp4_file_lock());
    unsigned long number = 0;
    const std::string file = dv_mp4_open_file(&number);
    if (g_told_at_rec || !dv_mp4_takes_packets() || file.empty() || number == g_silence.told_file)
        return;
    g_silence.told_file = number;
    printf("======this recording has no sound: %s, %s has none from here on until it does\n", why.c_str(),
           file.c_str());
}

void silence_goes_on(const char *self)
{
    if (g_silence.seconds++ == 0)
        printf("%s: get aenc stream select time out\n", self);
    tell_soundless("the audio encoder has given no packet for " + std::to_string(g_silence.seconds) + " s");
}

void silence_ends(const char *self)
{
    g_last_packet_us = loss_clock_us();
    g_told_at_rec = false;
    if (g_silence.seconds > 1)
        printf("%s: the encoder gives packets again after %u s without\n", self, g_silence.seconds);
    g_silence = Silence{};
}

// A packet the encoder refused to take back is given back before the next
// is taken (it takes them back in order); false while it still refuses.
bool give_back(AENC_STREAM_OUT_S &held, bool &holding)
{
    if (!holding)
        return true;
    const s32 ret = DU_DUZ_AENC_ReleaseStream(kPacketChn, &held);
    if (ret != 0) {
        if (first_refusal(kGiveBack))
            printf("%s: DU_DUZ_AENC_ReleaseStream(%d), failed with %#x!\n", "KX_DV_AudioProc", kPacketChn, ret);
        return false;
    }
    holding = false;
    return true;
}

void *KX_DV_AudioProc(void *)
{
    static const char *const self = "KX_DV_AudioProc";
    prctl(PR_SET_NAME, self);
    mpi_raise_audio_thread(self);
    u64 before = 0; // the stamp of the packet before, while packets are queued
    s32 fd = DU_DUZ_AENC_GetFd(0);
    if (fd < 0) {
        printf("%s: DU_DUZ_AENC_GetFd(%d) failed with %#x!\n", self, 0, fd);
        return nullptr;
    }
    ThreadLive live;
    g_refused.reset();
    g_silence = Silence{};
    g_told_at_rec = false;
    AENC_STREAM_OUT_S held = {};
    bool holding = false; // a packet taken and not yet given back
    while (audio_run_thd.load() == 1) {
        if (!give_back(held, holding)) {
            wait_a_packet();
            continue;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval tv = {1, 0};
        int n = select(fd + 1, &set, nullptr, nullptr, &tv);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            printf("%s: get aenc stream select error\n", self);
            break;
        }
        if (n == 0) {
            // A late second of sound (a busy encoder) must not leave every
            // later recording silent: keep waiting while the thread runs.
            silence_goes_on(self);
            continue;
        }
        AENC_STREAM_OUT_S stream;
        s32 ret = DU_DUZ_AENC_GetStream(kPacketChn, &stream, 0);
        if (ret != 0) {
            if (first_refusal(kGetPacket))
                printf("%s: DU_DUZ_AENC_GetStream(%d), failed with %#x!\n", self, kPacketChn, ret);
            // Refused as long as a silence: the recording is as soundless.
            if (silent_now())
                tell_soundless("the audio encoder refuses its packets");
            wait_a_packet();
            continue;
        }
        refusals_end();
        silence_ends(self);
        if (gRecCmd[KX_REC_ENTRY_RECORD].RecState == KX_REC_STATE_RUNNING || dv_mp4_takes_packets()) {
            note_gap(before, stream.u64TimeStamp);
            before = stream.u64TimeStamp;
            Send_Data2AudioQue(&stream);
        } else {
            before = 0;
        }
        held = stream;
        holding = true;
        give_back(held, holding);
    }
    // One still refused is taken back with the encoder channel's destroy.
    if (!give_back(held, holding))
        printf("%s: a packet the encoder refused back is left to the channel's destroy\n", self);
    if (u32 n = g_refused.end_all(kPacketChn); n > 1)
        printf("%s: the thread ends after %u refusals in a row\n", self, n);
    return nullptr;
}

} // namespace

// ---- the steps ---------------------------------------------------------------------------

namespace {

// A device a stop could not disable keeps its attributes and refuses new
// ones: when they are the ones asked for, it is taken as it is.
s32 set_or_keep_attr(s32 (*set)(s32, const AIO_ATTR_S *), s32 (*get)(s32, AIO_ATTR_S *), const char *unit, s32 dev,
                     const AIO_ATTR_S *attr)
{
    const s32 ret = set(dev, attr);
    if (ret == 0)
        return 0;
    AIO_ATTR_S now;
    if (!attr || get(dev, &now) != 0 || memcmp(&now, attr, sizeof now) != 0)
        return ret;
    printf("audio %s device %d refused its attributes (%#x) but has those asked for: taken as it is\n", unit, dev,
           ret);
    return 0;
}

} // namespace

s32 KX_AUDIO_StartAi(s32 dev, u32 chnCnt, const AIO_ATTR_S *attr, u32 resampleRate, u32 resample)
{
    s32 ret = set_or_keep_attr(DU_DUZ_AI_SetPubAttr, DU_DUZ_AI_GetPubAttr, "input", dev, attr);
    if (ret != 0) {
        printf("%s: DU_DUZ_AI_SetPubAttr(%d) failed with %#x\n", __func__, dev, ret);
        return ret;
    }
    if ((ret = DU_DUZ_AI_Enable(dev)) != 0) {
        printf("%s: DU_DUZ_AI_Enable(%d) failed with %#x\n", __func__, dev, ret);
        return ret;
    }
    for (u32 chn = 0; chn < chnCnt; chn++) {
        if ((ret = DU_DUZ_AI_EnableChn(dev, (s32)chn)) != 0) {
            printf("%s: DU_DUZ_AI_EnableChn(%d,%d) failed with %#x\n", __func__, dev, (int)chn, ret);
            return ret;
        }
        if (resample == 1 && (ret = DU_DUZ_AI_EnableReSmp(dev, (s32)chn, resampleRate)) != 0) {
            printf("%s: DU_DUZ_AI_EnableReSmp(%d,%d) failed with %#x\n", __func__, dev, (int)chn, ret);
            return ret;
        }
    }
    const u32 track = (app_pref_user && app_pref_user->AudioInputPath == PREF_AUDIO_PATH_ALTERNATE) ? 2 : 1;
    if ((ret = DU_DUZ_AI_SetTrackMode(dev, track)) != 0) {
        printf("Ai set track mode failure! AiDev: %d, enTrackMode: %d, s32Ret: 0x%x.\n", dev, (int)track, ret);
        return ret;
    }
    u32 now = 0;
    if ((ret = DU_DUZ_AI_GetTrackMode(dev, &now)) != 0) {
        printf("Ai get track mode failure! AiDev: %d, s32Ret: 0x%x.\n", dev, ret);
        return ret;
    }
    return 0;
}

namespace {

// The encoder channels' attributes, and the channel a step works on.
struct AencChns {
    AENC_CHANNEL_CFG_S cfg;
    u32 chn;
};

s32 create_aenc_chn(AencChns *a)
{
    printf("DU_DUZ_AENC_CreateChn(%d, &stAencAttr) \n ", (int)a->chn);
    return DU_DUZ_AENC_CreateChn((s32)a->chn, &a->cfg);
}

s32 destroy_aenc_chn(AencChns *a)
{
    s32 ret = DU_DUZ_AENC_DestroyChn((s32)a->chn);
    if (ret != 0)
        printf("%s: DU_DUZ_AENC_DestroyChn(%d) failed with %#x!\n", "KX_AUDIO_StopAenc", (int)a->chn, ret);
    return ret;
}

const mpi_step<AencChns, s32> kAencChn = {"======DU_DUZ_AENC_CreateChn failed", create_aenc_chn, destroy_aenc_chn};

} // namespace

s32 KX_Audio_StartAenc(u32 chnCnt, const AIO_ATTR_S *attr, u32 payloadType)
{
    static AAC_ENC_CFG_S aac = {gs_enAacType, gs_enAacBps, kSampleRate, 1, 0};
    AencChns a = {{payloadType, attr ? attr->u32PtNumPerFrm : kSamplesPerFrame, kEncoderFrames, &aac}, 0};
    return mpi_steps_run_each(kAencChn, chnCnt, &a, &AencChns::chn, mpi_step_say_line);
}

s32 KX_AUDIO_AencBindAi(s32 aiDev, s32 aiChn, s32 aencChn)
{
    MPP_CHN_ADDR_S src = chn_addr(DU_ID_AI, aiDev, aiChn), dst = chn_addr(DU_ID_AENC, 0, aencChn);
    return DU_DUZ_SYS_Bind(&src, &dst);
}

s32 KX_AUDIO_AencUnbindAi(s32 aiDev, s32 aiChn, s32 aencChn)
{
    MPP_CHN_ADDR_S src = chn_addr(DU_ID_AI, aiDev, aiChn), dst = chn_addr(DU_ID_AENC, 0, aencChn);
    return DU_DUZ_SYS_UnBind(&src, &dst);
}

s32 ao_bind_ai(s32 aiDev, s32 aiChn, s32 aoDev, s32 aoChn)
{
    MPP_CHN_ADDR_S src = chn_addr(DU_ID_AI, aiDev, aiChn), dst = chn_addr(DU_ID_AO, aoDev, aoChn);
    return DU_DUZ_SYS_Bind(&src, &dst);
}

s32 KX_AUDIO_AoUnbindAi(s32 aiDev, s32 aiChn, s32 aoDev, s32 aoChn)
{
    MPP_CHN_ADDR_S src = chn_addr(DU_ID_AI, aiDev, aiChn), dst = chn_addr(DU_ID_AO, aoDev, aoChn);
    return DU_DUZ_SYS_UnBind(&src, &dst);
}

s32 KX_AUDIO_StartAo(s32 dev, u32 chnCnt, const AIO_ATTR_S *attr, u32 resampleRate, u32 resample)
{
    s32 ret = set_or_keep_attr(DU_DUZ_AO_SetPubAttr, DU_DUZ_AO_GetPubAttr, "output", dev, attr);
    if (ret != 0) {
        printf("%s: DU_DUZ_AO_SetPubAttr(%d) failed with %#x!\n", __func__, dev, ret);
        return ret;
    }
    if ((ret = DU_DUZ_AO_Enable(dev)) != 0) {
        printf("%s: DU_DUZ_AO_Enable(%d) failed with %#x!\n", __func__, dev, ret);
        return ret;
    }
    for (u32 chn = 0; chn < chnCnt; chn++) {
        if ((ret = DU_DUZ_AO_EnableChn(dev, (s32)chn)) != 0) {
            printf("%s: DU_DUZ_AO_EnableChn(%d) failed with %#x!\n", __func__, (int)chn, ret);
            return ret;
        }
        if (resample == 1) {
            DU_DUZ_AO_DisableReSmp(dev, (s32)chn);
            if ((ret = DU_DUZ_AO_EnableReSmp(dev, (s32)chn, resampleRate)) != 0) {
                printf("%s: DU_DUZ_AO_EnableReSmp(%d,%d) failed with %#x!\n", __func__, dev, (int)chn, ret);
                return ret;
            }
        }
    }
    return 0;
}

namespace {

// An audio device's stop: its calls, and what a failing one says.
struct AioStop {
    s32 (*disable_resmp)(s32 dev, s32 chn);
    s32 (*disable_chn)(s32 dev, s32 chn);
    s32 (*disable)(s32 dev);
    void (*say)(const char *call, s32 ret);
};

// Every channel and the device come down whatever one of them said (what
// stays up would refuse the next start); the first failure is returned.
s32 stop_aio(const AioStop &aio, s32 dev, u32 chnCnt, u32 resample)
{
    s32 first = 0;
    auto keep = [&](const char *call, s32 ret) {
        if (ret != 0) {
            aio.say(call, ret);
            mpi_step_keep_first(&first, ret);
        }
    };
    for (u32 chn = 0; chn < chnCnt; chn++) {
        if (resample == 1)
            aio.disable_resmp(dev, (s32)chn);
        keep("DisableChn", aio.disable_chn(dev, (s32)chn));
    }
    keep("Disable", aio.disable(dev));
    return first;
}

const AioStop kAoStop = {DU_DUZ_AO_DisableReSmp, DU_DUZ_AO_DisableChn, DU_DUZ_AO_Disable,
                         [](const char *call, s32 ret) {
                             printf("%s: DU_DUZ_AO_%s failed with %#x!\n", "KX_AUDIO_StopAo", call, ret);
                         }};
const AioStop kAiStop = {DU_DUZ_AI_DisableReSmp, DU_DUZ_AI_DisableChn, DU_DUZ_AI_Disable,
                         [](const char *, s32) {
                             printf("[Func]:%s [Line]:%d [Info]:%s\n", "KX_AUDIO_StopAi", __LINE__, "failed");
                         }};

} // namespace

s32 KX_AUDIO_StopAo(s32 dev, u32 chnCnt, u32 resample) { return stop_aio(kAoStop, dev, chnCnt, resample); }

s32 KX_AUDIO_StopAenc(u32 chnCnt)
{
    AencChns a = {};
    return mpi_steps_undo_each(kAencChn, chnCnt, &a, &AencChns::chn);
}

s32 KX_AUDIO_StopAi(s32 dev, u32 chnCnt, u32 resample) { return stop_aio(kAiStop, dev, chnCnt, resample); }

// ---- start and stop ----------------------------------------------------------------------

namespace {

// What the audio road's start works on: the input's and the output's
// attributes, and the output channel a bind works on.
struct AudioRoad {
    AIO_ATTR_S in, out;
    u32 chn;
};

// Whether the codec's last set-up had refused steps. Handler thread only.
bool g_codec_doubtful = false;

// A codec set up past a refused step still records: its sound is kept and
// said to be doubtful.
s32 cfg_codec(AudioRoad *r)
{
    const s32 ret = KX_AUDIO_CfgAcodec(&r->in);
    g_codec_doubtful = ret > 0;
    if (g_codec_doubtful)
        puts("======the codec refused steps of its set-up: this mode's recordings may have wrong sound");
    return ret < 0 ? -1 : 0;
}

// A step that fails says so once, here.
s32 said(s32 ret, const char *failed)
{
    if (ret != 0)
        puts(failed);
    return ret;
}

s32 stop_input(AudioRoad *)
{
    return said(KX_AUDIO_StopAi(0, aud_cfg.AiChnCnt, 0), "======SAMPLE_COMM_AUDIO_StopAi failed");
}
s32 stop_encoder(AudioRoad *)
{
    return said(KX_AUDIO_StopAenc(aud_cfg.AencChnCnt), "======SAMPLE_COMM_AUDIO_StopAenc failed");
}
s32 unbind_encoder(AudioRoad *)
{
    return said(KX_AUDIO_AencUnbindAi(0, 0, 0), "======SAMPLE_COMM_AUDIO_AencUnbindAi failed");
}
s32 stop_output(AudioRoad *)
{
    return said(KX_AUDIO_StopAo(0, aud_cfg.AoChnCnt, 0), "======SAMPLE_COMM_AUDIO_StopAo failed");
}

// The input and the output are stopped even when they failed half-way
// started: such a step says why itself, before it stops.
s32 started_or_stopped(s32 ret, const char *failed, s32 (*stop)(AudioRoad *), AudioRoad *r)
{
    if (said(ret, failed) == 0)
        return 0;
    stop(r);
    return -1;
}

s32 start_input(AudioRoad *r)
{
    return started_or_stopped(KX_AUDIO_StartAi(0, aud_cfg.AiChnCnt, &r->in, 0, 0),
                              "======SAMPLE_COMM_AUDIO_StartAi failed", stop_input, r);
}

s32 start_encoder(AudioRoad *r) { return KX_Audio_StartAenc(aud_cfg.AencChnCnt, &r->in, gs_audioType) != 0 ? -1 : 0; }
s32 bind_encoder(AudioRoad *) { return KX_AUDIO_AencBindAi(0, 0, 0); }

s32 start_output(AudioRoad *r)
{
    return started_or_stopped(KX_AUDIO_StartAo(0, aud_cfg.AoChnCnt, &r->out, 0, 0),
                              "======SAMPLE_COMM_AUDIO_StartAo failed", stop_output, r);
}

s32 bind_output_chn(AudioRoad *r) { return ao_bind_ai(0, 0, 0, (s32)r->chn); }
s32 unbind_output_chn(AudioRoad *r)
{
    return said(KX_AUDIO_AoUnbindAi(0, 0, 0, (s32)r->chn), "======SAMPLE_COMM_AUDIO_AoUnbindAi failed");
}

const mpi_step<AudioRoad, s32> kOutputBind = {"======SAMPLE_COMM_AUDIO_AoBindAi failed", bind_output_chn,
                                              unbind_output_chn};

// The input bound to every output channel.
s32 bind_output(AudioRoad *r)
{
    return mpi_steps_run_each(kOutputBind, aud_cfg.AoChnCnt, r, &AudioRoad::chn, mpi_step_say_line) != 0 ? -1 : 0;
}
s32 unbind_output(AudioRoad *r) { return mpi_steps_undo_each(kOutputBind, aud_cfg.AoChnCnt, r, &AudioRoad::chn); }

// The road, in order: the input side (the codec, the input, the encoder
// and its bind), which a recording's sound needs, then the output side.
// Run backwards, the table is the stop.
enum RoadStep { kCodec, kInput, kEncoder, kEncoderBind, kOutput, kOutputBinds, kRoadSteps };
constexpr size_t kFirstOutputStep = kOutput;

const mpi_step<AudioRoad, s32> kAudioRoad[kRoadSteps] = {
    {"======SAMPLE_COMM_AUDIO_CfgAcodec failed", cfg_codec, nullptr},
    {nullptr, start_input, stop_input},
    {"======SAMPLE_COMM_AUDIO_StartAenc failed", start_encoder, stop_encoder},
    {"======SAMPLE_COMM_AUDIO_AencBindAi failed", bind_encoder, unbind_encoder},
    {nullptr, start_output, stop_output},
    {nullptr, bind_output, unbind_output},
};

// The steps up: set when a step's start succeeds, cleared when its undo
// does. What a stop could not take down stays marked, and the next start
// takes it down first. Handler thread only.
bool g_road_up[kRoadSteps];

// Undoes the steps of [first, last) that are up, the latest first, each
// whatever the others did; the first failing status, or 0.
s32 take_down(AudioRoad *road, size_t first, size_t last)
{
    s32 ret = 0;
    for (size_t i = last; i-- > first;) {
        if (!g_road_up[i])
            continue;
        const s32 undone = mpi_step_undone(kAudioRoad[i].undo, road);
        if (undone == 0)
            g_road_up[i] = false;
        mpi_step_keep_first(&ret, undone);
    }
    return ret;
}

// Starts the steps of [first, last); at the first failure it says which and
// takes down what is up of the range. A channel or a bind the last stop
// left up is taken as it is (it is what the step makes); a device is
// started again over what is left of it.
s32 bring_up(AudioRoad *road, size_t first, size_t last)
{
    for (size_t i = first; i < last; i++) {
        if (g_road_up[i] && i != kInput && i != kOutput)
            continue;
        const s32 ret = kAudioRoad[i].run(road);
        if (ret == 0) {
            g_road_up[i] = true;
            continue;
        }
        if (kAudioRoad[i].name)
            puts(kAudioRoad[i].name);
        take_down(road, first, last);
        return ret;
    }
    return 0;
}

} // namespace

bool KX_DV_Audio_SoundDoubtful(void) { return g_codec_doubtful; }

const char *dv_audio_no_sound(void)
{
    if (!(u32RecModeFlag & DV_STATE_AUDIO))
        return "the audio input is not up";
    if (!g_thread_live)
        return "the audio thread is not running";
    // Asked by the REC, which says the reason: its recording is told.
    if (g_refused.any()) {
        g_told_at_rec = true;
        return "the audio encoder refuses its packets";
    }
    if (silent_now()) {
        g_told_at_rec = true;
        return "the audio encoder has given no packet for over a second";
    }
    return nullptr;
}

s32 KX_DV_Audio_Run(void)
{
    AudioRoad road = {aio_attr(aud_cfg.AiChnCnt), aio_attr(aud_cfg.AoChnCnt)};
    aud_cfg.AiDev = 0;
    aud_cfg.AiChn = 0;
    aud_cfg.AencChn = 0;
    aud_cfg.AoDev = 0;
    // Registered once; a later start finds them there.
    DU_DUZ_AENC_AacInit();
    DU_DUZ_ADEC_AacInit();

    // What the last stop could not take down goes first; what still
    // refuses is taken as it is below.
    if (take_down(&road, 0, kRoadSteps) != 0)
        puts("======the audio road the last stop left up cannot all be taken down: taken as it is");
    if (s32 ret = bring_up(&road, 0, kFirstOutputStep))
        return ret;
    // The speaker is no reason to record without sound.
    if (bring_up(&road, kFirstOutputStep, kRoadSteps) != 0)
        puts("======the audio output could not start: recordings keep their sound");
    u32RecModeFlag |= DV_STATE_AUDIO;
    return 0;
}

s32 KX_DV_Audio_Stop(void)
{
    if (!(u32RecModeFlag & DV_STATE_AUDIO))
        return -1;
    // Every step comes down whatever the others did; a unit that stays up
    // is taken down at the next start.
    AudioRoad road = {};
    s32 ret = take_down(&road, 0, kRoadSteps);
    u32RecModeFlag &= ~DV_STATE_AUDIO;
    return ret;
}

// ---- the thread ----------------------------------------------------------------------------

s32 KX_DV_StartAudioThread(void)
{
    puts("KX_DV_StartAudioThread");
    // A thread that ended by itself (a second without sound) is reaped first.
    KX_DV_StopAudioThread();
    return run_thread_start(g_audio_thread, audio_run_thd, KX_DV_AudioProc);
}

s32 KX_DV_StopAudioThread(void) { return run_thread_stop(g_audio_thread, audio_run_thd); }

// ---- queueing ------------------------------------------------------------------------------

s32 Fill_AudioData2Buffer(const AENC_STREAM_OUT_S *stream, KX_REC_AUDIO_PKT_S *record)
{
    if (!audio_buffer) {
        puts("audio_buffer  no init");
        return -1;
    }
    const u32 len = stream->u32Len;
    if (len >= g_u32AudioStreamBufferSize || (len && !stream->pStream))
        return -1;
    // A packet that would reach the ring's end starts it again.
    if ((u64)audio_offset + len >= g_u32AudioStreamBufferSize)
        audio_offset = 0;
    if (len)
        memcpy(audio_buffer + audio_offset, stream->pStream, len);
    record->u32Offset = audio_offset;
    audio_offset += len;
    return 0;
}

namespace {

// A packet that goes no further: told and counted.
s32 not_queued(const AENC_STREAM_OUT_S *stream, const char *why)
{
    printf("Send_Data2AudioQue: the packet of %llu us is lost (%s)\n",
           stream ? (unsigned long long)stream->u64TimeStamp : 0ull, why);
    count(&DvAudioStats::u64NotQueued, 1);
    return -1;
}

// The MP4 thread fell far behind (the queue holds seconds of sound): the
// oldest packet gives way, the first of a run told at once and the run's
// length when the queue has room again.
void note_full(bool full, u64 pts)
{
    if (!full) {
        if (u32 n = g_queue_full.end(); n > 1)
            printf("Send_Data2AudioQue: %u packets dropped in a row from the full queue\n", n);
        return;
    }
    if (g_queue_full.lose(0))
        printf("%s: its oldest packet is dropped for the one of %llu us\n", console_words::kSoundQueueFull,
               (unsigned long long)pts);
}

} // namespace

s32 Send_Data2AudioQue(const AENC_STREAM_OUT_S *stream)
{
    if (!stream || !q_audio_stream || !stAudioWriteQueData)
        return not_queued(stream, "no queue");
    KX_REC_AUDIO_PKT_S &rec = *stAudioWriteQueData;
    memset(&rec, 0, sizeof rec);
    rec.u64Seq = u64AudioIdenxNo++;
    rec.u64Pts = stream->u64TimeStamp;
    rec.u32Len = stream->u32Len;
    if (Fill_AudioData2Buffer(stream, &rec) != 0)
        return not_queued(stream, "the ring cannot take it");
    rec.u32BufBase = dv_ring_tag(audio_buffer);
    const bool full = KX_OrderQueue_Full(q_audio_stream) == 1;
    if (full)
        KX_OrderQueue_Delete(q_audio_stream);
    note_full(full, rec.u64Pts);
    if (KX_OrderQueue_Write(q_audio_stream, &rec, sizeof rec) != 0)
        return not_queued(stream, "the queue refused it");
    std::lock_guard<std::mutex> lock(g_audio_stats_lock);
    if (g_audio_stats.u64Queued++ == 0)
        g_audio_stats.u64FirstPts = rec.u64Pts;
    g_audio_stats.u64LastPts = rec.u64Pts;
    g_audio_stats.u64Dropped += full ? 1 : 0;
    return 0;
}

DvAudioStats dv_audio_stats(void)
{
    std::lock_guard<std::mutex> lock(g_audio_stats_lock);
    return g_audio_stats;
}

void dv_audio_stats_reset(void)
{
    std::lock_guard<std::mutex> lock(g_audio_stats_lock);
    g_audio_stats = DvAudioStats{};
}

u64 dv_audio_lost(const DvAudioStats &s) { return s.u64LostBefore + s.u64Dropped + s.u64NotQueued + s.u64LeftOut; }

void dv_audio_left_out(u64 n) { count(&DvAudioStats::u64LeftOut, n); }
