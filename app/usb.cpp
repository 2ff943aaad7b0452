// USB cable detection.
#include "app/usb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/devices/gpio.h"
#include "app/devices/phys_mem.h"
#include "app/sd_card.h"
#include "app/usb_config.h"
#include "board/board.h"
#include "core/console_words.h"
#include "core/msg_hub.h"
#include "core/rec_state.h"
#include "recorder/file_call.h"

std::atomic<uint32_t> system_run_complete{0};
std::atomic<uint32_t> usb_state{USB_STATE_NONE};
std::atomic<uint32_t> system_first_run_no_usb{0};
std::atomic<uint32_t> record_insert_usb{0};
std::atomic<uint8_t> usbIsInsmod{0};
std::atomic<uint8_t> usb_disk_failed{0};
volatile uint32_t *usb_io_base = nullptr;

namespace {


constexpr uint32_t kUsbPowerGpio = gpio_no(5, 4); // 1 while the cable brings power
constexpr uint32_t kChargeGpio = gpio_no(5, 3);
constexpr int kHostUeventMinLen = 101;
constexpr int kHostScans = 2;

// The USB disk's drivers, loaded in this order at the cable's arrival and
// unloaded the other way round when a later step fails.
struct UsbModule {
    const char *load;
    const char *unload;
};
const UsbModule kUsbModules[] = {
    {"insmod /mpp/dwc_otg.ko", "rmmod  dwc_otg"},
    // Without its medium: the computer may come while the camera records.
    {"insmod /mpp/g_file_storage.ko luns=1 stall=0 removable=1", "rmmod  g_file_storage"},
};
constexpr size_t kUsbModuleCount = sizeof kUsbModules / sizeof kUsbModules[0];
const char *const kPhySetting = "dumm 0x20120078 0x800311a0";
// Modules a failed set-up could not unload: unloaded before the next one.
// The USB scan thread's alone.
bool module_left[kUsbModuleCount] = {};

// Unloads modules [0, n), the latest first; one that stays is told and
// remembered.
void unload_modules(size_t n)
{
    while (n-- > 0) {
        module_left[n] = bd_system(kUsbModules[n].unload) != 0;
        if (module_left[n])
            printf("======%s failed: unloaded again at the next cable-in\n", kUsbModules[n].unload);
    }
}

bool first_scan_done = false;
int usb_connect = 0;        // deciding scans, 0 when not deciding ("connect" is the socket call)
uint8_t insert_sta_cnt = 0; // scans in a row with a host on the bus

bool recording() { return gRecCmd[KX_REC_ENTRY_RECORD].RecState == KX_REC_STATE_RUNNING; }

uint32_t read_controller() { return usb_io_base ? *usb_io_base : 0; }

// One test wherever the lines are looked at: a live controller (non-zero)
// whose line-state bits are both low has a host driving the bus.
bool host_on_lines(uint32_t reg) { return reg != 0 && (reg & USB_LINE_STATE_MASK) == 0; }

// The gadget's "online" uevent, whole.
bool host_uevent(int len, int connected) { return connected && len >= kHostUeventMinLen; }

void host_found()
{
    hcmgr_snd_msg(HMSG_USB_PC_IN);
    usb_state = USB_STATE_HOST;
    if (card_state == CARD_STATE_PRESENT)
        DV_UsbReadConfigFile_ThreadRun();
}

} // namespace

const char *usb_disk_refusal(uint8_t step)
{
    switch (step) {
    case USB_DISK_NAMES_UNSAVED:
        return "the preferences that hold the settings names an earlier connection left could not be saved";
    case USB_DISK_NAMES_LEFT:
        return "the settings names an earlier connection left could not be cleared";
    case USB_DISK_DRIVERS:
        return "its drivers could not be loaded";
    case USB_DISK_PHY:
        return "its PHY could not be set";
    default:
        return nullptr;
    }
}

int usb_disk_give_card(void)
{
    bd_sync();
    const int fd = bd_open(USB_DISK_LUN_FILE, O_WRONLY);
    if (fd < 0) {
        say_file_call_failed("open", USB_DISK_LUN_FILE, errno);
        return -1;
    }
    const size_t len = strlen(USB_DISK_MEDIUM);
    const bool given = bd_write(fd, USB_DISK_MEDIUM, len) == (ssize_t)len;
    const int err = errno;
    bd_close(fd);
    if (given)
        return 0;
    printf("======write of %s to %s failed (%s)\n", USB_DISK_MEDIUM, USB_DISK_LUN_FILE, strerror(err));
    return -1;
}

uint32_t get_usb_state(void) { return usb_state; }
void set_usb_state(uint32_t state) { usb_state = state; }

int usb_host_may_claim(void)
{
    const bool free = get_gpio_value(kUsbPowerGpio) == 0 || usb_state == USB_STATE_CHARGER || record_insert_usb;
    return free ? 0 : 1;
}

int Insmod_USB(void)
{
    // What a failed set-up could not unload goes first: a module is not
    // loaded twice.
    for (size_t i = kUsbModuleCount; i-- > 0;) {
        if (!module_left[i])
            continue;
        if (bd_system(kUsbModules[i].unload) != 0) {
            printf("======%s failed again: no USB disk\n", kUsbModules[i].unload);
            return USB_DISK_DRIVERS;
        }
        module_left[i] = false;
    }
    for (size_t i = 0; i < kUsbModuleCount; ++i) {
        if (bd_system(kUsbModules[i].load) != 0) {
            printf("======%s failed: no USB disk\n", kUsbModules[i].load);
            unload_modules(i);
            return USB_DISK_DRIVERS;
        }
    }
    usleep(200 * 1000);
    if (bd_system(kPhySetting) != 0) {
        printf("======%s failed: no USB disk\n", kPhySetting);
        unload_modules(kUsbModuleCount);
        return USB_DISK_PHY;
    }
    return 0;
}

int rmmod_USB(void)
{
    int rc = bd_system("rmmod  g_file_storage");
    rc |= bd_system("rmmod  dwc_otg");
    usleep(200 * 1000);
    return rc == 0 ? 0 : -1;
}

int Usbnetlink_uevent(char *buffer, int size)
{
    if (!buffer || size < 2)
        return -1;
    int fd = bd_socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        puts("socket creating failed");
        return -1;
    }
    struct sockaddr_nl addr = {};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = 0;
    addr.nl_groups = 0xF;
    if (bd_bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        puts("bind error");
        bd_close(fd);
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval wait = {0, USB_UEVENT_WAIT_MS * 1000};
    if (select(fd + 1, &set, nullptr, nullptr, &wait) <= 0) {
        bd_close(fd);
        return -1;
    }
    // Room is kept for the terminator; MSG_TRUNC tells a longer message.
    ssize_t n = bd_recv(fd, buffer, (size_t)size - 1, MSG_TRUNC);
    bd_close(fd);
    if (n < 0) {
        puts("receive error");
        return -1;
    }
    if (n > size - 1) {
        printf("USB msg too long \n ");
        buffer[0] = '\0';
        return 0;
    }
    buffer[n] = '\0';
    if (n < 32)
        return 0;
    for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == '\0')
            buffer[i] = '\n';
    printf("received %d bytes\n%s\n", (int)n, buffer);
    return (int)n;
}

int UsbcheckConnect(int *connected)
{
    int dummy;
    if (!connected)
        connected = &dummy;
    *connected = 0;
    char buf[USB_UEVENT_BUF];
    int n = Usbnetlink_uevent(buf, sizeof buf);
    if (n <= 0)
        return n;
    const int host_len = (int)strlen(USB_HOST_UEVENT);
    printf("------%.*s -------- \n", host_len, buf);
    if (n >= host_len && strncmp(buf, USB_HOST_UEVENT, (size_t)host_len) == 0) {
        *connected = 1;
        puts("connect usb ");
    } else {
        puts("no connect usb ");
    }
    return n;
}

int usb_detect(void)
{
    if (!system_run_complete)
        return 0;
    if (!first_scan_done) {
        first_scan_done = true;
        usb_io_base = static_cast<volatile uint32_t *>(memmap(USB_CTRL_PHYS, 4));
        system_first_run_no_usb = get_gpio_value(kUsbPowerGpio) == 1 ? 1 : 0;
    }

    // On a charger: a host may still show up, on the lines or by its uevent.
    if (usb_state == USB_STATE_CHARGER && !recording() && host_on_lines(read_controller())) {
        host_found();
        puts("DC change PC ");
    }
    if (usb_state == USB_STATE_CHARGER) {
        int connected = 0;
        int len = UsbcheckConnect(&connected);
        if (host_uevent(len, connected)) {
            // A recording is closed before the camera turns into a disk: the
            // handler ends it at HMSG_USB_PC_IN, its first second waited for
            // (a REC release would start one with none running, and stop
            // nothing in its first second).
            host_found();
            puts("DC change PC ");
        }
    }

    int power = get_gpio_value(kUsbPowerGpio);
    if (power == 1 && usb_state == USB_STATE_NONE) {
        usb_connect = 1;
        usb_state = USB_STATE_DECIDING;
        if (recording()) {
            // Decided once the recording has ended and the record
            // application has set the state back to 0.
            record_insert_usb = 1;
            set_gpio_value(kChargeGpio, 0);
            usb_connect = 0;
            return 1;
        }
        // A connection reads only its own settings names: what an earlier
        // one left goes before a computer can write to the card (applied
        // first when no start could list it).
        const int cleared = card_state == CARD_STATE_PRESENT ? usb_config_clear_names() : 0;
        if (card_state == CARD_STATE_PRESENT && !usbIsInsmod) {
            // Loaded once; a set-up that failed, or old names that stay (the
            // computer's new ones would not be read), is tried again at the
            // next cable-in, and the computer that comes now gets no disk.
            const int refused = cleared == -1 ? USB_DISK_NAMES_UNSAVED : cleared ? USB_DISK_NAMES_LEFT : Insmod_USB();
            usbIsInsmod = refused == 0 ? 1 : 0;
            usb_disk_failed = (uint8_t)refused;
            if (usb_disk_failed)
                puts("======the USB disk could not be set up: tried again at the next cable-in");
            usleep(100 * 1000);
        }
    }
    if (power == 0 && usb_state != USB_STATE_NONE) {
        hcmgr_snd_msg(usb_state == USB_STATE_HOST ? HMSG_USB_PC_OUT : HMSG_USB_DC_OUT);
        record_insert_usb = 0;
        if (card_state == CARD_STATE_PRESENT)
            KX_Stop_UsbReadConfigFile_Thread();
        usb_connect = 0;
        insert_sta_cnt = 0;
        usb_state = USB_STATE_NONE;
        puts("HMSG_USB_IN_CLR ");
    }

    if (usb_connect < 1)
        return 0;
    uint32_t reg = read_controller();
    int connected = 0;
    int len = UsbcheckConnect(&connected);
    ++usb_connect;

    // Host evidence first, so that one scan never reports both a charger
    // and a host.
    if (host_on_lines(reg)) {
        if (insert_sta_cnt < 0xFF)
            ++insert_sta_cnt;
    } else {
        insert_sta_cnt = 0;
    }
    if (host_uevent(len, connected) || insert_sta_cnt >= kHostScans) {
        host_found();
        record_insert_usb = 0;
        usb_connect = 0;
    } else if (usb_connect >= USB_DECIDE_SCANS && !connected) {
        puts(console_words::kUsbCharger);
        usb_connect = 0;
        usb_state = USB_STATE_CHARGER;
        if (!record_insert_usb)
            hcmgr_snd_msg(HMSG_USB_DC_IN);
        record_insert_usb = 0;
        set_gpio_value(kChargeGpio, 0);
    }
    return 0;
}
