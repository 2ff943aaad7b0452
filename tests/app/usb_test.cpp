#include "app/usb.h"

#include <gmock/gmock.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>

#include "app/apps.h"
#include "app/leds.h"
#include "app/pref.h"
#include "app/sd_card.h"
#include "app/usb_config.h"
#include "core/rec_state.h"
#include "tests/app/scan_fixture.h"

using scantest::gpio;
using scantest::take_messages;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

const std::string kHostUevent = "online@/devices/platform/dwc_otg/gadget/gadget-lun0\n"
                                "ACTION=online\n"
                                "DEVPATH=/devices/platform/dwc_otg/gadget/gadget-lun0\n"
                                "SUBSYSTEM=gadget\n"
                                "SEQNUM=7\n";

// Sends `text` as a uevent as soon as someone listens, while `fn` runs.
template <class Fn> void with_uevent(const std::string &text, Fn &&fn)
{
    std::atomic<bool> done{false};
    std::thread sender([&] {
        while (!done && sim::uevent(text) == 0)
            usleep(2000);
    });
    fn();
    done = true;
    sender.join();
}

class UsbTest : public ScanTest {
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        system_run_complete = 1;
        usb_state = USB_STATE_NONE;
        record_insert_usb = 0;
        usbIsInsmod = 0; // the board's modules went with its restart
        card_state = CARD_STATE_PRESENT;
        gRecCmd[KX_REC_ENTRY_RECORD].RecState = KX_REC_STATE_STOPPED;
        set_gpio_value(gpio(5, 3), 1);
    }
    void TearDown() override
    {
        // Every test leaves the cable out and the scan at rest.
        sim::control("usb none");
        usb_detect();
        KX_Stop_UsbReadConfigFile_Thread();
        ScanTest::TearDown();
    }

    // Runs `n` scans; the ids they posted.
    std::vector<uint32_t> scans(int n)
    {
        for (int i = 0; i < n; ++i)
            usb_detect();
        return take_messages();
    }
};

TEST_F(UsbTest, NothingHappensBeforeTheHandlerHasStarted)
{
    system_run_complete = 0;
    ASSERT_EQ(sim::control("usb charger"), "ok");
    EXPECT_THAT(scans(2), IsEmpty());
    EXPECT_EQ(get_usb_state(), USB_STATE_NONE);
    system_run_complete = 1;
}

TEST_F(UsbTest, AChargerIsDecidedWhenTheDecidingCountReachesEight)
{
    // The plug scan counts 1 and listens (2); six more scans reach 8.
    ASSERT_EQ(sim::control("usb charger"), "ok");
    EXPECT_THAT(scans(1), IsEmpty());
    EXPECT_EQ(get_usb_state(), USB_STATE_DECIDING);
    EXPECT_FALSE(testsupport::events("shell insmod /mpp/g_file_storage.ko").empty());
    for (int scan = 1; scan <= 5; ++scan)
        EXPECT_THAT(scans(1), IsEmpty()) << "scan " << scan;
    EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_DC_IN));
    EXPECT_EQ(get_usb_state(), USB_STATE_CHARGER);
    EXPECT_EQ(sim::gpio_level(gpio(5, 3)), 0);

    EXPECT_THAT(scans(2), IsEmpty());
    ASSERT_EQ(sim::control("usb none"), "ok");
    EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_DC_OUT));
    EXPECT_EQ(get_usb_state(), USB_STATE_NONE);
}

TEST_F(UsbTest, AHostIsFoundByItsUeventOrByTwoScansOfItsLines)
{
    struct Case {
        const char *name;
        bool card;
        int scans_to_host;
    } cases[] = {
        {"with a card the gadget is loaded and announces the host", true, 1},
        {"without a card only the lines tell, two scans in a row", false, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::start(testsupport::fresh_root("host"));
        usbIsInsmod = 0;
        card_state = c.card ? CARD_STATE_PRESENT : CARD_STATE_ABSENT;
        ASSERT_EQ(sim::control("usb host"), "ok");
        EXPECT_THAT(scans(c.scans_to_host - 1), IsEmpty());
        EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN));
        EXPECT_EQ(get_usb_state(), USB_STATE_HOST);
        EXPECT_EQ(th_usbReadFile_run, c.card ? 1u : 0u) << "the settings-file thread runs with a card";
        EXPECT_THAT(scans(2), IsEmpty());

        ASSERT_EQ(sim::control("usb none"), "ok");
        EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_OUT));
        EXPECT_EQ(th_usbReadFile_run, 0u);
        EXPECT_EQ(get_usb_state(), USB_STATE_NONE);
    }
}

// A set-up step of the USB disk that fails (the shell's K-th command) is
// told, what it loaded is unloaded, and the computer found on the lines
// meanwhile gets no disk; the next cable-in sets the disk up whole.
TEST_F(UsbTest, ADiskWhoseSetUpFailsIsToldAndSetUpAtTheNextCableIn)
{
    struct Case {
        int failing; // shell command
        const char *says;
        std::vector<std::string> unloads;
        uint8_t step; // the step the handler names
    } cases[] = {
        {1, "insmod /mpp/dwc_otg.ko failed: no USB disk", {}, USB_DISK_DRIVERS},
        {2, "insmod /mpp/g_file_storage.ko luns=1 stall=0 removable=1 failed: no USB disk",
         {"rmmod  dwc_otg"}, USB_DISK_DRIVERS},
        {3, "dumm 0x20120078 0x800311a0 failed: no USB disk", {"rmmod  g_file_storage", "rmmod  dwc_otg"},
         USB_DISK_PHY},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.says);
        const std::string root = testsupport::fresh_root("usbdisk");
        testsupport::write_conf(root, "fail_file_once = system " + std::to_string(c.failing) + "\n");
        sim::start(root);
        usbIsInsmod = 0;
        ASSERT_EQ(sim::control("usb host"), "ok");
        std::string out = testsupport::capture_stdout([&] { EXPECT_THAT(scans(1), IsEmpty()); });
        EXPECT_THAT(out, HasSubstr(c.says));
        EXPECT_FALSE(sim::module_loaded("dwc_otg"));
        EXPECT_FALSE(sim::module_loaded("g_file_storage"));
        std::vector<std::string> unloads;
        for (const std::string &e : testsupport::events("shell rmmod"))
            unloads.push_back(e.substr(e.find("rmmod")));
        EXPECT_EQ(unloads, c.unloads);
        EXPECT_EQ(usbIsInsmod, 0u);
        EXPECT_EQ(usb_disk_failed, c.step) << "the computer the lines show gets no disk";
        EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN));
        ASSERT_EQ(sim::control("usb none"), "ok");
        EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_OUT));

        ASSERT_EQ(sim::control("usb host"), "ok");
        testsupport::capture_stdout([&] { EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN)); });
        EXPECT_TRUE(sim::module_loaded("dwc_otg"));
        EXPECT_TRUE(sim::module_loaded("g_file_storage")) << "its uevent found the host";
        EXPECT_EQ(usbIsInsmod, 1u);
        EXPECT_EQ(usb_disk_failed, 0u);
        ASSERT_EQ(sim::control("usb none"), "ok");
        EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_OUT));
    }
}

// The settings names an earlier connection left in syscfg/ that no start
// applied (it could not list them) are applied at the cable's arrival as a
// start applies them (an old clock file does not set the clock back),
// saved, and go before the disk lets a computer write new ones: they are
// never read again. Names that cannot be removed keep the disk away, told,
// until a cable-in that can remove them.
TEST_F(UsbTest, NamesAnEarlierConnectionLeftGoBeforeTheDiskIsSetUp)
{
    const std::string syscfg = "/mnt/sdcard0/syscfg";
    const std::string old_clock = syscfg + "/TIME-00_2001_01_01-00_00_00";
    struct Case {
        const char *name;
        bool removal_refused;
    } cases[] = {{"removed", false}, {"the card refuses the removal once", true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::start(testsupport::fresh_root("usbnames"));
        static DvSystemParam record;
        record = DvSystemParam{};
        app_pref_user = &record; // the handler's start made it
        usbIsInsmod = 0;
        usb_disk_failed = 0;
        testsupport::write_file(bd_path(old_clock), "");
        testsupport::write_file(bd_path(syscfg + "/DvConfigs.bin"), std::string(388, '\0'));
        if (c.removal_refused) {
            sim::fail_next_file_call(sim::FileCall::remove, old_clock, EIO);
            ASSERT_EQ(sim::control("usb host"), "ok");
            std::string out = testsupport::capture_stdout([&] {
                EXPECT_THAT(scans(1), IsEmpty());
                EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN)); // found on the lines
            });
            EXPECT_THAT(out, HasSubstr("TIME-00_2001_01_01-00_00_00 cannot be removed"));
            EXPECT_THAT(out, HasSubstr("the USB disk could not be set up"));
            EXPECT_TRUE(testsupport::events("shell insmod").empty()) << "no disk over the old names";
            EXPECT_EQ(usb_disk_failed, USB_DISK_NAMES_LEFT);
            EXPECT_EQ(th_usbReadFile_run, 0u) << "no thread over the old names";
            ASSERT_EQ(sim::control("usb none"), "ok");
            EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_OUT));
        }
        const size_t listings = testsupport::events("shell ls -l -a").size();
        ASSERT_EQ(sim::control("usb host"), "ok");
        testsupport::capture_stdout([&] { EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN)); });
        EXPECT_FALSE(std::filesystem::exists(bd_path(old_clock)));
        EXPECT_TRUE(std::filesystem::exists(bd_path(syscfg + "/DvConfigs.bin"))) << "the computer reads it";
        EXPECT_TRUE(sim::module_loaded("g_file_storage"));
        EXPECT_EQ(th_usbReadFile_run, 1u);
        // The clearing's listing, then the thread's first pass over the folder.
        ASSERT_TRUE(
            scantest::wait_until([&] { return testsupport::events("shell ls -l -a").size() >= listings + 2; }));
        testsupport::capture_stdout([] { KX_Stop_UsbReadConfigFile_Thread(); });
        EXPECT_TRUE(testsupport::events("clock set 978307200").empty());
        ASSERT_EQ(sim::control("usb none"), "ok");
        EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_OUT));
        app_pref_user = nullptr;
    }
}

// A module that a failed set-up could not unload is unloaded before the
// next set-up, which would else be refused loading it twice.
TEST_F(UsbTest, AModuleLeftLoadedGoesBeforeTheNextSetUp)
{
    const std::string root = testsupport::fresh_root("usbleft");
    // Shell commands: the gadget loaded beforehand (1), then the set-up's
    // controller driver (2), the gadget refused as loaded (3), and the
    // controller's unload (4) fails.
    testsupport::write_conf(root, "fail_file_once = system 4\n");
    sim::start(root);
    ASSERT_EQ(bd_system("insmod /mpp/g_file_storage.ko luns=1 stall=0 removable=1"), 0);
    std::string out = testsupport::capture_stdout([] { EXPECT_EQ(Insmod_USB(), USB_DISK_DRIVERS); });
    EXPECT_THAT(out, HasSubstr("rmmod  dwc_otg failed: unloaded again at the next cable-in"));
    EXPECT_TRUE(sim::module_loaded("dwc_otg"));

    ASSERT_EQ(bd_system("rmmod g_file_storage"), 0);
    const size_t mark = testsupport::events("shell").size();
    testsupport::capture_stdout([] { EXPECT_EQ(Insmod_USB(), 0); });
    std::vector<std::string> shell = testsupport::events("shell");
    std::vector<std::string> since;
    for (size_t i = mark; i < shell.size(); i++)
        since.push_back(shell[i].substr(shell[i].find("shell ") + 6));
    EXPECT_THAT(since, ElementsAre("rmmod  dwc_otg", "insmod /mpp/dwc_otg.ko",
                                   "insmod /mpp/g_file_storage.ko luns=1 stall=0 removable=1",
                                   "dumm 0x20120078 0x800311a0"));
    EXPECT_TRUE(sim::module_loaded("dwc_otg"));
    EXPECT_TRUE(sim::module_loaded("g_file_storage"));
}

// The cable-in loads the disk's gadget without its medium, so that a
// computer found while the camera writes reads nothing: the card is given
// only by usb_disk_give_card (the disk's application, once the mode has
// stopped), after a sync of what the camera wrote. Without the gadget
// there is no lun to give it to, and the refusal is told.
TEST_F(UsbTest, TheCardIsTheDisksMediumOnlyOnceGiven)
{
    ASSERT_EQ(sim::control("usb host"), "ok");
    EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN));
    ASSERT_TRUE(sim::module_loaded("g_file_storage"));
    EXPECT_THAT(testsupport::events("usb medium"), IsEmpty()) << "the card served at the cable-in";

    std::filesystem::create_directories(bd_path("/mnt/sdcard0"));
    const int fd = bd_open("/mnt/sdcard0/written", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bd_write(fd, "abc", 3), 3);
    bd_close(fd);
    EXPECT_EQ(usb_disk_give_card(), 0);
    EXPECT_THAT(testsupport::events("usb medium"), ElementsAre(testing::EndsWith(" usb medium /dev/mmcblk0p1")))
        << "given once, with what the camera wrote synced";

    // The disk's application with no lun: no disk, told, and the card-error
    // blink instead of the disk's LEDs.
    ASSERT_EQ(bd_system("rmmod g_file_storage"), 0);
    app_led_ctrl(LED1, 0);
    std::string out = testsupport::capture_stdout([] { app_usb_msc_start(); });
    EXPECT_THAT(out, HasSubstr("======open of /sys/devices/platform/dwc_otg/gadget/gadget-lun0/file failed (No such "
                               "file or directory)"));
    EXPECT_THAT(out, HasSubstr(USB_DISK_NO_MEDIUM));
    EXPECT_EQ(LED_TYPE_CARD_ERROR, get_led_flash_type());
    EXPECT_EQ(0, app_get_led_state(LED1)) << "the disk's LEDs";
    stop_led_flash();
}

// The handler ends a recording the computer finds (its first second waited
// for): no REC release, which would start one with none running and stop
// nothing in a recording's first second.
TEST_F(UsbTest, AHostUeventOnAChargerIsAHostRecordingOrNot)
{
    struct Case {
        const char *name;
        uint8_t rec_state;
        std::vector<uint32_t> posts;
    } cases[] = {
        {"nothing recording", KX_REC_STATE_STOPPED, {HMSG_USB_PC_IN}},
        {"recording", KX_REC_STATE_RUNNING, {HMSG_USB_PC_IN}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A charger already decided; its lines keep showing a charger.
        ASSERT_EQ(sim::control("usb charger"), "ok");
        set_usb_state(USB_STATE_CHARGER);
        gRecCmd[KX_REC_ENTRY_RECORD].RecState = c.rec_state;
        with_uevent(kHostUevent, [&] { EXPECT_EQ(scans(1), c.posts); });
        EXPECT_EQ(get_usb_state(), USB_STATE_HOST);
        gRecCmd[KX_REC_ENTRY_RECORD].RecState = KX_REC_STATE_STOPPED;
        ASSERT_EQ(sim::control("usb none"), "ok");
        EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_OUT));
    }
}

TEST_F(UsbTest, AHostThatShowsUpOnAChargersLinesIsTakenAsAHost)
{
    ASSERT_EQ(sim::control("usb charger"), "ok");
    set_usb_state(USB_STATE_CHARGER);
    EXPECT_THAT(scans(1), IsEmpty());
    ASSERT_EQ(sim::control("usb host"), "ok");
    EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN));
    EXPECT_EQ(get_usb_state(), USB_STATE_HOST);
}

TEST_F(UsbTest, CableRemovedWhileDecidingPostsDcOut)
{
    ASSERT_EQ(sim::control("usb charger"), "ok");
    EXPECT_THAT(scans(2), IsEmpty());
    ASSERT_EQ(sim::control("usb none"), "ok");
    EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_DC_OUT));
    EXPECT_EQ(get_usb_state(), USB_STATE_NONE);
}

TEST_F(UsbTest, ACablePluggedDuringARecordingWaitsForItsEnd)
{
    card_state = CARD_STATE_ABSENT; // the lines decide, without the gadget
    gRecCmd[KX_REC_ENTRY_RECORD].RecState = KX_REC_STATE_RUNNING;
    ASSERT_EQ(sim::control("usb host"), "ok");
    EXPECT_EQ(usb_detect(), 1);
    EXPECT_EQ(record_insert_usb, 1u);
    EXPECT_EQ(sim::gpio_level(gpio(5, 3)), 0);
    EXPECT_THAT(scans(5), IsEmpty());
    EXPECT_EQ(get_usb_state(), USB_STATE_DECIDING);

    // The record application ends the recording and sets the state back.
    gRecCmd[KX_REC_ENTRY_RECORD].RecState = KX_REC_STATE_STOPPED;
    set_usb_state(USB_STATE_NONE);
    EXPECT_THAT(scans(1), IsEmpty());
    EXPECT_THAT(scans(1), ElementsAre(HMSG_USB_PC_IN));
    EXPECT_EQ(record_insert_usb, 0u);
}

TEST_F(UsbTest, UeventsAreTakenWholeAndTerminated)
{
    struct Case {
        const char *name;
        std::string text;
        int result;
        int connected;
        const char *says;
    } cases[] = {
        {"the host's", kHostUevent, (int)kHostUevent.size(), 1, "connect usb "},
        {"another device's", "add@/devices/platform/soc/mmc0/mmc_host/mmc0/mmc0:0001\nACTION=add\nSUBSYSTEM=mmc\n",
         0, 0, "no connect usb "},
        {"too short to be a uevent", "online@/x\n", 0, 0, ""},
        {"longer than the buffer", kHostUevent + std::string(300, 'x'), 0, 0, "USB msg too long"},
    };
    cases[1].result = (int)cases[1].text.size();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        int connected = -1, n = 0;
        std::string out;
        with_uevent(c.text, [&] { out = testsupport::capture_stdout([&] { n = UsbcheckConnect(&connected); }); });
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(connected, c.connected);
        EXPECT_THAT(out, HasSubstr(c.says));
    }

    // The buffer comes back as text, line feeds in place of the NULs.
    char buf[256];
    memset(buf, 'z', sizeof buf);
    int n = 0;
    with_uevent(kHostUevent, [&] { n = Usbnetlink_uevent(buf, sizeof buf); });
    ASSERT_EQ(n, (int)kHostUevent.size());
    EXPECT_EQ(std::string(buf), kHostUevent);

    // Nobody speaks: a time-out.
    EXPECT_EQ(Usbnetlink_uevent(buf, sizeof buf), -1);
}

} // namespace
