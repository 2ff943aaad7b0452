// The names an earlier connection left in syscfg/ (a power cut while the
// camera was a USB disk, a save, a removal or a reading that failed): applied
// at the next start, or at the next cable-in's clearing when that start could
// not list them, saved, and only then removed.
#include "app/usb_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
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
    std::vector<std::string> markers; // the marker, and a temporary one a cut left
    bool unread = false;              // a marker: no connection read the names
    std::string taken;                // the newest clock name the unread connection took
};

LeftNames sort_left_names(std::vector<std::string> entries)
{
    LeftNames left;
    std::sort(entries.begin(), entries.end());
    const size_t taken_at = strlen(kUnreadMarker) + 1;
    for (const std::string &entry : entries) {
        if (settings_name(entry.c_str())) {
            left.names.push_back(entry);
        } else if (bool whole; unread_marker(entry, &whole)) {
            left.markers.push_back(entry);
            if (!whole)
                continue; // never written whole: no marker
            left.unread = true;
            if (entry.size() > taken_at)
                left.taken = entry.substr(taken_at);
        }
    }
    return left;
}

// What came of the newest clock name an earlier connection left.
enum class LeftClock { none, set, held, refused, no_date };

// Sets the newest clock of names an earlier connection left when no
// connection took it (its reader could not read it: the marker) or when it
// is ahead of the chip's (the chip never took it, or lost it); behind, the
// chip holds it, run on. A refusal is told with the card-error blink.
LeftClock take_left_clock(const LeftNames &left, const std::string &name)
{
    if (name.empty())
        return LeftClock::none;
    const std::string text = name_clock_text(name.c_str());
    if (!settable_clock(text))
        return LeftClock::no_date;
    duRtc_get_time();
    const bool taken_before = time_name_whole(left.taken.c_str()) && clock_order(name) <= clock_order(left.taken);
    const bool unread = left.unread && !taken_before;
    if (!unread && compareTime(text.c_str(), bd_time(nullptr), DATE_FMT_YMD) >= 0)
        return LeftClock::held;
    if (Set_Date_Time(text.c_str(), DATE_FMT_YMD) == 0) {
        // The chip holds it now: a save that fails must not have the next
        // start set it back again.
        if (unread)
            remove_entries(left.markers);
        return LeftClock::set;
    }
    printf("======the clock could not be set to %s from syscfg/%s, which an earlier connection left (said above)\n",
           text.c_str(), name.c_str());
    card_error_blink();
    return LeftClock::refused;
}

// Why the newest clock name's clock is not set, said after "is applied".
const char *left_clock_unset(LeftClock clock)
{
    switch (clock) {
    case LeftClock::held:
        // Not ahead of the clock: the connection set it, or a later one did.
        return " but for its clock, which would set the clock back";
    case LeftClock::refused:
        return " but for its clock, which the clock chip refused (said above)";
    case LeftClock::no_date:
        return " but for its clock, which is no date the clock can take";
    default:
        return "";
    }
}

// Names of earlier connections applied in this power cycle that are still
// on the card (their save or their removal failed): not applied again.
std::set<std::string> applied_left;

// A name an earlier connection left, applied as a start applies it: of the
// clock names only the newest, its clock as `clock` says. 1 when something
// of it was applied. Each is told.
int apply_left_name(const std::string &name, const std::string &newest, LeftClock clock)
{
    std::string said = "is applied";
    int applied = 1;
    if (name == newest) {
        apply_time_modes(name.c_str());
        said += left_clock_unset(clock);
    } else if (time_name_whole(name.c_str())) {
        said = "is not applied: only the newest clock name, syscfg/" + newest + ", is";
        applied = 0;
    } else if (starts_with(name.c_str(), kTimePrefix) || usb_config_apply_name(name.c_str()) != 1) {
        said = "is not applied: it is too short";
        applied = 0;
    }
    printf("======the settings name syscfg/%s an earlier connection left %s\n", name.c_str(), said.c_str());
    return applied;
}

// Applies the names not applied yet in this power cycle; the number applied.
int apply_left_names(const LeftNames &left, const std::string &newest, LeftClock clock)
{
    int applied = 0;
    for (const std::string &name : left.names)
        if (applied_left.insert(name).second)
            applied += apply_left_name(name, newest, clock);
    if (applied > 0)
        names_unsaved = true;
    return applied;
}

// Removes the names and the marker once saved; false when one stays (told).
bool remove_left_names(const LeftNames &left)
{
    std::vector<std::string> entries = left.names;
    entries.insert(entries.end(), left.markers.begin(), left.markers.end());
    if (!remove_entries(entries))
        return false;
    applied_left.clear();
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
std::string left_newest;
bool left_clock_taken = false;
LeftClock left_clock = LeftClock::none;

// Lists syscfg/ for the names an earlier connection left, once a boot; false
// when there are none to take (a refused listing told: they stay for the
// next cable-in or start).
bool list_left_names()
{
    if (left_listing == Listing::not_yet) {
        // Read without the shell's listing: a boot without names makes no
        // call on the card.
        std::vector<std::string> entries;
        left_listing = rec_list_dir(kNamesDir, false, entries) ? Listing::listed : Listing::refused;
        if (left_listing == Listing::refused && board_listing_refused(errno)) {
            printf("======%s cannot be read (%s): the settings names an earlier connection left stay on the card, "
                   "applied at the next cable-in or start\n",
                   kNamesDir, strerror(errno));
            names_unread = true;
        }
        left_at_boot = sort_left_names(std::move(entries));
        left_newest = newest_clock(left_at_boot.names);
        left_clock_taken = false;
        applied_left.clear();
    }
    return left_listing == Listing::listed && !left_at_boot.names.empty();
}

// Names of an earlier connection that stay unread: the computer's new
// names would be read with them. -2.
int names_not_cleared()
{
    names_left = true;
    puts("======the settings names an earlier connection left cannot be cleared: they are not read");
    return -2;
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
    // as the boot applies them, and saved before they go.
    const LeftNames left = sort_left_names(std::move(entries));
    const bool unapplied = std::any_of(left.names.begin(), left.names.end(),
                                       [](const std::string &name) { return !applied_left.count(name); });
    if (unapplied && !app_pref_user)
        return names_not_cleared(); // no record to apply them to yet (the handler's start makes it)
    const std::string newest = newest_clock(left.names);
    const LeftClock clock = applied_left.count(newest) ? LeftClock::none : take_left_clock(left, newest);
    if (apply_left_names(left, newest, clock) > 0 && !save_applied_names()) {
        names_left = true;
        names_unread = false;
        return -1;
    }
    names_unread = false;
    names_left = false;
    return remove_left_names(left) ? 0 : names_not_cleared();
}

int usb_config_left_clock(void)
{
    if (!app_pref_user || !list_left_names())
        return 0;
    left_clock = take_left_clock(left_at_boot, left_newest);
    left_clock_taken = true;
    return left_clock == LeftClock::set || left_clock == LeftClock::held ? 1 : 0;
}

int usb_config_take_left_names(void)
{
    if (!app_pref_user)
        return 0;
    if (list_left_names() && !left_clock_taken)
        left_clock = take_left_clock(left_at_boot, left_newest);
    LeftNames left;
    std::swap(left, left_at_boot);
    // The next boot lists them again (a test's, in one process).
    left_listing = Listing::not_yet;
    left_clock_taken = false;
    const int applied = apply_left_names(left, left_newest, left_clock);
    if (applied == 0)
        return 0;
    names_unread = false;
    if (save_applied_names() && !remove_left_names(left))
        names_left = true;
    return applied;
}

