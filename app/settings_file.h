// The settings text file /mnt/sdcard0/syscfg2.txt: a DOS text the user edits
// on a computer, one "key=[value];help" line per setting, read back in any
// form an editor saves it in (app/settings_text.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/pref.h"

constexpr int SETTINGS_KEY_COUNT = 57;
// A clock text holds at most this many characters; a longer one is not taken.
constexpr size_t SETTINGS_VALUE_MAX = 19;

// Key texts (spaces removed), indexed as setTableVale takes them; made from
// the one table of keys that the parser and the writer walk
// (app/settings_keys.h).
extern const char (&keyTable)[256][100];

// Parser state, kept from one file to the next. Only the settings file's
// reader touches it (fileRead and setTableVale, from the settings-update
// application on the handler thread); no lock.
extern int curMode;          // per-mode element the per-mode keys set: 0, 1 or 2
extern char setDatetime[20]; // clock text waiting for "Modify datetime=[1]"
extern int g_change_date_tag; // 1: a clock text applies as soon as it comes
extern int g_format_tag;
extern int do_format;

// Back to the state at power-on (mode 0, nothing pending, no confirmations,
// no effects noted).
void settings_parser_reset(void);

int WriteTxtCfgToSDCard(void);
// 0 when every setting of the file was taken into the record; -1 when it
// can't be opened (or is no ordinary file) or read to its end; -2 when it
// is of a form not read (UTF-32, or UTF-16 whose zero bytes contradict its
// byte order), or a line of a setting's shape was not taken (each named on
// the console with its line number and why), or the clock it confirms is
// no date the clock can take. Not 0: the record and
// the parser's state are as before. What the text does beyond the record
// (the clock it confirms, the power keys it sets) is only noted:
// settings_apply_effects does it once the text is taken in whole (0, or
// -1 when a power key or the clock could not be set, each told by its
// call), settings_drop_effects forgets it.
int fileRead(void);
int settings_apply_effects(void);
void settings_drop_effects(void);
int findKey(const char *text);
int strcmpy(const char *a, const char *b);
// Applies one key's value text (the gains as "r,g,b,"): 0 when taken, a
// number out of range taking the key's fallback; -1 for an index of no key
// or a value not taken (no number where one is due, a clock text too long).
int setTableVale(int index, const char *value);
void showDebug(void);

// A frame rate of 120 or 100 fps (0 or 3) at 1080p (resolution 0) of `mode`
// becomes 60 fps (1); 1 when it did.
int settings_fix_frame_rate(DvSystemParam *p, int mode);

// Replaces every word of `p` that a settings key covers and that lies outside
// the key's range by the key's fallback (with `defaults`, by that record's
// word), saying so with `origin`; returns the number of words replaced.
int settings_fix_ranges(DvSystemParam *p, const char *origin, const DvSystemParam *defaults = nullptr);
