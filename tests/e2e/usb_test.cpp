// The USB cable: a charger with auto-record starts a recording and pulling it
// closes the file and switches the camera off; a computer turns the camera
// into a USB disk, whose settings files in syscfg/ are taken over.
#include "core/console_words.h"
#include "tests/e2e/e2e_support.h"

#include "app/handler.h"
#include "app/usb.h"

using namespace e2e;

namespace {

TEST(Usb, ChargerAutoRecordsAndItsRemovalPowersOff)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    p.AutoRecordwithExternalPower = 1;
    Camera cam("usb_charger", "", &p);
    cam.boot("gpio 10_5 1");
    // Plugged after the USB scan's first look: power that was there at
    // power-on would be the power-on source's to decide.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    size_t mark = cam.event_count();
    cam.send("usb charger");
    ASSERT_TRUE(cam.wait_event("venc chn 1 start", 15, mark)); // decided, and recording
    ASSERT_TRUE(cam.wait_key_picture(2, mark)); // a second of pictures
    cam.send("usb none");
    EXPECT_TRUE(cam.wait_power_off(15));
    std::vector<std::string> movies = cam.files("MOVIE");
    ASSERT_EQ(1u, movies.size());
    expect_playable(probe(movies[0]));
}

// The names are saved at the switch-off whichever ends it, the cable out or
// the power key. Their reader stops before that save and the names'
// removal, which the microcontroller's first write of the switch-off
// follows: it lists once a second, so one left running lists the removed
// folder in some runs (and tells a failure), a stopped one in none.
TEST(Usb, AComputerMakesAUsbDiskAndItsSettingsFilesAreTakenOver)
{
    const struct Case {
        const char *tag, *switch_off;
    } cases[] = {{"usb_host", "usb none"}, {"usb_host_power_key", "key power tap"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.switch_off);
        DvSystemParam p = default_prefs();
        p.AutoPoweroff = 0;
        Camera cam(c.tag, "", &p);
        cam.boot("gpio 10_5 1");
        size_t mark = cam.event_count();
        cam.send("usb host");
        ASSERT_TRUE(cam.wait_event("shell insmod /mpp/g_file_storage.ko", 20, mark));
        // Record mode 1 stops, the USB disk lights LED1 and LED2.
        ASSERT_TRUE(cam.wait_event("venc chn 1 destroy", 20, mark));
        ASSERT_TRUE(cam.wait_until(20, [&] { return cam.status("leds") == "0110"; })) << "waited 20 s for the disk";

        // The computer leaves settings as file names: auto power-off 2, LED 0,
        // TV out 1, power-on and power-off keys on.
        ASSERT_TRUE(cam.wait_event("syscfg", 15, mark));
        testsupport::write_file(cam.card() + "/syscfg/SYS-2000011100000", "");
        mark = cam.event_count();
        ASSERT_TRUE(cam.wait_until(20, [&] { return cam.count_events("ls -l -a /mnt/sdcard0/syscfg/", mark) >= 2; }))
            << "waited 20 s for the reader to list the name";

        cam.send(c.switch_off);
        EXPECT_TRUE(cam.wait_power_off(15));
        DvSystemParam saved = cam.flash_prefs();
        EXPECT_EQ(2, saved.AutoPoweroff);
        EXPECT_EQ(0, saved.LED);
        EXPECT_EQ(1, saved.TVout);
        EXPECT_TRUE(cam.files("MOVIE").empty());
        EXPECT_FALSE(fs::exists(cam.card() + "/syscfg")) << "saved and removed";
        bool removed = false;
        for (const std::string &e : cam.events()) {
            removed = removed || e.find("mcu w 0 0xac") != std::string::npos;
            EXPECT_FALSE(removed && e.find("shell ls -l -a /mnt/sdcard0/syscfg/") != std::string::npos)
                << "the names' reader listed the folder after the switch-off removed it: " << e;
        }
        EXPECT_TRUE(removed);
        EXPECT_EQ(std::string::npos, cam.output().find("the settings names are not read")) << cam.output();
    }
}

// The computer's settings names are removed only once the power-off has
// saved the record that holds them: a save that fails (its sync or its
// open, as a failing flash makes them) leaves them on the card. The next
// start applies them, but for the clock name's clock, which is behind the
// chip's (the chip's is kept), saves them and only then removes them: the
// next connection finds none to apply again.
TEST(Usb, SettingsNamesGoOnlyOnceSavedAndAreTakenAtTheNextStart)
{
    const char *const kClockName = "TIME-00_2001_01_01-00_00_00"; // 2001-01-01 00:00:00
    const char *const kSysName = "SYS-2000011100000";             // auto power-off 2, LED 0, TV out 1
    struct Case {
        const char *call;
        int k; // the power-off's save, as this session counts
    } cases[] = {{"fsync", 3}, {"open", 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        DvSystemParam p = default_prefs();
        p.AutoPoweroff = 0;
        const std::string k = std::to_string(c.k);
        Camera cam(std::string("usb_names_") + c.call, std::string("fail_file_once = ") + c.call + " " + k + "\n", &p);
        const std::string syscfg = cam.card() + "/syscfg/";
        auto computer_connects = [&] {
            const size_t mark = cam.event_count();
            cam.send("usb host");
            ASSERT_TRUE(cam.wait_event("shell insmod /mpp/g_file_storage.ko", 20, mark));
            ASSERT_TRUE(cam.wait_until(20, [&] { return cam.status("leds") == "0110"; }));
            // The disk's clearing listed the folder; the thread lists it next.
            ASSERT_TRUE(cam.wait_until(20, [&] { return cam.count_events("ls -l -a /mnt/sdcard0/syscfg/", mark) >= 2; }));
        };
        cam.boot("gpio 10_5 1");
        computer_connects();
        testsupport::write_file(syscfg + kClockName, "");
        testsupport::write_file(syscfg + kSysName, "");
        size_t mark = cam.event_count();
        ASSERT_TRUE(cam.wait_until(20, [&] { return cam.count_events("ls -l -a /mnt/sdcard0/syscfg/", mark) >= 2; }));
        cam.send("usb none");
        ASSERT_TRUE(cam.wait_power_off(15));
        EXPECT_EQ(1u, cam.count_events(std::string("fail_file_once: ") + c.call + " call " + k +
                                       " failed (EIO) on /dv/config/DvConfigs.bin.tmp"))
            << "the power-off's save";
        EXPECT_NE(std::string::npos, cam.output().find("the preferences were not saved: syscfg/ stays on the card"));
        EXPECT_TRUE(fs::exists(syscfg + kClockName));
        EXPECT_TRUE(fs::exists(syscfg + kSysName));
        EXPECT_EQ(0, cam.flash_prefs().AutoPoweroff) << "the save failed";

        testsupport::write_conf(cam.root(), "");
        cam.restart("gpio 10_5 1");
        const std::string said = cam.output();
        EXPECT_NE(std::string::npos, said.find(std::string("syscfg/") + kSysName +
                                               " an earlier connection left is applied\n"))
            << said;
        EXPECT_NE(std::string::npos, said.find(std::string("syscfg/") + kClockName +
                                               " an earlier connection left is applied but for its clock"))
            << said;
        DvSystemParam saved = cam.flash_prefs();
        EXPECT_EQ(2, saved.AutoPoweroff) << "the start's save holds the name's settings";
        EXPECT_EQ(0, saved.LED);
        EXPECT_EQ(1, saved.TVout);
        EXPECT_FALSE(fs::exists(syscfg + kClockName)) << "removed once saved";
        EXPECT_FALSE(fs::exists(syscfg + kSysName));
        EXPECT_TRUE(fs::exists(syscfg + "DvConfigs.bin")) << "the record's copy, for the computer";

        computer_connects();
        cam.send("usb none");
        ASSERT_TRUE(cam.wait_power_off(15));
        EXPECT_EQ(0u, cam.count_events("clock set 978307200")) << "the old clock name applied again";
        saved = cam.flash_prefs();
        EXPECT_EQ(2, saved.AutoPoweroff);
        EXPECT_EQ(0, saved.LED);
        EXPECT_FALSE(fs::exists(cam.card() + "/syscfg")) << "removed once saved";
    }
}

// A USB disk that a step of its set-up refuses is no disk: the camera
// stays in its mode with the card-error blink, and says which step refused
// it. The shell's commands at the cable-in: the listing of syscfg/ (1), the
// two drivers (2, 3), the PHY (4). Settings names an earlier connection left
// (its power cut) are applied at the boot and must be saved before they go:
// a refused rename fails every save, a refused removal keeps them.
TEST(Usb, ARefusedDiskSaysTheStepThatRefusedIt)
{
    struct Case {
        const char *name;
        std::string conf;
        bool names_left; // syscfg/ holds a name of an earlier connection at power-on
        const char *step;
    } cases[] = {
        {"the names' save refused", "fail_file_from = rename 1\n", true,
         "the preferences that hold the settings names an earlier connection left could not be saved"},
        {"the names' removal refused", "fail_file_from = remove 1\n", true,
         "the settings names an earlier connection left could not be cleared"},
        {"a driver refused", "fail_file_once = system 2\n", false, "its drivers could not be loaded"},
        {"the PHY refused", "fail_file_once = system 4\n", false, "its PHY could not be set"},
    };
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam("usb_refused", c.conf, &p);
        if (c.names_left)
            testsupport::write_file(cam.card() + "/syscfg/SYS-2000011100000", "");
        cam.boot("gpio 10_5 1");
        ASSERT_TRUE(cam.wait_keys_on(0)) << "waited 20 s for the record mode's keys";
        const size_t said = cam.output_size(), mark = cam.event_count();
        cam.send("usb host");
        const std::string refused = "======the computer gets no USB disk: ";
        ASSERT_TRUE(cam.wait_until(20, [&] { return cam.output().find(refused, said) != std::string::npos; }))
            << "waited 20 s for the disk's refusal";
        const std::string out = cam.output();
        const size_t at = out.find(refused, said) + refused.size();
        EXPECT_EQ(std::string(c.step) + "; the camera stays in its mode", out.substr(at, out.find('\n', at) - at));
        EXPECT_TRUE(cam.wait_until(10, [&] { return cam.count_events("gpio 10_0 ", mark) >= 6; }))
            << "waited 10 s for the card-error blink";
        EXPECT_EQ(std::string::npos, cam.output().find(console_words::kUsbDiskStart, said)) << "a disk after all";
        cam.send("usb none");
        EXPECT_TRUE(cam.wait_power_off(20));
    }
}

// A REC taken while the camera was telling a computer's cable from a
// charger leaves a recording running when the computer is found: it ends
// into its file, its first second waited for as at the power key, before
// the USB disk comes up, and says so. The card is served to the computer
// only then: once, after the recording started, with nothing the camera
// wrote left open or unsynced (the board's own view as it gave the
// medium, so no two clocks are compared). Deterministic: the cable is a
// charger first (power, no computer on the lines), decided as one; the
// recording starts, and the computer then shows on the same cable.
TEST(Usb, ARecordingTheComputerFindsEndsIntoItsFileBeforeTheDisk)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    Camera cam("usb_rec_first", "usb = charger\n", &p);
    cam.boot("gpio 10_5 1");
    ASSERT_TRUE(cam.wait_keys_on(0)) << "waited 20 s for the record mode's keys";
    ASSERT_TRUE(cam.wait_until(30, [&] { return cam.output().find(console_words::kUsbCharger) != std::string::npos; }))
        << "waited 30 s for the cable to be taken for a charger";
    const size_t said = cam.output_size();
    const size_t mark = rec_start(cam);
    cam.send("usb host");
    ASSERT_TRUE(cam.wait_until(30, [&] { return cam.output().find(console_words::kUsbDiskStart, said) != std::string::npos; }))
        << "waited 30 s for the USB disk";
    const std::string out = cam.output().substr(said);
    const size_t told = out.find(USB_DISK_ENDS_RECORDING), closed = out.find(console_words::kRecEnd),
                 disk = out.find(console_words::kUsbDiskStart);
    ASSERT_NE(std::string::npos, told) << out;
    ASSERT_NE(std::string::npos, closed) << "the recording's file was not closed: " << out;
    EXPECT_LT(told, closed);
    EXPECT_LT(closed, disk) << "the disk came before the file was closed";
    const std::vector<std::string> movies = cam.movies();
    ASSERT_EQ(1u, movies.size()) << out;
    const Media m = probe(movies[0]);
    expect_playable(m);
    // Its first second, or the two seconds the camera gives a file that a
    // loaded host starves of pictures.
    const std::vector<long> start = cam.event_times("venc chn 1 start"), stop = cam.event_times("venc chn 1 stop");
    ASSERT_FALSE(start.empty() || stop.empty());
    EXPECT_TRUE(m.duration >= 0.95 || stop.back() - start.back() >= POWER_OFF_FILE_WAIT_MS)
        << m.duration << " s of movie, " << stop.back() - start.back() << " ms of recording";
    EXPECT_GE(cam.find_event("venc chn 1 stop", mark), 0);
    EXPECT_EQ(1u, cam.count_events("usb medium")) << "the card served more than once";
    const long served = cam.find_event("usb medium", mark);
    ASSERT_GE(served, 0) << "the card served before the recording";
    const std::string line = cam.events()[(size_t)served];
    EXPECT_EQ("usb medium /dev/mmcblk0p1", line.substr(line.find(' ') + 1)) << "served half written";
    cam.send("usb none");
    EXPECT_TRUE(cam.wait_power_off(20));
}

// A computer's clock set at a start that could not read its preferences
// record outlives that start, whose switch-off cannot save: the next start
// finds the chip behind the record's older clock text, and keeps the chip's
// clock instead of setting it forward to the text. The board's clock chip
// does not outlive the board's power, so the next start's board.conf gives
// it the computer's clock run on by half a minute, as the chip would hold
// it.
TEST(Usb, AComputersClockSetAtAStartThatCouldNotSaveSurvivesTheNextStart)
{
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    snprintf(p.Datetime, sizeof p.Datetime, "%s", "2024/06/01-00:00:00");
    Camera cam("usb_clock_unsaved", "fail_file_once = read 1\nrtc = 2024/06/01-00:00:10\n", &p);
    cam.boot("gpio 10_5 1");
    ASSERT_EQ(1u, cam.count_events("fail_file_once: read call 1 failed (EIO) on /dv/config/DvConfigs.bin"));
    size_t mark = cam.event_count();
    cam.send("usb host");
    // The disk itself: record mode 1 lights LED1 and LED2 as the disk does,
    // and a name written before the cable-in's clearing goes with it.
    ASSERT_TRUE(cam.wait_event("usb medium", 20, mark)) << "waited 20 s for the disk";
    testsupport::write_file(cam.card() + "/syscfg/TIME-00_2020_01_01-00_00_00", "");
    ASSERT_TRUE(cam.wait_event("rtc set 2020/01/01-00:00:00", 20, mark)) << "the computer's clock";
    cam.send("usb none");
    ASSERT_TRUE(cam.wait_power_off(15));
    EXPECT_NE(std::string::npos, cam.output().find("the preferences were not saved: syscfg/ stays on the card"));

    testsupport::write_conf(cam.root(), "rtc = 2020/01/01-00:00:30\n");
    cam.restart("gpio 10_5 1");
    cam.send("key power tap");
    ASSERT_TRUE(cam.wait_power_off(15));
    EXPECT_EQ(0u, cam.count_events("rtc set ")) << "the record's clock text set the clock forward";
    const DvSystemParam saved = cam.flash_prefs();
    EXPECT_EQ("2020/01/01-00:0", std::string(saved.Datetime, 15)) << "the clock the next start saved";
    EXPECT_FALSE(fs::exists(cam.card() + "/syscfg/TIME-00_2020_01_01-00_00_00")) << "saved and removed";
}

// Seconds of the clock chip's calendar, and back, for the test's own
// reckoning of the true time.
time_t calendar_seconds(const std::string &text)
{
    struct tm tm = {};
    sscanf(text.c_str(), "%d/%d/%d-%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
           &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return timegm(&tm);
}

std::string calendar_text(time_t t, const char *format = "%Y/%m/%d-%H:%M:%S")
{
    struct tm tm;
    gmtime_r(&t, &tm);
    char text[32];
    strftime(text, sizeof text, format, &tm);
    return text;
}

// Settings names the connection's reader could not list (the card refuses
// the shell from its first listing on) are read once more as the cable
// goes; that failing too, the switch-off says so and keeps them, marked
// unread with the clock chip's reading then. The camera stays off for
// eight hours (the next start's board.conf gives the chip its clock run on
// by that); the next start sets their clock moved on by the time the chip
// ran since, within a minute of the true time, applies the rest, saves, and
// removes names and marker. The chip is four hours behind the computer,
// whose clock is right.
TEST(Usb, NamesTheConnectionCouldNotReadAreTakenAtTheNextStart)
{
    const time_t kChipAtPowerOn = calendar_seconds("2024/06/01-00:00:00"), kAhead = 4 * 3600, kOff = 8 * 3600;
    const char *const kSysName = "SYS-2000011100000"; // auto power-off 2, LED 0, TV out 1
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    // Not ahead of the chip: the start does not set it forward.
    snprintf(p.Datetime, sizeof p.Datetime, "%s", calendar_text(kChipAtPowerOn).c_str());
    // The shell's commands at the cable-in: the clearing's listing (1), the
    // two drivers (2, 3), the PHY (4); the reader's listings from 5.
    Camera cam("usb_unread", "fail_file_from = system 5\nrtc = " + calendar_text(kChipAtPowerOn) + "\n", &p);
    const std::string syscfg = cam.card() + "/syscfg/";
    // The board's milliseconds now: those of its last event.
    const auto board_seconds = [&] { return (time_t)(std::stol(cam.events().back()) / 1000); };
    cam.boot("gpio 10_5 1");
    const size_t mark = cam.event_count();
    cam.send("usb host");
    ASSERT_TRUE(cam.wait_event("usb medium", 20, mark)) << "waited 20 s for the disk";
    ASSERT_TRUE(cam.wait_until(
        20, [&] { return cam.output().find("the settings names are not read; asked again") != std::string::npos; }))
        << "waited 20 s for the reader's refused listing";
    const std::string clock_name =
        "TIME-00_" + calendar_text(kChipAtPowerOn + kAhead + board_seconds(), "%Y_%m_%d-%H_%M_%S");
    testsupport::write_file(syscfg + clock_name, "");
    testsupport::write_file(syscfg + kSysName, "");
    cam.send("usb none");
    ASSERT_TRUE(cam.wait_power_off(20));
    EXPECT_NE(std::string::npos, cam.output().find("failed: the settings names are not read at the connection's "
                                                   "end: they stay on the card for the next start"))
        << cam.output();
    EXPECT_TRUE(fs::exists(syscfg + clock_name));
    EXPECT_TRUE(fs::exists(syscfg + kSysName));
    bool marked = false;
    for (const auto &e : fs::directory_iterator(syscfg))
        marked = marked || e.path().filename().string().rfind("UNREAD@", 0) == 0;
    EXPECT_TRUE(marked) << "the marker, with the chip's reading";
    EXPECT_EQ(0u, cam.count_events("rtc set ")) << "a clock the reader never read";

    // Eight hours off, the chip running on. The start's names come after
    // the LED the boot waits for: judged once it has switched off.
    const time_t off = kChipAtPowerOn + cam.event_times(" power off").back() / 1000 + 1;
    testsupport::write_conf(cam.root(), "rtc = " + calendar_text(off + kOff) + "\n");
    cam.restart("gpio 10_5 1");
    cam.send("key power tap");
    ASSERT_TRUE(cam.wait_power_off(15));
    const std::string moved_on = " an earlier connection left is applied, its clock moved on by the ";
    EXPECT_NE(std::string::npos, cam.output().find("syscfg/" + clock_name + moved_on)) << cam.output();
    const long set = cam.find_event("rtc set ");
    ASSERT_GE(set, 0) << "the computer's clock, set at the start";
    const std::string line = cam.events()[(size_t)set];
    const time_t set_to = calendar_seconds(line.substr(line.find("rtc set ") + 8));
    const time_t truth = off + kAhead + kOff + std::stol(line) / 1000;
    EXPECT_LE(set_to, truth + 1) << line;
    EXPECT_GE(set_to, truth - 60) << line << ": more than a minute behind " << calendar_text(truth);
    EXPECT_EQ(1u, cam.count_events("rtc set ")) << "set once";
    EXPECT_FALSE(fs::exists(syscfg + clock_name)) << "saved and removed";
    EXPECT_FALSE(fs::exists(syscfg + kSysName));
    std::error_code ec; // the power key's switch-off removes syscfg/ once empty
    for (const auto &e : fs::directory_iterator(syscfg, ec))
        EXPECT_NE(0u, e.path().filename().string().rfind("UNREAD", 0)) << "the marker left: " << e.path();
    const DvSystemParam saved = cam.flash_prefs();
    EXPECT_EQ(calendar_text(truth).substr(0, 14), std::string(saved.Datetime, 14)) << "the clock the start kept";
    EXPECT_EQ(2, saved.AutoPoweroff);
    EXPECT_EQ(0, saved.LED);
}

// Settings names a start could not list (the card refused its listing of
// syscfg/) are not cleared unread at the next cable-in: that cable-in
// applies them, as a start would, saves them, and only then removes them
// before the computer can write; the next start keeps their settings.
TEST(Usb, NamesAStartCouldNotListAreAppliedAtTheNextCableIn)
{
    const char *const kSysName = "SYS-2000011100000"; // auto power-off 2, LED 0, TV out 1
    DvSystemParam p = default_prefs();
    p.AutoPoweroff = 0;
    // The start's listings as this session counts them: the card's folders,
    // the movies' and photos' (9), then syscfg/ (10).
    Camera cam("usb_unlisted", "fail_file_once = list 10\n", &p);
    const std::string syscfg = cam.card() + "/syscfg/";
    testsupport::write_file(syscfg + kSysName, "");
    cam.boot("gpio 10_5 1");
    const std::string refused = "======/mnt/sdcard0/syscfg cannot be read (Input/output error): the settings names an "
                                "earlier connection left stay on the card";
    ASSERT_TRUE(cam.wait_until(30, [&] { return cam.output().find(refused) != std::string::npos; }))
        << "waited 30 s for the start's refused listing: " << cam.output();
    EXPECT_EQ(1u, cam.count_events("fail_file_once: list call 10 failed (EIO) on /mnt/sdcard0/syscfg"));
    EXPECT_TRUE(fs::exists(syscfg + kSysName));

    const size_t mark = cam.event_count();
    cam.send("usb host");
    ASSERT_TRUE(cam.wait_event("usb medium", 20, mark)) << "waited 20 s for the disk";
    EXPECT_NE(std::string::npos,
              cam.output().find(std::string("syscfg/") + kSysName + " an earlier connection left is applied\n"))
        << cam.output();
    EXPECT_FALSE(fs::exists(syscfg + kSysName)) << "saved and removed before the disk";
    EXPECT_EQ(0, cam.flash_prefs().LED) << "saved at the cable-in";
    cam.send("usb none");
    ASSERT_TRUE(cam.wait_power_off(20));

    testsupport::write_conf(cam.root(), "");
    cam.restart("gpio 10_5 1");
    cam.send("key power tap");
    ASSERT_TRUE(cam.wait_power_off(15));
    const DvSystemParam saved = cam.flash_prefs();
    EXPECT_EQ(0, saved.LED) << "the computer's LED setting lost";
    EXPECT_EQ(2, saved.AutoPoweroff);
    EXPECT_EQ(1, saved.TVout);
}

// A connection's names left unread, their marker beside them, then a start
// without the card: it blinks five times and switches off, and a card put
// in during the blinks is no card that start listed. Its switch-off, by the
// power key or by the blinks' own end, removes none of the names and says
// they stay; the next start with the card applies them, the clock moved on
// by the time the chip ran since the connection's end, and says its bound.
// The computer's clock, which is right, is four hours ahead of the chip's,
// written 30 s before the connection's end, ten minutes after its start.
TEST(Usb, NamesOnACardPutInAfterAStartWithoutOneStayForTheNextStart)
{
    const time_t kEnd = calendar_seconds("2024/06/01-00:00:00"), kAhead = 4 * 3600, kWritten = 30;
    const time_t kChipOn = kEnd + 8 * 3600; // the card-less start's
    const char *const kSysName = "SYS-2000011100000"; // auto power-off 2, LED 0, TV out 1
    const std::string kClockName = "TIME-00_" + calendar_text(kEnd + kAhead - kWritten, "%Y_%m_%d-%H_%M_%S");
    const std::string kMarker = "UNREAD@" + calendar_text(kEnd, "%Y%m%d%H%M%S");
    const struct Case {
        const char *tag, *switch_off; // null: the blinks' own end
    } cases[] = {{"usb_card_later_key", "key power tap"}, {"usb_card_later_blinks", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        DvSystemParam p = default_prefs();
        p.AutoPoweroff = 0;
        snprintf(p.Datetime, sizeof p.Datetime, "%s", calendar_text(kEnd).c_str());
        Camera cam(c.tag, "card = 0\nrtc = " + calendar_text(kChipOn) + "\n", &p);
        const std::string syscfg = cam.card() + "/syscfg/";
        fs::create_directories(syscfg);
        for (const std::string &name : {std::string(kSysName), kClockName})
            testsupport::write_file(syscfg + name, "");
        testsupport::write_file(syscfg + kMarker, "@" + calendar_text(kEnd - 600, "%Y%m%d%H%M%S") + "\n.\n");
        cam.boot();
        ASSERT_TRUE(cam.wait_until(20, [&] { return cam.output().find("======no card to record on") != std::string::npos; }))
            << "waited 20 s for the card-less start";
        cam.send("card in");
        if (c.switch_off)
            cam.send(c.switch_off);
        ASSERT_TRUE(cam.wait_power_off(30)) << "waited 30 s for the switch-off";
        EXPECT_NE(std::string::npos, cam.output().find(console_words::kSettingsNamesKept)) << cam.output();
        for (const std::string &name : {std::string(kSysName), kClockName, kMarker})
            EXPECT_TRUE(fs::exists(syscfg + name)) << name << " removed unread";
        EXPECT_EQ(0u, cam.count_events("rtc set ")) << "a clock set from names no start read";

        // The next start, with the card, an hour on.
        const time_t off = kChipOn + cam.event_times(" power off").back() / 1000 + 1;
        testsupport::write_conf(cam.root(), "rtc = " + calendar_text(off + 3600) + "\n");
        cam.restart("gpio 10_5 1");
        cam.send("key power tap");
        ASSERT_TRUE(cam.wait_power_off(15));
        EXPECT_NE(std::string::npos,
                  cam.output().find("syscfg/" + kClockName +
                                    " an earlier connection left is applied, its clock moved on by the "))
            << cam.output();
        EXPECT_NE(std::string::npos, cam.output().find("before that end, at most the connection's 600 s\n"));
        const long set = cam.find_event("rtc set ");
        ASSERT_GE(set, 0) << "the computer's clock, set at the start";
        const std::string line = cam.events()[(size_t)set];
        const time_t set_to = calendar_seconds(line.substr(line.find("rtc set ") + 8));
        const time_t chip_then = off + 3600 + std::stol(line) / 1000;
        EXPECT_LE(std::llabs((long long)(set_to - (chip_then + kAhead - kWritten))), 2)
            << line << ": not " << kWritten << " s behind the true time " << calendar_text(chip_then + kAhead);
        for (const std::string &name : {std::string(kSysName), kClockName, kMarker})
            EXPECT_FALSE(fs::exists(syscfg + name)) << name << " not removed once applied and saved";
        const DvSystemParam saved = cam.flash_prefs();
        EXPECT_EQ(2, saved.AutoPoweroff);
        EXPECT_EQ(0, saved.LED);
    }
}

} // namespace
