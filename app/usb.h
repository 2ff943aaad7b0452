// USB cable detection: nothing plugged, a charger, or a computer as USB host,
// told apart by the cable's power line (GPIO 5_4), the controller's line-state
// bits and the mass-storage gadget's "online" uevent. The USB-scan thread
// calls usb_detect every 200 ms.
#pragma once

#include <atomic>
#include <cstdint>

enum : uint32_t {
    USB_STATE_NONE = 0,
    USB_STATE_HOST = 1,     // connected to a computer
    USB_STATE_CHARGER = 2,  // external power only
    USB_STATE_DECIDING = 3, // cable just plugged
};

constexpr uint32_t USB_CTRL_PHYS = 0x10080808;
constexpr uint32_t USB_LINE_STATE_MASK = 0xC00000; // both 0 while a host drives the bus
constexpr int USB_DECIDE_SCANS = 8;
constexpr int USB_UEVENT_WAIT_MS = 500;
constexpr int USB_UEVENT_BUF = 256;
constexpr const char *USB_HOST_UEVENT = "online@/devices/platform/dwc_otg/gadget/gadget-lun0";

// Set by the handler once its start-up is done; the scan does nothing before.
// Atomic.
extern std::atomic<uint32_t> system_run_complete;

// Written by the USB scan, and by the record applications (handler thread)
// which set it back to none after a recording the cable came in during;
// read by both, the auto power-off thread and the motion thread (through
// usb_host_may_claim). Atomic, no lock: the handler's write only ends the
// scan's wait for the recording's end.
extern std::atomic<uint32_t> usb_state;
// Written by the USB scan, read by the handler; atomic.
extern std::atomic<uint32_t> system_first_run_no_usb; // GPIO 5_4 at the first scan (1 = USB power)
// Written by the USB scan, read by the handler and the motion thread; atomic.
extern std::atomic<uint32_t> record_insert_usb; // cable came in during a recording
// The USB scan thread's alone: the controller's mapping made at its first
// scan.
extern volatile uint32_t *usb_io_base;
// The USB disk's modules: loaded once (usbIsInsmod), or their last set-up
// failed (usb_disk_failed, the step that refused it), so that a computer
// found now gets no disk. Written by the USB scan at a cable's arrival, read
// by the handler on HMSG_USB_PC_IN, which the scan posts later; atomic.
extern std::atomic<uint8_t> usbIsInsmod;
extern std::atomic<uint8_t> usb_disk_failed;

// The steps that refuse the USB disk, in usb_disk_failed (0: none did).
enum UsbDiskRefusal : uint8_t {
    USB_DISK_NAMES_UNSAVED = 1, // the record that holds the names an earlier connection left was not saved
    USB_DISK_NAMES_LEFT,        // those names could not be removed, or their folder not listed
    USB_DISK_DRIVERS,           // a driver module would not load (or one a failed set-up left would not unload)
    USB_DISK_PHY,               // the PHY's setting was refused
};
// What a record mode says when the computer's USB disk comes up over it (a
// REC taken as the cable was told apart, or a charger's cable that turns
// out a computer's): a recording ends into its file first, as the camera
// must not write a card the computer may read, and a REC still held records
// nothing.
constexpr const char *USB_DISK_ENDS_RECORDING =
    "======a computer is on the USB cable: the recording ends into its file before the camera becomes its USB disk";
constexpr const char *USB_DISK_TAKES_REC = "======REC records nothing: the camera becomes a computer's USB disk";

// What the refusing step was, as the console tells it after "the computer
// gets no USB disk: "; null for 0.
const char *usb_disk_refusal(uint8_t step);

// The card as the USB disk's medium, which the disk's module is loaded
// without: given only once the camera is the computer's disk, its mode
// stopped and what it wrote closed and synced, so that the computer never
// reads a file system the camera is still writing.
constexpr const char *USB_DISK_MEDIUM = "/dev/mmcblk0p1";
constexpr const char *USB_DISK_LUN_FILE = "/sys/devices/platform/dwc_otg/gadget/gadget-lun0/file";
// A medium refused: the camera has left its mode, and is no disk.
constexpr const char *USB_DISK_NO_MEDIUM = "======the computer gets no USB disk: the card could not be given to it "
                                           "(said above); the cable out switches the camera off";
// Syncs the card and gives it to the disk; 0, or -1 (the refused call told).
int usb_disk_give_card(void);

uint32_t get_usb_state(void);
void set_usb_state(uint32_t state);

// 1 while a computer's cable may take the camera as its disk: the cable
// brings power, it is not a charger, and it did not come in during a
// recording; else 0.
int usb_host_may_claim(void);

// One scan; 0, or 1 when the cable came in during a recording.
int usb_detect(void);

// Loads the USB disk's modules (the disk without its medium) and sets its
// PHY; 0, or the UsbDiskRefusal
// of the step that failed (told; the modules it loaded unloaded again, one
// that stays unloaded before the next set-up).
int Insmod_USB(void);
int rmmod_USB(void);

// Receives one kernel uevent into `buffer` (terminated, NULs turned into line
// feeds), waiting at most 500 ms: its length, 0 for one shorter than 32 bytes
// or too long for the buffer, -1 on time-out or error.
int Usbnetlink_uevent(char *buffer, int size);
// Listens once; `connected` = 1 when the uevent was the host's. The received
// length, or -1.
int UsbcheckConnect(int *connected);
