// camsweep's checks: what a run left on the card, on the LEDs, on the console
// and in the process's end, as a user would see it, judged against the clean
// run where a line of the console is only news when the clean run did not
// say it.
#include "tools/sweep.h"
#include "tools/sweep_said.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include "board/gpio_requests.h"
#include "core/console_words.h"
#include "recorder/rec_files.h"
#include "tools/media_check.h"

namespace sweep {

namespace fs = std::filesystem;

namespace {

// The card-error blink toggles LED0 and LED2 together, three times on and
// off at 150 ms a half (the board's passes make each step near 200 ms). The
// other blinks of LED0 with LED2 differ: the battery blink comes at the
// boot, the photo blink's quickest step is 400 ms, the power-off blinks run
// five times, the firmware update's until it ends. A host running many
// cameras stretches a step, now and then to twice its length: a run of six
// changes of both LEDs together, none of them far from its neighbours, the
// quickest below the photo blink's, and not part of a longer run.
constexpr long kBlinkGapMs = 350;
constexpr long kBlinkStretchedGapMs = 2 * kBlinkGapMs;
constexpr long kTogetherMs = 60; // one pass of the blink sets both LEDs
constexpr size_t kBlinkChanges = 6;
// A card-error blink over the battery blink's end: where both set the LEDs
// to the same level at once, one change shows for two.
constexpr size_t kSharedChanges = 2;
constexpr const char *kLed0 = "gpio 10_0 ", *kLed2 = "gpio 3_6 ";
// A line said more often than this in one boot floods the console.
constexpr size_t kFloodLines = 20;
constexpr size_t kFloodTimesClean = 10;
// The board tells a lasting failure at most once a second, with the calls
// it failed in all: more calls than this a second is a thread that spins on
// it (a stream asked again after a frame's time stays far below).
constexpr double kSpinCallsPerSecond = 2000;
// The handler's line at a full card, for a photo as for a movie.
constexpr const char *kCardFullSaid = console_words::kCardFull;
// Sound covers the pictures when it starts and ends within this of them.
constexpr double kCoverSeconds = 0.5;
// An AAC packet's time: 1024 samples at 48 kHz.
constexpr double kAudioPacketSeconds = 1024.0 / 48000;

// A console line with its numbers taken out, to compare runs.
std::string shape(const std::string &line)
{
    std::string s;
    for (size_t i = 0; i < line.size(); i++) {
        if (isdigit((unsigned char)line[i]) || (line[i] == 'x' && i > 0 && line[i - 1] == '0') ||
            (isxdigit((unsigned char)line[i]) && !s.empty() && s.back() == '#')) {
            if (s.empty() || s.back() != '#')
                s += '#';
        } else if (line[i] != '\r') {
            s += line[i];
        }
    }
    return s;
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
    int level = 0; // the board starts with its LEDs off
    for (size_t i = 0; i < events.size() && i < to; i++) {
        const size_t at = events[i].find(led);
        if (at == std::string::npos)
            continue;
        const int v = atoi(events[i].c_str() + at + strlen(led));
        if (v != level && i >= from)
            times.push_back(atol(events[i].c_str()));
        level = v;
    }
    return times;
}

// The times at which LED0 and LED2 changed together.
std::vector<long> together(const std::vector<long> &a, const std::vector<long> &b)
{
    std::vector<long> both;
    for (long t : a)
        for (long u : b)
            if (std::labs(t - u) <= kTogetherMs) {
                both.push_back(t);
                break;
            }
    return both;
}

// One card-error blink, or two in a row (two failures, one right after
// the other).
bool quick_enough(const std::vector<long> &t, size_t from, size_t to)
{
    long quickest = LONG_MAX;
    for (size_t i = from + 1; i < to; i++)
        quickest = std::min(quickest, t[i] - t[i - 1]);
    return quickest <= kBlinkGapMs;
}

bool is_blink_run(const std::vector<long> &t, size_t from, size_t to)
{
    return (to - from == kBlinkChanges || to - from == 2 * kBlinkChanges) && quick_enough(t, from, to);
}

std::string base_name(const std::string &p) { return fs::path(p).filename().string(); }

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// A boot told that it kept the movie for a computer to salvage.
bool told_salvage(const Run &run, const std::string &movie)
{
    const std::string name = base_name(movie);
    for (const Boot &b : run.boots)
        for (const std::string &line : split_lines(b.out))
            if (line.find(name) != std::string::npos && line.find(sweep_said::kSalvage) != std::string::npos)
                return true;
    return false;
}

bool ended_well(const Boot &b, std::string &why, const std::string &which)
{
    for (const char *s : {"AddressSanitizer", "runtime error:", "LeakSanitizer", "UndefinedBehaviorSanitizer"})
        if (b.out.find(s) != std::string::npos) {
            why = which + ": a sanitizer report (" + s + ")";
            return false;
        }
    if (b.cut)
        return true; // the session pulled the battery
    if (!b.ended) {
        why = which + ": no power-off within 20 s of the power key (hang)";
        return false;
    }
    if (WIFSIGNALED(b.status)) {
        why = which + ": ended by signal " + std::to_string(WTERMSIG(b.status));
        return false;
    }
    if (!WIFEXITED(b.status) || WEXITSTATUS(b.status) != 0) {
        why = which + ": exit status " + std::to_string(WEXITSTATUS(b.status));
        return false;
    }
    bool off = false;
    for (const std::string &e : b.events)
        off = off || e.find(" power off") != std::string::npos;
    if (!off) {
        why = which + ": ended without the microcontroller's power-off";
        return false;
    }
    return true;
}

std::string boot_name(size_t i) { return "boot " + std::to_string(i + 1); }

Verdict check_alive(const Run &run)
{
    std::string why;
    if (!run.key_errors.empty())
        return {"alive", false, "key not answered: " + run.key_errors.front()};
    for (size_t i = 0; i < run.boots.size(); i++)
        if (!ended_well(run.boots[i], why, boot_name(i)))
            return {"alive", false, why};
    return {"alive", true, ""};
}

// A boot said it removed the file (loop recording makes room so).
bool told_removed(const Run &run, const std::string &rel)
{
    for (const Boot &b : run.boots)
        for (const std::string &line : split_lines(b.out))
            if (line.find(rel) != std::string::npos && line.find(sweep_said::kRemoved) != std::string::npos)
                return true;
    return false;
}

Verdict check_seeded(const Setup &setup, const Run &run)
{
    for (const Seeded &s : setup.seeded) {
        uintmax_t size = 0;
        const std::string path = run.root + "/mnt/sdcard0/" + s.path;
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            if (told_removed(run, s.path))
                continue;
            return {"seeded kept", false, s.path + " is gone"};
        }
        if (file_hash(path, &size) != s.hash || size != s.size)
            return {"seeded kept", false, s.path + " changed"};
    }
    return {"seeded kept", true, ""};
}

// The file is on the session's seed card as it was: not the session's work.
bool unchanged_seed(const Setup &setup, const std::string &rel, const std::string &path)
{
    const std::string seed = setup.seed_root + "/mnt/sdcard0/" + rel;
    std::error_code ec;
    if (!fs::exists(seed, ec) || fs::file_size(seed, ec) != fs::file_size(path, ec))
        return false;
    return file_hash(seed, nullptr) == file_hash(path, nullptr);
}

// Every movie and photo on the card after the last boot, the session's
// work: it plays, or a boot kept it for salvage; a backup index left beside
// a movie no boot kept so is a movie not finished.
Verdict check_media(const Setup &setup, const Run &run, std::map<std::string, media::File> &files)
{
    const std::string card = run.root + "/mnt/sdcard0";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        const std::string p = it->path().string(), rel = p.substr(card.size() + 1);
        const bool movie = ends_with(rel, ".mp4"), photo = ends_with(rel, ".jpg") || ends_with(rel, ".jpg.tmp");
        if (ends_with(rel, "_bak.bin")) {
            const std::string name = base_name(rel).substr(0, base_name(rel).size() - 8);
            if (!told_salvage(run, name))
                return {"media whole", false, rel + " (a backup index) is left after the clean boot"};
            continue;
        }
        if ((!movie && !photo) || unchanged_seed(setup, rel, p))
            continue;
        const media::File &f = files[rel] = media::probe_file(p);
        if (f.plays())
            continue;
        if (movie && told_salvage(run, rel))
            continue;
        std::string why = rel + (f.opened ? " does not decode" : " does not open");
        if (!f.first_error.empty())
            why += " (" + f.first_error + ")";
        if (movie)
            why += ", and no boot kept it for salvage";
        return {"media whole", false, why};
    }
    return {"media whole", true, ""};
}

// The LEDs' lines refused for good before the press ended: no blink can
// show, and the console alone tells the user's failure.
bool leds_refused(const Run &run, const Press &p)
{
    std::istringstream in(run.fault);
    std::string key, eq, what;
    if (p.boot != run.fault_boot || !(in >> key >> eq >> what) || key != "fail_from")
        return false;
    const unsigned long request = strtoul(what.c_str(), nullptr, 0);
    if (request != GPIO_REQ_SET_HIGH && request != GPIO_REQ_SET_LOW)
        return false;
    const std::vector<std::string> &ev = run.boots[p.boot].events;
    for (size_t i = 0; i < ev.size() && i < p.event_to; i++)
        if (is_fault_line(ev[i]))
            return true;
    return false;
}

bool press_blinked(const Run &run, const Press &p)
{
    return card_error_blink(run.boots[p.boot].events, p.event_from, p.event_to) || leds_refused(run, p);
}

std::string press_console(const Run &run, const Press &p)
{
    const std::string &out = run.boots[p.boot].out;
    const size_t from = std::min(p.out_from, out.size()), to = std::min(std::max(p.out_to, from), out.size());
    return out.substr(from, to - from);
}

Verdict check_blink(const Run &run)
{
    for (const Press &p : run.presses) {
        if (press_blinked(run, p) || found_card_full(run, p))
            continue;
        if (!p.made)
            return {"blink", false, boot_name(p.boot) + " " + p.what + ": nothing made and no card-error blink"};
        // What a failed recording kept (for salvage, or a part before the
        // failure) is no reason to leave the user unwarned.
        if (said_work_failed(press_console(run, p)))
            return {"blink", false, boot_name(p.boot) + " " + p.what + ": said it failed, and no card-error blink"};
    }
    return {"blink", true, ""};
}

// The pictures the firmware said a loaded host lost upstream during a
// press (each run of them a line): the file plays its frames one after
// the other, so their time is not in it.
size_t told_frames_lost(const Run &run, const Press &p)
{
    size_t lost = 0;
    for (const std::string &line : split_lines(press_console(run, p))) {
        const size_t at = line.find(sweep_said::kLostHead);
        unsigned long long n = 0;
        if (at != std::string::npos && line.find(sweep_said::kLostBefore) != std::string::npos &&
            sscanf(line.c_str() + at + strlen(sweep_said::kLostHead), "%llu", &n) == 1)
            lost += (size_t)n;
    }
    return lost;
}

// A REC of S seconds gives at least S/2 seconds of pictures (with what the
// firmware said the host lost upstream), or the card-error blink. Only a
// movie that plays counts: one kept for salvage shows the user nothing.
Verdict check_pictures(const Run &run, std::map<std::string, media::File> &files)
{
    for (const Press &p : run.presses) {
        if (!p.made || p.asked <= 0)
            continue;
        double seconds = 0, frame = 0;
        for (const std::string &m : p.movies) {
            auto it = files.find(m);
            const media::File f = it != files.end() ? it->second : media::probe_file(run.root + "/mnt/sdcard0/" + m);
            const media::Track *v = f.of(AVMEDIA_TYPE_VIDEO);
            if (v && f.plays()) {
                seconds += media::seconds(*v);
                if (!v->packets.empty())
                    frame = media::seconds(*v) / (double)v->packets.size();
            }
        }
        const double lost = (double)told_frames_lost(run, p) * frame;
        if (seconds + lost < p.asked / 2 && !press_blinked(run, p)) {
            char why[200];
            snprintf(why, sizeof why,
                     "%s %s: %.2f s of pictures (and %.2f s told lost) for %.1f s held, and no card-error blink",
                     boot_name(p.boot).c_str(), p.what.c_str(), seconds, lost, p.asked);
            return {"pictures", false, why};
        }
    }
    return {"pictures", true, ""};
}

} // namespace

// The seconds of sound the firmware said it left out of a movie for want
// of a usable record, or that never came before its stop: the file's sound
// is short by them.
double told_sound_left_out(const Run &run, const std::string &movie)
{
    const std::string name = base_name(movie);
    size_t packets = 0;
    for (const Boot &b : run.boots)
        for (const std::string &line : split_lines(b.out)) {
            if (line.find(name) == std::string::npos)
                continue;
            if (line.find(sweep_said::kSoundUnusable) != std::string::npos)
                packets++;
            unsigned n = 0;
            if (sscanf(line.c_str(), sweep_said::kSoundLeftOutInARow, &n) == 1 && n > 1)
                packets += n - 1;
            // The short end's words before its count: where its sscanf starts.
            static const std::string ends_head(sweep_said::kSoundEndsShort, strcspn(sweep_said::kSoundEndsShort, "%"));
            const size_t ends = line.find(ends_head);
            if (line.find(sweep_said::kSoundLate) != std::string::npos && ends != std::string::npos &&
                sscanf(line.c_str() + ends, sweep_said::kSoundEndsShort, &n) == 1)
                packets += n;
        }
    return (double)packets * kAudioPacketSeconds;
}

namespace {

// The REC that made the movie (or, for one no press made, any boot) said
// it would have no sound.
bool said_no_sound(const Run &run, const std::string &movie)
{
    auto says = [](const std::string &text) {
        return text.find(sweep_said::kNoSound) != std::string::npos || text.find(sweep_said::kNoSoundAll) != std::string::npos;
    };
    for (const Press &p : run.presses)
        if (std::find(p.movies.begin(), p.movies.end(), movie) != p.movies.end()) {
            const std::string &out = run.boots[p.boot].out;
            // The mode's start says it for all its recordings, the REC for its own.
            return says(out.substr(0, std::min(p.out_to, out.size())));
        }
    for (const Boot &b : run.boots)
        if (says(b.out))
            return true;
    return false;
}

// Pictures that span less than the sound may miss them by need none.
bool spans_too_little(const media::Track *v)
{
    return v && media::end_time(*v) - media::first_time(*v) <= kCoverSeconds;
}

// Why a movie that plays has no sound, when it is no fault: its REC (or
// its mode's start) said it would have none, or its pictures span too
// little (a recording that failed after its first picture, or one a loaded
// host gave few pictures); else null.
const char *no_sound_explained(const Run &run, const std::string &rel, const media::Track *v)
{
    if (said_no_sound(run, rel))
        return "its REC said so";
    if (spans_too_little(v))
        return "its pictures span too little to need any";
    return nullptr;
}

// The line of a boot's console that says a recording has no sound, the
// first with the reason a loaded host gives, else the first; empty when none.
std::string no_sound_line(const Boot &b)
{
    std::string first;
    for (const std::string &line : split_lines(b.out)) {
        if (line.find(sweep_said::kNoSound) == std::string::npos &&
            line.find(sweep_said::kNoSoundAll) == std::string::npos)
            continue;
        if (line.find(sweep_said::kNoSoundHeldOff) != std::string::npos)
            return line;
        if (first.empty())
            first = line;
    }
    return first;
}

bool has_sound(const media::Track *a) { return a && a->decoded > 0; }

Verdict check_sound(const Run &run, std::map<std::string, media::File> &files)
{
    for (const auto &[rel, f] : files) {
        if (!ends_with(rel, ".mp4") || !f.plays())
            continue;
        const media::Track *v = f.of(AVMEDIA_TYPE_VIDEO), *a = f.of(AVMEDIA_TYPE_AUDIO);
        if (!has_sound(a)) {
            if (no_sound_explained(run, rel, v))
                continue;
            return {"sound", false, rel + " has no sound, and its REC did not say so"};
        }
        const double short_by = told_sound_left_out(run, rel);
        const double starts_late = media::first_time(*a) - media::first_time(*v);
        const double ends_early = media::end_time(*v) - media::end_time(*a) - short_by;
        if (starts_late > kCoverSeconds || ends_early > kCoverSeconds) {
            char why[200];
            snprintf(why, sizeof why, "%s: sound %.2f..%.2f s does not cover pictures %.2f..%.2f s (%.2f s told left out)",
                     rel.c_str(), media::first_time(*a), media::end_time(*a), media::first_time(*v),
                     media::end_time(*v), short_by);
            return {"sound", false, why};
        }
    }
    return {"sound", true, ""};
}

bool lasting_line(const std::string &e)
{
    return e.find(" fail_from: ") != std::string::npos || e.find(" fail_file_from: ") != std::string::npos;
}

// Each line's count in a boot's console, its numbers taken out, and among
// the board's refusals in events.log. The board's lines of a lasting
// failure come once a second whatever the firmware does: their calls in
// all are judged instead (spins).
std::map<std::string, size_t> line_counts(const Boot &b)
{
    std::map<std::string, size_t> seen;
    for (const std::string &line : split_lines(b.out))
        seen[shape(line)]++;
    for (const std::string &e : b.events)
        if ((e.find("refus") != std::string::npos || e.find(" fail_") != std::string::npos) && !lasting_line(e))
            seen["events.log: " + shape(e.substr(std::min(e.size(), e.find(' ') + 1)))]++; // its time out
    return seen;
}

// The most calls a second the firmware made of a lasting failure between
// two of the board's lines of it ("<ms> board fail_from: ..., N failed in all").
double lasting_calls_per_second(const Boot &b)
{
    double most = 0;
    long long last_ms = -1;
    unsigned long long last_n = 0;
    for (const std::string &e : b.events) {
        if (!lasting_line(e))
            continue;
        const size_t at = e.rfind(", ");
        long long ms = 0;
        unsigned long long n = 0;
        if (at == std::string::npos || sscanf(e.c_str(), "%lld", &ms) != 1 ||
            sscanf(e.c_str() + at + 2, "%llu failed in all", &n) != 1)
            continue;
        if (last_ms >= 0 && ms > last_ms && n > last_n)
            most = std::max(most, (double)(n - last_n) * 1000.0 / (double)(ms - last_ms));
        last_ms = ms;
        last_n = n;
    }
    return most;
}

// No line more than kFloodLines times in a boot. A line the clean run says
// too is a flood of the failure's only when the failure makes it many times
// as often as the clean run or the limit (a spinning thread says it
// thousands of times); the clean run notes its own repeats.
Verdict check_flood(const Run &run, const Run *clean)
{
    // The most any boot of the clean run said each line.
    std::map<std::string, size_t> usual;
    for (size_t i = 0; clean && i < clean->boots.size(); i++)
        for (const auto &[line, n] : line_counts(clean->boots[i]))
            usual[line] = std::max(usual[line], n);
    for (size_t i = 0; i < run.boots.size(); i++) {
        const double spin = lasting_calls_per_second(run.boots[i]);
        if (spin > kSpinCallsPerSecond)
            return {"no flood", false,
                    boot_name(i) + ": a lasting failure is asked " + std::to_string((long long)spin) + " times a second"};
        for (const auto &[line, n] : line_counts(run.boots[i])) {
            if (n <= kFloodLines)
                continue;
            const std::string said = boot_name(i) + ": '" + line.substr(0, 70) + "' " + std::to_string(n) + " times";
            if (!clean)
                return {"no flood", true, "note: the clean run repeats " + said};
            const size_t before = usual.count(line) ? usual[line] : 0;
            if (before == 0 || n > kFloodTimesClean * std::max(before, kFloodLines))
                return {"no flood", false, said};
        }
    }
    return {"no flood", true, ""};
}

const Step *same_step(const Boot &b, const std::string &name)
{
    for (const Step &s : b.steps)
        if (s.name == name)
            return &s;
    return nullptr;
}

// A step's console and the next step's: what a failure at a step's end
// sets off may be told in the next.
std::string console_of(const Boot &b, const Step &s)
{
    size_t to = s.out_to;
    if (&s + 1 < b.steps.data() + b.steps.size())
        to = (&s + 1)->out_to;
    const size_t from = std::min(s.out_from, b.out.size());
    to = to > from ? std::min(to, b.out.size()) : b.out.size();
    return b.out.substr(from, to - from);
}

long fault_line(const Boot &b)
{
    for (size_t i = 0; i < b.events.size(); i++)
        if (is_fault_line(b.events[i]))
            return (long)i;
    return -1;
}

// The step in which the failure came said so with a line that names the
// failed call (its request's or file call's words), one the clean run's
// same step does not have, and said no success of the same function after.
Verdict check_told(const Run &run, const Run *clean)
{
    if (run.boots.size() <= run.fault_boot)
        return {"told", true, "n/a: no run"};
    const Boot &b = run.faulted();
    const long at = fault_line(b);
    if (at < 0)
        return {"told", true, "n/a: no failure made"};
    const Step *s = step_of(b, (size_t)at);
    if (!s)
        return {"told", false, "no step spans the failure"};
    const std::vector<std::string> words = words_for(b.events[(size_t)at]);
    std::set<std::string> usual;
    if (clean && clean->boots.size() > run.fault_boot)
        if (const Step *c = same_step(clean->boots[run.fault_boot], s->name))
            for (const std::string &l : split_lines(console_of(clean->boots[run.fault_boot], *c)))
                usual.insert(shape(l));
    std::string failed_fn, news;
    bool told = false;
    for (const std::string &l : split_lines(console_of(b, *s))) {
        if (usual.count(shape(l)))
            continue;
        if (!told && names_any(l, words)) {
            failed_fn = function_of(l);
            told = true;
            continue;
        }
        if (news.empty())
            news = l.substr(0, 60);
        if (told && failed_fn.size() >= 6 && l.find("success") != std::string::npos && function_of(l) == failed_fn)
            return {"told", false, s->name + ": said '" + l.substr(0, 80) + "' after the failure"};
    }
    if (!told) {
        std::string w;
        for (const std::string &x : words)
            w += (w.empty() ? "" : "/") + x;
        return {"told", false, s->name + ": no new line names " + (w.empty() ? "the call" : w) +
                                   (news.empty() ? " (nothing new said)" : " (new: '" + news + "')")};
    }
    return {"told", true, ""};
}

Verdict check_recovers(const Run &run, std::map<std::string, media::File> &files)
{
    if (run.recovery_movie.empty())
        return {"recovers", false, "the last boot made no movie"};
    // The media check has read it already (decoding is most of the sweep's own time).
    const auto it = files.find(run.recovery_movie);
    const media::File f =
        it != files.end() ? it->second : media::probe_file(run.root + "/mnt/sdcard0/" + run.recovery_movie);
    if (!f.plays())
        return {"recovers", false, "the last boot's movie does not play" +
                                       (f.first_error.empty() ? "" : " (" + f.first_error + ")")};
    // Without sound only for a loaded host's reason: its REC (the last
    // boot's only one) said the host held the audio encoder off, or a host
    // gave it pictures that span too little to need any. The boot is clean:
    // any other reason is the failure's harm that outlived it.
    if (!has_sound(f.of(AVMEDIA_TYPE_AUDIO))) {
        const std::string said = run.boots.empty() ? "" : no_sound_line(run.boots.back());
        if (said.find(sweep_said::kNoSoundHeldOff) != std::string::npos)
            return {"recovers", true, "note: the last boot's movie has no sound, as its REC said: " + said};
        if (spans_too_little(f.of(AVMEDIA_TYPE_VIDEO)))
            return {"recovers", true,
                    "note: the last boot's movie has no sound: its pictures span too little to need any"};
        return {"recovers", false, said.empty() ? "the last boot's movie has no sound, and its REC did not say so"
                                                : "the last boot's movie has no sound: " + said +
                                                      " (not a loaded host's reason)"};
    }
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

const Step *step_of(const Boot &b, size_t i)
{
    const Step *before = nullptr;
    for (const Step &s : b.steps) {
        if (i >= s.event_from && i < s.event_to)
            return &s;
        if (s.event_to <= i)
            before = &s;
    }
    return before ? before : b.steps.empty() ? nullptr : &b.steps.front();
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

bool is_fault_line(const std::string &e)
{
    for (const char *k : {" fail_once: ", " fail_file_once: ", " fail_from: ", " fail_file_from: "})
        if (e.find(k) != std::string::npos)
            return true;
    return false;
}

// The firmware's words for a press whose work failed: the recording's and
// the photo's "check the card", a recording's own failed end, and a photo's
// failure whatever its cause.
const char *const kWorkFailed[] = {sweep_said::kCheckTheCard, console_words::kRecEndFailed,
                                   console_words::kPhotoNotTaken};

bool said_work_failed(const std::string &console)
{
    for (const char *w : kWorkFailed)
        if (console.find(w) != std::string::npos)
            return true;
    return false;
}

bool found_card_full(const Run &run, const Press &p)
{
    if (p.free_kb < 0 || (uint64_t)p.free_kb > REC_PHOTO_RESERVE_KIB ||
        press_console(run, p).find(kCardFullSaid) == std::string::npos)
        return false;
    // Off by itself: its power-off, and no power key before it.
    const std::vector<std::string> &ev = run.boots[p.boot].events;
    for (size_t i = p.event_from; i < ev.size(); i++) {
        if (ev[i].find(" control key power ") != std::string::npos)
            return false;
        if (ev[i].find(" power off") != std::string::npos)
            return true;
    }
    return false;
}

bool card_error_blink(const std::vector<std::string> &events, size_t from, size_t to)
{
    std::vector<long> t = together(led_changes(events, from, to, kLed0), led_changes(events, from, to, kLed2));
    // From the boot on, the battery blink comes first: six changes of the two
    // together, which a blink that follows at once (or over its end) joins.
    if (from == 0) {
        size_t joined = t.empty() ? 0 : 1;
        while (joined < t.size() && t[joined] - t[joined - 1] <= kBlinkStretchedGapMs)
            joined++;
        const size_t more = joined > kBlinkChanges ? joined - kBlinkChanges : 0;
        if (more + kSharedChanges >= kBlinkChanges && more <= kBlinkChanges &&
            quick_enough(t, kBlinkChanges - 1, joined))
            return true;
        t.erase(t.begin(), t.begin() + (long)std::min(t.size(), kBlinkChanges));
    }
    // Runs of changes none far from the one before.
    for (size_t start = 0, i = 1; i <= t.size(); i++)
        if (i == t.size() || t[i] - t[i - 1] > kBlinkStretchedGapMs) {
            if (is_blink_run(t, start, i))
                return true;
            start = i;
        }
    return false;
}

bool fault_fired(const Run &run, std::string *where)
{
    if (run.boots.size() <= run.fault_boot)
        return false;
    const Boot &b = run.faulted();
    const long at = fault_line(b);
    if (at < 0)
        return false;
    if (where) {
        const Step *s = step_of(b, (size_t)at);
        *where = s ? s->name : "?";
    }
    return true;
}

namespace {

// How many of the failure's call the faulted boot made by its last step,
// for a failure that never came: "made N of them", or "" when the census
// does not tell.
std::string calls_made(const Run &run)
{
    if (run.boots.size() <= run.fault_boot || run.faulted().steps.empty())
        return "";
    const Census &c = run.faulted().steps.back().census;
    char call[64] = {};
    const size_t eq = run.fault.find("= ");
    if (!c.read || eq == std::string::npos || sscanf(run.fault.c_str() + eq + 2, "%63s", call) != 1)
        return "";
    unsigned made = 0;
    if (!strncmp(call, "0x", 2) || !strncmp(call, "0X", 2)) {
        const auto it = c.requests.find((uint32_t)strtoul(call, nullptr, 16));
        made = it == c.requests.end() ? 0 : it->second;
    } else {
        const auto it = c.files.find(call);
        made = it == c.files.end() ? 0 : it->second;
    }
    return ": it made " + std::to_string(made) + " of them by its last step";
}

} // namespace

std::vector<const char *> check_names()
{
    return {"fired", "alive", "seeded kept", "media whole", "blink", "pictures", "sound", "no flood", "told",
            "recovers"};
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
        v.push_back({"fired", false, run.boots.size() > run.fault_boot && refused(run.faulted())
                                         ? "board.conf refused the line (events.log's first lines)"
                                         : "the session did not reach that call" + calls_made(run)});
    else
        v.push_back({"fired", true, "n/a"});
    std::map<std::string, media::File> files;
    v.push_back(check_alive(run));
    v.push_back(check_seeded(setup, run));
    v.push_back(check_media(setup, run, files));
    v.push_back(check_blink(run));
    v.push_back(check_pictures(run, files));
    v.push_back(check_sound(run, files));
    v.push_back(check_flood(run, clean));
    v.push_back(check_told(run, clean));
    v.push_back(check_recovers(run, files));
    return v;
}

} // namespace sweep
