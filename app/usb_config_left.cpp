// The names an earlier connection left in syscfg/ (a power cut while the
// camera was a USB disk, a save, a removal or a reading that failed): applied
// at the next start, or at the next cable-in's clearing when that start could
// not list them, saved, and only then removed. A clock name whose clock is
// not set (the chip refuses it, or cannot be read) stays, with its marker,
// for the next start.
#include "app/usb_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

#include "app/devices/date_time.h"
#include "app/devices/rtc.h"
#include "app/leds.h"
#include "app/pref.h"
#include "app/usb_config_names.h"
#include "board/board.h"
#include "core/regular_file.h"
#include "recorder/rec_card.h"

using namespace usb_names;

namespace {

// The names an earlier connection left in syscfg/, and its unread marker.
struct LeftNames {
    std::vector<std::string> names;   // in the order a connection's listing applies them
    std::vector<std::string> markers; // the markers, their temporaries a cut left with them
    bool unread = false;              // a marker: no connection read the names
    UnreadMarker marker;              // what the marker written last says
    std::string speaks;               // its name
    MarkerContent content;            // what it holds; nothing known when not whole (a cut before its sync)
};

// Entries of a marker's name that are no file, told once a power cycle.
std::set<std::string> told_no_file;

// Only a file is a marker: a folder of that name (the computer's) is told
// and left as it is. One the card would not stat (told) is taken as the
// marker it may be.
bool marker_file(const std::string &name)
{
    struct stat st = {};
    const int there = board_file_check(std::string(kNamesDir) + "/" + name, &st);
    if (there <= 0)
        return there < 0;
    if (S_ISREG(st.st_mode))
        return true;
    if (told_no_file.insert(name).second)
        printf("======syscfg/%s is no file, so no unread marker: it is left as it is\n", name.c_str());
    return false;
}

// Of two markers, the one written last: one a start set the clock from (no
// connection's marker is written after it: its names are cleared first),
// then the later reading of the chip, a whole one before a temporary.
bool written_after(const UnreadMarker &a, const UnreadMarker &b)
{
    return std::make_tuple(a.set_at_start, a.has_end, a.end, a.whole) >
           std::make_tuple(b.set_at_start, b.has_end, b.end, b.whole);
}

LeftNames sort_left_names(std::vector<std::string> entries)
{
    LeftNames left;
    std::sort(entries.begin(), entries.end());
    for (const std::string &entry : entries) {
        UnreadMarker marker;
        if (settings_name(entry.c_str())) {
            left.names.push_back(entry);
        } else if (unread_marker(entry, &marker) && marker_file(entry)) {
            // A temporary a cut left counts: its name was whole at its open.
            left.markers.push_back(entry);
            if (!left.unread || written_after(marker, left.marker))
                left.marker = marker, left.speaks = entry;
            left.unread = true;
        }
    }
    if (left.unread)
        read_marker_content(left.speaks, &left.content);
    return left;
}

// What came of the clock name written last of those an earlier connection
// left.
enum class ClockKind {
    none,
    moved_on,    // unread: set moved on by the time the chip ran since that connection's end
    given,       // set as the computer gave it: nothing tells how long ago
    lost_time,   // the chip lost its time since the clock was last known: set as said in a line of its own
    held,        // that connection (or an earlier start) set it, and the chip ran on from it
    chip_kept,   // not ahead of the chip's, and nothing tells how long ago it was given
    refused,     // the chip refused it: kept on the card for the next start
    chip_unread, // the chip could not be read, which says which clock is true: kept for the next start
    marker_kept, // the marker could not be made to say the clock is set: kept for the next start
    no_date,     // no date the clock can take
    past_range,  // moved on, no date the clock can take
};

struct LeftClock {
    ClockKind kind = ClockKind::none;
    std::string text;   // the clock set, or to be set
    long long ran = 0;  // moved_on: the seconds the chip ran
    long long span = 0; // moved_on: the connection's length, when its marker keeps its start
    bool has_span = false;
    std::string by_start; // held, lost_time: the name an earlier start set the clock from
};

// Which clock keeps the user's clock most true. The computer's clock is
// the user's word, the chip's the time since: with the chip's reading at
// the connection's end (the marker's), an unread clock is moved on by the
// time the chip ran since; a chip behind that reading lost its time, and the
// clock is set to the latest that can still be trusted (the computer's, or
// the chip's at that end when it ran from the computer's). A marker a start
// set the clock from moves nothing on again: the chip ran on from that
// clock. Without a marker, the computer's clock is at least as old as the
// truth: set when the chip is behind it, else the chip's kept.
LeftClock choose_left_clock(const LeftNames &left, const std::string &name, time_t given, time_t now)
{
    LeftClock c;
    c.text = name_clock_text(name.c_str());
    const UnreadMarker &m = left.marker;
    const bool set_then = left.unread && m.taken == name;
    if (left.unread && m.set_at_start) {
        c.by_start = m.taken;
        c.kind = now < m.end ? ClockKind::lost_time : ClockKind::held;
        c.text = clock_text_of_seconds(m.end);
    } else if (left.unread && m.has_end) {
        if (now < m.end) {
            c.kind = ClockKind::lost_time;
            if (set_then)
                c.text = clock_text_of_seconds(m.end);
        } else if (set_then) {
            c.kind = ClockKind::held;
        } else {
            c.ran = (long long)(now - m.end);
            c.text = clock_text_of_seconds(given + (time_t)c.ran);
            c.kind = settable_clock(c.text) ? ClockKind::moved_on : ClockKind::past_range;
            c.has_span = left.content.has_start && left.content.start <= m.end;
            c.span = c.has_span ? (long long)(m.end - left.content.start) : 0;
        }
    } else if (now >= given) {
        c.kind = set_then ? ClockKind::held : ClockKind::chip_kept;
    } else {
        c.kind = ClockKind::given;
    }
    return c;
}

void tell_lost_time(const LeftNames &left, const std::string &name, const LeftClock &c, time_t now)
{
    const std::string since = c.by_start.empty()
                                  ? "the connection that left syscfg/" + name + " ended"
                                  : "an earlier start set the clock from syscfg/" + c.by_start;
    const char *set = !c.by_start.empty() ? "the clock that start set, run on"
                      : left.marker.taken == name ? "the chip's clock at that end, run on from that name's"
                                                  : "the computer's clock in that name";
    printf("======the clock chip lost its time since %s: it reads %s, behind the %s it read then; the clock is set to "
           "%s, %s, behind the true time by as long as the camera was off\n",
           since.c_str(), clock_text_of_seconds(now).c_str(), clock_text_of_seconds(left.marker.end).c_str(),
           c.text.c_str(), set);
}

// Before a clock is set from a marker's names, the marker is renamed to say
// so: a later start that finds it (the names' removal refused, or a cut
// before it) moves nothing on again. Renamed first, for a cut between the
// two then leaves at worst the chip's own clock, never one moved on twice.
// False (told with the card-error blink) when the card refuses the rename:
// nothing is set.
bool mark_clock_set(LeftNames &left, const std::string &name, const LeftClock &c, std::string *was)
{
    time_t clock = 0;
    const std::string from = c.by_start.empty() ? name : c.by_start;
    if (!left.unread || !clock_text_seconds(c.text, &clock))
        return true;
    const std::string marked = set_marker_name(clock, from);
    if (marked == left.speaks)
        return true;
    const std::string dir = std::string(kNamesDir) + "/";
    if (bd_rename((dir + left.speaks).c_str(), (dir + marked).c_str()) != 0) {
        printf("======the unread marker syscfg/%s cannot be renamed to syscfg/%s (%s): the clock of syscfg/%s is not "
               "set, lest a later start move it on again; both stay on the card for the next start\n",
               left.speaks.c_str(), marked.c_str(), strerror(errno), name.c_str());
        card_error_blink();
        return false;
    }
    *was = left.speaks;
    std::replace(left.markers.begin(), left.markers.end(), left.speaks, marked);
    left.speaks = marked;
    return true;
}

// A clock the chip refused: the marker says again that nothing was set.
void unmark_clock_set(LeftNames &left, const std::string &was)
{
    if (was.empty())
        return;
    const std::string dir = std::string(kNamesDir) + "/";
    if (bd_rename((dir + left.speaks).c_str(), (dir + was).c_str()) != 0) {
        printf("======the unread marker syscfg/%s cannot be renamed back to syscfg/%s (%s): the next start takes its "
               "clock for set, and keeps the chip's\n",
               left.speaks.c_str(), was.c_str(), strerror(errno));
        return;
    }
    std::replace(left.markers.begin(), left.markers.end(), left.speaks, was);
    left.speaks = was;
}

// Sets the clock of the name written last as choose_left_clock says. A
// chip that cannot be read sets nothing: which clock is true depends on its
// reading. A refusal, and a chip that cannot be read, are told with the
// card-error blink; the name stays for the next start.
LeftClock take_left_clock(LeftNames &left, const std::string &name)
{
    if (name.empty())
        return {};
    LeftClock c;
    time_t given = 0, now = 0;
    const std::string text = name_clock_text(name.c_str());
    if (!settable_clock(text) || !clock_text_seconds(text, &given)) {
        c.kind = ClockKind::no_date;
        return c;
    }
    if (!chip_clock_seconds(&now)) {
        printf("======the clock chip could not be read (said above): the clock of syscfg/%s, which an earlier "
               "connection left, is not set; it stays on the card for the next start\n",
               name.c_str());
        card_error_blink();
        c.kind = ClockKind::chip_unread;
        return c;
    }
    c = choose_left_clock(left, name, given, now);
    if (c.kind == ClockKind::lost_time)
        tell_lost_time(left, name, c, now);
    if (c.kind != ClockKind::moved_on && c.kind != ClockKind::given && c.kind != ClockKind::lost_time)
        return c;
    std::string was;
    if (!mark_clock_set(left, name, c, &was)) {
        c.kind = ClockKind::marker_kept;
        return c;
    }
    if (Set_Date_Time(c.text.c_str(), DATE_FMT_YMD) == 0)
        return c;
    unmark_clock_set(left, was);
    printf("======the clock could not be set to %s from syscfg/%s, which an earlier connection left (said above): it "
           "stays on the card for the next start\n",
           c.text.c_str(), name.c_str());
    card_error_blink();
    c.kind = ClockKind::refused;
    return c;
}

// What came of the clock, said after "is applied".
std::string left_clock_said(const LeftClock &c)
{
    char said[320];
    switch (c.kind) {
    case ClockKind::moved_on:
        snprintf(said, sizeof said,
                 ", its clock moved on by the %lld s the clock chip ran since the connection's end, to %s: behind the "
                 "true time by as long as the computer wrote it before that end, %s",
                 c.ran, c.text.c_str(),
                 c.has_span ? ("at most the connection's " + std::to_string(c.span) + " s").c_str()
                            : "which the marker does not tell");
        return said;
    case ClockKind::given:
        return ", its clock set as the computer gave it, behind the true time by as long ago as that was, which "
               "nothing tells";
    case ClockKind::lost_time:
        return ", its clock as said above";
    case ClockKind::held:
        if (!c.by_start.empty())
            return " but for its clock, which an earlier start set from syscfg/" + c.by_start +
                   ": the clock chip holds it, run on";
        return " but for its clock, which that connection set: the clock chip holds it, run on";
    case ClockKind::chip_kept:
        return " but for its clock, which is not ahead of the clock chip's, and nothing tells how long ago the "
               "computer gave it: the chip's clock is kept";
    case ClockKind::refused:
        return " but for its clock, which the clock chip refused (said above): the name stays on the card for the "
               "next start";
    case ClockKind::chip_unread:
        return " but for its clock, which is not set: the clock chip could not be read (said above); the name stays "
               "on the card for the next start";
    case ClockKind::marker_kept:
        return " but for its clock, which is not set: its unread marker could not be renamed (said above); the name "
               "stays on the card for the next start";
    case ClockKind::no_date:
        return " but for its clock, which is no date the clock can take";
    case ClockKind::past_range:
        return " but for its clock, which, moved on by the time the clock chip ran since, is no date the clock can "
               "take";
    default:
        return "";
    }
}

// Names of earlier connections applied in this power cycle that are still
// on the card (their save or their removal failed, or the clock's name kept
// for the next start): not applied again.
std::set<std::string> applied_left;

void tell_left_name(const std::string &name, const std::string &said)
{
    printf("======the settings name syscfg/%s an earlier connection left %s\n", name.c_str(), said.c_str());
}

// Why a clock name other than the clock is not applied: its clock no date
// while the clock's is one, or it was written before, by what tells.
std::string why_not_the_clock(const std::string &name, const ClockOrder &order)
{
    const std::string &last = order.last;
    if (!settable_clock(name_clock_text(name.c_str())) && settable_clock(name_clock_text(last.c_str())))
        return "is not applied: its clock is no date the clock can take; syscfg/" + last + " is";
    if (order.by_card_time(name))
        return "is not applied: only syscfg/" + last +
               " is, which the card's times put after it: the computer's clock stamped them, and no reader saw which "
               "it wrote last";
    return "is not applied: only the clock name written last, syscfg/" + last + ", is";
}

// A name an earlier connection left, applied as a start applies it: of the
// clock names only the one written last, its clock as `clock` says. 1 when
// something of it was applied. Each is told.
int apply_left_name(const std::string &name, const ClockOrder &order, const LeftClock &clock)
{
    std::string said = "is applied";
    int applied = 1;
    if (name == order.last) {
        apply_time_modes(name.c_str());
        said += left_clock_said(clock);
    } else if (time_name_whole(name.c_str())) {
        said = why_not_the_clock(name, order);
        applied = 0;
    } else if (starts_with(name.c_str(), kTimePrefix) || usb_config_apply_name(name.c_str()) != 1) {
        said = "is not applied: it is too short";
        applied = 0;
    }
    tell_left_name(name, said);
    return applied;
}

// The names and markers that are not kept for the next start.
std::vector<std::string> not_kept(const LeftNames &left)
{
    const std::set<std::string> kept = kept_left_names();
    std::vector<std::string> entries;
    for (const std::vector<std::string> *group : {&left.names, &left.markers})
        for (const std::string &name : *group)
            if (!kept.count(name))
                entries.push_back(name);
    return entries;
}

// Applies the names not applied yet in this power cycle; the number applied.
// A kept clock name tried again says what came of its clock. What is not
// kept for the next start is the power-off's to remove, once saved, if the
// start's own removal fails.
int apply_left_names(const LeftNames &left, const ClockOrder &order, const LeftClock &clock)
{
    int applied = 0;
    for (const std::string &name : left.names) {
        if (applied_left.insert(name).second)
            applied += apply_left_name(name, order, clock);
        else if (name == order.last && clock.kind != ClockKind::none)
            tell_left_name(name, "is applied" + left_clock_said(clock));
    }
    if (applied > 0)
        names_unsaved = true;
    note_listed(not_kept(left));
    return applied;
}

// A clock not set (the chip refused it or could not be read, or its marker
// could not say it set) keeps its name and the markers on the card for the
// next start, whatever else comes of the names; any other outcome keeps
// nothing.
void keep_unset_clock(const LeftNames &left, const std::string &last, const LeftClock &clock)
{
    std::set<std::string> kept;
    if (clock.kind == ClockKind::refused || clock.kind == ClockKind::chip_unread ||
        clock.kind == ClockKind::marker_kept) {
        kept.insert(last);
        kept.insert(left.markers.begin(), left.markers.end());
    }
    keep_left_names(kept);
}

// Removes the names and the markers once saved, but what is kept for the
// next start; false when one stays (told).
bool remove_left_names(const LeftNames &left)
{
    const std::set<std::string> kept = kept_left_names();
    const std::vector<std::string> entries = not_kept(left);
    if (!remove_entries(entries))
        return false;
    forget_listed(entries);
    for (auto at = applied_left.begin(); at != applied_left.end();)
        at = kept.count(*at) ? std::next(at) : applied_left.erase(at);
    return true;
}

// Saves the record that holds names applied at the boot, its clock text in
// the date format they may have changed; false when it was not saved (told).
bool save_applied_names()
{
    if (setDefaultTime("end") == 0) {
        names_unsaved = false;
        return true;
    }
    puts("======the preferences were not saved: the settings names an earlier connection left stay on the card");
    return false;
}

// The names an earlier connection left in syscfg/, as the boot listed them
// once for the clock's check and for their settings; the boot's alone.
enum class Listing { not_yet, listed, refused };
Listing left_listing = Listing::not_yet;
LeftNames left_at_boot;
ClockOrder left_order;
bool left_clock_taken = false;
LeftClock left_clock;

// Lists syscfg/ for the names an earlier connection left, once a boot; false
// when there are none to take, nor markers (a refused listing told: they
// stay for the next cable-in or start).
bool list_left_names()
{
    if (left_listing == Listing::not_yet) {
        // Read without the shell's listing: a boot without names makes no
        // call on the card.
        std::vector<std::string> entries;
        left_listing = rec_list_dir(kNamesDir, false, entries) ? Listing::listed : Listing::refused;
        if (left_listing == Listing::refused && board_listing_refused(errno))
            printf("======%s cannot be read (%s): the settings names an earlier connection left stay on the card, "
                   "applied at the next cable-in or start\n",
                   kNamesDir, strerror(errno));
        left_at_boot = sort_left_names(std::move(entries));
        left_order = order_clocks(left_at_boot.names, left_at_boot.content.seen);
        left_clock_taken = false;
        applied_left.clear();
    }
    return left_listing == Listing::listed && (!left_at_boot.names.empty() || !left_at_boot.markers.empty());
}

// Names of an earlier connection that stay unread: the computer's new
// names would be read with them. -2.
int names_not_cleared()
{
    names_left = true;
    puts("======the settings names an earlier connection left cannot be cleared: they are not read");
    return -2;
}

bool took_clock(const LeftClock &c)
{
    switch (c.kind) {
    case ClockKind::moved_on:
    case ClockKind::given:
    case ClockKind::lost_time:
    case ClockKind::held:
    case ClockKind::chip_kept:
        return true;
    default:
        return false;
    }
}

} // namespace

int usb_config_clear_names(void)
{
    // Names applied already go only with the record that holds them saved.
    if (names_unsaved && !save_applied_names()) {
        names_left = true;
        return -1;
    }
    std::vector<std::string> entries;
    const int there = board_file_check(kNamesDir);
    const char *step = there > 0 ? list_names([&](const char *name) { entries.push_back(name); }) : nullptr;
    if (step)
        printf("======%s failed\n", step);
    if (there < 0 || step)
        return names_not_cleared();
    // Names nobody applied yet (the boot could not list them) are applied
    // as the boot applies them, and saved before they go; a clock the chip
    // refused before is tried again.
    LeftNames left = sort_left_names(std::move(entries));
    const bool unapplied = std::any_of(left.names.begin(), left.names.end(),
                                       [](const std::string &name) { return !applied_left.count(name); });
    if (unapplied && !app_pref_user)
        return names_not_cleared(); // no record to apply them to yet (the handler's start makes it)
    const ClockOrder order = order_clocks(left.names, left.content.seen);
    const bool tried = applied_left.count(order.last) && !kept_left_names().count(order.last);
    const LeftClock clock = tried ? LeftClock{} : take_left_clock(left, order.last);
    keep_unset_clock(left, order.last, clock);
    if (apply_left_names(left, order, clock) > 0 && !save_applied_names()) {
        names_left = true;
        return -1;
    }
    names_left = false;
    return remove_left_names(left) ? 0 : names_not_cleared();
}

int usb_config_left_clock(void)
{
    if (!app_pref_user || !list_left_names())
        return 0;
    left_clock = take_left_clock(left_at_boot, left_order.last);
    left_clock_taken = true;
    return took_clock(left_clock) ? 1 : 0;
}

int usb_config_take_left_names(void)
{
    if (!app_pref_user)
        return 0;
    if (list_left_names() && !left_clock_taken)
        left_clock = take_left_clock(left_at_boot, left_order.last);
    LeftNames left;
    std::swap(left, left_at_boot);
    // The next boot lists them again (a test's, in one process).
    left_listing = Listing::not_yet;
    left_clock_taken = false;
    if (left.names.empty() && left.markers.empty())
        return 0;
    keep_unset_clock(left, left_order.last, left_clock);
    const int applied = apply_left_names(left, left_order, left_clock);
    // Nothing applied (names too short, a marker alone) needs no save.
    if ((applied == 0 || save_applied_names()) && !remove_left_names(left))
        names_left = true;
    return applied;
}
