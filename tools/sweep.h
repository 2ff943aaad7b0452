// camsweep's parts: the session it drives on a board root, the checks it
// makes of what the camera did, and the media decoding those checks use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sweep {

// A file the seed boot left on the card, to be found unchanged after a run.
struct Seeded {
    std::string path; // below the card
    uintmax_t size = 0;
    uint64_t hash = 0;
};

// What the sweep shares between runs: where the camera is, the seeded root.
struct Setup {
    std::string camera;    // the camera binary
    std::string seed_root; // the seed boot's root: its card and flash are copied
    std::vector<Seeded> seeded;
    bool sample = false;   // CI's shorter session
};

// A key press whose work must show as a file, or else as the card-error blink.
struct Press {
    std::string what;      // "REC record 1", "REC record 2", "photo key"
    size_t event_from = 0; // events.log lines before the press
    size_t event_to = 0;   // and once its work was over
    bool made = false;     // a new movie or photo came of it
};

// One step of the session: the console and events.log it spans.
struct Step {
    std::string name;
    size_t event_from = 0, event_to = 0;
    size_t out_from = 0, out_to = 0;
};

// What one boot did.
struct Boot {
    std::vector<std::string> events; // events.log
    std::string out;                 // the console
    std::vector<Step> steps;
    bool ended = false;              // the process ended by itself
    bool powered_off = false;        // after the power key, within the limit
    int status = 0;                  // waitpid's
};

// One run: a failure (a board.conf line; empty for the clean run) over the session.
struct Run {
    std::string fault;
    std::string root;
    Boot first, second;
    std::vector<Press> presses;
    std::vector<std::string> key_errors; // keys the control socket did not answer "ok"
    std::vector<std::string> movies_made, photos_made; // new on the card after the first boot
    std::string recovery_movie;                        // made at the second boot
    double seconds = 0;
};

// A check's verdict.
struct Verdict {
    const char *name;
    bool held;
    std::string why; // short, when it did not hold (or why it could not be judged)
};

// The session (sweep_session.cpp).
bool make_seed(Setup &setup, const std::string &root);
Run run_session(const Setup &setup, const std::string &root, const std::string &fault);
uint64_t file_hash(const std::string &path, uintmax_t *size);

// The checks (sweep_checks.cpp), in the report's order.
// `clean` is the clean run, whose console tells what is news (null: none).
std::vector<Verdict> check_run(const Setup &setup, const Run &run, const Run *clean);
// LED0 and LED2 gave the card-error blink within events.log lines [from, to).
bool card_error_blink(const std::vector<std::string> &events, size_t from, size_t to);
// Whether the injected failure happened in the first boot, and where ("" when not).
bool fault_fired(const Run &run, std::string *where);

// Media (sweep_checks.cpp): every packet of every stream decodes.
struct Decoded {
    bool opened = false;
    int video_frames = 0, audio_frames = 0;
    int errors = 0;
    std::string first_error;
};
Decoded decode_all(const std::string &path);

// Census lines of ROOT/census.txt: "request 0x... COUNT DEVICES", "file CALL COUNT".
struct Census {
    std::map<uint32_t, unsigned> requests;
    std::map<std::string, unsigned> files;
    bool read = false;
};
Census read_census(const std::string &path);

// The events.log lines and console text of a root's boot N (1 or 2).
std::vector<std::string> read_lines(const std::string &path);
std::string read_text(const std::string &path);

} // namespace sweep
