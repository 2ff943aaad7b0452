// What camrun shows on the terminal of what the camera and its board say on
// the console (camera.log): one table of console patterns, each with the
// short line the terminal shows and what it means for the recording and the
// card. The camera's words are its interface here: the patterns hold only
// the stable part of each line.
#pragma once

#include <string>

namespace camrun {

// What a told line means for a recording.
enum class Means {
    note,     // shown, nothing more
    no_movie, // the running recording ends, or none can start
};

struct Told {
    const char *pattern; // fnmatch(3) pattern over the whole console line, its ends trimmed
    const char *says;    // the terminal's line; "%s" stands for the line's own words
    Means means;
    const char *card; // the status line's word for the card from now on; nullptr: unchanged
};

// The row a console line matches (the first in the table), or nullptr.
const Told *told_of(const std::string &line);

// The terminal's line for `line`, which matched `row`.
std::string terminal_line(const Told &row, const std::string &line);

} // namespace camrun
