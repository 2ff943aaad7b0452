// The MP4 thread: queued video frames and AAC packets into MP4 files, split
// at key frames, closed on stop, card full or power-off.
#include "recorder/dv_mp4.h"

#include "board/board.h"
#include "core/console_words.h"
#include "core/kx_thread.h"
#include "core/msg_hub.h"
#include "core/pref_record.h"
#include "core/rec_state.h"
#include "core/run_thread.h"
#include "mpi/common/loss_run.h"
#include "recorder/dv_audio.h"
#include "recorder/dv_config.h"
#include "recorder/dv_engine.h"
#include "recorder/dv_hooks.h"
#include "recorder/dv_mp4_file.h"
#include "recorder/dv_pipeline.h"
#include "recorder/dv_stream.h"
#include "recorder/rec_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

std::atomic<u32> venc_mp4_Run{0};
std::atomic<u8> videoFileHas1Sec{1};
pthread_mutex_t lock_record = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cond_record = PTHREAD_COND_INITIALIZER;

namespace {

constexpr u32 kEntry = KX_REC_ENTRY_RECORD;
// The span the thread gives one AAC packet (1024 samples at 48 kHz last
// 21333 us; the shorter span lets audio catch up with the video).
constexpr u64 kAudioSpan = 20833;
constexpr u64 kPacketUs = 1024 * 1000000ull / 48000; // what a packet lasts in the file (21333)
constexpr u64 kCardReserveKiB = 153600;
constexpr u32 kRecRelease = HMSG_KEY_RELEASE + KEY_ID_REC;
constexpr u32 kWaitMs = 20; // an empty queue is looked at again after this
// At a split or the stop the sound up to the file's last frame may still be
// on its way from the encoder (a busy one is late): it is waited for while
// it keeps coming, until this long passes without a packet (longer than the
// half second the sound's path rides out), and no longer than
// kAudioWaitMost in all.
constexpr auto kAudioWait = std::chrono::milliseconds(700);
constexpr auto kAudioWaitMost = std::chrono::seconds(2);
// How long the stop waits for the stream thread to queue what the encoder
// coded before its stop: a guard against a thread that hangs only, since a
// loaded host may take seconds to code the pictures the encoder still holds,
// and each belongs in the file.
constexpr auto kStreamStopWait = std::chrono::seconds(20);

RunThread g_mp4_thread;
std::atomic<bool> g_takes_packets{false};
std::atomic<bool> g_file_pictured{false}; // the open file holds a picture: MODE may lock it
KX_REC_CMD_S &rec_cmd() { return gRecCmd[kEntry]; }
bool running() { return rec_cmd().RecState == KX_REC_STATE_RUNNING; }
bool stopped() { return rec_cmd().RecState == KX_REC_STATE_STOPPED; }

// One recording: its parameters, the open file and its counters.
struct Recording {
    MP4_BITMAPINFOHEADER_S video;
    MP4_WAVEFORMATEX_S audio;
    u32 fps = 0;
    u32 seconds = 0;       // file length L
    u32 frames_per_file = 0; // N
    u64 interval = 0;      // T, microseconds per frame
    bool first_file = true;
    bool full_told = false; // card full reported for this recording
    u32 space_unasked = 0;  // free-space checks in a row that could not ask
    bool failed = false;    // a file could not be made or written, or too few pictures came
    bool few_pictures = false; // failed for too few pictures alone
    u64 audio_floor = 0;    // audio older than the recording's first key frame is stale
    std::chrono::steady_clock::time_point began; // the recording's start
    u64 spanned = 0;        // microseconds its files' pictures span, all of them
    u64 spanned_to = 0;     // the stamp of the last picture counted in

    MP4Handle h = nullptr;
    std::string path; // the open file's name, where the card has it (under g_file_lock)
    s32 video_index = 0, audio_index = 0;
    u32 frames = 0;          // written to this file
    u8 since_key = 0;
    u64 first_pts = 0, last_pts = 0;
    bool first_of_file = true;
    u64 lost = 0;          // time of frames lost upstream before the last frame written
    u64 audio_in_file = 0; // packets taken for this file
    LossRun left_out;      // unusable packets taken and not written, told by the run
    LossRun before_key;    // frames before the first key frame, told by the run
    LossTally no_time;     // packets left out for the time of frames lost upstream, told sparingly
    u64 no_time_pts = 0;   // the stamp of the last of them
    double no_time_from = 0; // where in the file's sound the first untold of them falls, s

    KX_REC_VIDEO_PKT_S v; // the record in hand
    bool have_v = false;
};

// Each call on the writer, each line naming the file and each change of its
// path under the open file's lock (dv_mp4_file.h): a move comes between.
using FileLock = std::lock_guard<std::recursive_mutex>;
std::recursive_mutex &g_file_lock = dv_mp4_file_lock();
Recording *g_recording = nullptr; // the thread's while it runs, under g_file_lock

// ---- the queues ----------------------------------------------------------------------------

bool video_ok(const KX_REC_VIDEO_PKT_S &r)
{
    return main_rec_buf && r.u32Len != 0 && (u64)r.u32Offset + r.u32Len <= g_u32MainStreamBufferSize;
}

bool take_video(KX_REC_VIDEO_PKT_S &r) { return KX_OrderQueue_Read(&r, q_main_stream) == 0; }

// Done with a record of the recording without writing it: the frame is
// lost, told and counted.
void discard_video(const KX_REC_VIDEO_PKT_S &r, const char *why)
{
    printf("the frame of %llu us is left out of the recording (%s)\n", (unsigned long long)r.u64Pts, why);
    dv_stream_left_out();
    dv_stream_consumed(&r);
}

// Frames before a file's first key frame cannot be decoded: left out, the
// first of a run told with its stamp and the run's length once it ends (a
// channel that coded on after its stop can hand over many).
void discard_before_key(LossRun &run, const KX_REC_VIDEO_PKT_S &v)
{
    if (run.lose(0))
        discard_video(v, "before the first key frame");
    else {
        dv_stream_left_out();
        dv_stream_consumed(&v);
    }
}

void end_before_key(LossRun &run)
{
    if (u32 n = run.end(); n > 1)
        printf("%u frames before the first key frame are left out of the recording\n", n);
}

bool peek_audio(KX_REC_AUDIO_PKT_S &a) { return KX_OrderQueue_ReadNotDel(&a, q_audio_stream) == 0; }
bool take_audio(KX_REC_AUDIO_PKT_S &a) { return KX_OrderQueue_Read(&a, q_audio_stream) == 0; }

// Where the file's sound has got to on the capture clock. The file plays
// its frames one after the other, so the time of frames lost upstream is not
// in it: the sound of that time is left out too, or it would run ahead of
// the pictures for the rest of the file.
u64 heard(const Recording &r) { return r.first_pts + r.lost + r.audio_in_file * kPacketUs; }

// What becomes of a packet the thread took.
enum class AudioFit {
    write,    // into the file
    stale,    // older than the recording: the sound of before its first frame
    unusable, // no bytes, or bytes of a ring no longer in use
    no_time,  // older than the sound the file holds: the time of frames lost upstream
};

AudioFit audio_fit(const Recording &r, const KX_REC_AUDIO_PKT_S &a)
{
    if (!audio_buffer || a.u32Len == 0 || a.u32BufBase != dv_ring_tag(audio_buffer) ||
        (u64)a.u32Offset + a.u32Len > g_u32AudioStreamBufferSize)
        return AudioFit::unusable;
    if (a.u64Pts < r.audio_floor)
        return AudioFit::stale;
    return a.u64Pts + kPacketUs / 2 >= heard(r) ? AudioFit::write : AudioFit::no_time;
}

// The end of a run of packets left out: its length told.
void end_left_out(Recording &r)
{
    if (u32 n = r.left_out.end(); n > 1) {
        FileLock lock(g_file_lock);
        printf("%u packets of sound in a row left out of %s\n", n, r.path.c_str());
    }
}

// Where in the file's sound a gap falls, for whoever listens to it.
double sound_at(const Recording &r) { return (double)r.audio_in_file * kPacketUs / 1e6; }

// The packets left out for the time of frames lost upstream since the line
// before: the file's first with its own line, the others with the total.
void tell_no_time(Recording &r)
{
    FileLock lock(g_file_lock);
    const u64 total = r.no_time.total(), n = r.no_time.take_untold();
    if (n == total)
        printf("the sound of %llu us is left out of %s at %.3f s of its sound: %llu us of its frames were lost "
               "upstream\n",
               (unsigned long long)r.no_time_pts, r.path.c_str(), sound_at(r), (unsigned long long)r.lost);
    else
        printf("sound left out of %s at %.3f s to %.3f s of its sound: %llu packets up to %llu us, for %llu us of "
               "its frames lost upstream; %llu in all\n",
               r.path.c_str(), r.no_time_from, sound_at(r), (unsigned long long)n, (unsigned long long)r.no_time_pts,
               (unsigned long long)r.lost, (unsigned long long)total);
}

// The file's end: what is untold, and the total.
void end_no_time(Recording &r)
{
    FileLock lock(g_file_lock);
    if (r.no_time.untold())
        tell_no_time(r);
    if (const u64 total = r.no_time.total())
        printf("%s: %llu packets of sound left out in all for the time of frames lost upstream\n", r.path.c_str(),
               (unsigned long long)total);
    r.no_time.reset();
}

// Whether the packet goes into the file. The sound of a recording that is
// left out is told and counted: an unusable record the first of a run and
// the run's length, the sound of frames lost upstream (many short runs on a
// loaded host) the first at once and then a line a second at most (LossTally).
bool audio_ok(Recording &r, const KX_REC_AUDIO_PKT_S &a)
{
    const AudioFit fit = audio_fit(r, a);
    if (fit == AudioFit::write || fit == AudioFit::stale)
        return fit == AudioFit::write;
    dv_audio_left_out(1);
    if (fit == AudioFit::no_time) {
        end_left_out(r);
        if (r.no_time.untold() == 0)
            r.no_time_from = sound_at(r);
        r.no_time_pts = a.u64Pts;
        if (r.no_time.lose(1, loss_clock_us()))
            tell_no_time(r);
        return false;
    }
    if (r.left_out.lose((s32)fit)) {
        FileLock lock(g_file_lock);
        printf("an unusable sound record (%u bytes at %u) is left out of %s at %.3f s of its sound\n", a.u32Len,
               a.u32Offset, r.path.c_str(), sound_at(r));
    }
    return false;
}

// A write the file refused for good (its card pulled or full) ends the
// recording: a file that takes nothing is not fed on.
void check_write(Recording &r, s32 ret)
{
    FileLock lock(g_file_lock);
    if (ret == 0 || r.failed || !mp4_write_failed(r.h))
        return;
    printf("======writing %s failed: the recording ends\n", r.path.c_str());
    r.failed = true;
}

// A sample into the file; a move of it waits until the writer is done.
s32 write_frame(Recording &r, s32 index, u64 pts, const u8 *data, u32 len, u32 key)
{
    FileLock lock(g_file_lock);
    return MP4_WriteFrame(r.h, (u32)index, pts, data, len, key);
}

void write_audio(Recording &r, const KX_REC_AUDIO_PKT_S &a)
{
    end_left_out(r);
    if (r.no_time.untold() && r.no_time.due(loss_clock_us()))
        tell_no_time(r);
    // With the sound off the packet is taken and not written.
    if (rec_cmd().u8AudioLevel != PREF_SOUND_MUTE)
        check_write(r, write_frame(r, r.audio_index, a.u64Pts, audio_buffer + a.u32Offset, a.u32Len, 0));
    r.audio_in_file++;
}

// One more frame in the file, stamped `pts`. MODE locks a file only once
// it holds a frame: one without any is no movie to keep. The time the
// pictures span counts the pictures the board lost between them (a slow
// host), as their stamps say.
void count_frame(Recording &r, u64 pts)
{
    FileLock lock(g_file_lock);
    if (r.frames++ == 0) {
        dv_app_hooks().running_file(r.path.c_str());
        g_file_pictured = true;
        r.spanned += r.interval;
    } else if (pts > r.spanned_to) {
        r.spanned += pts - r.spanned_to;
    }
    r.spanned_to = pts;
    const u64 due = r.first_pts + (u64)(r.frames - 1) * 1000000 / r.fps;
    r.lost = pts > due ? pts - due : 0;
}

// Takes the next packet that has data; false when the queue runs out.
bool take_usable_audio(Recording &r, KX_REC_AUDIO_PKT_S &a)
{
    while (take_audio(a))
        if (audio_ok(r, a))
            return true;
    return false;
}

// The audio that belongs to the interval of the frame stamped `v`.
void write_audio_for(Recording &r, u64 v)
{
    KX_REC_AUDIO_PKT_S a;
    bool took = false;
    while (peek_audio(a)) {
        if (kAudioSpan > r.interval && a.u64Pts >= v)
            return; // above 48 frames/s a packet waits for its frame
        take_audio(a);
        if (!audio_ok(r, a))
            continue; // an empty record, or sound the file has no time for, holds up nothing
        write_audio(r, a);
        took = true;
        break;
    }
    if (!took || kAudioSpan >= r.interval)
        return;
    u64 last = a.u64Pts;
    while (!stopped() && last + kAudioSpan < v + r.interval && take_usable_audio(r, a)) {
        write_audio(r, a);
        last = a.u64Pts;
    }
}

// The sound before `until` ends this file: at a split `until` is the next
// file's first frame, so that every packet goes into exactly one file, in
// order; at the stop it is the end of the last frame. The last of it may
// still be on its way from the encoder; a packet at or past `until` says
// that all before it are here. False when the wait gave up first.
bool write_audio_until(Recording &r, u64 until)
{
    using clock = std::chrono::steady_clock;
    const auto last_chance = clock::now() + kAudioWaitMost;
    auto give_up = clock::now() + kAudioWait;
    KX_REC_AUDIO_PKT_S a;
    while (!r.failed) {
        if (!peek_audio(a)) {
            if (clock::now() >= std::min(give_up, last_chance))
                return false;
            usleep(2000);
            continue;
        }
        if (a.u64Pts >= until)
            return true;
        take_audio(a);
        if (audio_ok(r, a))
            write_audio(r, a);
        give_up = clock::now() + kAudioWait;
    }
    return true;
}

// The end of the last file's sound did not come in time: what it misses of
// its frames' time is lost (told and counted). A packet that comes later
// waits for the next recording, which leaves it out as older than itself.
void sound_short_at_stop(Recording &r, u64 until)
{
    const u64 at = heard(r);
    const u64 packets = until > at ? (until - at + kPacketUs / 2) / kPacketUs : 0;
    if (packets == 0)
        return;
    FileLock lock(g_file_lock);
    printf("the sound of the last %llu us did not come in time: %s ends %llu packets short\n",
           (unsigned long long)(until - at), r.path.c_str(), (unsigned long long)packets);
    dv_audio_left_out(packets);
}

// ---- files ---------------------------------------------------------------------------------

void post(u32 id) { hcmgr_snd_msg(id); }

void report_card_full(Recording &r)
{
    if (r.full_told)
        return;
    r.full_told = true;
    post(AMSG_CARD_STATE_FULL);
}

// What became of a movie whose end could not be written.
void say_unfinished(const Recording &r, Mp4Left left)
{
    switch (left) {
    case Mp4Left::with_index:
        printf("======%s could not be finished: kept with its backup index for the next boot\n", r.path.c_str());
        break;
    case Mp4Left::unsynced:
        printf("======%s was written whole but could not be synced: kept\n", r.path.c_str());
        break;
    case Mp4Left::for_salvage:
        printf("======%s could not be finished and no index can finish it: kept as it is for a computer to "
               "salvage, named so at the next boot\n",
               r.path.c_str());
        break;
    case Mp4Left::unindexed:
        printf("======%s could not be finished and has no index: kept as it is for a computer to salvage\n",
               r.path.c_str());
        break;
    case Mp4Left::removed:
        printf("======%s could not be finished and holds no whole picture: removed\n", r.path.c_str());
        break;
    case Mp4Left::not_removed:
        printf("======%s could not be finished, holds no whole picture and could not be removed: the next boot "
               "settles it\n",
               r.path.c_str());
        break;
    case Mp4Left::finished:
    case Mp4Left::no_samples:
    case Mp4Left::abandoned:
        break;
    }
}

void close_file(Recording &r)
{
    FileLock lock(g_file_lock);
    if (!r.h)
        return;
    end_left_out(r);
    end_no_time(r);
    // A movie whose end could not be written is kept only with an index that
    // can finish it at the next boot, or for the next boot to name it for
    // salvage, as a cut leaves it; what holds no picture goes.
    const bool ended = MP4_EndWriting(r.h) == 0;
    u64 ms = 0;
    Mp4Left left = Mp4Left::finished;
    mp4_destroy_writer(r.h, &ms, &left);
    r.h = nullptr;
    // No longer the open file, in the same hold of the lock as its closing
    // line: a lock's move after it is said (dv_mp4_move_file).
    dv_mp4_set_open_file("");
    if (!ended && r.frames > 0)
        r.failed = true;
    if (ended && r.frames > 0 && left == Mp4Left::finished)
        printf("%s%s\n", console_words::kMovieClosed, r.path.c_str());
    else if (!ended && (r.frames > 0 || left == Mp4Left::removed || left == Mp4Left::not_removed))
        say_unfinished(r, left);
    // A recording stopped before its first frame leaves no file that no
    // player could open.
    else if (r.frames == 0) {
        if (bd_remove(r.path.c_str()) == 0)
            printf("%s holds no frame: removed\n", r.path.c_str());
        else
            printf("======%s holds no frame and cannot be removed (%s)\n", r.path.c_str(), strerror(errno));
    }
    bd_sync();
}

// Takes the next name and opens a writer on it; false ends the recording
// (state 2, the reason reported).
bool open_file(Recording &r)
{
    char name[KX_REC_FILENAME_SIZE];
    RecNameRefusal why = RecNameRefusal::none;
    if (!rec_files_name(name, sizeof name, kEntry, KX_REC_TYPE_MOVIE, rec_cmd().PackSize, r.video.u32avgBitRate,
                        &why)) {
        rec_cmd().RecState = KX_REC_STATE_STOPPED;
        // A card that could not be measured, listed, or whose old movies would
        // not go or could not be checked, is not full: no power-off, the
        // recording fails visibly and the next REC asks again.
        if (const char *said = rec_name_not_full_because(why)) {
            printf("======no file for the recording: %s; the recording ends\n", said);
            r.failed = true;
        } else {
            report_card_full(r);
        }
        return false;
    }
    const bool powering_off = dv_app_hooks().powering_off();
    printf("%s , pw:%d\n", name, (int)powering_off);
    if (powering_off)
        return false;

    FileLock lock(g_file_lock);
    videoFileHas1Sec = 0;
    r.path = name;
    r.frames = 0;
    const char *failed = nullptr;
    if (MP4_CreateWriter(&r.h, name) != 0) {
        failed = "======MP4_CreateWriter failed";
        r.h = nullptr;
    } else if (MP4_SetVideoStreamParams(r.h, &r.video_index, &r.video) != 0) {
        failed = "======MP4_SetVideoStreamParams failed";
    } else if (MP4_SetAudioStreamParams(r.h, &r.audio_index, &r.audio) != 0) {
        failed = "======MP4_SetAudioStreamParams failed";
    } else if (MP4_BeginWriting(r.h) != 0) {
        failed = "======MP4_BegingWriting failed";
    }
    if (failed) {
        puts(failed);
        printf("======%s could not be made: the recording ends\n", name);
        r.failed = true;
        if (r.h) {
            MP4_DestroyWriter(r.h, nullptr);
            if (bd_remove(name) != 0) // nothing could be written to it
                printf("======%s cannot be removed (%s)\n", name, strerror(errno));
        }
        r.h = nullptr;
        rec_cmd().RecState = KX_REC_STATE_STOPPED;
        return false;
    }
    g_file_pictured = false;
    dv_mp4_set_open_file(r.path);
    dv_app_hooks().running_file(nullptr); // nothing to lock until its first frame
    r.frames = 0;
    r.since_key = 0;
    r.first_pts = r.last_pts = 0;
    r.first_of_file = true;
    r.lost = 0;
    r.audio_in_file = 0;
    r.no_time.reset();
    return true;
}

// The first file begins with a key frame: the frames before it are dropped,
// and so is the audio older than it. False when the recording stopped first.
bool find_key(Recording &r)
{
    KX_REC_AUDIO_PKT_S a;
    while (true) {
        if (!running())
            return false;
        if (!take_video(r.v)) {
            dv_stream_wait(kWaitMs);
            continue;
        }
        if (peek_audio(a) && a.u64Pts < r.v.u64Pts)
            take_audio(a);
        if (r.v.u32KeyFlag == 1)
            break;
        discard_before_key(r.before_key, r.v);
    }
    end_before_key(r.before_key);
    r.have_v = true;
    r.first_file = false;
    r.audio_floor = r.v.u64Pts;
    while (true) {
        if (!peek_audio(a)) {
            puts("=======find I=no aud buf===");
            break;
        }
        if (a.u64Pts >= r.v.u64Pts) {
            puts("=======find I=======");
            break;
        }
        take_audio(a);
    }
    return true;
}

// Whether the file is long enough to end before the key frame in hand.
bool split_due(const Recording &r)
{
    if (r.frames == 0)
        return false;
    if (r.frames < r.frames_per_file && r.last_pts - r.first_pts < (u64)r.seconds * 1000000u)
        return false;
    printf("u8IPintervalCnt = %d , u32DivFrameCnt =%d \n", (int)r.since_key, (int)r.frames);
    return true;
}

// The card's free space after each frame: down to its reserve the card is
// full. A check that could not ask is no full card: the recording goes on
// and the next frame asks again; the first of a run of failed checks is
// told, and the run's length once a check answers.
void check_space(Recording &r)
{
    if (r.full_told)
        return;
    u64 free_kib = 0;
    if (!dv_app_hooks().card_free_kib(&free_kib)) {
        if (r.space_unasked++ == 0)
            printf("======the card's free space could not be asked (%s): the recording goes on, the next frame "
                   "asks again\n",
                   strerror(errno));
        return;
    }
    if (r.space_unasked) {
        printf("the card's free space is known again after %u failed checks: %llu KiB\n", r.space_unasked,
               (unsigned long long)free_kib);
        r.space_unasked = 0;
    }
    if (free_kib > kCardReserveKiB)
        return;
    printf("Get_SD_Card_Space_2(%d)\n", (int)free_kib);
    // The record application stops the recording on the REC release.
    post(kRecRelease);
    report_card_full(r);
}

void after_frame(Recording &r)
{
    check_space(r);
    if (videoFileHas1Sec == 0 && r.frames > r.fps * REC_SHORTEST_SECONDS)
        videoFileHas1Sec = 1;
}

// Writes the record in hand, then the audio of its interval.
void write_video(Recording &r)
{
    const KX_REC_VIDEO_PKT_S &v = r.v;
    r.have_v = false;
    if (r.first_of_file) {
        r.first_pts = v.u64Pts;
        r.first_of_file = false;
    }
    r.last_pts = v.u64Pts;
    if (v.u32End - v.u32Offset != v.u32Len)
        printf("data id=%d\n", (int)v.u64Seq);
    if (!video_ok(v)) {
        printf("pktLen = %d \n", (int)v.u32Len);
        discard_video(v, "no bytes in the ring");
        return;
    }
    const s32 ret = write_frame(r, r.video_index, v.u64Pts, main_rec_buf + v.u32Offset, v.u32Len, v.u32KeyFlag);
    if (ret != 0)
        discard_video(v, "the writer refused it");
    else
        dv_stream_consumed(&v);
    check_write(r, ret);
    count_frame(r, v.u64Pts);
    r.since_key = v.u32KeyFlag == 1 ? 0 : (u8)(r.since_key + 1);
    write_audio_for(r, v.u64Pts);
    after_frame(r);
}

// The next frame for the stop's drain. The frames the encoder coded before
// its stop are still on their way while the stream thread stops it: they
// are waited for, unless the engine itself stops (nobody stops the stream
// thread before it), and no longer than kStreamStopWait.
bool next_to_drain(Recording &r, std::chrono::steady_clock::time_point until)
{
    while (!r.have_v && !take_video(r.v)) {
        if (!dv_stream_live() || venc_mp4_Run.load() != 1 || std::chrono::steady_clock::now() >= until)
            return false;
        dv_stream_wait(kWaitMs);
    }
    return true;
}

// The stop: what is still queued goes into the file, each frame with the
// sound of its interval as while recording (not one packet a frame, which
// leaves the file's sound short of its pictures); sound left over waits for
// the next recording. A file begins with a key frame: frames before one
// could not be decoded.
void drain(Recording &r)
{
    const auto until = std::chrono::steady_clock::now() + kStreamStopWait;
    while (!r.failed && next_to_drain(r, until)) {
        r.have_v = false;
        if (!video_ok(r.v)) {
            printf("pktLen = %d \n", (int)r.v.u32Len);
            discard_video(r.v, "no bytes in the ring");
            continue;
        }
        if (r.frames == 0 && r.v.u32KeyFlag != 1) {
            discard_before_key(r.before_key, r.v);
            continue;
        }
        end_before_key(r.before_key);
        s32 ret = write_frame(r, r.video_index, r.v.u64Pts, main_rec_buf + r.v.u32Offset, r.v.u32Len, r.v.u32KeyFlag);
        if (ret != 0) {
            printf("write frame fail: 0x%x \n", ret);
            discard_video(r.v, "the writer refused it");
            check_write(r, ret);
            continue;
        }
        dv_stream_consumed(&r.v);
        if (r.first_of_file) {
            r.first_pts = r.v.u64Pts;
            r.first_of_file = false;
        }
        count_frame(r, r.v.u64Pts);
        r.last_pts = r.v.u64Pts;
        write_audio_for(r, r.v.u64Pts);
    }
    end_before_key(r.before_key);
    if (r.frames > 0 && !write_audio_until(r, r.last_pts + r.interval))
        sound_short_at_stop(r, r.last_pts + r.interval);
}

// A recording whose files' pictures span under half of its time (an
// encoder that keeps refusing its stream) failed: its REC gave no movie
// worth the name. A full card and the power-off say more of their own.
void check_pictures(Recording &r, std::chrono::steady_clock::time_point stopped)
{
    if (r.failed || r.full_told || r.fps == 0 || dv_app_hooks().powering_off())
        return;
    const double asked = std::chrono::duration<double>(stopped - r.began).count();
    const double got = (double)r.spanned / 1e6;
    if (got * 2 >= asked)
        return;
    printf("======the recording got %.2f s of pictures in %.2f s: the encoder gave too few; the recording failed\n",
           got, asked);
    r.failed = true;
    r.few_pictures = true;
}

// Leaves a recording: the file closed, its end reported, nothing of it left
// in the video queue, and the state stopped so that only a new command
// starts the next one.
void end_recording(Recording &r, bool drain_first)
{
    const auto stopped = std::chrono::steady_clock::now();
    if (running())
        rec_cmd().RecState = KX_REC_STATE_STOPPED; // once the file is closed the stream thread queues no more
    if (r.h && drain_first && !r.failed)
        drain(r);
    end_before_key(r.before_key);
    close_file(r);
    g_file_pictured = false;
    dv_app_hooks().running_file(nullptr);
    g_takes_packets = false;
    // What is still queued came after the file was closed (it failed, or
    // the camera powers off): lost, told at once and counted.
    u64 left = 0;
    while (r.have_v || take_video(r.v)) {
        r.have_v = false;
        dv_stream_left_out();
        dv_stream_consumed(&r.v);
        left++;
    }
    if (left)
        printf("%llu frames queued after the file closed are left out of the recording\n", (unsigned long long)left);
    check_pictures(r, stopped);
    videoFileHas1Sec = 1;
    post(AMSG_RECORD_COMPLETE);
    if (r.failed) {
        gRecFailure[kEntry] = r.few_pictures ? KxRecFailure::too_few_pictures : KxRecFailure::card;
        post(AMSG_RECORD_FAILED);
    }
    puts(r.failed ? console_words::kRecEndFailed : console_words::kRecEndWhole);
}

void record(Recording &r)
{
    r.began = std::chrono::steady_clock::now();
    r.spanned = r.spanned_to = 0;
    g_takes_packets = true;
    Get_Mp4_Info(&r.video, &r.audio, kEntry);
    r.fps = r.video.u32samplePerSec;
    if (r.fps == 0) {
        puts("======frame rate 0: nothing to record");
        end_recording(r, false);
        return;
    }
    r.seconds = (u32)rec_cmd().PackSize * 60;
    r.frames_per_file = r.seconds * r.fps;
    r.interval = 1000000u / r.fps;
    r.first_file = true;
    r.full_told = false;
    r.space_unasked = 0;
    r.failed = false;
    r.few_pictures = false;
    r.audio_floor = 0;
    r.have_v = false;

    while (running()) {
        if (!r.h) {
            if (!open_file(r)) {
                end_recording(r, false);
                return;
            }
            if (r.first_file && !find_key(r))
                break;
            continue;
        }
        if (!r.have_v) {
            if (!take_video(r.v)) {
                dv_stream_wait(kWaitMs);
                continue;
            }
            r.have_v = true;
        }
        if (r.v.u32KeyFlag == 1 && split_due(r)) {
            write_audio_until(r, r.v.u64Pts);
            close_file(r);
            // A file that could not be finished fails the recording here:
            // no next file of a picture or two beside it.
            if (r.failed)
                break;
            post(AMSG_FILE_AUTO_SPLIT);
            // The next file opens at once, so a stop now still has a file
            // for this key frame and what is queued behind it.
            if (!open_file(r)) {
                end_recording(r, false);
                return;
            }
            continue;
        }
        write_video(r);
        if (r.failed)
            break;
    }
    printf("p_state->RecState = %d\n", (int)rec_cmd().RecState);
    end_recording(r, stopped());
}

// The open file moved (dv_mp4_move_file, under the file lock): its writer
// and backup index and the lock's name follow it.
void follow_move(const std::string &from, const std::string &to)
{
    Recording *r = g_recording;
    if (!r || !r->h || r->path != from)
        return;
    mp4_writer_moved(r->h, to.c_str());
    r->path = to;
    if (r->frames > 0)
        dv_app_hooks().running_file(to.c_str());
}

void *KX_DV_Mp4Proc(void *)
{
    puts("KX_DV_Mp4Proc");
    MP4_InitWriter(DV_MP4_BACKUP_KEY_FRAMES);
    Recording r;
    {
        FileLock lock(g_file_lock);
        g_recording = &r;
        dv_mp4_file_follower(follow_move);
    }
    bool any_failed = false; // the thread's end says no success after a failed recording
    while (venc_mp4_Run.load() == 1) {
        KX_WaitCmdToRecord_API();
        if (venc_mp4_Run.load() != 1)
            break;
        record(r);
        any_failed = any_failed || r.failed;
    }
    {
        FileLock lock(g_file_lock);
        dv_mp4_file_follower(nullptr);
        g_recording = nullptr;
    }
    usleep(100 * 1000);
    bd_sync();
    videoFileHas1Sec = 1;
    post(AMSG_RECORD_COMPLETE);
    puts(any_failed ? "------exit mp4 thread after a failed recording" : "------exit mp4 thread successfully");
    return nullptr;
}

} // namespace

void Get_Mp4_Info(MP4_BITMAPINFOHEADER_S *video, MP4_WAVEFORMATEX_S *audio, u32 entry)
{
    const KX_DV_VENC_PARAM_S &e = gsDvConfig.sVenc.sParam[entry < 4 ? entry : 1];
    const KX_DV_VI_PARAM_S &vi = gsDvConfig.sVi.sParam[0];
    *video = MP4_BITMAPINFOHEADER_S{};
    video->eCodeid = e.enType == PT_H264 ? MP4_CODEC_ID_H264 : MP4_CODEC_ID_H265;
    SIZE_S size = {0, 0};
    KX_DV_SYS_GetPicSize(vi.u8Norm, e.u8Resolution, &size, vi.enRotate);
    video->u32BiWidth = size.u32Width;
    video->u32BiHeight = size.u32Height;
    video->u32BitCount = 16;
    video->u32avgBitRate = KX_DV_Get_BitRate(e.u8ImageQuality, e.enType, e.u8Resolution, e.u8FrameRate) * 1024;
    video->u32samplePerSec = e.u8FrameRate;

    *audio = MP4_WAVEFORMATEX_S{};
    audio->eCodeid = MP4_CODEC_ID_AACLC;
    audio->u32Channels = 1;
    audio->u32SamplesPerSec = 48000;
    audio->u32AvgBytesPerSec = 32000;
    audio->u16BlockAlign = 1024;
    audio->u16BitsPerSample = 16;
}

s32 KX_DV_StartMp4Thread(void)
{
    puts("KX_DV_StartMp4Thread");
    return run_thread_start(g_mp4_thread, venc_mp4_Run, KX_DV_Mp4Proc);
}

s32 KX_DV_StopMp4Thread(void)
{
    if (!g_mp4_thread.joinable)
        return 0;
    rec_cmd().RecState = KX_REC_STATE_STOPPED;
    venc_mp4_Run = 0;
    KX_SendCondtoRecord();
    return run_thread_stop(g_mp4_thread, venc_mp4_Run);
}

s32 KX_SendCondtoRecord(void)
{
    if (running())
        videoFileHas1Sec = 0; // a recording starts: its file has no second yet
    KX_THMutexLock_API(&lock_record);
    KX_THCondBroadcast_API(&cond_record);
    return KX_THMutexUnlock_API(&lock_record);
}

s32 KX_WaitCmdToRecord_API(void)
{
    puts("wait for record command");
    KX_THMutexLock_API(&lock_record);
    while (!running() && venc_mp4_Run.load() == 1)
        KX_THCondWait_API(&cond_record, &lock_record);
    return KX_THMutexUnlock_API(&lock_record);
}

u8 KX_GetRecordFileOver1Sec(void) { return videoFileHas1Sec; }

bool dv_mp4_takes_packets(void) { return g_takes_packets.load(); }

bool dv_mp4_file_pictured(void) { return g_file_pictured.load(); }

u8 KX_GetRecordState(u32 entry)
{
    u32 e = entry & 0xFF;
    return e < KX_REC_ENTRY_NUM ? gRecCmd[e].RecState : 0;
}
