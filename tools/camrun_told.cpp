#include "tools/camrun_told.h"

#include <fnmatch.h>

namespace camrun {
namespace {

constexpr Means kNote = Means::note, kNoMovie = Means::no_movie;
constexpr const char *kOwn = "camera: %s";

// The first row a line matches holds: the specific rows come before the
// broad ones. A line no row matches stays in camera.log only.
const Told kTold[] = {
    // The board: each board.conf line it did not take, its socket.
    {"board: *", "%s", kNote, nullptr},

    // The card.
    {"======no card to record on*", kOwn, kNoMovie, "no card"},
    {"no card partition mounted", "camera: the card has no partition it can mount: nothing is recorded", kNoMovie,
     "card not mounted"},
    {"AMSG_CARD_STATE_FULL", "camera: the card is full: the camera switches off", kNoMovie, "card full"},
    {"card_detect remove", "camera: the card was pulled out: the camera switches off", kNoMovie, "no card"},
    {"card_detect insert", "camera: a card was put in: the camera switches off to take it", kNote, nullptr},

    // A recording that cannot start or ends by itself.
    {"KX_DV_StartGetStream failed*", kOwn, kNoMovie, nullptr},
    {"======*: the recording ends*", kOwn, kNoMovie, nullptr},
    {"======the recording *", kOwn, kNoMovie, nullptr},
    {"======*records nothing*", kOwn, kNote, nullptr},
    {"======REC *", kOwn, kNote, nullptr},
    {"======this recording*", kOwn, kNote, nullptr},
    {"*frames lost upstream: * in all", kOwn, kNote, nullptr},

    // A file call the card or the flash refused, a movie or photo on the card.
    {"======* of * failed (*", kOwn, kNote, nullptr},
    {"======/mnt/sdcard0/*", kOwn, kNote, nullptr},
    {"======*photo*", kOwn, kNote, nullptr},

    // The updates and the settings text.
    {"======*update failed*", kOwn, kNote, nullptr},
    {"======update *", kOwn, kNote, nullptr},
    {"======the update image *", kOwn, kNote, nullptr},
    {"======*syscfg2.txt*", kOwn, kNote, nullptr},

    // MODE held with the lock off in the preferences does nothing visible.
    {"app_pref_user->enableAELockorAWBLock = 0",
     "camera: MODE held: the exposure/white-balance lock is off in the settings (syscfg2.txt)", kNote, nullptr},
};

std::string trimmed(const std::string &line)
{
    const size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return line.substr(b, line.find_last_not_of(" \t\r\n") - b + 1);
}

// The line without the camera's run of `=` before its message.
std::string own_words(const std::string &line)
{
    const std::string t = trimmed(line);
    const size_t b = t.find_first_not_of('=');
    return b == std::string::npos ? "" : trimmed(t.substr(b));
}

} // namespace

const Told *told_of(const std::string &line)
{
    const std::string t = trimmed(line);
    for (const Told &row : kTold)
        if (fnmatch(row.pattern, t.c_str(), 0) == 0)
            return &row;
    return nullptr;
}

std::string terminal_line(const Told &row, const std::string &line)
{
    std::string out = row.says;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, own_words(line));
    return out;
}

} // namespace camrun
