// camsweep's parts: the sessions it drives on a board root, the checks it
// makes of what the camera did, and the words that name a failed step.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sweep {

// Census lines of ROOT/census.txt: "request 0x... COUNT DEVICES", "file CALL COUNT".
struct Census {
    std::map<uint32_t, unsigned> requests;
    std::map<std::string, unsigned> files;
    bool read = false;
};
Census read_census(const std::string &path);

// A file the seed left on the card, to be found unchanged after a run
// (unless the camera said it removed it, as loop recording does).
struct Seeded {
    std::string path; // below the card
    uintmax_t size = 0;
    uint64_t hash = 0;
};

struct Session;

// What the sweep shares between runs of one session.
struct Setup {
    std::string camera;    // the camera binary
    const Session *session = nullptr;
    std::string seed_root; // the session's seed: its card and flash are copied
    std::vector<Seeded> seeded;
    bool sample = false;   // CI's shorter session
};

// A key press whose work must show as a file, or else as the card-error blink.
struct Press {
    std::string what;      // "REC record 1", "photo key", "settings update"
    size_t boot = 0;       // which boot
    size_t event_from = 0; // events.log lines before the press
    size_t event_to = 0;   // and once its work was over
    bool made = false;     // its work shows (a movie, a photo, settings taken in)
    double asked = 0;      // a REC: the seconds it was held from the first picture
    std::vector<std::string> movies; // a REC: what it made
    long free_kb = -1;     // a photo key: the card's free KiB before it (-1: not asked)
    size_t out_from = 0, out_to = 0; // its console
};

// One step of a boot: the console and events.log it spans, and the census
// the board wrote at its end.
struct Step {
    std::string name;
    size_t event_from = 0, event_to = 0;
    size_t out_from = 0, out_to = 0;
    Census census; // the calls the boot made up to this step's end
};

// What one boot did.
struct Boot {
    std::string fault;               // its board.conf failure line(s), if any
    std::vector<std::string> events; // events.log
    std::string out;                 // the console
    std::vector<Step> steps;
    bool ended = false;              // the process ended (by itself, or as the session cut it)
    bool powered_off = false;        // after the power key, within the limit
    bool cut = false;                // the session cut its power
    bool update_again = false;       // the last boot found an update to run first
    int status = 0;                  // waitpid's
};

// One run: a failure (a board.conf line; empty for the clean run) in one
// boot of a session, and the boots that follow it.
struct Run {
    std::string fault;        // the failure of the fault boot
    std::string repair_fault; // a second failure, in the boot after it (its repair)
    std::string root;
    std::vector<Boot> boots;
    size_t fault_boot = 0;
    std::vector<Press> presses;
    std::vector<std::string> key_errors; // keys the control socket did not answer "ok"
    std::string recovery_movie;          // made at the last boot
    double seconds = 0;
    const Boot &faulted() const { return boots[fault_boot]; }
};

// A session: what is on the card and in board.conf, and its boots. The
// failure goes into boot `fault_boot`; the last boot is clean and must record.
struct Driver;
// Which requests a session sweeps: every one, none (its own work is on the
// card and the flash), or those made on its devices and the ones it lists
// by their numbers (a device's that the session's steps make beside
// another's work).
struct Requests {
    bool all = false;
    std::vector<std::string> devices; // as the firmware opens them: "/dev/vda"
    std::vector<unsigned long> numbers;
};
struct Session {
    const char *name;
    const char *what;
    // Lines boot N's board.conf holds (a smaller card, a key held).
    std::string (*conf)(const Setup &, size_t boot);
    // Adds to the seed's card and flash what the session starts from, a
    // boot of its own included where all runs share it; false when it
    // could not.
    bool (*prepare)(Setup &, const std::string &root);
    std::vector<void (*)(const Setup &, Driver &)> boots;
    size_t fault_boot;
    // The steps of the fault boot whose calls this session sweeps (empty:
    // all): what it does that the others do not. Calls every session makes
    // alike (the boot's, a mode's start) are swept in the main session.
    std::vector<std::string> own_steps;
    // Which requests it sweeps beside its file calls.
    Requests requests;
    // CI's sample of this session's failures.
    std::vector<std::string> sample;
    // The step the boot with the failure runs to at least, where what comes
    // after the failure is the session's point (nullptr: the step after the
    // failure's).
    const char *runs_to = nullptr;
    // Runs at a time per core when -j is not given: a run whose recordings
    // take a camera less than a core leaves room for more.
    double runs_per_core = 1;
};
const std::vector<Session> &sessions();
const Session *find_session(const std::string &name);
// Whether the session sweeps the request.
bool sweeps_request(const Session &s, uint32_t request);

// The seed (sweep_session.cpp): a clean boot that leaves two movies and two
// photos on a card, the files every session's runs must keep.
bool make_seed(Setup &setup, const std::string &root);
// A session's seed: a copy of the seed at `base`, and what the session adds.
bool prepare_session(Setup &setup, const std::string &base, const std::string &root);
// A run's boots in order: the session's, and for a failure in the next
// boot's repair a boot of its own for it, before the clean last boot, so
// that what the camera leaves once the failure is gone is what is judged.
struct PlannedBoot {
    void (*fn)(const Setup &, Driver &);
    size_t conf;  // the session's boot whose board.conf it takes
    bool repair;  // the boot that takes the repair's failure
};
std::vector<PlannedBoot> plan_boots(const Session &session, bool repair_fault);
// One run on ROOT.
Run run_session(const Setup &setup, const std::string &root, const std::string &fault,
                const std::string &repair_fault = "");
uint64_t file_hash(const std::string &path, uintmax_t *size);

// A check's verdict.
struct Verdict {
    const char *name;
    bool held;
    std::string why; // short, when it did not hold (or why it could not be judged)
};

// The checks (sweep_checks.cpp), in the report's order; their names.
// `clean` is the clean run, whose console tells what is news (null: none).
std::vector<Verdict> check_run(const Setup &setup, const Run &run, const Run *clean);
std::vector<const char *> check_names();
// The step that spans events.log line `i`; one the board logged between a
// step's end and the next one's start is the step's before it.
const Step *step_of(const Boot &b, size_t i);
// LED0 and LED2 gave the card-error blink within events.log lines [from, to).
bool card_error_blink(const std::vector<std::string> &events, size_t from, size_t to);
// A press's console says its work failed (the recording, the photo): its
// card-error blink must show whatever it left on the card.
bool said_work_failed(const std::string &console);
// A photo key that found the card full: the camera said so and switched
// itself off (its power-off blink shows it, and the card-error blink has
// no time to), on a card that had no more free than the photos' reserve.
bool found_card_full(const Run &run, const Press &p);
// Whether the injected failure happened in the fault boot, and in which
// step ("" when not).
bool fault_fired(const Run &run, std::string *where);
// The events.log line that tells the failure: fail_once / fail_from ...
bool is_fault_line(const std::string &event);

// The words that name a failed call (sweep_told.cpp): from the fault's
// events.log line, the request's names as its header gives them or the
// file call's; a told line holds one of them.
std::vector<std::string> words_for(const std::string &fault_event);
// Whether a console line names one of `words` (letters and digits only,
// any case: "DU_DUZ_VENC_GetStream" names VENC_GET_STREAM).
bool names_any(const std::string &line, const std::vector<std::string> &words);
// The seconds of sound the console said a movie is short by (records left
// out, or sound that did not come before its stop).
double told_sound_left_out(const Run &run, const std::string &movie);
// The header names of a request number, one for each device that has it
// (none when no request header has it).
std::vector<std::string> request_names(uint32_t request);

// The events.log lines and console text of a root.
std::vector<std::string> read_lines(const std::string &path);
std::string read_text(const std::string &path);
std::vector<std::string> split_lines(const std::string &text);

} // namespace sweep
