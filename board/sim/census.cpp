// $BOARD_ROOT/census.txt: every driver request and file call kind the
// firmware made since the board came up, with how often, written when the
// camera's process ends or the board cuts its power, and when a control
// client asks (`census`). A sweep reads it to know which `fail_once` and
// `fail_file_once` values strike a real call, and which calls a step made.
#include "board/sim/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace sim {
namespace {

Hooks census_hooks([] {
    static bool registered = false; // the board may restart; the exit is one
    if (!registered) {
        registered = true;
        atexit(write_census);
    }
});

// The census so far, as a client asks between a session's steps.
std::string cmd_census(const std::vector<std::string> &a)
{
    if (!a.empty())
        return "error: usage: census";
    write_census();
    return "ok";
}

CommandRegistration reg_census("census", cmd_census);

} // namespace

void write_census()
{
    std::vector<std::string> lines = request_census();
    const std::vector<std::string> files = file_census();
    lines.insert(lines.end(), files.begin(), files.end());
    std::sort(lines.begin(), lines.end());
    // Aside and renamed, so that a reader never finds half a census.
    const std::string path = root() + "/census.txt", temp = path + ".tmp";
    FILE *f = fopen(temp.c_str(), "w");
    if (!f) {
        fprintf(stderr, "board: cannot write %s\n", printable(temp).c_str());
        return;
    }
    for (const std::string &line : lines)
        fprintf(f, "%s\n", line.c_str());
    const bool written = fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (fclose(f) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "board: cannot write %s\n", printable(path).c_str());
        unlink(temp.c_str());
    }
}

} // namespace sim
