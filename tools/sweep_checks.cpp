// camsweep's checks: what a run left on the card, on the LEDs, on the console
// and in the process's end, judged against the clean run where a line of the
// console is only news when the clean run did not say it.
#include "tools/sweep.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/wait.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace sweep {

namespace fs = std::filesystem;

namespace {

// The card-error blink toggles LED0 and LED2 together every 200 ms, three
// times on and off; the photo blink's quickest is 400 ms, the recording's
// over a second. A host running many cameras stretches a 200 ms step (its
// passes are counted sleeps), now and then to twice its length: six changes
// whose quickest gap lies below the photo blink's and none past twice that.
constexpr long kBlinkGapMs = 350;
constexpr long kBlinkStretchedGapMs = 2 * kBlinkGapMs;
constexpr int kBlinkChanges = 6;
constexpr const char *kLed0 = "gpio 10_0 ", *kLed2 = "gpio 3_6 ";

// Words with which the firmware tells that something did not work; some of
// its messages only print the refused call's code, -1 in hexadecimal.
const char *const kFailureWords[] = {"fail", "err", "cannot", "can't", "refus", "not ", " no ", "lost", "left out",
                                     "faild", "ffffffff"};

bool is_failure_line(const std::string &line)
{
    std::string low = line;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return (char)tolower(c); });
    for (const char *w : kFailureWords)
        if (low.find(w) != std::string::npos)
            return true;
    return false;
}

// A console line with its numbers taken out, to compare runs.
std::string shape(const std::string &line)
{
    std::string s;
    for (size_t i = 0; i < line.size(); i++) {
        if (isdigit((unsigned char)line[i]) || (line[i] == 'x' && i > 0 && line[i - 1] == '0')) {
            if (s.empty() || s.back() != '#')
                s += '#';
        } else if (line[i] != '\r') {
            s += line[i];
        }
    }
    return s;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find_first_of("\r\n", at);
        if (nl == std::string::npos)
            nl = text.size();
        if (nl > at)
            lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// The first word of a console line (a function's name, most often), without
// the decorations some lines carry.
std::string function_of(const std::string &line)
{
    size_t from = line.find_first_not_of(" =-[*");
    if (from == std::string::npos)
        return "";
    size_t to = line.find_first_of(" (:]!", from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// A LED's changes of level in events.log lines [from, to): board times.
std::vector<long> led_changes(const std::vector<std::string> &events, size_t from, size_t to, const char *led)
{
    std::vector<long> times;
    int level = -1;
    for (size_t i = 0; i < events.size() && i < to; i++) {
        const size_t at = events[i].find(led);
        if (at == std::string::npos)
            continue;
        const int v = atoi(events[i].c_str() + at + strlen(led));
        if (v != level && i >= from && level >= 0)
            times.push_back(atol(events[i].c_str()));
        level = v;
    }
    return times;
}

bool quick_run(const std::vector<long> &times)
{
    for (size_t end = kBlinkChanges - 1; end < times.size(); end++) {
        long quickest = LONG_MAX, slowest = 0;
        for (size_t i = end + 1 - (kBlinkChanges - 1); i <= end; i++) {
            quickest = std::min(quickest, times[i] - times[i - 1]);
            slowest = std::max(slowest, times[i] - times[i - 1]);
        }
        if (quickest <= kBlinkGapMs && slowest <= kBlinkStretchedGapMs)
            return true;
    }
    return false;
}

std::string base_name(const std::string &p) { return fs::path(p).filename().string(); }

// The boot told that it kept the movie for a computer to salvage.
bool told_salvage(const Run &run, const std::string &movie)
{
    const std::string name = base_name(movie);
    for (const Boot *b : {&run.first, &run.second})
        for (const std::string &line : split_lines(b->out))
            if (line.find(name) != std::string::npos && line.find("salvage") != std::string::npos)
                return true;
    return false;
}

bool ended_well(const Boot &b, std::string &why, const char *which)
{
    if (!b.ended) {
        why = std::string(which) + ": no power-off within 20 s of the power key (hang)";
        return false;
    }
    if (WIFSIGNALED(b.status)) {
        why = std::string(which) + ": ended by signal " + std::to_string(WTERMSIG(b.status));
        return false;
    }
    if (!WIFEXITED(b.status) || WEXITSTATUS(b.status) != 0) {
        why = std::string(which) + ": exit status " + std::to_string(WEXITSTATUS(b.status));
        return false;
    }
    bool off = false;
    for (const std::string &e : b.events)
        off = off || e.find(" power off") != std::string::npos;
    if (!off) {
        why = std::string(which) + ": ended without the microcontroller's power-off";
        return false;
    }
    for (const char *s : {"AddressSanitizer", "runtime error:", "LeakSanitizer", "UndefinedBehaviorSanitizer"})
        if (b.out.find(s) != std::string::npos) {
            why = std::string(which) + ": a sanitizer report (" + s + ")";
            return false;
        }
    return true;
}

Verdict check_alive(const Run &run)
{
    std::string why;
    if (!run.key_errors.empty())
        return {"alive", false, "key not answered: " + run.key_errors.front()};
    if (!ended_well(run.first, why, "boot 1") || !ended_well(run.second, why, "boot 2"))
        return {"alive", false, why};
    return {"alive", true, ""};
}

Verdict check_seeded(const Setup &setup, const Run &run)
{
    for (const Seeded &s : setup.seeded) {
        uintmax_t size = 0;
        const std::string path = run.root + "/mnt/sdcard0/" + s.path;
        std::error_code ec;
        if (!fs::exists(path, ec))
            return {"seeded kept", false, s.path + " is gone"};
        if (file_hash(path, &size) != s.hash || size != s.size)
            return {"seeded kept", false, s.path + " changed"};
    }
    return {"seeded kept", true, ""};
}

bool seeded(const Setup &setup, const std::string &rel)
{
    for (const Seeded &s : setup.seeded)
        if (s.path == rel)
            return true;
    return false;
}

// Every movie and photo on the card the session made: whole, or told.
Verdict check_media(const Setup &setup, const Run &run)
{
    const std::string card = run.root + "/mnt/sdcard0";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        const std::string p = it->path().string(), rel = p.substr(card.size() + 1);
        if (seeded(setup, rel))
            continue;
        const bool movie = rel.size() > 4 && strcasecmp(rel.c_str() + rel.size() - 4, ".mp4") == 0;
        const bool photo = (rel.size() > 4 && strcasecmp(rel.c_str() + rel.size() - 4, ".jpg") == 0) ||
                           (rel.size() > 8 && strcasecmp(rel.c_str() + rel.size() - 8, ".jpg.tmp") == 0);
        if (!movie && !photo)
            continue;
        const Decoded d = decode_all(p);
        const bool whole = d.opened && d.errors == 0 && d.video_frames > 0;
        if (whole)
            continue;
        if (movie && told_salvage(run, rel))
            continue;
        std::string why = rel + (d.opened ? " does not decode" : " does not open");
        if (!d.first_error.empty())
            why += " (" + d.first_error + ")";
        if (movie)
            why += ", and no boot kept it for salvage";
        return {"media whole", false, why};
    }
    return {"media whole", true, ""};
}

Verdict check_blink(const Run &run)
{
    for (const Press &p : run.presses)
        if (!p.made && !card_error_blink(run.first.events, p.event_from, p.event_to))
            return {"blink", false, p.what + ": nothing made and no card-error blink"};
    return {"blink", true, ""};
}

// The step whose events.log span holds line `i`.
const Step *step_of(const Boot &b, size_t i)
{
    for (const Step &s : b.steps)
        if (i >= s.event_from && i < s.event_to)
            return &s;
    return b.steps.empty() ? nullptr : &b.steps.back();
}

const Step *same_step(const Boot &b, const std::string &name)
{
    for (const Step &s : b.steps)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::string console_of(const Boot &b, const Step &s)
{
    const size_t from = std::min(s.out_from, b.out.size());
    const size_t to = s.out_to > from ? std::min(s.out_to, b.out.size()) : b.out.size();
    return b.out.substr(from, to - from);
}

// The step in which the failure came said so on the console with a line the
// clean run's same step does not have, and said no success after it.
Verdict check_told(const Run &run, const Run *clean)
{
    std::string where;
    size_t line = 0;
    for (size_t i = 0; i < run.first.events.size(); i++)
        if (run.first.events[i].find(" fail_once: ") != std::string::npos ||
            run.first.events[i].find(" fail_file_once: ") != std::string::npos) {
            line = i;
            where = "x";
            break;
        }
    if (where.empty())
        return {"told", true, "n/a: no failure made"};
    const Step *s = step_of(run.first, line);
    if (!s)
        return {"told", false, "no step spans the failure"};
    std::set<std::string> usual;
    if (clean)
        if (const Step *c = same_step(clean->first, s->name)) {
            Step both = *c;
            if (c + 1 < clean->first.steps.data() + clean->first.steps.size())
                both.out_to = (c + 1)->out_to;
            for (const std::string &l : split_lines(console_of(clean->first, both)))
                usual.insert(shape(l));
        }
    // The threads' lines interleave: a success is a contradiction only when
    // it names the function the failure line named.
    // What a failure at a step's end sets off may be told in the next step.
    Step span = *s;
    if (s + 1 < run.first.steps.data() + run.first.steps.size())
        span.out_to = (s + 1)->out_to;
    std::string failed_fn;
    bool told = false;
    for (const std::string &l : split_lines(console_of(run.first, span))) {
        if (is_failure_line(l) && !usual.count(shape(l))) {
            if (!told)
                failed_fn = function_of(l);
            told = true;
            continue;
        }
        if (failed_fn.size() >= 6 && l.find("success") != std::string::npos && function_of(l) == failed_fn)
            return {"told", false, s->name + ": said '" + l.substr(0, 80) + "' after the failure"};
    }
    if (!told)
        return {"told", false, s->name + ": the console told nothing new of the failure"};
    return {"told", true, ""};
}

Verdict check_recovers(const Run &run)
{
    if (run.recovery_movie.empty())
        return {"recovers", false, "the next boot made no movie"};
    const Decoded d = decode_all(run.root + "/mnt/sdcard0/" + run.recovery_movie);
    if (!d.opened || d.errors || d.video_frames == 0)
        return {"recovers", false, "the next boot's movie does not play" + (d.first_error.empty() ? "" : " (" + d.first_error + ")")};
    if (d.audio_frames == 0)
        return {"recovers", false, "the next boot's movie has no sound"};
    return {"recovers", true, ""};
}

bool refused(const Boot &b)
{
    for (const std::string &e : b.events)
        if (e.find(" board.conf line ") != std::string::npos && e.find(" refused: ") != std::string::npos)
            return true;
    return false;
}

} // namespace

bool card_error_blink(const std::vector<std::string> &events, size_t from, size_t to)
{
    return quick_run(led_changes(events, from, to, kLed0)) && quick_run(led_changes(events, from, to, kLed2));
}

bool fault_fired(const Run &run, std::string *where)
{
    for (size_t i = 0; i < run.first.events.size(); i++) {
        const std::string &e = run.first.events[i];
        if (e.find(" fail_once: ") != std::string::npos || e.find(" fail_file_once: ") != std::string::npos) {
            if (where) {
                const Step *s = step_of(run.first, i);
                *where = s ? s->name : "?";
            }
            return true;
        }
    }
    return false;
}

std::vector<Verdict> check_run(const Setup &setup, const Run &run, const Run *clean)
{
    std::vector<Verdict> v;
    std::string where;
    if (run.fault.empty())
        v.push_back({"fired", true, "clean"});
    else if (fault_fired(run, &where))
        v.push_back({"fired", true, where});
    else if (run.fault.find("fail_") == 0)
        v.push_back({"fired", false, refused(run.first) ? "board.conf refused the line (events.log's first lines)"
                                                        : "the session did not reach that call"});
    else
        v.push_back({"fired", true, "n/a"});
    v.push_back(check_alive(run));
    v.push_back(check_seeded(setup, run));
    v.push_back(check_media(setup, run));
    v.push_back(check_blink(run));
    v.push_back(check_told(run, clean));
    v.push_back(check_recovers(run));
    return v;
}

Decoded decode_all(const std::string &path)
{
    Decoded d;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0)
        return d;
    d.opened = avformat_find_stream_info(fmt, nullptr) >= 0;
    std::vector<AVCodecContext *> ctx(fmt->nb_streams, nullptr);
    auto note = [&](const char *what, int rc) {
        d.errors++;
        if (d.first_error.empty()) {
            char buf[AV_ERROR_MAX_STRING_SIZE];
            av_make_error_string(buf, sizeof buf, rc);
            d.first_error = std::string(what) + ": " + buf;
        }
    };
    for (unsigned i = 0; d.opened && i < fmt->nb_streams; i++) {
        const AVCodec *dec = avcodec_find_decoder(fmt->streams[i]->codecpar->codec_id);
        ctx[i] = dec ? avcodec_alloc_context3(dec) : nullptr;
        if (!ctx[i] || avcodec_parameters_to_context(ctx[i], fmt->streams[i]->codecpar) < 0)
            continue;
        ctx[i]->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
        if (avcodec_open2(ctx[i], dec, nullptr) != 0)
            avcodec_free_context(&ctx[i]);
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto drain = [&](unsigned i) {
        int rc;
        while ((rc = avcodec_receive_frame(ctx[i], frame)) == 0) {
            if (ctx[i]->codec_type == AVMEDIA_TYPE_VIDEO)
                d.video_frames++;
            else if (ctx[i]->codec_type == AVMEDIA_TYPE_AUDIO)
                d.audio_frames++;
            if (frame->decode_error_flags)
                note("a damaged picture", AVERROR_INVALIDDATA);
            av_frame_unref(frame);
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            note("decoding", rc);
    };
    int rc = 0;
    while (d.opened && (rc = av_read_frame(fmt, pkt)) == 0) {
        const unsigned i = (unsigned)pkt->stream_index;
        if (i < ctx.size() && ctx[i]) {
            int sent = avcodec_send_packet(ctx[i], pkt);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                note("a packet", sent);
            drain(i);
        }
        av_packet_unref(pkt);
    }
    if (d.opened && rc != AVERROR_EOF)
        note("reading", rc);
    for (unsigned i = 0; i < ctx.size(); i++)
        if (ctx[i]) {
            avcodec_send_packet(ctx[i], nullptr);
            drain(i);
            avcodec_free_context(&ctx[i]);
        }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return d;
}

Census read_census(const std::string &path)
{
    Census c;
    std::error_code ec;
    if (!fs::exists(path, ec))
        return c;
    c.read = true;
    for (const std::string &line : read_lines(path)) {
        char kind[16] = {}, name[64] = {};
        unsigned count = 0;
        if (sscanf(line.c_str(), "%15s %63s %u", kind, name, &count) != 3)
            continue;
        if (!strcmp(kind, "request"))
            c.requests[(uint32_t)strtoul(name, nullptr, 16)] = count;
        else if (!strcmp(kind, "file"))
            c.files[name] = count;
    }
    return c;
}

} // namespace sweep
