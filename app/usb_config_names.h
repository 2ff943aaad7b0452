// What the card settings-file thread (usb_config.cpp) and the taking of the
// names an earlier connection left (usb_config_left.cpp) share: the names'
// folder, the clock names' order, the listing and the removal of names, and
// the state of the names on the card.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace usb_names {

inline constexpr char kNamesDir[] = "/mnt/sdcard0/syscfg";
inline constexpr char kTimePrefix[] = "TIME-";
// Left beside names a connection's reader could not read at its end (no
// settings name): no connection set their clock, so the next start sets it.
// Its name: "UNREAD", then "@" and the clock chip's reading at the
// connection's end as 14 digits (YYYYMMDDhhmmss), by which that start
// moves the clock on, then "-" and the clock name that connection did set.
// It holds the connection's clock names in the order the reader first saw
// them, one a line, and a last line ".". Its name alone is whole after a cut
// in its write ("UNREAD@...tmp"); an earlier firmware's marker has no "@".
inline constexpr char kUnreadMarker[] = "UNREAD";

// What an unread marker's name says.
struct UnreadMarker {
    bool whole = true;   // false: the temporary a cut left in its write
    bool has_end = false; // the chip's reading at the connection's end is known
    time_t end = 0;      // that reading, in chip_clock_seconds' seconds
    std::string taken;   // the clock name that connection set; empty: none
};

// Names of an earlier connection are still on the card (their removal
// failed, or they could not be listed): the thread does not run over them.
extern std::atomic<bool> names_left;
// Names of an earlier connection were applied, and the record that holds
// them is not saved yet: they stay on the card until it is.
extern std::atomic<bool> names_unsaved;
// syscfg/ may hold names nobody read (the boot could not list it, or the
// reader could not at its end): the power-off keeps them for the next
// cable-in or start.
extern std::atomic<bool> names_unread;

// A clock name an earlier connection left whose clock the chip refused at a
// start or a cable-in, and the unread markers beside it: kept on the card
// for the next start, read by no reader. Set by that start or cable-in,
// read by the reader and the power-off's removal.
std::set<std::string> kept_left_names();
void keep_left_names(const std::set<std::string> &names);
// A clock this connection's computer gave was set: a kept clock of an
// earlier connection is older than it and goes with the names.
void supersede_kept_left();
bool kept_left_superseded();

bool starts_with(const char *name, const char *prefix);
// A name the thread would act on.
bool settings_name(const char *name);
// Whether a name is an unread marker's (or its temporary's), and what it says.
bool unread_marker(const std::string &name, UnreadMarker *marker);
// An unread marker's name.
std::string unread_marker_name(bool has_end, time_t end, const std::string &taken);

// A clock name long enough for its clock text.
bool time_name_whole(const char *name);
// The clock text of a whole clock name, year first whatever its date format:
// year/month/day-hour:minute:second.
std::string name_clock_text(const char *name);
// Whether a clock text is a date the clock can take.
bool settable_clock(const std::string &text);
// The clock name the computer wrote last of `names`: of the whole clock
// names, those the connection's reader saw in the order it first saw them
// (`seen`), then the others as sort_by_card_time orders them; one whose
// clock the clock can take goes after one whose
// can't. Empty when there is none. It alone is the computer's clock, its
// date format and default mode.
std::string last_written_clock(const std::vector<std::string> &names, const std::vector<std::string> &seen);
// Whole clock names in the order their files were last modified on the
// card (names of one time by their clock, then by name): the order of names
// no reader told apart.
void sort_by_card_time(std::vector<std::string> &names);
// The date format and the default mode a clock name carries, with the range
// rules.
void apply_time_modes(const char *name);

// Lists the folder through the shell and hands each entry's name to `visit`;
// nullptr, or the step that failed (no listing this call did not write is
// read).
const char *list_names(const std::function<void(const char *name)> &visit);
// Removes the entries from syscfg/, keeping what else is there; false when
// one stays (told).
bool remove_entries(const std::vector<std::string> &names);

} // namespace usb_names
