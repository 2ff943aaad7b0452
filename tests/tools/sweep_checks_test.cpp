// camsweep's judgement of what a user sees: the card-error blink found among
// the camera's other blinks of the same LEDs, and the words a console line
// must hold to tell which call failed.
#include "tools/sweep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// events.log lines of LED0 and LED2 set together at `times` (ms), each time
// the other level, from off; other lines between them.
std::vector<std::string> blink_events(const std::vector<long> &times, int first = 1)
{
    std::vector<std::string> ev = {"5 board start /root"};
    int level = first;
    for (long t : times) {
        ev.push_back(std::to_string(t) + " gpio 10_0 " + std::to_string(level));
        ev.push_back(std::to_string(t + 1) + " gpio 3_6 " + std::to_string(level));
        ev.push_back(std::to_string(t + 2) + " mcu r 12 0x02");
        level ^= 1;
    }
    return ev;
}

std::vector<long> steps(long from, long gap, int n)
{
    std::vector<long> t;
    for (int i = 0; i < n; i++)
        t.push_back(from + i * gap);
    return t;
}

std::vector<long> joined(std::vector<long> a, const std::vector<long> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SweepBlink, TheCardErrorBlinkIsFoundAmongTheOthers)
{
    struct Case {
        const char *name;
        std::vector<long> times;
        size_t from; // events.log line the press starts at (0: the boot)
        bool blink;
    } cases[] = {
        {"three blinks at 200 ms", steps(1000, 200, 6), 1, true},
        {"stretched by a loaded host", {1000, 1200, 1650, 1850, 2400, 2600}, 1, true},
        {"two in a row", steps(1000, 200, 12), 1, true},
        {"the photo blink's 400 ms", steps(1000, 420, 6), 1, false},
        {"the power-off blink: five times", steps(1000, 200, 10), 1, false},
        {"the update's endless blink", steps(1000, 260, 40), 1, false},
        {"the battery blink alone, at the boot", steps(700, 200, 6), 0, false},
        {"the battery blink, a card-error blink right after it", joined(steps(700, 200, 6), steps(2150, 210, 6)), 0,
         true},
        {"the battery blink, a power-off blink later", joined(steps(700, 200, 6), steps(6000, 250, 10)), 0, false},
        {"too slow to be a blink", steps(1000, 800, 6), 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> ev = blink_events(c.times);
        EXPECT_EQ(c.blink, sweep::card_error_blink(ev, c.from, ev.size()));
    }
}

// Only LED0 or only LED2 changing is no card-error blink: the modes' LEDs
// and the record blink change one of them.
TEST(SweepBlink, BothLedsChangeTogether)
{
    std::vector<std::string> ev = {"5 board start /root"};
    int level = 1;
    for (long t : steps(1000, 200, 6)) {
        ev.push_back(std::to_string(t) + " gpio 10_0 " + std::to_string(level));
        ev.push_back(std::to_string(t + 100) + " gpio 3_6 " + std::to_string(level));
        level ^= 1;
    }
    EXPECT_FALSE(sweep::card_error_blink(ev, 1, ev.size()));
}

TEST(SweepTold, ALineMustNameTheFailedCall)
{
    struct Case {
        const char *fault_event, *line;
        bool told;
    } cases[] = {
        {"10 board fail_once: request 0xC0444508 call 3 failed (0x00000005)",
         "DU_DUZ_VENC_GetStream failed with 0xa0088005!", true},
        {"10 board fail_from: request 0xC0444508 call 3 failed (0x00000005), 1 failed in all",
         "KX_DV_GetVencStreamProc: get stream refused", false},
        {"10 board fail_once: request 0xC0444508 call 3 failed (0x00000005)", "ret = -1, failed", false},
        {"10 board fail_once: request 0x40185908 call 1 failed (0x00000005)", "DU_DUZ_SYS_UnBind failed", true},
        {"10 board fail_once: request 0x40185908 call 1 failed (0x00000005)", "Start Venc failed!", false},
        {"10 board fail_file_once: fsync call 2 failed (EIO) on /dv/config/DvConfigs.bin", "fwrite erro", false},
        {"10 board fail_file_once: fsync call 2 failed (EIO) on /dv/config/DvConfigs.bin",
         "======/dv/config/DvConfigs.bin could not be synced", true},
        {"10 board fail_file_from: remove call 2 failed (EIO) on /mnt/sdcard0/MOVIE/x_bak.bin, 1 failed in all",
         "the backup index could not be removed", true},
        {"10 board fail_file_once: system call 3 failed (EIO) on chmod 777 /mnt/data_flash/RZT", "chmod failed", true},
        {"10 board fail_file_once: system call 3 failed (EIO) on chmod 777 /mnt/data_flash/RZT", "update complete",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault_event) + " / " + c.line);
        EXPECT_EQ(c.told, sweep::names_any(c.line, sweep::words_for(c.fault_event)));
    }
    EXPECT_EQ("VENC_GET_STREAM_CTRL", sweep::request_name(0xC0444508));
}

} // namespace
