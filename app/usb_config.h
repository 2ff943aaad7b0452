// The card settings-file thread: while the camera is a USB disk, a computer
// sets the camera's preferences by creating files in /mnt/sdcard0/syscfg/
// whose names carry the settings as digits. The thread lists that directory
// once a second and applies each name it knows, with the settings text
// file's range rules; of several clock names only the one the computer
// wrote last (the reader's first sight of each, not its clock: a corrected
// clock comes behind the first; names first seen together by the card's
// times, which the computer's clock stamped).
#pragma once

#include <atomic>
#include <cstdint>

// Set by the thread's start (USB scan), cleared by its stop (USB scan) under
// the thread's wait lock, read by the thread; atomic.
extern std::atomic<uint32_t> th_usbReadFile_run;

// '0'..'9' give 0..9, any other character 255.
uint32_t Char2Int(char c);

// Applies one file name of the listing; 1 when it was a settings name that
// was applied, 0 when it was ignored (unknown, too short, a clock file
// already applied while this thread runs, one written before a clock file
// applied or waiting to try its clock again, or one waiting itself). A
// clock name not listed yet counts as written now. A
// clock file's clock the clock chip refuses is told once with the
// card-error blink and tried again at later listings, after a wait that
// grows while the chip refuses; the file counts as applied only once its
// clock is set (or is no date the clock can take).
int usb_config_apply_name(const char *name);

// Once the record that holds them is saved (the power-off's save): removes
// from /mnt/sdcard0/syscfg the settings names and markers this power cycle
// listed and applied (the reader's, the start's, the cable-in's), and
// nothing else of it but the record's own card copy; the folder goes once
// nothing is left in it. What stays: names nobody listed (a card put in
// after the start, a name written after the reader's last reading), a clock
// name an earlier connection left whose clock a start or cable-in did not
// set, with its marker, unless the computer gave a later clock, and a
// user's files. 0 when syscfg/ is gone, 1 when it stays (names nobody read
// told), -1 when a removal failed (told). A computer's clock the chip never
// took goes with its name, told; unless the reader could not read the
// names at its end: it stays with them and their marker.
int usb_config_remove_names(void);
// Clears the settings names an earlier connection left in syscfg/ (a power
// cut while the camera was a USB disk, a save, a removal or a listing that
// failed), keeping what else is there, before the computer can write new
// ones: a name is applied in one connection only. Names nobody applied yet
// (the boot could not list them) are applied first as the boot applies
// them, a clock name kept for the next start tried again (refused, it stays
// with its marker, read by no reader); names applied whose record is not
// saved yet are saved before they go. 0; -1 when that save failed, -2 when
// a name could not be removed or
// the folder not listed (told: the names stay, unread); the thread then
// does not start until a later clearing works.
int usb_config_clear_names(void);
// Boot, with the card in, before the clock's check against the record: the
// clock of the clock name the computer wrote last of those an earlier
// connection left in syscfg/ unsaved (its power-off's save failed, or the
// power was cut), which the record's clock text does not hold. When its
// connection never took it (the unread marker its reader left, with the
// chip's reading at that connection's end) it is set moved on by the time
// the chip ran since, the marker first renamed to say so, so that no later
// start moves it on again; a chip that lost its time since is told, and the
// clock set to the latest that can be trusted. Without that reading it is
// set only ahead of the chip's clock (the computer's clock is no later than
// the truth). A chip that cannot be read sets nothing. A refusal, a chip
// that cannot be read and a marker that cannot be renamed are told with the
// card-error blink, and the name and the marker stay for the next start. 1
// when the chip holds the computer's clock or one no older (set now, run on
// from it, or the chip's kept): the check then keeps the chip's clock; else
// 0.
int usb_config_left_clock(void);
// Boot, with the card in, after the clock's check: those names are applied
// to the record, of the clock names only the one written last (its date
// format and default mode, and its clock only as usb_config_left_clock set
// it); what is not applied is named, and why (where only the card's times,
// which the computer's clock stamped, order two clock names, so said), and
// what came of a clock name's clock.
// The record is saved (its clock text in the date format they may have
// changed) and only then are the names and the marker removed, the rest of
// syscfg/ kept; a save that fails leaves them for the next one (a
// cable-in's clearing, the power-off's). One listing of syscfg/ serves both
// calls; one that is refused leaves the names for the next cable-in or
// start. The number of names applied.
int usb_config_take_left_names(void);
// Starts the thread unless it runs; the thread-creation result, or -1
// (told) while names an earlier connection left are on the card.
int DV_UsbReadConfigFile_ThreadRun(void);
// Stops the thread; 0. A reader it stops reads the names once more, so that
// one the computer wrote in its last second is read too; a reading that
// fails is told with the card-error blink, and the names stay on the card
// for the next start with a marker saying no connection read them, the
// chip's reading now and at the connection's start, the clock this
// connection set and the order the computer wrote its clock names in. The
// names stay until the record is saved.
int KX_Stop_UsbReadConfigFile_Thread(void);
