// The application's side of the preferences record: defaults, load from and
// save to flash, the copy on the card and the settings update from the card.
#pragma once

#include <cstddef>

#include "core/pref_record.h"

// Reads at most 10 bytes of /dv/config/roots_ver.txt into `out` (terminated),
// or "No Ver" when the file is missing.
void pref_read_rootfs_version(char *out, size_t size);

// The factory defaults into `p`, with the clock as Datetime; touches no
// device.
void pref_fill_defaults(DvSystemParam *p);

int app_pref_init(void);
int app_pref_get_user(void);
int ReadCfgFromFlash(void);
void KX_DV_SetUserSettingDefualt(void);
int WriteDefaultCfgToFlash(void);
// Whether the flash's record may be written: not while it holds one that
// this start could not read (its open or read refused), which may be whole;
// a refusal is said on the console. The savers of the record ask it.
bool app_pref_flash_writable(void);
// Whether this start knows the flash's record: read, or found missing or no
// record. False while it holds one whose open or read was refused, which
// may be whole: what it sets (the power keys the microcontroller holds) is
// then left as it is. Says nothing.
bool app_pref_record_known(void);
int WriteCfgToFlash(void);
// WriteCfgToFlash's result.
int app_pref_save_all(void);
// Removes the card's copy of the record (syscfg/DvConfigs.bin), which a
// start takes for a flash record that is missing or no record; 0 when it
// is gone or was not there, -1 (told) when it stays.
int app_pref_remove_card_copy(void);
// The settings update from the card: takes syscfg2.txt in (once the flash
// holds its settings, sets the clock and the power keys it names, and only
// then removes it), or writes it out. -1 when a step failed: a syscfg2.txt
// that could not be read, had a line not taken (fileRead) or could not be
// saved stays on the card and the record is as before; one whose clock or
// power keys could not be set, or that could not be removed, stays with its
// settings saved; a card text or a flash record that could not be checked
// writes nothing.
int CheckCfgFileSDCard(void);
void print_debug_pref_user(void);
