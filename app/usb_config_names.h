// What the card settings-file thread (usb_config.cpp) and the taking of the
// names an earlier connection left (usb_config_left.cpp) share: the names'
// folder, the clock names' order, the unread marker, the listing and the
// removal of names, and the state of the names on the card.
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
// Its content (marker_content) keeps the chip's reading at the connection's
// start and the clock names the reader saw. Its name alone is whole after a
// cut in its write ("UNREAD@...tmp"); an earlier firmware's marker has no
// "@". A start that sets a clock from the names renames it first to
// "UNREAD=", the clock it sets and "-" and the name: the names' clock is
// then the chip's, and no later start moves it on again.
inline constexpr char kUnreadMarker[] = "UNREAD";

// What an unread marker's name says.
struct UnreadMarker {
    bool whole = true;        // false: the temporary a cut left in its write
    bool has_end = false;     // the chip's reading at the connection's end is known
    time_t end = 0;           // that reading (set_at_start: the clock set), in chip_clock_seconds' seconds
    std::string taken;        // the clock name that connection (or that start) set; empty: none
    bool set_at_start = false; // a start set the clock from `taken`
};

// Clock names first seen in one listing, one group each, in the order the
// reader saw the listings; a group in the order of the card's times.
using SeenGroups = std::vector<std::vector<std::string>>;

// What an unread marker holds: the chip's reading at the connection's start
// on the clock of the marker's end reading (moved with the clock a
// connection set), and the clock names the connection's reader saw.
struct MarkerContent {
    bool has_start = false;
    time_t start = 0;
    SeenGroups seen;
};

// Names of an earlier connection are still on the card (their removal
// failed, or they could not be listed): the thread does not run over them.
extern std::atomic<bool> names_left;
// Names of an earlier connection were applied, and the record that holds
// them is not saved yet: they stay on the card until it is.
extern std::atomic<bool> names_unsaved;
// The reader could not read the names at its end and left its marker: the
// clock names whose clock the chip refused stay with it.
extern std::atomic<bool> names_unread;

// A clock name an earlier connection left whose clock was not set at a
// start or a cable-in (the chip refused it, or could not be read), and the
// unread markers beside it: kept on the card for the next start, read by no
// reader. Set by that start or cable-in, read by the reader and the
// power-off's removal.
std::set<std::string> kept_left_names();
void keep_left_names(const std::set<std::string> &names);
// A clock this connection's computer gave was set: a kept clock of an
// earlier connection is older than it and goes with the names.
void supersede_kept_left();
bool kept_left_superseded();

// The names and markers of syscfg/ this power cycle listed and applied (or
// found too short, or older than the clock name applied): the power-off
// removes them, once its save holds them, and nothing else of syscfg/.
void note_listed(const std::vector<std::string> &names);
std::set<std::string> listed_names();
void forget_listed(const std::vector<std::string> &names);

bool starts_with(const char *name, const char *prefix);
// A name the thread would act on.
bool settings_name(const char *name);
// Whether a name is an unread marker's (or its temporary's), and what it says.
bool unread_marker(const std::string &name, UnreadMarker *marker);
// An unread marker's name.
std::string unread_marker_name(bool has_end, time_t end, const std::string &taken);
// The name a marker takes as a start sets `clock` from its clock name `taken`.
std::string set_marker_name(time_t clock, const std::string &taken);
// A marker's content, and the content of the marker file `name` in syscfg/:
// false (nothing known) when it is not whole (a cut before its sync).
std::string marker_content(const MarkerContent &content);
bool read_marker_content(const std::string &name, MarkerContent *content);

// A clock name long enough for its clock text.
bool time_name_whole(const char *name);
// The clock text of a whole clock name, year first whatever its date format:
// year/month/day-hour:minute:second.
std::string name_clock_text(const char *name);
// Whether a clock text is a date the clock can take.
bool settable_clock(const std::string &text);

// The whole clock names of a listing in the order the computer wrote them,
// as far as the camera can tell: those a reader saw by the listing it first
// saw them in (`seen`), then those no reader saw; within one listing, or
// among those no reader saw, only by the card's times, which the computer's
// clock stamped (a clock set back between its writes turns them round).
struct ClockOrder {
    std::vector<std::string> names; // first written first
    std::vector<size_t> group;      // names of one group are ordered by the card's times alone
    // The clock: the last whose clock the clock can take, else the last;
    // it alone is the computer's clock, its date format and default mode.
    std::string last;
    // Whether only the card's times put `name` before `last`.
    bool by_card_time(const std::string &name) const;
};
ClockOrder order_clocks(const std::vector<std::string> &names, const SeenGroups &seen);
// Whole clock names in the order their files were last modified on the
// card (names of one time by their clock, then by name).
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
