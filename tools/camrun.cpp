// camrun: runs the camera on the simulated board in the foreground.
//
//   camrun [-r ROOT] [-s SECONDS]
//
// The camera (the `camera` binary beside this tool) starts as a child on the
// board root ROOT (default $BOARD_ROOT, then ./board-root); its messages go to
// ROOT/camera.log. Through board.sock, as camctl does:
//
// - standard input a terminal: single keys drive the camera (kKeyTable) and
//   one status line shows its mode, recording, LEDs and the card;
// - otherwise: it records SECONDS (default 4) in record mode 1, presses the
//   power key and prints each new recording's name, codecs, picture size,
//   frame rate, file size and duration. Exit status 0 when the recording ran
//   until camrun stopped it and made a playable file.
//
// Either way, what the user must see of the console (a board.conf line the
// board did not take, the camera's reason when a key's work fails) comes to
// the terminal as one short line each, from the table in camrun_told.cpp.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tools/board_client.h"
#include "tools/camrun_told.h"
#include "tools/launch.h"
#include "tools/led_hold.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using camrun::Means;

namespace {

std::string g_root;
std::string g_camera;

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

// A console line the terminal shows.
struct ToldLine {
    std::string text;
    Means means;
    size_t at; // the console line's index
};

struct Camera {
    launch::Camera proc;
    std::mutex lock;
    std::string mode = "starting";
    bool recording = false;
    bool keys_on = false;
    std::vector<std::string> lines;
    std::vector<ToldLine> told; // this run's, in order
    size_t told_shown = 0;      // of `told`, on the terminal
    // The card as the camera last told it; a full card stays full when the
    // camera starts again, which says so only at the next REC.
    std::string card_said;
};

void note_line(Camera &cam, const std::string &line)
{
    static const struct {
        const char *text, *mode;
    } modes[] = {
        {"app_rec_mode1_start", "record 1"}, {"app_rec_mode2_start", "record 2"}, {"app_pho_mode_start", "photo"},
        {"app_usb_msc en", "USB disk"},      {"app_fw_update_start", "firmware update"},
        {"app_setting_update_start", "settings update"}, {"the MCU will shut down", "powering off"},
    };
    std::lock_guard<std::mutex> lock(cam.lock);
    for (auto &m : modes)
        if (line.find(m.text) != std::string::npos)
            cam.mode = m.mode;
    if (line == "KX_DV_StartGetStream")
        cam.recording = true;
    if (line.find("stop record end") != std::string::npos || line.find("AMSG_RECORD_COMPLETE") != std::string::npos)
        cam.recording = false;
    if (line.find("button enable") != std::string::npos)
        cam.keys_on = true;
    if (line.find("button disable") != std::string::npos)
        cam.keys_on = false;
    if (const camrun::Told *row = camrun::told_of(line)) {
        cam.told.push_back({camrun::terminal_line(*row, line), row->means, cam.lines.size()});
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
        cam.recording = false;
        cam.keys_on = false;
        cam.lines.clear();
        cam.told.clear();
        cam.told_shown = 0;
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

// Prints the told lines not yet shown, each on a line of its own; over the
// status line (cleared first) on a terminal.
void show_told(Camera &cam, bool over_status)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    for (; cam.told_shown < cam.told.size(); cam.told_shown++)
        printf("%s%s\n", over_status ? "\r\033[K" : "", cam.told[cam.told_shown].text.c_str());
    fflush(stdout);
}

// Waits until `ready` holds or `seconds` pass, showing what the camera
// tells meanwhile; false on time-out or when the camera ended.
template <class Fn> bool wait_until(Camera &cam, double seconds, Fn ready)
{
    auto deadline = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (Clock::now() < deadline) {
        show_told(cam, false);
        if (ready())
            return true;
        if (camera_ended(cam)) {
            show_told(cam, false);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    show_told(cam, false);
    return ready();
}

// The index of the first console line from `from` on that equals `text`
// (or holds it, when `whole` is false); -1 when none.
long find_line(Camera &cam, const std::string &text, size_t from = 0, bool whole = false)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    for (size_t i = from; i < cam.lines.size(); i++)
        if (whole ? cam.lines[i] == text : cam.lines[i].find(text) != std::string::npos)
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
bool no_movie_told(Camera &cam, size_t from)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    for (const ToldLine &t : cam.told)
        if (t.at >= from && t.means == Means::no_movie)
            return true;
    return false;
}

// Why no recording came: the first such line the camera told from console
// line `from` on, else the last before it; empty when it told none.
std::string no_movie_cause(Camera &cam, size_t from)
{
    std::lock_guard<std::mutex> lock(cam.lock);
    std::string before;
    for (const ToldLine &t : cam.told) {
        if (t.means != Means::no_movie)
            continue;
        if (t.at >= from)
            return t.text;
        before = t.text;
    }
    return before;
}

// ---- the recordings on the card --------------------------------------------------------------

std::set<std::string> movies()
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto &e : fs::directory_iterator(g_root + "/mnt/sdcard0/MOVIE", ec))
        if (e.path().extension() == ".mp4")
            names.insert(e.path().string());
    return names;
}

bool describe(const std::string &path)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
        printf("%s: not a playable MP4\n", path.c_str());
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
    printf("%s: %s, %llu bytes, %.2f s\n", fs::path(path).filename().c_str(), codecs.c_str(),
           (unsigned long long)size, seconds);
    avformat_close_input(&fmt);
    return ok && seconds > 0;
}

// ---- without a terminal ------------------------------------------------------------------------

// Says what failed and the camera's cause as it told it (from console line
// `from` on, else the last before).
void say_failed(Camera &cam, const std::string &what, size_t from)
{
    show_told(cam, false);
    const std::string cause = no_movie_cause(cam, from);
    fprintf(stderr, "camrun: %s%s%s (see %s/camera.log)\n", what.c_str(), cause.empty() ? "" : "; ",
            cause.c_str(), g_root.c_str());
}

int fail(Camera &cam, const std::string &what, size_t from)
{
    say_failed(cam, what, from);
    cam.proc.stop();
    show_told(cam, false);
    return 1;
}

// The keys cycle the modes: record 1, record 2, photo. False (said) when
// record mode 1 did not come up with its keys on.
bool reach_record_mode1(Camera &cam)
{
    auto failed = [&](const char *why) {
        say_failed(cam, why, 0);
        return false;
    };
    if (!wait_until(cam, 30, [&] { return mode_of(cam) != "starting"; }))
        return failed("the camera did not start an application");
    for (int taps = 0; mode_of(cam) != "record 1"; taps++) {
        if (taps == 3 || !wait_until(cam, 20, [&] { return seen(cam, "button enable", 0); }))
            return failed("the camera did not reach record mode 1");
        size_t from = line_count(cam);
        board("key mode tap");
        if (!wait_until(cam, 20, [&] { return seen(cam, "_start", from); }))
            return failed("MODE did not change the mode");
    }
    if (!wait_until(cam, 30, [&] {
            std::lock_guard<std::mutex> lock(cam.lock);
            return cam.keys_on;
        }))
        return failed("record mode 1 did not come up");
    return true;
}

// The running recording's end, from console line `from` on.
bool recording_ended(Camera &cam, size_t from) { return seen(cam, "stop record end", from); }

// REC ends the recording that started at console line `from`. The camera
// ignores REC until the file holds its first second (or two seconds have
// passed), which a short count may not reach: tap again, as a user would,
// but only once a stop would long have shown (a tap while the camera still
// takes the stop down would start another recording). False when the camera
// showed no stop.
bool stop_recording(Camera &cam, size_t from)
{
    constexpr double kStopShows = 10; // seconds for a taken stop to show, on a loaded host
    auto stop_taken = [&](size_t since) {
        return recording_ended(cam, from) || seen(cam, "KX_DV_GetVencStreamProc run end", since) ||
               seen(cam, "p_state->RecState", since);
    };
    const size_t tapped = line_count(cam);
    for (int tap = 0; tap < 3 && !stop_taken(tapped); tap++) {
        board("key rec tap");
        wait_until(cam, kStopShows, [&] { return stop_taken(tapped); });
    }
    return stop_taken(tapped) && wait_until(cam, 15, [&] { return recording_ended(cam, from); });
}

int run_batch(double seconds)
{
    Camera cam;
    std::set<std::string> before = movies();
    if (!start_camera(cam))
        return 1;
    if (!reach_record_mode1(cam)) {
        cam.proc.stop();
        show_told(cam, false);
        return 1;
    }
    size_t from = line_count(cam);
    printf("recording %.1f s in record mode 1 on %s\n", seconds, g_root.c_str());
    board("key rec tap");
    // A camera that told it cannot record (no card, say) is not waited for.
    wait_until(cam, 10, [&] { return find_line(cam, "KX_DV_StartGetStream", from, true) >= 0 || no_movie_told(cam, 0); });
    const long started = find_line(cam, "KX_DV_StartGetStream", from, true);
    if (started < 0)
        return fail(cam, "REC did not start a recording", from);
    from = (size_t)started;

    // Counted from the stream's start; a recording that ends by itself (a
    // failed write, a full card, a pulled card) is not tapped again.
    wait_until(cam, seconds, [&] { return recording_ended(cam, from); });
    const bool cut = recording_ended(cam, from) || camera_ended(cam);
    if (!cut && !stop_recording(cam, from))
        return fail(cam, "REC did not end the recording", from);
    const bool failed = seen(cam, "stop record end: the recording failed", from);
    if (cut) {
        // Its cause may follow the end (a full card is told after it).
        wait_until(cam, 5, [&] { return no_movie_told(cam, from); });
        char what[96];
        snprintf(what, sizeof what, "the recording ended before its %.1f s", seconds);
        say_failed(cam, what, from);
    } else if (failed) {
        say_failed(cam, "the recording failed", from);
    }

    if (!camera_ended(cam)) {
        board("key power tap");
        if (!wait_until(cam, 20, [] { return false; }) && !camera_ended(cam))
            return fail(cam, "the camera did not power off", line_count(cam));
    }
    printf("the camera powered off\n");
    bool any = false;
    for (auto &m : movies())
        if (!before.count(m))
            any = describe(m) || any;
    if (!any)
        fprintf(stderr, "camrun: no new recording on the card\n");
    return any && !cut && !failed ? 0 : 1;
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

void show_status(Camera &cam, camrun::LedHold &leds, const std::string &note)
{
    show_told(cam, true);
    std::string mode, rec, said;
    {
        std::lock_guard<std::mutex> lock(cam.lock);
        mode = cam.mode;
        rec = cam.recording ? "REC" : "-";
        said = cam.card_said;
    }
    if (camera_ended(cam)) {
        printf("\r\033[K[off] %s%s%s", said.c_str(), said.empty() ? "" : "  ", note.c_str());
        fflush(stdout);
        return;
    }
    std::string s = board("status");
    const std::string sampled = status_field(s, "leds");
    const std::string &shown = leds.show(sampled.empty() ? "----" : sampled, Clock::now());
    printf("\r\033[K[%s] %s leds=%s %s  usb=%s tv=%s  %s", mode.c_str(), rec.c_str(), shown.c_str(),
           card_text(s, said).c_str(), status_field(s, "usb").c_str(), status_field(s, "tv").c_str(), note.c_str());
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
    return 0;
}

int usage()
{
    fprintf(stderr, "usage: camrun [-r ROOT] [-s SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Line by line, so that the run's lines and its complaints on standard
    // error keep their order in a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char *env = getenv("BOARD_ROOT");
    g_root = env && *env ? env : "./board-root";
    double seconds = 4;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-r") && i + 1 < argc) {
            g_root = argv[++i];
        } else if (!strcmp(argv[i], "-s") && i + 1 < argc) {
            char *end = nullptr;
            seconds = strtod(argv[++i], &end);
            if (*end || seconds <= 0 || seconds > 600)
                return usage();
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
