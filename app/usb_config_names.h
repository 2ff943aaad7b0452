// What the card settings-file thread (usb_config.cpp) and the taking of the
// names an earlier connection left (usb_config_left.cpp) share: the names'
// folder, the clock names' order, the listing and the removal of names, and
// the state of the names on the card.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace usb_names {

inline constexpr char kNamesDir[] = "/mnt/sdcard0/syscfg";
inline constexpr char kTimePrefix[] = "TIME-";
// Left beside names a connection's reader could not read at its end (no
// settings name): no connection set their clock, so the next start sets it
// even behind the chip's. After a '-' it names the newest clock name that
// connection did take, which is not set again.
inline constexpr char kUnreadMarker[] = "UNREAD";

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

bool starts_with(const char *name, const char *prefix);
// A name the thread would act on.
bool settings_name(const char *name);
// The unread marker; `whole` false for a temporary one a cut left unnamed.
bool unread_marker(const std::string &name, bool *whole);

// A clock name long enough for its clock text.
bool time_name_whole(const char *name);
// The clock text of a whole clock name, year first whatever its date format:
// year/month/day-hour:minute:second.
std::string name_clock_text(const char *name);
// Whether a clock text is a date the clock can take.
bool settable_clock(const std::string &text);
// The order of whole clock names, the newest last: one whose clock the
// clock can take after one whose can't, then by clock (its text is year
// first, fixed in width), then by name, so that of two names of one clock
// one is the newest.
std::string clock_order(const std::string &name);
// The newest whole clock name of `names`; empty when there is none. It alone
// is the computer's clock, its date format and default mode.
std::string newest_clock(const std::vector<std::string> &names);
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
