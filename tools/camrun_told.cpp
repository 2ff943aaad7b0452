#include "tools/camrun_told.h"

#include <algorithm>
#include <cctype>
#include <fnmatch.h>
#include <map>

#include "core/console_words.h"

namespace camrun {
namespace {

namespace said = console_words;
constexpr Role kNote = Role::note, kCause = Role::cause, kCard = Role::card_state, kRestates = Role::restates;
constexpr bool kEnds = true, kGoesOn = false;
constexpr const char *kOwn = "camera: %s";

std::string starting(const char *words) { return std::string(words) + "*"; }

// The first row a line matches holds: the specific rows come before the
// broad ones. A line no row matches stays in camera.log only.
const std::vector<Told> kTold = {
    // The board: each board.conf line it did not take, its socket.
    {"board: *", "%s", kNote, kGoesOn, nullptr, nullptr},

    // The card and the battery.
    {"======no card to record on*", kOwn, kCard, kEnds, "no card", nullptr},
    {said::kCardNotMounted, "camera: the card has no partition it can mount: nothing is recorded", kCard, kEnds,
     "card not mounted", nullptr},
    {said::kCardFull, "camera: the card is full: the camera switches off", kCard, kEnds, "card full", nullptr},
    {said::kCardRemoved, "camera: the card was pulled out: the camera switches off", kCard, kEnds, "no card", nullptr},
    {said::kCardInserted, "camera: a card was put in: the camera switches off to take it", kCard, kEnds, nullptr,
     nullptr},
    {starting(said::kLowBattery), "camera: the battery is low: the camera switches off", kCause, kEnds, nullptr,
     "battery low"},

    // A recording that cannot start or ends by itself.
    {said::kStreamStartFailed, kOwn, kCause, kEnds, nullptr, "REC refused"},
    {"======*records nothing*", kOwn, kCause, kEnds, nullptr, "the mode records nothing"},
    {"======the recording got *", kOwn, kCause, kEnds, nullptr, "too few pictures"},
    {"======*: the recording ends*", kOwn, kRestates, kEnds, nullptr, "recording ended"},
    {"======no file for the recording: *", kOwn, kRestates, kEnds, nullptr, "recording ended"},
    {"======the recording *", kOwn, kRestates, kEnds, nullptr, "recording failed"},
    {"======*: this mode's recordings have no sound", kOwn, kCause, kGoesOn, nullptr, "no sound"},
    {"======this recording*", kOwn, kNote, kGoesOn, nullptr, "no sound"},
    {"*frames lost upstream: * in all", kOwn, kNote, kGoesOn, nullptr, "pictures lost"},

    // A file call or shell command the card or the flash refused, a movie
    // or a photo on the card.
    {"======* of * failed (*", kOwn, kCause, kGoesOn, nullptr, "a file call failed"},
    {"======* failed (*status *", kOwn, kCause, kGoesOn, nullptr, "a shell command failed"},
    {"======/mnt/sdcard0/*", kOwn, kNote, kGoesOn, nullptr, nullptr},
    {"======*photo*", kOwn, kCause, kGoesOn, nullptr, "no photo"},

    // The updates, the settings text and the preferences.
    {"======*update failed*", kOwn, kCause, kEnds, nullptr, "update failed"},
    {"======update *", kOwn, kCause, kGoesOn, nullptr, "update not installed"},
    {"======the update image *", kOwn, kCause, kGoesOn, nullptr, nullptr},
    {"======*syscfg2.txt*", kOwn, kCause, kGoesOn, nullptr, nullptr},
    {"======the preferences were not saved*", kOwn, kCause, kGoesOn, nullptr, "preferences not saved"},

    // MODE held with the lock off in the preferences does nothing visible.
    {std::string(said::kLockSetting) + "0",
     "camera: MODE held: the exposure/white-balance lock is off in the settings (syscfg2.txt)", kNote, kGoesOn,
     nullptr, nullptr},
};

// The line without the camera's run of `=` before its message.
std::string own_words(const std::string &line)
{
    const std::string t = trimmed(line);
    const size_t b = t.find_first_not_of('=');
    return b == std::string::npos ? "" : trimmed(t.substr(b));
}

// What alike lines share: the line with its numbers and the names of its
// files taken out (their folders stay: a movie's write is not the
// preferences').
std::string shape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '/' && (i == 0 || text[i - 1] == ' ')) {
            const size_t end = std::min(text.find_first_of(" ),:;", i), text.size());
            out += text.substr(i, text.rfind('/', end - 1) + 1 - i);
            i = end;
        } else if (isdigit((unsigned char)text[i])) {
            out += '#';
            while (i < text.size() && isdigit((unsigned char)text[i]))
                i++;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool on_the_card(const ToldLine &t) { return t.text.find("/mnt/sdcard0/") != std::string::npos; }

} // namespace

std::string trimmed(const std::string &line)
{
    const size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return line.substr(b, line.find_last_not_of(" \t\r\n") - b + 1);
}

const std::vector<Told> &told_rows() { return kTold; }

const Told *told_of(const std::string &line)
{
    const std::string t = trimmed(line);
    for (const Told &row : kTold)
        if (fnmatch(row.pattern.c_str(), t.c_str(), 0) == 0)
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

std::vector<std::string> group_lines(const std::vector<ToldLine> &group)
{
    bool card_told = false, cause_told = false;
    for (const ToldLine &t : group) {
        card_told = card_told || t.row->role == Role::card_state;
        cause_told = cause_told || t.row->role == Role::card_state || t.row->role == Role::cause;
    }
    // A refused call on a card whose state was told (pulled, full) is that
    // state's doing.
    auto kept = [&](const ToldLine &t) {
        if (t.row->role == Role::restates)
            return !cause_told;
        return !(card_told && t.row->role == Role::cause && on_the_card(t));
    };
    std::vector<const ToldLine *> order;
    for (Role role : {Role::card_state, Role::cause, Role::note, Role::restates})
        for (const ToldLine &t : group)
            if (t.row->role == role && kept(t))
                order.push_back(&t);

    std::vector<std::string> lines;
    std::vector<size_t> alike;
    std::map<std::pair<const Told *, std::string>, size_t> first; // of each shape: its index in `lines`
    for (const ToldLine *t : order) {
        auto [it, fresh] = first.emplace(std::make_pair(t->row, shape(t->text)), lines.size());
        if (!fresh) {
            alike[it->second]++;
            continue;
        }
        lines.push_back(t->text);
        alike.push_back(0);
    }
    for (size_t i = 0; i < lines.size(); i++)
        if (alike[i])
            lines[i] += " (and " + std::to_string(alike[i]) + " more alike)";
    return lines;
}

const ToldLine *cause_of(const std::vector<ToldLine> &told, size_t from)
{
    using Rule = bool (*)(const Told &);
    static const Rule rules[] = {
        [](const Told &r) { return r.role == Role::card_state; },
        [](const Told &r) { return r.role == Role::cause && r.ends; },
        [](const Told &r) { return r.role == Role::cause; },
        [](const Told &r) { return r.role == Role::restates && r.ends; },
    };
    for (Rule rule : rules)
        for (const ToldLine &t : told)
            if (t.at >= from && rule(*t.row))
                return &t;
    return nullptr;
}

} // namespace camrun
