// What camrun shows on the terminal of what the camera and its board say on
// the console (camera.log): one table of console patterns, each with the
// short line the terminal shows, its part in a failure and what it means
// for the recording and the status line. The camera's words are its
// interface here: the patterns hold only the stable part of each line, and
// the table's test checks each against the firmware's sources.
//
// Told lines come to the terminal in groups (what the camera said about one
// failure): a group's causes first, then its notes; a line that restates an
// outcome only when its group told no cause; alike lines once, with how many
// more there were.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace camrun {

// A told line's part in a failure.
enum class Role {
    note,       // shown in its turn
    cause,      // why something failed: shown first
    card_state, // the card's state: a cause that also stands for the group's refused calls on the card
    restates,   // an outcome its cause tells better: shown only when its group told no cause
};

struct Told {
    const char *name; // the row's name, as its tests call it
    // fnmatch(3) patterns over the whole console line, its ends trimmed:
    // the row holds a line that any of them matches
    std::vector<std::string> patterns;
    const char *says; // the terminal's line; "%s" stands for the line's own words
    Role role;
    bool ends;        // the running recording ends, or none can start
    const char *card; // the status line's word for the card from now on; nullptr: unchanged
    const char *word; // the status line's word for the failure; nullptr: none
    // A loaded host's loss, which the camera counts and tells: shown, and no
    // run fails for it (what a busy host does must not decide the verdict).
    bool host_loss = false;
};

// A console line without the blanks and line ends around it.
std::string trimmed(const std::string &line);

// The table, in the order lines are matched against it.
const std::vector<Told> &told_rows();

// The row a console line matches (the first in the table), or nullptr.
const Told *told_of(const std::string &line);

// The pattern of `row` that `line` matches, or nullptr.
const std::string *pattern_of(const Told &row, const std::string &line);

// The terminal's line for `line`, which matched `row`.
std::string terminal_line(const Told &row, const std::string &line);

// A console line the terminal tells.
struct ToldLine {
    std::string text; // the terminal's line
    const Told *row;
    size_t at; // the console line's index
};

// The terminal's lines for one group of told lines, in order.
std::vector<std::string> group_lines(const std::vector<ToldLine> &group);

// The status line's word for the failure one group told: its cause's (as
// cause_of picks it), else the first word any of its lines has; nullptr
// when none has one.
const char *failure_word(const std::vector<ToldLine> &group);

// Why a recording ended or could not start, of `told` from console line
// `from` on: the card's state, else a cause that ends it, else the first
// cause, else an outcome that ends it; nullptr when none was told.
const ToldLine *cause_of(const std::vector<ToldLine> &told, size_t from);

// The cause camrun's verdict names, in the terminal's words, for a
// recording that started at console line `from` (`started`), or for a REC
// pressed there that started none: what the camera told from `from` on;
// else `end`, how the camera ended when it did not switch itself off (a
// signal, its power cut); else, for a REC that started nothing, a cause
// told before `from` that keeps any recording from starting (a low
// battery). Empty when there is none. A failure told before a recording
// started (a refused write at the boot) is the boot's, never its cause.
std::string verdict_cause(const std::vector<ToldLine> &told, size_t from, bool started, const std::string &end);

} // namespace camrun
