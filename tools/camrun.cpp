// camrun: runs the camera on the simulated board in the foreground.
//
//   camrun [-r ROOT] [-s SECONDS]
//
// The camera (the `camera` binary beside this tool) starts as a child on the
// board root ROOT (default $BOARD_ROOT, then ./board-root); its messages go to
// ROOT/camera.log. Through board.sock, as camctl does:
//
// - standard input a terminal: single keys drive the camera (kKeyTable) and
//   one status line shows its mode, recording, LEDs, the card and the last
//   failure told;
// - otherwise: it records SECONDS (default 4) in record mode 1, presses the
//   power key and prints each movie the camera closed whole: its name,
//   codecs, picture size, frame rate, file size and duration. Exit status 0
//   when the recording ran until camrun stopped it, its movie was closed
//   whole and plays, and the camera switched itself off.
//
// What the camera did is what it says on its console (core/console_words.h).
// What the user must see of it (a board.conf line the board did not take,
// the camera's reason when a key's work fails) comes to the terminal as one
// short line each, from the table in camrun_told.cpp.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/console_words.h"
#include "core/rec_state.h"
#include "tools/board_client.h"
#include "tools/camrun_told.h"
#include "tools/launch.h"
#include "tools/led_hold.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string g_root;
std::string g_camera;
constexpr double kMostSeconds = 600;

// What the keys do, as the interactive run prints it first.
const char kKeyTable[] =
    "r REC  m MODE  M MODE held  t TV cable  u USB cable  q power key  p power on\n"
    "  M: the exposure/white-balance lock, only once the settings enable it:\n"
    "     with `hold = mode` in board.conf (MODE held at power-on) the camera\n"
    "     writes its settings to the card's syscfg2.txt; set its line\n"
    "     `Enable Manual AE Lock or AWB Lock` to [1], [2] or [3], power on again\n"
    "     to take it in, then take `hold = mode` out of board.conf\n"
    "  u: none, charger, computer, and round: the computer's cable going out\n"
    "     switches the camera off\n"
    "  q: the camera saves its settings and switches off; q again leaves\n";

// ---- the board's control socket ----------------------------------------------------------

std::string board(const std::string &line) { return board_client::command(g_root, line); }

// A field of the status line, empty when missing.
std::string status_field(const std::string &status, const std::string &key)
{
    size_t at = status.find(key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 1;
    return status.substr(at, status.find(' ', at) - at);
}

// ---- the camera as a child ------------------------------------------------------------------

namespace said = console_words;
using camrun::ToldLine;
using camrun::trimmed;

struct Camera {
    launch::Camera proc;
    std::mutex lock;
    std::string mode = "starting";
    size_t mode_starts = 0;
    bool recording = false;
    bool keys_on = false;
    std::vector<std::string> lines;
    std::vector<ToldLine> told; // this run's, in order
    size_t told_shown = 0;      // of `told`, on the terminal
    Clock::time_point last_told;
    // The card as the camera last told it; a full card stays full when the
    // camera starts again, which says so only at the next REC.
    std::string card_said;
    std::string failure_said; // the status line's word for the last failure told, until a recording starts
    std::vector<std::pair<size_t, std::string>> closed; // movies closed whole: console line, path
    bool end_told = false;
};

bool starts_with(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

void note_line(Camera &cam, const std::string &line)
{
    static const struct {
        const char *text, *mode;
    } modes[] = {
        {said::kRecMode1Start, "record 1"},       {said::kRecMode2Start, "record 2"},
        {said::kPhotoModeStart, "photo"},         {said::kUsbDiskStart, "USB disk"},
        {said::kFwUpdateStart, "firmware update"}, {said::kSettingUpdateStart, "settings update"},
        {said::kShutDown, "powering off"},
    };
    const std::string t = trimmed(line);
    std::lock_guard<std::mutex> lock(cam.lock);
    for (auto &m : modes)
        if (t.find(m.text) != std::string::npos) {
            cam.mode = m.mode;
            cam.mode_starts++;
        }
    if (t == said::kRecStarted) {
        cam.recording = true;
        cam.failure_said.clear();
    }
    if (starts_with(t, said::kRecEnd) || t == said::kRecComplete)
        cam.recording = false;
    if (t.find(said::kKeysOn) != std::string::npos)
        cam.keys_on = true;
    if (t.find(said::kKeysOff) != std::string::npos)
        cam.keys_on = false;
    if (starts_with(t, said::kMovieClosed))
        cam.closed.emplace_back(cam.lines.size(), t.substr(strlen(said::kMovieClosed)));
    if (starts_with(t, said::kMovieMoved)) {
        const std::string paths = t.substr(strlen(said::kMovieMoved));
        const size_t to = paths.find(said::kMovieMovedTo);
        for (auto &closed : cam.closed)
            if (to != std::string::npos && closed.second == paths.substr(0, to))
                closed.second = paths.substr(to + strlen(said::kMovieMovedTo));
    }
    if (const camrun::Told *row = camrun::told_of(line)) {
        cam.told.push_back({camrun::terminal_line(*row, line), row, cam.lines.size()});
        cam.last_told = Clock::now();
        if (row->card)
            cam.card_said = row->card;
    }
    cam.lines.push_back(line);
}

// The camera's output, line by line as on its console, goes to
// ROOT/camera.log; it runs in a session of its own, so that ^C reaches camrun.
bool start_camera(Camera &cam)
{
    {
        std::lock_guard<std::mutex> lock(cam.lock);
        cam.mode = "starting";
        cam.mode_starts = 0;
        cam.recording = false;
        cam.keys_on = false;
        cam.lines.clear();
        cam.told.clear();
        cam.told_shown = 0;
        cam.closed.clear();
        cam.failure_said.clear();
        cam.end_told = false;
        if (cam.card_said != "card full")
            cam.card_said.clear();
    }
    if (!cam.proc.start(g_camera, g_root, g_root + "/camera.log", [&cam](const std::string &line) { note_line(cam, line); },
                        {}, true)) {
        fprintf(stderr, "camrun: can't run %s\n", g_camera.c_str());
        return false;
    }
    return true;
}

// True once the camera has ended (its status kept).
bool camera_ended(Camera &cam) { return cam.proc.ended(); }

// Shows the told lines not yet shown, of those before console line `upto`,
// as one group (camrun_told.h), each on a line of its own; over the status
// line (cleared first) on a terminal.
void show_told(Camera &cam, bool over_status, size_t upto = SIZE_MAX)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    size_t end = cam.told_shown;
    while (end < cam.told.size() && cam.told[end].at < upto)
        end++;
    if (end == cam.told_shown)
        return;
    const std::vector<ToldLine> group(cam.told.begin() + (long)cam.told_shown, cam.told.begin() + (long)end);
    cam.told_shown = end;
    for (const std::string &line : camrun::group_lines(group))
        printf("%s%s\n", over_status ? "\r\033[K" : "", line.c_str());
    fflush(stdout);
    if (const char *word = camrun::failure_word(group))
        cam.failure_said = word;
}

// Waits until `ready` holds or `seconds` pass; false on time-out or when
// the camera ended.
template <class Fn> bool wait_until(Camera &cam, double seconds, Fn ready)
{
    auto deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (Clock::now() < deadline) {
        if (ready())
            return true;
        if (camera_ended(cam))
            return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// The index of the first console line from `from` on that holds `text`
// (or, when `whole`, is it but for the blanks at its ends); -1 when none.
long find_line(Camera &cam, const std::string &text, size_t from = 0, bool whole = false)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    for (size_t i = from; i < cam.lines.size(); i++)
        if (whole ? trimmed(cam.lines[i]) == text : cam.lines[i].find(text) != std::string::npos)
            return (long)i;
    return -1;
}

bool seen(Camera &cam, const std::string &text, size_t from = 0) { return find_line(cam, text, from) >= 0; }

size_t line_count(Camera &cam)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    return cam.lines.size();
}

std::string mode_of(Camera &cam)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    return cam.mode;
}

// True when the camera told, from console line `from` on, that no
// recording runs or can start.
bool ends_told(Camera &cam, size_t from)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    for (const ToldLine &t : cam.told)
        if (t.at >= from && t.row->ends)
            return true;
    return false;
}

// True when the camera told a cause from console line `from` on.
bool cause_told(Camera &cam, size_t from)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    return camrun::cause_of(cam.told, from) != nullptr;
}

// How the camera ended, as the user must hear it; empty when it switched
// itself off.
std::string end_of(Camera &cam)
{
    const int status = cam.proc.status();
    if (cam.proc.stopped())
        return "the camera did not switch off: camrun stopped it";
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        std::ifstream events(g_root + "/events.log");
        for (std::string e; sig == SIGKILL && std::getline(events, e);)
            if (e.size() > 10 && e.compare(e.size() - 10, 10, " power cut") == 0)
                return "the camera's power was cut";
        return "the camera died of signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "the camera ended with exit status " + std::to_string(WEXITSTATUS(status));
    return "";
}

// ---- the recordings on the card --------------------------------------------------------------

// A movie as the user finds it on the card: its folder (MOVIE, or ALARM
// for one MODE locked) and its name.
std::string on_card(const std::string &path)
{
    const fs::path p(path);
    return (p.parent_path().filename() / p.filename()).string();
}

bool describe(const std::string &path)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
        printf("%s: not a playable MP4\n", on_card(path).c_str());
        return false;
    }
    bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
    std::string codecs;
    for (unsigned i = 0; i < fmt->nb_streams; i++) {
        const AVStream *st = fmt->streams[i];
        const AVCodecParameters *par = st->codecpar;
        if (!codecs.empty())
            codecs += " + ";
        codecs += avcodec_get_name(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            codecs += " " + std::to_string(par->width) + "x" + std::to_string(par->height);
            const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) {
                char fps[32];
                snprintf(fps, sizeof fps, " %.4g fps", av_q2d(rate));
                codecs += fps;
            }
        }
    }
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    double seconds = fmt->duration > 0 ? (double)fmt->duration / AV_TIME_BASE : 0;
    printf("%s: %s, %llu bytes, %.2f s\n", on_card(path).c_str(), codecs.c_str(),
           (unsigned long long)size, seconds);
    avformat_close_input(&fmt);
    return ok && seconds > 0;
}

// ---- without a terminal ------------------------------------------------------------------------

// What went wrong, in camrun's words (empty: nothing), and the console line
// from which the camera's cause is looked for: the recording's start
// (`started`), REC's press when it started none, or the boot's.
struct Outcome {
    std::string failed;
    size_t from = 0;
    bool started = false;
};

// The power key, as a user ends a session, once the camera is still on;
// one that does not switch off is stopped.
void switch_off(Camera &cam)
{
    constexpr double kPowerOffSeconds = 20; // the power key's work, on a loaded host
    if (camera_ended(cam))
        return;
    board("key power tap");
    if (!cam.proc.wait_end(kPowerOffSeconds))
        cam.proc.stop();
}

// Ends the run: the camera switched off, what it told, camrun's verdict,
// how the camera ended and each movie it closed whole since console line
// `out.from`. Exit status 0 only when nothing went wrong, the camera
// switched itself off and every such movie (one at least) plays.
int finish(Camera &cam, const Outcome &out)
{
    switch_off(cam);
    // What was told before the recording (or REC) is the boot's, a group of
    // its own.
    show_told(cam, false, out.from);
    show_told(cam, false);
    const std::string end = end_of(cam);
    std::string cause;
    if (!out.failed.empty()) {
        {
            std::lock_guard<std::mutex> lock(cam.lock);
            cause = camrun::verdict_cause(cam.told, out.from, out.started, end);
        }
        fprintf(stderr, "camrun: %s%s%s (see %s/camera.log)\n", out.failed.c_str(), cause.empty() ? "" : "; ",
                cause.c_str(), g_root.c_str());
    }
    if (end.empty())
        printf("the camera powered off\n");
    else if (end != cause)
        fprintf(stderr, "camrun: %s\n", end.c_str());
    bool made = false, plays = true;
    for (const auto &[at, path] : cam.closed)
        if (at >= out.from) {
            made = true;
            plays = describe(g_root + path) && plays;
        }
    if (!made && out.failed.empty())
        fprintf(stderr, "camrun: the camera closed no movie whole (see %s/camera.log)\n", g_root.c_str());
    return out.failed.empty() && end.empty() && made && plays ? 0 : 1;
}

// The keys cycle the modes: record 1, record 2, photo. Empty when record
// mode 1 came up with its keys on, else what went wrong. A cause told that
// no recording can follow (no card, a failed update) is not waited out.
std::string reach_record_mode1(Camera &cam)
{
    auto cannot = [&] { return ends_told(cam, 0); };
    auto mode_starts = [&] {
        std::lock_guard<std::mutex> lock(cam.lock);
        return cam.mode_starts;
    };
    auto keys_on = [&] {
        std::lock_guard<std::mutex> lock(cam.lock);
        return cam.keys_on;
    };
    const char *failed = nullptr;
    if (!wait_until(cam, 30, [&] { return mode_starts() > 0 || cannot(); }))
        failed = "the camera did not start an application";
    for (int taps = 0; !failed && !cannot() && mode_of(cam) != "record 1"; taps++) {
        if (taps == 3 || !wait_until(cam, 20, [&] { return keys_on() || cannot(); })) {
            failed = "the camera did not reach record mode 1";
        } else if (!cannot()) {
            const size_t starts = mode_starts();
            board("key mode tap");
            if (!wait_until(cam, 20, [&] { return mode_starts() > starts || cannot(); }))
                failed = "MODE did not change the mode";
        }
    }
    if (!failed && !cannot() && !wait_until(cam, 30, [&] { return keys_on() || cannot(); }))
        failed = "record mode 1 did not come up";
    return cannot() ? "the camera cannot record" : failed ? failed : "";
}

// The running recording's end, from console line `from` on.
bool recording_ended(Camera &cam, size_t from) { return seen(cam, said::kRecEnd, from); }

// REC ends the recording that started at console line `from`. The camera
// takes no stop before the file holds its first second (or two seconds
// have passed), and says so: such a tap is made again, as a user would.
// False when the camera showed no end.
bool stop_recording(Camera &cam, size_t from)
{
    constexpr double kEndShows = 30; // seconds for a stop taken to close the file, on a loaded host
    constexpr int kMostTaps = 10;     // the camera takes a stop two seconds after the start at the latest
    for (int tap = 0; tap < kMostTaps; tap++) {
        const size_t tapped = line_count(cam);
        board("key rec tap");
        wait_until(cam, kEndShows, [&] { return recording_ended(cam, from) || seen(cam, said::kRecStopTooEarly, tapped); });
        if (recording_ended(cam, from) || !seen(cam, said::kRecStopTooEarly, tapped))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return recording_ended(cam, from);
}

int run_batch(double seconds)
{
    constexpr double kStartSeconds = 30; // REC's start, on a loaded host
    Camera cam;
    if (!start_camera(cam))
        return 1;
    if (const std::string why = reach_record_mode1(cam); !why.empty())
        return finish(cam, {why, 0});
    show_told(cam, false);
    printf("recording %g s in record mode 1 on %s\n", seconds, g_root.c_str());
    const size_t pressed = line_count(cam);
    board("key rec tap");
    // A start refused, or a camera that told it cannot record, is not waited for.
    wait_until(cam, kStartSeconds, [&] {
        return find_line(cam, said::kRecStarted, pressed, true) >= 0 || ends_told(cam, pressed) ||
               find_line(cam, said::kStreamStartFailed, pressed, true) >= 0;
    });
    const long started = find_line(cam, said::kRecStarted, pressed, true);
    if (started < 0)
        return finish(cam, {"REC did not start a recording", pressed, false});
    const size_t from = (size_t)started;

    // Counted from the recording's start; a recording that ends by itself (a
    // failed write, a full card, a pulled card) is not tapped again.
    wait_until(cam, seconds, [&] { return recording_ended(cam, from); });
    if (recording_ended(cam, from) || camera_ended(cam)) {
        // Its cause may follow the end (a full card, a pulled card are told after it).
        wait_until(cam, 5, [&] { return cause_told(cam, from); });
        char what[96];
        snprintf(what, sizeof what, "the recording ended before its %g s", seconds);
        return finish(cam, {what, from, true});
    }
    if (!stop_recording(cam, from))
        return finish(cam, {"REC did not end the recording", from, true});
    if (seen(cam, said::kRecEndFailed, from))
        return finish(cam, {"the recording failed", from, true});
    return finish(cam, {"", from, true});
}

// ---- on a terminal ------------------------------------------------------------------------------

struct RawTerminal {
    termios saved{};
    bool on = false;
    RawTerminal()
    {
        if (tcgetattr(0, &saved) != 0)
            return;
        termios t = saved;
        t.c_lflag &= ~(ICANON | ECHO);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        on = tcsetattr(0, TCSANOW, &t) == 0;
    }
    ~RawTerminal()
    {
        if (on)
            tcsetattr(0, TCSANOW, &saved);
    }
};

std::atomic<bool> g_interrupted{false};

// The card as the status line names it: the board's slot first, then what
// the camera told, then the free space.
std::string card_text(const std::string &status, const std::string &said)
{
    if (status_field(status, "card") == "0")
        return "no card";
    if (!said.empty())
        return said;
    const std::string free_kb = status_field(status, "card_free_kb");
    return free_kb.empty() ? "card free ? MB" : "card free " + std::to_string(atoll(free_kb.c_str()) / 1024) + " MB";
}

// What the camera told comes to the terminal once it has said all of it:
// a pulled card's refused writes come before the pull is told.
constexpr std::chrono::milliseconds kToldSettles{1000};

void show_status(Camera &cam, camrun::LedHold &leds, const std::string &note)
{
    const bool ended = camera_ended(cam);
    bool settled = false;
    {
        std::lock_guard<std::mutex> lock(cam.lock);
        settled = ended || Clock::now() - cam.last_told >= kToldSettles;
    }
    if (settled)
        show_told(cam, true);
    if (ended && !cam.end_told) {
        cam.end_told = true;
        if (const std::string end = end_of(cam); !end.empty())
            printf("\r\033[Kcamrun: %s\n", end.c_str());
    }
    std::string mode, rec, said, failure;
    {
        std::lock_guard<std::mutex> lock(cam.lock);
        mode = cam.mode;
        rec = cam.recording ? "REC" : "-";
        said = cam.card_said;
        failure = cam.failure_said.empty() ? "" : "! " + cam.failure_said + "  ";
    }
    if (ended) {
        printf("\r\033[K[off] %s%s%s%s", said.c_str(), said.empty() ? "" : "  ", failure.c_str(), note.c_str());
        fflush(stdout);
        return;
    }
    std::string s = board("status");
    const std::string sampled = status_field(s, "leds");
    const std::string &shown = leds.show(sampled.empty() ? "----" : sampled, Clock::now());
    printf("\r\033[K[%s] %s leds=%s %s  usb=%s tv=%s  %s%s", mode.c_str(), rec.c_str(), shown.c_str(),
           card_text(s, said).c_str(), status_field(s, "usb").c_str(), status_field(s, "tv").c_str(), failure.c_str(),
           note.c_str());
    fflush(stdout);
}

// The board command of a key, empty for none; `off` when the camera is off.
std::string key_command(char c, bool off, bool &tv, int &usb)
{
    static const char *const usb_names[] = {"none", "charger", "host"};
    if (off)
        return "";
    switch (c) {
    case 'r': return "key rec tap";
    case 'm': return "key mode tap";
    case 'M': return "key mode hold 2.5";
    case 't':
        tv = !tv;
        return tv ? "tv in" : "tv out";
    case 'u':
        usb = (usb + 1) % 3;
        return std::string("usb ") + usb_names[usb];
    case 'q': return "key power tap";
    default: return "";
    }
}

int run_interactive()
{
    static const char kOffHint[] = "off: p powers on, q leaves";
    // Often enough to catch a blink of a fifth of a second.
    constexpr int kSampleMs = 100;
    Camera cam;
    if (!start_camera(cam))
        return 1;
    signal(SIGINT, [](int) { g_interrupted = true; });
    printf("camera on %s (messages in camera.log)\n%s", g_root.c_str(), kKeyTable);
    RawTerminal raw;
    camrun::LedHold leds;
    bool tv = false;
    int usb = 0;
    std::string note;
    while (!g_interrupted) {
        pollfd p = {0, POLLIN, 0};
        int n = poll(&p, 1, kSampleMs);
        const bool off = camera_ended(cam);
        if (n > 0 && (p.revents & POLLIN)) {
            char c = 0;
            if (read(0, &c, 1) != 1)
                break;
            if (off && c == 'q') {
                g_interrupted = true;
            } else if (off && c == 'p') {
                start_camera(cam);
                leds.reset();
                tv = false;
                usb = 0;
                note = "powered on";
            } else if (std::string cmd = key_command(c, off, tv, usb); !cmd.empty()) {
                // A hold keeps the socket busy: it runs beside the status line.
                std::thread([cmd] { board(cmd); }).detach();
                note = cmd;
            }
        }
        if (camera_ended(cam))
            note = kOffHint;
        else if (note == kOffHint)
            note.clear();
        show_status(cam, leds, note);
    }
    printf("\n");
    cam.proc.stop();
    show_told(cam, false);
    return 0;
}

int usage()
{
    fprintf(stderr, "usage: camrun [-r ROOT] [-s SECONDS]   (SECONDS a plain decimal number, above 0, at most %g)\n",
            kMostSeconds);
    return 2;
}

// A recording shorter than the camera makes is not promised.
int too_short(const char *text)
{
    fprintf(stderr,
            "camrun: -s %s is shorter than the shortest recording the camera makes: it takes no stop before its "
            "file holds %d s of pictures\n",
            text, REC_SHORTEST_SECONDS);
    return 2;
}

// A plain decimal number (digits, at most one point), as the board takes
// numbers: no sign, exponent, hexadecimal, nan, inf or anything after it.
bool parse_seconds(const char *text, double &seconds)
{
    size_t digits = 0, points = 0;
    for (const char *c = text; *c; c++) {
        if (*c == '.')
            points++;
        else if (isdigit((unsigned char)*c))
            digits++;
        else
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    seconds = strtod(text, nullptr);
    return seconds > 0 && seconds <= kMostSeconds;
}

} // namespace

int main(int argc, char **argv)
{
    // Line by line, so that the run's lines and its complaints on standard
    // error keep their order in a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // What a movie is, camrun says itself: none of FFmpeg's log on the terminal.
    av_log_set_level(AV_LOG_QUIET);
    const char *env = getenv("BOARD_ROOT");
    g_root = env && *env ? env : "./board-root";
    double seconds = 4;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-r") && i + 1 < argc) {
            g_root = argv[++i];
        } else if (!strcmp(argv[i], "-s") && i + 1 < argc) {
            if (!parse_seconds(argv[++i], seconds))
                return usage();
            if (seconds < REC_SHORTEST_SECONDS)
                return too_short(argv[i]);
        } else {
            return usage();
        }
    }
    std::error_code ec;
    fs::create_directories(g_root, ec);
    g_root = fs::absolute(g_root, ec).lexically_normal().string();
    g_camera = (fs::path(argv[0]).parent_path() / "camera").string();
    if (access(g_camera.c_str(), X_OK) != 0) {
        fprintf(stderr, "camrun: no camera binary at %s\n", g_camera.c_str());
        return 1;
    }
    return isatty(0) ? run_interactive() : run_batch(seconds);
}
