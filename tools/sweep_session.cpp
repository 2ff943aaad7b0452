// camsweep's session: one camera on a board root of its own, driven through
// its control socket through a fixed series of steps, each bounded in time,
// and booted once more without the failure to see that it recovers.
#include "tools/sweep.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "core/pref_record.h"
#include "tools/board_client.h"
#include "tools/console_copy.h"

namespace sweep {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What a step may take at most; a camera that takes longer is judged by it.
constexpr double kBootSeconds = 30;
constexpr double kModeSeconds = 20;
constexpr double kPowerOffSeconds = 20; // the power key's limit
constexpr double kBlinkSeconds = 4;     // after a key whose work failed
// Literals of the board's log and the camera's console that the session waits on.
constexpr const char *kRecStarted = "venc chn 1 start";
constexpr const char *kRecStopped = "venc chn 1 stop";
constexpr const char *kRecFirstPicture = "venc chn 1 key picture 1";
constexpr const char *kRecClosed = "stop record end";
constexpr const char *kKeysOn = "button enable";
constexpr const char *kKeysOff = "button disable";

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::milliseconds((long)(s * 1000))); }

// One control line, its answer; a board that takes no answer past the
// longest key hold (10 s) is not waited on longer.
std::string control(const std::string &root, const std::string &line)
{
    int fd = board_client::connect_board(root);
    if (fd < 0)
        return "error: no board at " + root + "/board.sock";
    timeval limit{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string answer = board_client::exchange(fd, line);
    return answer.empty() ? "error: no answer within 15 s" : answer;
}

// The camera as a child on the root, its console (a pseudo-terminal, so that
// it comes line by line) copied to ROOT/out.txt.
class Camera {
public:
    Camera(const std::string &camera, const std::string &root) : camera_(camera), root_(root) {}
    ~Camera() { kill_now(); }

    bool start()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return false;
        const char *name = ptsname(master_);
        int console = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        termios t;
        if (console < 0 || tcgetattr(console, &t) != 0)
            return false;
        cfmakeraw(&t);
        tcsetattr(console, TCSANOW, &t);
        unlink((root_ + "/board.sock").c_str());
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // a sweep that dies leaves no camera behind
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(console, 1);
            dup2(console, 2);
            setenv("BOARD_ROOT", root_.c_str(), 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execl(camera_.c_str(), camera_.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(console);
        copier_ = std::thread(console_copy::to_file, master_, root_ + "/out.txt");
        return true;
    }

    bool ended()
    {
        if (pid_ <= 0 || done_)
            return true;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            done_ = true;
            finish_console();
        }
        return done_;
    }
    int status() const { return status_; }

    // A camera that would not end: a signal through its own shutdown, then a kill.
    void kill_now()
    {
        if (pid_ > 0 && !ended()) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 100 && !ended(); i++)
                sleep_s(0.1);
            if (!ended()) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                done_ = true;
            }
        }
        finish_console();
    }

private:
    void finish_console()
    {
        if (copier_.joinable())
            copier_.join();
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

    std::string camera_, root_;
    pid_t pid_ = -1;
    int master_ = -1, status_ = 0;
    bool done_ = false;
    std::thread copier_;
};

// The session's view of one boot: the keys it sends, what it waits for.
struct Driver {
    const std::string root;
    Run &run;
    Camera &cam;
    Boot &boot;

    std::vector<std::string> events() const { return read_lines(root + "/events.log"); }
    size_t event_count() const { return events().size(); }
    std::string out() const { return read_text(root + "/out.txt"); }

    template <class Fn> bool wait_until(double seconds, Fn done)
    {
        auto end = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
        while (!done()) {
            if (Clock::now() > end || cam.ended())
                return done();
            // Each look reads events.log and the console whole: not too often.
            sleep_s(0.1);
        }
        return true;
    }
    bool has_event(const std::string &text, size_t from) const
    {
        std::vector<std::string> all = events();
        for (size_t i = from; i < all.size(); i++)
            if (all[i].find(text) != std::string::npos)
                return true;
        return false;
    }
    bool wait_event(const std::string &text, double seconds, size_t from)
    {
        return wait_until(seconds, [&] { return has_event(text, from); });
    }
    // The keys are read again: the console's last word on them since `from`.
    bool keys_on_since(size_t from) const
    {
        const std::string o = out();
        const size_t on = o.rfind(kKeysOn), off = o.rfind(kKeysOff);
        return on != std::string::npos && on >= from && (off == std::string::npos || off < on);
    }
    bool wait_keys_on(size_t from, double seconds) { return wait_until(seconds, [&] { return keys_on_since(from); }); }
    // The keys are not held off since `from`: none taken away, or given back.
    bool keys_free_since(size_t from) const
    {
        const std::string o = out();
        const size_t on = o.rfind(kKeysOn), off = o.rfind(kKeysOff);
        return off == std::string::npos || off < from || (on != std::string::npos && on > off);
    }
    bool wait_keys_free(size_t from, double seconds) { return wait_until(seconds, [&] { return keys_free_since(from); }); }

    // One control line; a key the socket does not answer "ok" is kept against the run.
    void send(const std::string &line)
    {
        if (cam.ended()) {
            run.key_errors.push_back(line + ": the camera had ended");
            return;
        }
        const std::string answer = control(root, line);
        if (answer != "ok")
            run.key_errors.push_back(line + ": " + answer);
    }

    Step &begin(const std::string &name)
    {
        boot.steps.push_back(Step{name, event_count(), 0, out().size(), 0});
        return boot.steps.back();
    }
    void end(Step &s)
    {
        s.event_to = event_count();
        s.out_to = out().size();
    }
};

std::set<std::string> card_files(const std::string &root, const char *suffix)
{
    std::set<std::string> names;
    std::error_code ec;
    const std::string card = root + "/mnt/sdcard0";
    for (fs::recursive_directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string p = it->path().string();
        if (it->is_regular_file(ec) && p.size() > strlen(suffix) && p.compare(p.size() - strlen(suffix), std::string::npos, suffix) == 0)
            names.insert(p.substr(card.size() + 1));
    }
    return names;
}

std::set<std::string> photo_files(const std::string &root)
{
    std::set<std::string> all = card_files(root, ".jpg"), tmp = card_files(root, ".jpg.tmp");
    all.insert(tmp.begin(), tmp.end());
    return all;
}

std::vector<std::string> added(const std::set<std::string> &before, const std::set<std::string> &after)
{
    std::vector<std::string> out;
    for (const std::string &f : after)
        if (!before.count(f))
            out.push_back(f);
    return out;
}

// Waits for the camera to come up in a mode: its keys on.
void boot_up(Driver &d)
{
    Step &s = d.begin("boot");
    d.wait_event("board start", kBootSeconds, 0);
    d.wait_keys_on(0, kBootSeconds);
    // The boot's battery blink (LED0 three times) ends before the keys are
    // judged, so that a card-error blink is not read from it.
    d.wait_until(10, [&] {
        size_t n = 0;
        for (const std::string &l : d.events())
            n += l.find("gpio 10_0 ") != std::string::npos;
        return n >= 6;
    });
    d.end(s);
}

// The board's LEDs, LED0..LED3 as 0/1 characters.
std::string leds(const Driver &d)
{
    const std::string st = control(d.root, "status");
    const size_t at = st.find("leds=");
    return at == std::string::npos ? "" : st.substr(at + 5, st.find(' ', at) - at - 5);
}

// The LEDs match a pattern of 0, 1 and ? (either).
bool leds_match(const std::string &now, const char *pattern)
{
    if (now.size() != strlen(pattern))
        return false;
    for (size_t i = 0; i < now.size(); i++)
        if (pattern[i] != '?' && pattern[i] != now[i])
            return false;
    return true;
}

// MODE until the mode whose LEDs are `lit`, at most three taps. Each mode
// lights its own LED (record 1 LED1, record 2 LED3, photo LED0); LED2 is
// not the mode's (the boot's battery blink leaves it as it found it).
void mode_to(Driver &d, const char *name, const char *lit)
{
    Step &s = d.begin(std::string("MODE to ") + name);
    auto there = [&](double seconds) {
        for (auto end = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000)); !d.cam.ended();) {
            if (leds_match(leds(d), lit))
                return true;
            if (Clock::now() > end)
                return false;
            sleep_s(0.25);
        }
        return false;
    };
    for (int tap = 0; tap < 3 && !there(tap ? 3 : 1); tap++) {
        const size_t said = d.out().size();
        d.send("key mode tap");
        d.wait_keys_on(said, kModeSeconds);
    }
    d.end(s);
}

// REC: a recording of `seconds`, or the key's failure. A recording the
// camera ended by itself is not tapped again (that would start another).
void record(Driver &d, const char *name, double seconds)
{
    Step &s = d.begin(std::string("REC ") + name);
    Press p{std::string("REC ") + name, s.event_from, 0, false};
    const std::set<std::string> before = card_files(d.root, ".mp4");
    const size_t said = d.out().size();
    d.send("key rec tap");
    // A REC that cannot start shows the card-error blink instead.
    const bool started = d.wait_until(8, [&] {
        if (d.has_event(kRecStarted, p.event_from))
            return true;
        const std::vector<std::string> ev = d.events();
        return card_error_blink(ev, p.event_from, ev.size());
    }) && d.has_event(kRecStarted, p.event_from);
    if (started) {
        // The seconds count from the encoder's first picture: a loaded host
        // readies the encoder late, and a recording stopped before it holds
        // nothing.
        // Ended: the channel stopped, or the recording closed by itself (a
        // failed write ends it with the channel still running).
        auto ended = [&] {
            return d.has_event(kRecStopped, p.event_from) ||
                   d.out().find(kRecClosed, std::min(said, d.out().size())) != std::string::npos;
        };
        d.wait_until(15, [&] { return d.has_event(kRecFirstPicture, p.event_from) || ended(); });
        d.wait_until(seconds, ended);
        // The camera takes REC only once the file holds its first second: tap again.
        for (int tap = 0; tap < 4 && !ended() && !d.cam.ended(); tap++) {
            d.send("key rec tap");
            d.wait_until(3, ended);
        }
    }
    d.wait_keys_free(said, 15);
    const std::vector<std::string> made = added(before, card_files(d.root, ".mp4"));
    p.made = !made.empty();
    d.run.movies_made.insert(d.run.movies_made.end(), made.begin(), made.end());
    if (!p.made) // the card-error blink's time
        sleep_s(kBlinkSeconds);
    p.event_to = d.event_count();
    d.run.presses.push_back(p);
    d.end(s);
}

// The photo key in a time-lapse: a series started, kept until `count`
// photos are on the card (at most a few seconds), and stopped.
void time_lapse(Driver &d, size_t count)
{
    Step &s = d.begin("photo time-lapse");
    Press p{"photo key", s.event_from, 0, false};
    const std::set<std::string> before = photo_files(d.root);
    const size_t said = d.out().size();
    d.send("key rec tap");
    d.wait_until(6, [&] { return added(before, photo_files(d.root)).size() >= count; });
    // A series that could not start gave the keys back at once: a second tap
    // would start another.
    const std::string o = d.out().substr(std::min(said, d.out().size()));
    if (o.find("KX_DV_StartSnap failed") == std::string::npos)
        d.send("key rec tap");
    d.wait_keys_free(said, 10);
    sleep_s(1); // the series' last photo
    const std::vector<std::string> made = added(before, photo_files(d.root));
    p.made = !made.empty();
    if (!p.made)
        sleep_s(kBlinkSeconds);
    d.run.photos_made.insert(d.run.photos_made.end(), made.begin(), made.end());
    p.event_to = d.event_count();
    d.run.presses.push_back(p);
    d.end(s);
}

void tv_cable(Driver &d, double hold)
{
    Step &s = d.begin("TV cable");
    d.send("tv in");
    sleep_s(hold);
    d.send("tv out");
    sleep_s(0.5);
    d.end(s);
}

void power_off(Driver &d)
{
    Step &s = d.begin("power key");
    if (!d.cam.ended())
        d.send("key power tap");
    d.boot.powered_off = d.wait_until(kPowerOffSeconds, [&] { return d.cam.ended(); });
    d.boot.ended = d.cam.ended();
    if (!d.boot.ended)
        d.cam.kill_now();
    d.boot.status = d.cam.status();
    d.end(s);
}

// The computer leaving switches the camera off through the power key's own
// path; a camera still on after it gets the power key.
void usb_disk_and_power_key(Driver &d, double hold)
{
    Step &s = d.begin("USB disk");
    const size_t said = d.out().size();
    d.send("usb host");
    d.wait_until(10, [&] { return d.out().find("app_usb_msc en", said) != std::string::npos; });
    sleep_s(hold);
    d.send("usb none");
    d.wait_until(5, [&] { return d.cam.ended(); });
    d.end(s);
    power_off(d);
}

void keep_boot(const std::string &root, Boot &boot, int n)
{
    boot.events = read_lines(root + "/events.log");
    boot.out = read_text(root + "/out.txt");
    std::error_code ec;
    for (const char *f : {"events.log", "out.txt", "census.txt"})
        fs::rename(root + "/" + f, root + "/" + fs::path(f).stem().string() + "." + std::to_string(n) +
                                       fs::path(f).extension().string(), ec);
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// The session's preferences: record mode 1 at power-on, no automatic
// power-off, and a photo time-lapse of half a second.
bool set_session_prefs(const std::string &root)
{
    const std::string path = root + "/dv/config/DvConfigs.bin";
    std::string bytes = read_text(path);
    if (bytes.size() != sizeof(DvSystemParam))
        return false;
    DvSystemParam p;
    memcpy(&p, bytes.data(), sizeof p);
    p.DefaultMode = PREF_VIDEO_MODE1;
    p.AutoPoweroff = PREF_AUTO_OFF_NEVER;
    p.SetTimeLapseShooting = PREF_LAPSE_500MS;
    write_file(path, std::string(reinterpret_cast<const char *>(&p), sizeof p));
    return true;
}

void first_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    // CI's sample keeps every step, each shorter.
    const double rec_s = setup.sample ? 1.5 : 4;
    record(d, "record 1", rec_s);
    mode_to(d, "record 2", "00?1");
    record(d, "record 2", rec_s);
    mode_to(d, "photo", "10?0");
    time_lapse(d, 2);
    tv_cable(d, 1);
    usb_disk_and_power_key(d, 1);
}

void second_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    mode_to(d, "record 1", "01?0");
    const std::set<std::string> before = card_files(d.root, ".mp4");
    record(d, "record 1", setup.sample ? 1.5 : 3);
    d.run.presses.pop_back(); // judged by the recovery check instead
    const std::vector<std::string> made = added(before, card_files(d.root, ".mp4"));
    if (!made.empty())
        d.run.recovery_movie = made.back();
    d.run.movies_made.resize(d.run.movies_made.size() - made.size());
    power_off(d);
}

bool copy_tree(const std::string &from, const std::string &to)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace

std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t file_hash(const std::string &path, uintmax_t *size)
{
    // FNV-1a: enough to see a changed byte.
    uint64_t h = 1469598103934665603ull;
    std::ifstream in(path, std::ios::binary);
    char buf[65536];
    uintmax_t n = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); i++)
            h = (h ^ (unsigned char)buf[i]) * 1099511628211ull;
        n += (uintmax_t)in.gcount();
    }
    if (size)
        *size = n;
    return h;
}

// The seed: a clean boot that leaves two movies and two photos on the card.
bool make_seed(Setup &setup, const std::string &root)
{
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    Run run;
    Camera cam(setup.camera, root);
    if (!cam.start())
        return false;
    Driver d{root, run, cam, run.first};
    boot_up(d);
    const double rec_s = setup.sample ? 1.5 : 2;
    record(d, "record 1", rec_s);
    mode_to(d, "record 2", "00?1");
    record(d, "record 2", rec_s);
    mode_to(d, "photo", "10?0"); // the default: one photo a press
    for (int i = 0; i < 2; i++) {
        const size_t said = d.out().size();
        d.send("key rec tap");
        d.wait_keys_on(said, 10);
        sleep_s(1);
    }
    power_off(d);
    if (!run.key_errors.empty() || !d.boot.powered_off || run.movies_made.size() != 2) {
        fprintf(stderr, "camsweep: the seed boot in %s did not make its two movies and power off\n", root.c_str());
        return false;
    }
    if (!set_session_prefs(root)) {
        fprintf(stderr, "camsweep: the seed boot left no preferences record\n");
        return false;
    }
    setup.seed_root = root;
    setup.seeded.clear();
    const std::string card = root + "/mnt/sdcard0";
    for (fs::recursive_directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) {
            Seeded s;
            s.path = it->path().string().substr(card.size() + 1);
            s.hash = file_hash(it->path().string(), &s.size);
            setup.seeded.push_back(s);
        }
    return true;
}

Run run_session(const Setup &setup, const std::string &root, const std::string &fault)
{
    const auto t0 = Clock::now();
    Run run;
    run.fault = fault;
    run.root = root;
    std::error_code ec;
    fs::remove_all(root, ec);
    copy_tree(setup.seed_root + "/mnt", root + "/mnt");
    copy_tree(setup.seed_root + "/dv", root + "/dv");
    write_file(root + "/board.conf", fault.empty() ? "" : fault + "\n");
    {
        Camera cam(setup.camera, root);
        if (cam.start()) {
            Driver d{root, run, cam, run.first};
            first_boot(setup, d);
        }
    }
    keep_boot(root, run.first, 1);
    write_file(root + "/board.conf", "");
    {
        Camera cam(setup.camera, root);
        if (cam.start()) {
            Driver d{root, run, cam, run.second};
            second_boot(setup, d);
        }
    }
    keep_boot(root, run.second, 2);
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return run;
}

} // namespace sweep
