// A recording on the running pipeline with one-minute files, stopped a few
// groups of pictures after its first split: split at a key frame once a file
// holds a minute of frames, every file playable, its sound as long as its
// pictures within one AAC frame, and the sound of consecutive files joining
// without a missing or repeated sample: the board's test tone keeps its
// phase across the boundary unless sound lost on the way comes near it. The
// one long test of the recorder (a little over a minute of capture, at
// 720p30 so that a loaded host decodes it back in time).
#include "tests/recorder/mp4_media.h"
#include "tests/recorder/recording_support.h"
#include "recorder/dv_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

namespace {

using namespace mp4test;
using rectest::LiveRecording;

class DvRecordSplit : public LiveRecording {};

constexpr double kAacFrame = 1024.0 / 48000;
constexpr double kToneHz = 1000; // the board's default sound

// The sound of consecutive files decoded as one stream, as a player going
// from one file to the next without a gap would hear it; where each file's
// sound begins.
struct Joined {
    std::vector<float> pcm;
    std::vector<size_t> starts;
};

Joined decode_joined(const std::vector<std::string> &files)
{
    Joined j;
    const AVCodec *aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext *dec = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const float *s = reinterpret_cast<const float *>(frame->extended_data[0]);
            j.pcm.insert(j.pcm.end(), s, s + frame->nb_samples);
            av_frame_unref(frame);
        }
    };
    for (const std::string &file : files) {
        AVFormatContext *ic = nullptr;
        if (avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0)
            break;
        int audio = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio < 0) {
            avformat_close_input(&ic);
            break;
        }
        if (!dec) {
            dec = avcodec_alloc_context3(aac);
            avcodec_parameters_to_context(dec, ic->streams[audio]->codecpar);
            avcodec_open2(dec, aac, nullptr);
        }
        // A packet decodes into the samples of the packet before it (the
        // transform's overlap): each file's sound starts a packet late.
        j.starts.push_back(j.pcm.size() + 1024);
        while (av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == audio && avcodec_send_packet(dec, pkt) == 0)
                receive();
            av_packet_unref(pkt);
        }
        avformat_close_input(&ic);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return j;
}

// Phase of the tone over pcm[from, to), on the clock of sample 0.
double tone_phase(const std::vector<float> &pcm, size_t from, size_t to)
{
    const double w = 2 * M_PI * kToneHz / 48000;
    double c = 0, s = 0;
    for (size_t n = from; n < to; n++) {
        c += pcm[n] * cos(w * (double)n);
        s += pcm[n] * sin(w * (double)n);
    }
    return atan2(s, c);
}

// Sound lost on its way to the files, as the recorder tells it on its
// console: where each loss lies on the capture clock (the encoder's stamps,
// in microseconds), and how many packets the messages account for.
struct SoundLosses {
    struct Span {
        double from, to;
    };
    std::vector<Span> spans;
    u64 told = 0;
    bool untimed = false; // a loss told without its time
};

constexpr double kPacketUs = kAacFrame * 1e6;
constexpr double kAudioQueuePackets = 336; // what the full queue holds: its oldest packet gives way

// `out` the console of the recording; `end_us` its last picture's stamp,
// where the sound that did not come in time at the stop is missing.
SoundLosses told_losses(const std::string &out, double end_us)
{
    SoundLosses l;
    constexpr size_t kNone = SIZE_MAX;
    size_t queue_run = kNone, left_run = kNone; // runs whose length is told at their end
    auto span = [&](double from, double to) {
        l.spans.push_back({from, to});
        return l.spans.size() - 1;
    };
    // The rest of a run whose first packet was told with its time.
    auto run_of = [&](size_t *first, unsigned run) {
        if (*first == kNone)
            l.untimed = true;
        else
            l.spans[*first].to += (run - 1) * kPacketUs;
        *first = kNone;
        l.told += run - 1;
    };
    std::istringstream lines(out);
    unsigned long long n = 0, p = 0;
    unsigned run = 0;
    for (std::string line; std::getline(lines, line);) {
        const char *t = line.c_str();
        if (sscanf(t, "KX_DV_AudioProc: %llu frames of sound lost before %llu us", &n, &p) == 2) {
            span((double)p - (double)n * kPacketUs, (double)p);
            l.told += n;
        } else if (sscanf(t, "Send_Data2AudioQue: the packet of %llu us is lost", &p) == 1) {
            span((double)p, (double)p + kPacketUs);
            l.told++;
        } else if (sscanf(t,
                          "Send_Data2AudioQue: the queue is full: its oldest packet is dropped for the one of "
                          "%llu us",
                          &p) == 1) {
            queue_run = span((double)p - kAudioQueuePackets * kPacketUs, (double)p + kPacketUs);
            l.told++;
        } else if (sscanf(t, "Send_Data2AudioQue: %u packets dropped in a row from the full queue", &run) == 1) {
            run_of(&queue_run, run);
        } else if (sscanf(t, "the sound of %llu us is left out of", &p) == 1) {
            left_run = span((double)p, (double)p + kPacketUs);
            l.told++;
        } else if (line.rfind("an unusable sound record", 0) == 0) {
            left_run = kNone;
            l.untimed = true;
            l.told++;
        } else if (sscanf(t, "%u packets of sound in a row left out of", &run) == 1) {
            run_of(&left_run, run);
        } else if (sscanf(t, "the sound of the last %llu us did not come in time: %*s ends %llu packets short", &p,
                          &n) == 2) {
            span(end_us - (double)p - kPacketUs, end_us + 1e6);
            l.told += n;
        }
    }
    return l;
}

// Whether a loss comes within `guard` us of [from, to] on the capture clock.
bool near_loss(const SoundLosses &l, double from, double to, double guard)
{
    for (const SoundLosses::Span &s : l.spans)
        if (s.to >= from - guard && s.from <= to + guard)
            return true;
    return false;
}

double angle_between(double a, double b)
{
    double d = fmod(a - b, 2 * M_PI);
    if (d > M_PI)
        d -= 2 * M_PI;
    if (d < -M_PI)
        d += 2 * M_PI;
    return fabs(d);
}

} // namespace

TEST_F(DvRecordSplit, AMinuteAndMoreSplitsIntoOneMinuteFiles)
{
    rectest::record_mode(1, 2, 1, 83); // 720p30 H.264, MovieCycletime 83: one-minute files
    ASSERT_EQ(1, gRecCmd[KX_REC_ENTRY_RECORD].PackSize);
    ASSERT_EQ(30, gsDvConfig.sVenc.sParam[1].u8FrameRate);
    start_mode();
    dv_stream_stats_reset();
    dv_audio_stats_reset();
    // The console says where sound was lost.
    std::string console = rectest::quiet([&] {
        const size_t from = testsupport::events().size();
        rectest::start_recording();
        // The split comes with the first key frame past a minute of capture
        // time, however many pictures a loaded host loses on the way.
        EXPECT_TRUE(msgs_.wait(AMSG_FILE_AUTO_SPLIT, 1, 120)) << "waited 120 s for the first file's split";
        // A few groups into the second file, so that its sound reaches past
        // the boundary.
        rectest::wait_key_picture(rectest::last_key_picture(from) + 3, from);
        rectest::stop_recording();
        EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE));
    });
    console += stop_mode();
    EXPECT_EQ(0u, msgs_.count(AMSG_CARD_STATE_FULL));

    // A minute of capture and a few groups: the minute's file and the rest.
    std::vector<std::string> files = rectest::movies();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.size() - 1, msgs_.count(AMSG_FILE_AUTO_SPLIT));
    EXPECT_EQ("KORVAN0000001.mp4", rectest::base(files[0]));
    // A loaded host may lose pictures before the stream thread; the files
    // still split at a minute of capture time, short by what was lost.
    const DvStreamStats st = dv_stream_stats();
    const long span = std::lround((double)(st.u64LastPts - st.u64FirstPts) * 30 / 1e6) + 1;
    const size_t lost = (size_t)std::max(0L, span - (long)st.u64Queued);
    // A host that starves the board loses sound too, before it is queued
    // (the board's audio input skips time it had no turn for): a file's
    // sound then keeps with its pictures only as closely as that allows.
    const DvAudioStats as = dv_audio_stats();
    const double sound_lost =
        std::max(0.0, (double)(as.u64LastPts - as.u64FirstPts) / 1e6 + kAacFrame - (double)as.u64Queued * kAacFrame) +
        (double)as.u64Dropped * kAacFrame;
    const double av_tolerance = kAacFrame + 1e-6 + sound_lost + (double)lost / 30;
    if (lost || sound_lost > kAacFrame)
        printf("a starved host lost %zu pictures and %.3f s of sound\n", lost, sound_lost);
    size_t frames = 0;
    std::vector<size_t> pictures_in(files.size());
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i]);
        File f = probe_file(files[i]);
        ASSERT_TRUE(f.opened);
        const Track *v = f.of(AVMEDIA_TYPE_VIDEO), *a = f.of(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(v && a);
        ASSERT_FALSE(v->packets.empty());
        EXPECT_TRUE(v->packets[0].key);
        expect_constant_rate(*v, AVRational{1, 30});
        expect_constant_rate(*a, AVRational{1024, 48000});
        if (i + 1 < files.size()) { // one minute
            EXPECT_LE(v->packets.size(), 1800u);
            EXPECT_GE(v->packets.size() + lost, 1800u);
        }
        EXPECT_EQ(0, v->errors);
        EXPECT_EQ((int)v->packets.size(), v->decoded);
        EXPECT_EQ(0, a->errors);
        EXPECT_LE(fabs(seconds(*v) - seconds(*a)), av_tolerance) << "pictures " << seconds(*v) << " s";
        frames += v->packets.size();
        pictures_in[i] = v->packets.size();
    }
    EXPECT_EQ(dv_stream_stats().u64Queued, frames);

    // At each boundary the tone goes on where it was: a packet (1024
    // samples) missing or repeated would turn its phase by a third of a turn.
    // Sound lost or left out on the way (the sound of pictures a starved host
    // lost) turns it wherever it falls: a boundary near such a loss only
    // plays, as above. A boundary lies on the capture clock where its file's
    // first picture was captured: the pictures before it from the first,
    // later by as many as were lost upstream.
    Joined sound = decode_joined(files);
    ASSERT_EQ(files.size(), sound.starts.size());
    const SoundLosses losses = told_losses(console, (double)st.u64LastPts);
    if (const u64 gone = dv_audio_lost(as); gone > losses.told || losses.untimed) {
        printf("%llu packets of sound lost or left out, %llu told with their time: the tone's phase is not followed\n",
               (unsigned long long)gone, (unsigned long long)(losses.untimed ? 0 : losses.told));
        return;
    }
    const double picture_us = 1e6 / 30, late_us = (double)(lost + st.u64LeftOut) * picture_us;
    // Room for the phase's windows (45 ms each side) and a file's sound
    // against its pictures (a packet).
    const double guard_us = 1e6;
    auto captured_at = [&](size_t pictures) { return (double)st.u64FirstPts + (double)pictures * picture_us; };
    const size_t window = 2048, margin = 64;
    size_t pictures = 0, followed = 0;
    for (size_t k = 1; k < sound.starts.size(); k++) {
        SCOPED_TRACE("boundary before " + files[k]);
        pictures += pictures_in[k - 1];
        const double from = captured_at(pictures);
        if (near_loss(losses, from, from + late_us, guard_us)) {
            printf("sound was lost near the boundary before %s: its phase is not followed\n", files[k].c_str());
            continue;
        }
        const size_t at = sound.starts[k];
        ASSERT_GE(at, window + margin);
        ASSERT_LE(at + margin + window, sound.pcm.size());
        const double before = tone_phase(sound.pcm, at - margin - window, at - margin);
        const double after = tone_phase(sound.pcm, at + margin, at + margin + window);
        EXPECT_LT(angle_between(before, after), 0.2);
        followed++;
    }
    printf("the tone's phase followed across %zu of %zu boundaries (%llu packets of sound lost or left out)\n",
           followed, sound.starts.size() - 1, (unsigned long long)dv_audio_lost(as));
    // The same measure over a stretch inside a file, for scale.
    const size_t mid = sound.starts[0] + 48000 * 30;
    if (near_loss(losses, captured_at(30 * 30), captured_at(30 * 30) + late_us, guard_us))
        return;
    EXPECT_LT(angle_between(tone_phase(sound.pcm, mid - margin - window, mid - margin),
                            tone_phase(sound.pcm, mid + margin, mid + margin + window)),
              0.2);
}
