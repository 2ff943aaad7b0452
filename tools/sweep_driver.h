// camsweep's driver of one boot: the keys and cables it sends through the
// board's control socket, what it waits for (each wait bounded), and the
// steps the sessions are made of.
#pragma once

#include "core/console_words.h"
#include "core/pref_record.h"
#include "tools/launch.h"
#include "tools/sweep.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace sweep {

// The console's words that the keys are read again, or not.
using console_words::kKeysOff;
using console_words::kKeysOn;

struct Driver {
    const Setup &setup;
    const std::string root;
    Run &run;
    launch::Camera &cam;
    Boot &boot;
    size_t boot_index;
    bool over = false; // the failure has been seen through: only the power key is left

    // Whether the boot with the failure has shown all it has to: the failure
    // came in a step and the step after it has ended (the told check reads
    // no further). The steps after it then go, but for the power key: the
    // boot is only as long as the failure needs.
    bool seen_through();

    std::vector<std::string> events() const;
    size_t event_count() const;
    std::string out() const;
    bool has_event(const std::string &text, size_t from) const;
    bool said_since(const std::string &text, size_t from) const;

    // Waits at most `seconds` for `done` (false also once the camera ended).
    template <class Fn> bool wait_until(double seconds, Fn done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
        while (!done()) {
            if (std::chrono::steady_clock::now() > end || cam.ended())
                return done();
            // Each look reads events.log and the console whole: not too often.
            pause(0.1);
        }
        return true;
    }
    bool wait_event(const std::string &text, double seconds, size_t from)
    {
        return wait_until(seconds, [&] { return has_event(text, from); });
    }
    bool wait_keys_on(size_t from, double seconds);
    bool wait_keys_free(size_t from, double seconds);

    // One control line; one not answered "ok" is kept against the run.
    void send(const std::string &line);
    // The board's LEDs, LED0..LED3 as 0/1 characters.
    std::string leds();
    // The card's free KiB as the board counts it (-1: no answer).
    long card_free_kb();

    // A press in step `s`, and its end: its spans, once the blink's time
    // passed when nothing came of it.
    Press press(const std::string &what, const Step &s) const;
    void pressed(Press &p);
    // Waits for a card-error blink in the events from `from` on: it ends once
    // the blink is seen, and a loaded host starts the blink late.
    bool wait_blink(size_t from);

    Step &begin(const std::string &name);
    // The step's end: its spans, and the census so far.
    void end(Step &s);

    static void pause(double seconds);
};

// The steps sessions are made of (sweep_session.cpp).
void boot_up(Driver &d);
void mode_to(Driver &d, const char *name, const char *lit);
// REC held `seconds` from the first picture; MODE tapped after `lock_after`
// seconds of it (a lock into ALARM) when that is not negative.
void record(Driver &d, const std::string &name, double seconds, double lock_after = -1);
// REC held `before` seconds from its first picture, then `step`, a step of
// the session's own while it records (a cable in and out), then `after`
// seconds more in the stop's step before REC stops it.
void record_around(Driver &d, const std::string &name, double before, void (*step)(Driver &), double after);
// REC held `at` seconds, then the battery's value lowered to `adc`: the
// camera ends the recording by itself once it has read the battery low for
// `readings` seconds, and switches off. The stop's step waits for both.
void record_to_low_battery(Driver &d, const std::string &name, double at, int adc, double readings);
void second_rec(Driver &d, const std::string &name, double seconds);
void time_lapse(Driver &d, size_t count);
// The TV cable in until the TV shows a picture (and `hold` more), then out
// until the output is taken down: one step.
void tv_cable(Driver &d, double hold);
// The TV cable in, or out, as a step of its own ("TV cable in", "TV cable out").
void tv_cable_step(Driver &d, bool in);
// The photo key for one photo (the time-lapse off), a step named `name`:
// the photo on the card, or the key's failure.
void photo_key(Driver &d, const std::string &name);
// MODE held `seconds`, and until the camera takes the hold (the exposure
// and white-balance lock, where the preferences enable it), a step "MODE
// held".
void mode_hold(Driver &d, double seconds);
// The computer's USB connection; `names` are written into syscfg/ as a
// computer writes settings names, then the cable goes out. `plug` false: the
// cable went in at an earlier step (during a recording), and the camera
// becomes the disk since.
void usb_disk(Driver &d, double hold, const std::vector<std::string> &names = {}, bool plug = true);
// The computer's USB cable in, held `hold` seconds: a step "USB cable in".
void usb_cable_in(Driver &d, double hold);
void power_off(Driver &d);
void power_cut(Driver &d);
// A boot that runs an update (no keys): waits for its end, the power key
// when the camera stays on. `press` names the work a user waits for, `took`
// says whether the card's root shows it done; a failure shows as the
// card-error blink when `blink_shows`, else as the update's own endless
// blink (the camera stays on).
void update_boot(Driver &d, const char *press, bool (*took)(const std::string &root), bool blink_shows);
// Motion in the scene starts a recording, its end stops it.
void motion_record(Driver &d, double moving);
// A boot for the repair a failure left, and its failure: up and off.
void repair_boot(const Setup &setup, Driver &d);
// The last boot of every session: a recording that must play with sound.
void recovery_boot(const Setup &setup, Driver &d);

// Helpers the sessions' preparation shares.
// The preferences record in ROOT's flash, changed by `change`.
bool change_prefs(const std::string &root, void (*change)(DvSystemParam &));
void write_file(const std::string &path, const std::string &bytes);
bool copy_tree(const std::string &from, const std::string &to);
std::set<std::string> card_files(const std::string &root, const char *suffix);

} // namespace sweep
