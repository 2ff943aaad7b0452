// camsweep's sessions: one camera at a time on a board root of its own,
// driven through its control socket through a session's steps, each
// bounded in time; the failure in one boot, and the boots after it clean.
#include "tools/sweep_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <vector>

#include "core/pref_record.h"

namespace sweep {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What a step may take at most; a camera that takes longer is judged by it.
constexpr double kBootSeconds = 30;
constexpr double kModeSeconds = 20;
constexpr double kPowerOffSeconds = 20; // the power key's limit
constexpr double kUpdateSeconds = 40;   // an update's work, to its power-off
// Literals of the board's log and the camera's console that the session waits on.
constexpr const char *kRecStarted = "venc chn 1 start";
constexpr const char *kRecStopped = "venc chn 1 stop";
constexpr const char *kRecFirstPicture = "venc chn 1 key picture 1";
// The longest a recording's first picture is waited for: in a boot with a
// failure (which may have stopped the encoder for good), and in a clean one.
constexpr double kFirstPictureSeconds = 15, kFirstPictureCleanSeconds = 120;
constexpr const char *kRecClosed = console_words::kRecEnd;
constexpr const char *kUsbDisk = console_words::kUsbDiskStart;
constexpr const char *kUpdateStarts[] = {console_words::kFwUpdateStart, console_words::kSettingUpdateStart};
constexpr const char *kUpdateFails[] = {console_words::kFwUpdateFailed, console_words::kSettingUpdateFailed};
constexpr const char *kSnapFailed = console_words::kSnapFailed;
constexpr const char *kTvPicture = "vo tv.png";
constexpr const char *kTvDown = "vo dev 0 disable";
// The TV's first picture, or the card-error blink of a start that failed,
// on a loaded host.
constexpr double kTvSeconds = 10;
constexpr const char *kCardFull = console_words::kCardFull;
constexpr const char *kLockSaid = console_words::kLockSetting;
const std::string kHoldTaken = std::string(console_words::kHoldKey) + "MODE";
constexpr double kHoldTakenSeconds = 30;
constexpr double kLockWinkSeconds = 0.5;

// Either update told that it failed, since the boot.
bool update_failed(const Driver &d)
{
    for (const char *failed : kUpdateFails)
        if (d.said_since(failed, 0))
            return true;
    return false;
}

bool leds_match(const std::string &now, const char *pattern)
{
    if (now.size() != strlen(pattern))
        return false;
    for (size_t i = 0; i < now.size(); i++)
        if (pattern[i] != '?' && pattern[i] != now[i])
            return false;
    return true;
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

// The boot's logs kept as events.N.log, out.N.txt and census.N.txt.
void keep_boot(const std::string &root, Boot &boot, size_t n)
{
    boot.events = read_lines(root + "/events.log");
    boot.out = read_text(root + "/out.txt");
    std::error_code ec;
    for (const char *f : {"events.log", "out.txt", "census.txt"})
        fs::rename(root + "/" + f, root + "/" + fs::path(f).stem().string() + "." + std::to_string(n + 1) +
                                       fs::path(f).extension().string(), ec);
}

// The base seed's preferences: record mode 1 at power-on, no automatic
// power-off, and a photo time-lapse of half a second.
bool set_session_prefs(const std::string &root)
{
    return change_prefs(root, [](DvSystemParam &p) {
        p.DefaultMode = PREF_VIDEO_MODE1;
        p.AutoPoweroff = PREF_AUTO_OFF_NEVER;
        p.SetTimeLapseShooting = PREF_LAPSE_500MS;
    });
}

// The boot's end as the camera made it; one the session had to take down
// (the power key not heeded, or the steps over with it still on) is a hang.
// A cut battery ends it whichever way it went.
void end_boot(Boot &boot, launch::Camera &cam)
{
    if (!cam.ended())
        cam.stop();
    boot.ended = boot.cut || !cam.stopped();
    boot.status = cam.status();
}

bool start_camera(const Setup &setup, launch::Camera &cam, const std::string &root)
{
    return cam.start(setup.camera, root, root + "/out.txt", {}, {"ASAN_OPTIONS=detect_leaks=0"});
}

} // namespace

// ---- the steps ----------------------------------------------------------------------------------

// Waits for the camera to come up in a mode: its keys on.
void boot_up(Driver &d)
{
    Step &s = d.begin("boot");
    d.wait_event("board start", kBootSeconds, 0);
    d.wait_keys_on(0, kBootSeconds);
    // The boot's battery blink (LED0 three times) ends before the keys are
    // judged, so that its changes are not read as another blink.
    size_t after_battery = 0;
    d.wait_until(10, [&] {
        size_t n = 0;
        const std::vector<std::string> ev = d.events();
        for (size_t i = 0; i < ev.size() && n < 6; i++)
            if (ev[i].find("gpio 10_0 ") != std::string::npos && ++n == 6)
                after_battery = i + 1;
        return n >= 6;
    });
    // An update that failed at the boot gives its card-error blink: a key
    // pressed over it would cut it short, and neither blink would read whole.
    if (after_battery && update_failed(d))
        d.wait_blink(after_battery);
    d.end(s);
}

// MODE until the mode whose LEDs are `lit`, at most three taps. Each mode
// lights its own LED (record 1 LED1, record 2 LED3, photo LED0); LED2 is
// not the mode's.
void mode_to(Driver &d, const char *name, const char *lit)
{
    if (d.seen_through())
        return;
    Step &s = d.begin(std::string("MODE to ") + name);
    auto there = [&](double seconds) {
        for (auto end = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000)); !d.cam.ended();) {
            if (leds_match(d.leds(), lit))
                return true;
            if (Clock::now() > end)
                return false;
            Driver::pause(0.25);
        }
        return false;
    };
    // The keys are on: the LEDs show the mode at once.
    for (int tap = 0; tap < 3 && !there(tap ? 3 : 0); tap++) {
        const size_t said = d.out().size();
        d.send("key mode tap");
        d.wait_keys_on(said, kModeSeconds);
    }
    d.end(s);
}

// ---- a recording ----------------------------------------------------------------------------------

namespace {

// A REC under way: its press, and where its step, its console and the card
// stood when it was pressed.
struct Recording {
    std::string name;
    Press p;
    std::set<std::string> before;
    size_t said = 0;
    size_t step = 0;        // its step in the boot
    bool step_open = false; // its step not yet ended (a step of the session's own within it ends it)
    bool started = false;
};

// Ended: the channel stopped, or the recording closed by itself (a failed
// write ends it with the channel still running).
bool rec_ended(const Driver &d, const Recording &r)
{
    return d.has_event(kRecStopped, r.p.event_from) || d.said_since(kRecClosed, r.said);
}

// REC tapped: the recording's start and its first picture, or the key's
// failure. A REC that cannot start shows the card-error blink instead.
Recording rec_start(Driver &d, const std::string &name)
{
    Recording r;
    r.name = name;
    r.step = d.boot.steps.size();
    r.p = d.press("REC " + name, d.begin("REC " + name));
    r.step_open = true;
    r.before = card_files(d.root, ".mp4");
    r.said = d.out().size();
    d.send("key rec tap");
    r.started = d.wait_until(8, [&] {
        if (d.has_event(kRecStarted, r.p.event_from))
            return true;
        const std::vector<std::string> ev = d.events();
        return card_error_blink(ev, r.p.event_from, ev.size());
    }) && d.has_event(kRecStarted, r.p.event_from);
    // The seconds count from the encoder's first picture: a loaded host
    // readies the encoder late, and a recording stopped before it holds
    // nothing. A boot without a failure must record: it waits as long as a
    // loaded host's cold encoder takes.
    const double first = d.boot.fault.empty() ? kFirstPictureCleanSeconds : kFirstPictureSeconds;
    if (r.started)
        d.wait_until(first, [&] { return d.has_event(kRecFirstPicture, r.p.event_from) || rec_ended(d, r); });
    return r;
}

// Held `seconds` more, unless it ended by itself; they count towards the
// pictures it must hold.
void rec_hold(Driver &d, Recording &r, double seconds)
{
    if (!r.started || seconds <= 0)
        return;
    r.p.asked += seconds;
    d.wait_until(seconds, [&] { return rec_ended(d, r); });
}

void rec_end_step(Driver &d, Recording &r)
{
    if (r.step_open)
        d.end(d.boot.steps[r.step]);
    r.step_open = false;
}

// The stop, a step of its own (what a stop fails is told there): held
// `hold` seconds more, then REC tapped until the recording ends; or with
// `tap` false, the camera ends it by itself and switches off (a low
// battery): both waited for, `hold` seconds at most each. A recording the
// camera ended by itself is not tapped again (that would start another).
void rec_stop(Driver &d, Recording &r, double hold, bool tap = true)
{
    rec_end_step(d, r);
    const size_t step = d.boot.steps.size();
    d.begin("REC " + r.name + " stop");
    const auto ended = [&] { return rec_ended(d, r); };
    if (tap)
        rec_hold(d, r, hold);
    else if (r.started)
        d.wait_until(hold, ended);
    // The camera takes REC only once the file holds its first second: tap again.
    for (int n = 0; tap && r.started && n < 4 && !ended() && !d.cam.ended(); n++) {
        d.send("key rec tap");
        d.wait_until(3, ended);
    }
    d.wait_keys_free(r.said, 15);
    // The keys come back before the recording says how it ended.
    if (r.started)
        d.wait_until(5, [&] { return d.said_since(kRecClosed, r.said); });
    r.p.movies = added(r.before, card_files(d.root, ".mp4"));
    r.p.made = !r.p.movies.empty();
    d.pressed(r.p);
    if (!tap)
        d.wait_until(hold, [&] { return d.cam.ended(); });
    d.end(d.boot.steps[step]);
}

} // namespace

void record(Driver &d, const std::string &name, double seconds, double lock_after)
{
    if (d.seen_through())
        return;
    Recording r = rec_start(d, name);
    if (lock_after >= 0) {
        rec_hold(d, r, lock_after);
        if (r.started && !rec_ended(d, r))
            d.send("key mode tap");
        rec_hold(d, r, seconds - lock_after);
    } else {
        rec_hold(d, r, seconds);
    }
    rec_stop(d, r, 0);
}

void record_around(Driver &d, const std::string &name, double before, void (*step)(Driver &), double after)
{
    if (d.seen_through())
        return;
    Recording r = rec_start(d, name);
    rec_hold(d, r, before);
    if (r.started && !rec_ended(d, r)) {
        rec_end_step(d, r);
        step(d);
    }
    rec_stop(d, r, after);
}

void record_to_low_battery(Driver &d, const std::string &name, double at, int adc, double readings)
{
    if (d.seen_through())
        return;
    Recording r = rec_start(d, name);
    rec_hold(d, r, at);
    d.send("battery " + std::to_string(adc));
    // It records on while the camera reads the battery low in a row.
    if (r.started && !rec_ended(d, r))
        r.p.asked += readings;
    rec_stop(d, r, readings + kPowerOffSeconds, false);
}

// The photo key in a time-lapse: a series started, kept until `count`
// photos are on the card (at most a few seconds), and stopped.
void time_lapse(Driver &d, size_t count)
{
    if (d.seen_through())
        return;
    Step &s = d.begin("photo time-lapse");
    Press p = d.press("photo key", s);
    const std::set<std::string> before = photo_files(d.root);
    const size_t said = d.out().size();
    const auto failed = [&] { return said_work_failed(d.out().substr(said)); };
    d.send("key rec tap");
    // A loaded host takes longer over a photo: the bound is generous.
    d.wait_until(5 + (double)count * 3,
                 [&] { return added(before, photo_files(d.root)).size() >= count || failed(); });
    // A series that could not start gave the keys back at once: a second tap
    // would start another.
    if (!d.said_since(kSnapFailed, said))
        d.send("key rec tap");
    d.wait_keys_free(said, 10);
    // The series' last photo, at most a few seconds on a loaded host.
    d.wait_until(5, [&] { return !added(before, photo_files(d.root)).empty() || failed(); });
    p.made = !added(before, photo_files(d.root)).empty();
    d.pressed(p);
    d.end(s);
}

namespace {

// The TV cable in until the TV shows a picture, or out until the output is
// taken down. A cable-in is a press whose work is the picture on the TV:
// one that shows none must give the card-error blink.
void tv_send(Driver &d, bool in, const Step &s)
{
    const size_t mark = d.event_count();
    if (!in) {
        d.send("tv out");
        d.wait_event(kTvDown, 5, mark);
        return;
    }
    Press p = d.press("TV cable in", s);
    d.send("tv in");
    d.wait_until(kTvSeconds, [&] {
        const std::vector<std::string> ev = d.events();
        return d.has_event(kTvPicture, mark) || card_error_blink(ev, mark, ev.size());
    });
    p.made = d.has_event(kTvPicture, mark);
    d.pressed(p);
}

} // namespace

void tv_cable(Driver &d, double hold)
{
    if (d.seen_through())
        return;
    Step &s = d.begin("TV cable");
    tv_send(d, true, s);
    Driver::pause(hold);
    tv_send(d, false, s);
    d.end(s);
}

void tv_cable_step(Driver &d, bool in)
{
    if (d.seen_through())
        return;
    Step &s = d.begin(in ? "TV cable in" : "TV cable out");
    tv_send(d, in, s);
    d.end(s);
}

void photo_key(Driver &d, const std::string &name)
{
    if (d.seen_through())
        return;
    Step &s = d.begin(name);
    Press p = d.press(name, s);
    // What the card had free: a camera that finds it full must be right.
    p.free_kb = d.card_free_kb();
    const std::set<std::string> before = photo_files(d.root);
    const size_t said = d.out().size();
    const auto failed = [&] { return said_work_failed(d.out().substr(said)); };
    d.send("key rec tap");
    // The keys come back before a loaded host has saved the photo, which
    // in a boot without a failure waits as long as a first picture may.
    d.wait_keys_on(said, 10);
    const double first = d.boot.fault.empty() ? kFirstPictureCleanSeconds : kFirstPictureSeconds;
    d.wait_until(first, [&] { return !added(before, photo_files(d.root)).empty() || failed(); });
    // A full card switches the camera off.
    if (d.said_since(kCardFull, said))
        d.wait_until(kPowerOffSeconds, [&] { return d.cam.ended(); });
    p.made = !added(before, photo_files(d.root)).empty();
    d.pressed(p);
    d.end(s);
}

void mode_hold(Driver &d, double seconds)
{
    if (d.seen_through())
        return;
    Step &s = d.begin("MODE held");
    const size_t said = d.out().size();
    // Held `seconds` and on until the camera takes the hold: it counts its
    // key scan's passes, which a loaded host spaces wider than their period.
    d.send("key mode press");
    Driver::pause(seconds);
    d.wait_until(kHoldTakenSeconds, [&] { return d.said_since(kHoldTaken, said); });
    d.send("key mode release");
    d.wait_until(5, [&] { return d.said_since(kLockSaid, said); });
    // The mode's LEDs wink while the lock is set.
    Driver::pause(kLockWinkSeconds);
    d.wait_keys_free(said, 10);
    d.end(s);
}

void power_off(Driver &d)
{
    Step &s = d.begin("power key");
    if (!d.cam.ended())
        d.send("key power tap");
    d.boot.powered_off = d.wait_until(kPowerOffSeconds, [&] { return d.cam.ended(); });
    end_boot(d.boot, d.cam);
    d.end(s);
}

void power_cut(Driver &d)
{
    Step &s = d.begin("power cut");
    d.send("power cut");
    d.wait_until(10, [&] { return d.cam.ended(); });
    d.boot.cut = true;
    end_boot(d.boot, d.cam);
    d.end(s);
}

// The computer leaving switches the camera off through the power key's own
// path; a camera still on after it gets the power key.
void usb_disk(Driver &d, double hold, const std::vector<std::string> &names, bool plug)
{
    if (d.seen_through())
        return;
    Step &s = d.begin(names.empty() ? "USB disk" : "USB settings");
    // A cable in since an earlier step: the disk may have come already.
    const size_t said = plug ? d.out().size() : 0;
    const size_t mark = plug ? d.event_count() : 0;
    if (plug)
        d.send("usb host");
    d.wait_until(10, [&] { return d.said_since(kUsbDisk, said); });
    if (!names.empty()) {
        // As a computer writes them, once the camera lists the folder; then
        // two more listings, so that it has seen them.
        d.wait_event(console_words::kSettingsNamesListing, 10, mark);
        std::error_code ec;
        fs::create_directories(d.root + "/mnt/sdcard0/syscfg", ec);
        for (const std::string &n : names)
            write_file(d.root + "/mnt/sdcard0/syscfg/" + n, "");
        const size_t written = d.event_count();
        d.wait_until(10, [&] {
            size_t n = 0;
            const std::vector<std::string> ev = d.events();
            for (size_t i = written; i < ev.size(); i++)
                n += ev[i].find(console_words::kSettingsNamesListing) != std::string::npos;
            return n >= 2;
        });
    }
    Driver::pause(hold);
    d.send("usb none");
    d.wait_until(5, [&] { return d.cam.ended(); });
    d.end(s);
    power_off(d);
}

void usb_cable_in(Driver &d, double hold)
{
    if (d.seen_through())
        return;
    Step &s = d.begin("USB cable in");
    d.send("usb host");
    Driver::pause(hold);
    d.end(s);
}

// The camera runs an update at this boot: it ends by itself with the
// power-off, or stays on showing the failure; the power key then.
void update_boot(Driver &d, const char *press, bool (*took)(const std::string &root), bool blink_shows)
{
    Step &s = d.begin(press);
    Press p = d.press(press, s);
    p.event_from = 0; // its work starts with the boot
    d.wait_event("board start", kBootSeconds, 0);
    d.wait_until(kUpdateSeconds, [&] { return d.cam.ended() || update_failed(d); });
    // Done as the user asked; or, where the update's own blink shows a
    // failure, the camera still on showing it.
    p.made = took(d.root) || (!blink_shows && !d.cam.ended());
    d.pressed(p);
    d.end(s);
    power_off(d);
}

void motion_record(Driver &d, double moving)
{
    if (d.seen_through())
        return;
    Step &s = d.begin("motion recording");
    Press p = d.press("motion recording", s);
    const std::set<std::string> before = card_files(d.root, ".mp4");
    d.send("scene motion on");
    const bool started = d.wait_event(kRecStarted, 15, p.event_from);
    if (started)
        d.wait_event(kRecFirstPicture, 15, p.event_from);
    Driver::pause(moving);
    d.send("scene motion off");
    // The recording stops by itself once the scene is still for its time-out.
    if (started)
        d.wait_event(kRecStopped, 30, p.event_from);
    d.wait_until(10, [&] { return d.said_since(kRecClosed, s.out_from); });
    p.movies = added(before, card_files(d.root, ".mp4"));
    p.made = !p.movies.empty();
    d.pressed(p);
    d.end(s);
}

void repair_boot(const Setup &, Driver &d)
{
    boot_up(d);
    power_off(d);
}

// The last boot: an update the failure left on the card runs first (the
// camera then boots again); then a recording, which must play with sound.
void recovery_boot(const Setup &setup, Driver &d)
{
    d.wait_event("board start", kBootSeconds, 0);
    // Keys on, or an update under way.
    d.wait_until(kBootSeconds, [&] {
        for (const char *u : kUpdateStarts)
            if (d.said_since(u, 0))
                return true;
        return d.said_since(kKeysOn, 0);
    });
    for (const char *u : kUpdateStarts)
        if (d.said_since(u, 0)) {
            Step &s = d.begin("update again");
            d.wait_until(kUpdateSeconds, [&] { return d.cam.ended() || update_failed(d); });
            d.end(s);
            power_off(d);
            d.boot.update_again = true;
            return;
        }
    boot_up(d);
    mode_to(d, "record 1", "01?0");
    const std::set<std::string> before = card_files(d.root, ".mp4");
    // Long enough to hold its first second, which a REC waits for.
    record(d, "record 1", 1.5);
    d.run.presses.pop_back(); // judged by the recovery check instead
    const std::vector<std::string> made = added(before, card_files(d.root, ".mp4"));
    if (!made.empty())
        d.run.recovery_movie = made.back();
    power_off(d);
}

// ---- the seed and the runs ----------------------------------------------------------------------

// The seed: a clean boot that leaves two movies and two photos on the card.
bool make_seed(Setup &setup, const std::string &root)
{
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    Run run;
    run.boots.resize(1);
    {
        launch::Camera cam;
        if (!start_camera(setup, cam, root))
            return false;
        Driver d{setup, root, run, cam, run.boots[0], 0};
        boot_up(d);
        const double rec_s = setup.sample ? 1.5 : 2;
        record(d, "record 1", rec_s);
        mode_to(d, "record 2", "00?1");
        record(d, "record 2", rec_s);
        mode_to(d, "photo", "10?0"); // the default: one photo a press
        // Each photo on the card before the next press: a loaded host saves
        // one well after the keys come back, the first after its encoder's
        // first picture.
        const size_t photos_before = photo_files(root).size();
        for (size_t i = 1; i <= 2; i++) {
            const size_t said = d.out().size();
            d.send("key rec tap");
            d.wait_keys_on(said, kModeSeconds);
            d.wait_until(kFirstPictureCleanSeconds, [&] { return photo_files(root).size() >= photos_before + i; });
        }
        const size_t photos = photo_files(root).size() - photos_before;
        power_off(d);
        size_t movies = 0;
        for (const Press &p : run.presses)
            movies += p.movies.size();
        if (!run.key_errors.empty() || !d.boot.powered_off || movies != 2 || photos != 2) {
            fprintf(stderr,
                    "camsweep: the seed boot in %s did not make its two movies and two photos and power off: %zu "
                    "movies, %zu photos, %s, %zu key errors (its out.txt and events.log)\n",
                    root.c_str(), movies, photos, d.boot.powered_off ? "powered off" : "not powered off",
                    run.key_errors.size());
            return false;
        }
    }
    if (!set_session_prefs(root)) {
        fprintf(stderr, "camsweep: the seed boot left no preferences record\n");
        return false;
    }
    setup.seeded.clear();
    const std::string card = root + "/mnt/sdcard0";
    for (fs::recursive_directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) {
            Seeded s;
            s.path = it->path().string().substr(card.size() + 1);
            s.hash = file_hash(it->path().string(), &s.size);
            setup.seeded.push_back(s);
        }
    for (const char *f : {"events.log", "out.txt", "census.txt", "board.sock"})
        fs::remove(root + "/" + f, ec);
    setup.seed_root = root;
    return true;
}

bool prepare_session(Setup &setup, const std::string &base, const std::string &root)
{
    std::error_code ec;
    fs::remove_all(root, ec);
    if (!copy_tree(base + "/mnt", root + "/mnt") || !copy_tree(base + "/dv", root + "/dv"))
        return false;
    setup.seed_root = root;
    if (setup.session->prepare && !setup.session->prepare(setup, root)) {
        fprintf(stderr, "camsweep: the %s session's preparation in %s failed\n", setup.session->name, root.c_str());
        return false;
    }
    return true;
}

std::vector<PlannedBoot> plan_boots(const Session &session, bool repair_fault)
{
    std::vector<PlannedBoot> plan;
    for (size_t i = 0; i < session.boots.size(); i++)
        plan.push_back({session.boots[i], i, false});
    const size_t repair = session.fault_boot + 1;
    if (repair_fault && repair < plan.size())
        plan.insert(plan.begin() + (long)repair, PlannedBoot{repair_boot, repair, true});
    return plan;
}

Run run_session(const Setup &setup, const std::string &root, const std::string &fault,
                const std::string &repair_fault)
{
    const auto t0 = Clock::now();
    const Session &session = *setup.session;
    Run run;
    run.fault = fault;
    run.repair_fault = repair_fault;
    run.root = root;
    run.fault_boot = session.fault_boot;
    std::error_code ec;
    fs::remove_all(root, ec);
    copy_tree(setup.seed_root + "/mnt", root + "/mnt");
    copy_tree(setup.seed_root + "/dv", root + "/dv");
    const std::vector<PlannedBoot> plan = plan_boots(session, !repair_fault.empty());
    // The last boot runs again once when it was an update the failure left.
    const size_t last = plan.size() - 1;
    bool reran = false;
    for (size_t i = 0, fn = 0; fn < plan.size(); i++) {
        run.boots.emplace_back();
        Boot &boot = run.boots.back();
        std::string conf = session.conf ? session.conf(setup, plan[fn].conf) : "";
        if (i == run.fault_boot && !fault.empty())
            boot.fault = fault;
        if (plan[fn].repair)
            boot.fault = repair_fault;
        if (!boot.fault.empty())
            conf += boot.fault + "\n";
        write_file(root + "/board.conf", conf);
        {
            launch::Camera cam;
            if (start_camera(setup, cam, root)) {
                Driver d{setup, root, run, cam, boot, i};
                plan[fn].fn(setup, d);
                if (d.over && !cam.ended())
                    power_off(d); // what the boot had left went for the failure's sake
                // A camera that powered off by itself in a step (its own
                // auto power-off) skips the power key: its end is taken here.
                end_boot(boot, cam);
            }
        }
        const bool again = fn == last && boot.update_again && !reran;
        reran = reran || again;
        keep_boot(root, boot, i);
        if (!again)
            fn++;
    }
    write_file(root + "/board.conf", "");
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return run;
}

} // namespace sweep
