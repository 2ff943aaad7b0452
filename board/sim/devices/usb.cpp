// The USB connector: the controller's register shows the line state, and a
// computer announces itself with the gadget's "online" uevent once the mass-
// storage gadget is loaded. The gadget serves its medium (the card's
// partition) from its module's `file=` or from its lun's `file` attribute,
// and the board logs each medium given with what the camera had not yet
// finished writing on the card then: a computer would read a file system
// still being written.
#include "board/sim/sim.h"

#include <cerrno>

namespace sim {

namespace {

constexpr uint32_t kUsbReg = 0x10080808;
constexpr uint32_t kLineState = 0xC00000; // both bits 0 while a host drives the bus
const char *const kGadget = "g_file_storage";
const char *const kCardPartition = "/dev/mmcblk0p1";

std::mutex g_lock;
bool g_announced = false;
std::string g_medium; // the disk's medium, empty for none

Hooks usb_hooks([] {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_announced = false;
        g_medium.clear();
    }
    usb_update();
});

// The lun's `file` attribute: a write gives the disk its medium (a name) or
// takes it away (an empty line). Written only: its read is not modelled.
class LunFile : public Device {
public:
    ssize_t write(const void *buf, size_t count) override
    {
        if (!buf)
            return fail(EFAULT);
        std::string name(static_cast<const char *>(buf), count);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        const int err = usb_medium(name);
        return err ? fail(err) : (ssize_t)count;
    }
};

// There while the gadget is loaded.
DeviceRegistration lun_file("/sys/devices/platform/dwc_otg/gadget/gadget-lun0/file",
                            [](int) -> std::shared_ptr<Device> {
                                if (!module_loaded(kGadget)) {
                                    errno = ENOENT;
                                    return nullptr;
                                }
                                return std::make_shared<LunFile>();
                            });

} // namespace

int usb_medium(const std::string &name)
{
    if (!name.empty() && (name != kCardPartition || !world().card))
        return ENOENT;
    std::lock_guard<std::mutex> lock(g_lock);
    if (name == g_medium)
        return 0;
    g_medium = name;
    if (name.empty()) {
        event("usb", "medium none");
        return 0;
    }
    const std::vector<std::string> unsettled = medium_card_unsettled();
    std::string list;
    for (const std::string &f : unsettled)
        list += (list.empty() ? "" : ", ") + f;
    if (list.empty())
        event("usb", "medium %s", name.c_str());
    else
        event("usb", "medium %s; the camera's writes not yet on the card: %s", name.c_str(), list.c_str());
    return 0;
}

void usb_update()
{
    Usb u = world().usb;
    phys_write32(kUsbReg, u == Usb::host ? 0x00000001 : u == Usb::charger ? (kLineState | 1) : 0);
    bool online = u == Usb::host && module_loaded(kGadget);
    std::lock_guard<std::mutex> lock(g_lock);
    if (!online) {
        g_announced = false;
        return;
    }
    // Announced once per attach, to the first socket that listens for it.
    if (!g_announced)
        g_announced = uevent("online@/devices/platform/dwc_otg/gadget/gadget-lun0\n"
                             "ACTION=online\n"
                             "DEVPATH=/devices/platform/dwc_otg/gadget/gadget-lun0\n"
                             "SUBSYSTEM=gadget\n"
                             "SEQNUM=1024\n") > 0;
}

} // namespace sim
