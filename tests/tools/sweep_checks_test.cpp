// camsweep's judgement of what a user sees: the card-error blink found among
// the camera's other blinks of the same LEDs, and the words a console line
// must hold to tell which call failed.
#include "core/console_words.h"
#include "recorder/rec_files.h"
#include "tests/support/firmware_messages.h"
#include "tools/sweep.h"
#include "tools/sweep_said.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
        {"a card-error blink over the battery blink's end, two changes shared",
         {1046, 1247, 1687, 1927, 2347, 2571, 2800, 3009, 3246, 3455}, 0, true},
        {"the battery blink and two changes more", steps(700, 200, 8), 0, false},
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

// A run of one boot whose console is `out` and whose events.log is `events`.
sweep::Run one_boot(const std::string &out, const std::vector<std::string> &events)
{
    sweep::Run run;
    run.root = "/nonexistent/sweep-run";
    run.boots.resize(1);
    run.boots[0].out = out;
    run.boots[0].events = events;
    return run;
}

sweep::Verdict verdict(const std::vector<sweep::Verdict> &all, const std::string &name)
{
    for (const sweep::Verdict &v : all)
        if (name == v.name)
            return v;
    ADD_FAILURE() << "no check " << name;
    return {"", false, ""};
}

// A press whose work failed must show the card-error blink, whatever it left
// on the card: a movie kept for salvage is no movie the user can play.
TEST(SweepBlink, APressWhoseWorkFailedMustBlink)
{
    const std::string salvaged =
        "======writing /mnt/sdcard0/MOVIE/KORVAN0000007.mp4 failed: the recording ends\n"
        "======/mnt/sdcard0/MOVIE/KORVAN0000007.mp4 could not be finished and no index can finish it: kept as it "
        "is for a computer to salvage, named so at the next boot\n"
        + std::string(console_words::kRecEndFailed) + "\n" +
        "======the recording failed (its reason is said above): check the card\n";
    const std::string photo = "======the photo could not be taken or saved: check the card\n";
    const std::string numbers = "======the photo could not be taken: the photo numbers are used up (the last, "
                                "/mnt/sdcard0/PHOTO/KR199/KORVAN999.jpg, is taken)\n";
    const std::string few = "======the recording got 1.18 s of pictures in 2.69 s: the encoder gave too few; the "
                            "recording failed\n" +
                            std::string(console_words::kRecEndFailed) + "\n" +
                            "======the recording failed (its reason is said above): the encoder gave too few "
                            "pictures, not the card\n";
    const std::string fine = std::string(console_words::kRecEndWhole) + "\n";
    struct Case {
        const char *name;
        std::string out;
        bool made, blinked, held;
        const char *fault = ""; // the board's failure, fired before the press
    } cases[] = {
        {"a movie made, no failure said", fine, true, false, true},
        // The LEDs' lines refused for good: no blink can show.
        {"nothing made, the LED lines refused for good", fine, false, false, true, "fail_from = 0x00000201 29"},
        {"nothing made, an LED line refused once", fine, false, false, false, "fail_once = 0x00000201 29"},
        {"nothing made, another request refused for good", fine, false, false, false, "fail_from = 0xC0444508 1"},
        {"a movie kept for salvage, no blink", salvaged, true, false, false},
        {"a movie kept for salvage, the blink", salvaged, true, true, true},
        {"a photo not saved, no blink", photo, true, false, false},
        {"the photo numbers used up, no blink", numbers, true, false, false},
        {"a recording with too few pictures, no blink", few, true, false, false},
        {"nothing made, no blink", fine, false, false, false},
        {"nothing made, the blink", "", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events = blink_events(c.blinked ? steps(1000, 200, 6) : std::vector<long>{});
        sweep::Run run = one_boot(c.out, {});
        run.fault = c.fault;
        if (*c.fault) {
            const bool lasting = run.fault.compare(0, 9, "fail_from") == 0;
            const std::string request = run.fault.substr(run.fault.find("0x"), 10);
            events.insert(events.begin() + 1, std::string("10 board ") + (lasting ? "fail_from" : "fail_once") +
                                                  ": request " + request + " call 29 failed (0x00000005)" +
                                                  (lasting ? ", 1 failed in all" : ""));
        }
        run.boots[0].events = events;
        sweep::Press p;
        p.what = "REC record 1";
        p.event_from = 1;
        p.event_to = run.boots[0].events.size();
        p.made = c.made;
        p.out_to = c.out.size();
        run.presses.push_back(p);
        const sweep::Verdict v = verdict(sweep::check_run(sweep::Setup{}, run, nullptr), "blink");
        EXPECT_EQ(c.held, v.held) << v.why;
    }
}

// A photo key that finds the card full switches the camera off: its
// power-off blink takes the LEDs, and that is the card-error blink's due,
// but only where the card really was full and the camera went off by itself.
TEST(SweepBlink, APhotoKeyThatFoundTheCardFullSwitchesTheCameraOff)
{
    const std::string full = "no enough space !!!\n" + std::string(console_words::kCardFull) + "\n" +
                             "======the photo could not be taken or saved: check the card\n";
    const std::vector<std::string> went_off = {"5 board start /root", "100 control key rec tap",
                                               "2600 power off"};
    const long reserve = (long)REC_PHOTO_RESERVE_KIB;
    struct Case {
        const char *name;
        std::string out;
        std::vector<std::string> events;
        long free_kb; // before the press
        bool held;
    } cases[] = {
        {"full, and off by itself", full, went_off, reserve - 300, true},
        {"full at the reserve itself", full, went_off, reserve, true},
        {"a roomy card called full", full, went_off, reserve + 2000, false},
        {"the free space not asked", full, went_off, -1, false},
        {"full, but still on", full, {"5 board start /root", "100 control key rec tap"}, reserve - 300, false},
        {"off only at the power key",
         full,
         {"5 board start /root", "100 control key rec tap", "900 control key power tap", "2600 power off"},
         reserve - 300,
         false},
        {"off with no word of a full card", "", went_off, reserve - 300, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sweep::Run run = one_boot(c.out, c.events);
        sweep::Press p;
        p.what = "photo key 5";
        p.event_from = 1;
        p.event_to = run.boots[0].events.size();
        p.out_to = c.out.size();
        p.free_kb = c.free_kb;
        run.presses.push_back(p);
        EXPECT_EQ(c.held, sweep::found_card_full(run, p));
        const sweep::Verdict v = verdict(sweep::check_run(sweep::Setup{}, run, nullptr), "blink");
        EXPECT_EQ(c.held, v.held) << v.why;
    }
}

// A line said many times in a boot is a flood, a loaded host's losses too
// (the firmware tells them at most once a second), unless the clean run
// says it about as often.
TEST(SweepFlood, ALineSaidManyTimesMoreThanTheCleanRunFloods)
{
    struct Case {
        const char *name, *line;
        size_t clean, failed;
        bool held;
    } cases[] = {
        {"pictures lost upstream", "Send_Steam2Que: 3 frames lost before 2702421 us (the encoder's stamps skip them)",
         0, 40, false},
        {"their sound left out",
         "the sound of 66000 us is left out of /mnt/sdcard0/MOVIE/KORVAN0000003.mp4 at 1.250 s of its sound: 66000 "
         "us of its frames were lost upstream",
         0, 40, false},
        {"packets of sound in a row", "12 packets of sound in a row left out of /mnt/sdcard0/MOVIE/KORVAN0000003.mp4",
         0, 40, false},
        {"the failure's own line", "======fsync of /mnt/sdcard0/MOVIE/KORVAN0000003.mp4 failed (Input/output error)",
         0, 40, false},
        {"said by the clean run as often", "venc chn 1 waits", 25, 30, true},
        {"ten times the clean run's", "venc chn 1 waits", 25, 300, false},
    };
    const auto said = [](const char *line, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; i++)
            out += std::string(line) + "\n";
        return out;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const sweep::Run clean = one_boot(said(c.line, c.clean), {"5 board start /root"});
        sweep::Run run = one_boot(said(c.line, c.failed), {"5 board start /root"});
        run.fault = "fail_file_once = fsync 4";
        const sweep::Verdict v = verdict(sweep::check_run(sweep::Setup{}, run, &clean), "no flood");
        EXPECT_EQ(c.held, v.held) << v.why;
    }
}

// The board tells a lasting failure once a second, however often the
// firmware asks: a minute of it is no flood, but calls in their thousands a
// second are a thread spinning on it.
TEST(SweepFlood, ALastingFailureFloodsOnlyWhenItIsAskedInASpin)
{
    struct Case {
        const char *name;
        unsigned long long calls_a_second;
        bool held;
    } cases[] = {
        {"the free space measured every 1.5 s", 1, true},
        {"a stream asked again after a frame's time", 120, true},
        {"asked in a spin", 50000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events = {"5 board start /root"};
        for (unsigned long long s = 1; s <= 60; s++)
            events.push_back(std::to_string(s * 1000) +
                             " board fail_file_from: statvfs call 9 failed (EIO) on /mnt/sdcard0, " +
                             std::to_string(s * c.calls_a_second) + " failed in all");
        const sweep::Run clean = one_boot("", {"5 board start /root"});
        sweep::Run run = one_boot("", events);
        run.fault = "fail_file_from = statvfs 9";
        const sweep::Verdict v = verdict(sweep::check_run(sweep::Setup{}, run, &clean), "no flood");
        EXPECT_EQ(c.held, v.held) << v.why;
    }
}

// The sound a movie is told to be short by: its own lines only.
TEST(SweepSound, TheSoundToldLeftOutOfAMovie)
{
    struct Case {
        const char *line;
        double seconds;
    } cases[] = {
        {"the sound of the last 2739204 us did not come in time: /mnt/sdcard0/MOVIE/KORVAN0000003.mp4 ends 128 "
         "packets short",
         128 * 1024.0 / 48000},
        {"12 packets of sound in a row left out of /mnt/sdcard0/MOVIE/KORVAN0000003.mp4", 11 * 1024.0 / 48000},
        {"the sound of the last 2739204 us did not come in time: /mnt/sdcard0/MOVIE/KORVAN0000004.mp4 ends 128 "
         "packets short",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const sweep::Run run = one_boot(std::string(c.line) + "\n", {});
        EXPECT_NEAR(c.seconds, sweep::told_sound_left_out(run, "MOVIE/KORVAN0000003.mp4"), 1e-9);
    }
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
        // The encoder's parameter pairs, named by their table.
        {"10 board fail_once: request 0x400C4523 call 1 failed (0x00000005)", "DU_DUZ_VENC_SetH264Dblk failed", true},
        {"10 board fail_once: request 0x8090451E call 1 failed (0x00000005)", "DU_DUZ_VENC_GetH264Trans failed", true},
        {"10 board fail_once: request 0x40185908 call 1 failed (0x00000005)", "Start Venc failed!", false},
        // A number two drivers share is named by either device's request.
        {"10 board fail_once: request 0x0000490E call 1 failed (0x00000005)", "DU_DUZ_VI_EnableChn failed", true},
        {"10 board fail_once: request 0x0000490E call 1 failed (0x00000005)", "ISP_PROC_EXIT refused", true},
        {"10 board fail_file_once: fsync call 2 failed (EIO) on /dv/config/DvConfigs.bin", "fwrite erro", false},
        {"10 board fail_file_once: fsync call 2 failed (EIO) on /dv/config/DvConfigs.bin",
         "======/dv/config/DvConfigs.bin could not be synced", true},
        {"10 board fail_file_from: remove call 2 failed (EIO) on /mnt/sdcard0/MOVIE/x_bak.bin, 1 failed in all",
         "the backup index could not be removed", true},
        {"10 board fail_file_once: system call 3 failed (EIO) on chmod 777 /mnt/data_flash/RZT", "chmod failed", true},
        {"10 board fail_file_once: system call 3 failed (EIO) on chmod 777 /mnt/data_flash/RZT", "update complete",
         false},
        {"10 board fail_file_once: list call 1 failed (EIO) on /mnt/sdcard0/MOVIE",
         "======list of /mnt/sdcard0/MOVIE failed (Input/output error)", true},
        {"10 board fail_file_from: list call 2 failed (EIO) on /mnt/sdcard0/PHOTO, 1 failed in all",
         "======/mnt/sdcard0/PHOTO cannot be listed (Input/output error): taken as there", true},
        {"10 board fail_file_once: list call 1 failed (EIO) on /mnt/sdcard0/MOVIE", "cannot open directory", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault_event) + " / " + c.line);
        EXPECT_EQ(c.told, sweep::names_any(c.line, sweep::words_for(c.fault_event)));
    }
    EXPECT_EQ(std::vector<std::string>{"VENC_GET_STREAM_CTRL"}, sweep::request_names(0xC0444508));
    EXPECT_EQ((std::vector<std::string>{"ISP_PROC_EXIT", "VI_ENABLE_CHN"}), sweep::request_names(0x490E));
}

// The board may log a failure between one step's end and the next one's
// start: a late effect of the first step's work, judged with that step.
TEST(SweepTold, AFailureLoggedBetweenTwoStepsBelongsToTheOneBefore)
{
    sweep::Boot b;
    b.events = {"5 board start /root", "10 control key rec tap", "20 control census",
                "21 board fail_file_once: open call 23 failed (EIO) on /mnt/sdcard0/PHOTO/KR100",
                "22 control tv in", "30 control usb host", "40 control key power tap"};
    const std::vector<std::string> said = {
        "photo led flash end\n", "the folder /mnt/sdcard0/PHOTO/KR100 could not be synced (open: Input/output error)\n",
        "connect usb\n", "the MCU will shut down\n"};
    const char *names[] = {"photo time-lapse", "TV cable", "USB disk", "power key"};
    const size_t from[] = {1, 4, 5, 6}, to[] = {3, 5, 6, 7};
    for (size_t i = 0; i < said.size(); i++) {
        sweep::Step s;
        s.name = names[i];
        s.event_from = from[i];
        s.event_to = to[i];
        s.out_from = b.out.size();
        b.out += said[i];
        s.out_to = b.out.size();
        b.steps.push_back(s);
    }
    sweep::Run run;
    run.fault = "fail_file_once = open 23";
    run.root = ::testing::TempDir() + "/no-such-root";
    run.boots = {b};
    sweep::Setup setup;
    for (const sweep::Verdict &v : sweep::check_run(setup, run, nullptr)) {
        if (v.name == std::string("fired")) {
            EXPECT_EQ("photo time-lapse", v.why);
        }
        if (v.name == std::string("told")) {
            EXPECT_TRUE(v.held) << v.why;
        }
    }
}


// A movie without sound is judged by how long its pictures last: the sound
// must cover them within half a second, which pictures of a shorter span
// (a recording that failed after its first, or one a loaded host gave few
// pictures) need none for; or its REC said it would have none. The last
// boot's movie, the recovery's, is judged so too, but of what a REC says
// only a loaded host's reason stands: the boot is clean.
TEST(SweepSound, AMovieWithoutSoundIsJudgedByItsPictures)
{
    const char *refused = "======this recording has no sound: the audio encoder refuses its packets\n";
    struct Case {
        const char *name;
        int pictures;     // at 25 a second
        const char *said; // the last boot's console
        bool sound, recovers;
        const char *before = nullptr; // the console of a boot before it (the failure's)
    } cases[] = {
        {"one picture", 1, "", true, true},
        {"a tenth of a second", 3, "", true, true},
        {"two seconds", 50, "", false, false},
        {"two seconds its REC said a held-off encoder left without sound", 50,
         "======this recording has no sound: the audio encoder has given no packet for over a second\n", true, true},
        {"two seconds told without sound mid-recording, the encoder held off", 50,
         "======this recording has no sound: the audio encoder has given no packet for 2 s, "
         "/mnt/sdcard0/MOVIE/KORVAN0000003.mp4 has none from here on until it does\n",
         true, true},
        {"two seconds its REC said the encoder refuses its packets", 50, refused, true, false},
        {"two seconds its mode's start said have no sound", 50,
         "======KX_DV_Audio_Run failed: this mode's recordings have no sound\n", true, false},
        {"two seconds, only the failure's boot before said a recording has no sound", 50, "", true, false, refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = ::testing::TempDir() + "/sweep_sound_" + std::to_string(c.pictures);
        const std::string movies = root + "/mnt/sdcard0/MOVIE";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(movies);
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                                 std::to_string(c.pictures) + " -c:v libx264 -pix_fmt yuv420p " + movies +
                                 "/KORVAN0000003.mp4";
        ASSERT_EQ(0, system(make.c_str())) << make;
        sweep::Run run;
        run.root = root;
        if (c.before) {
            run.boots.emplace_back();
            run.boots.back().out = c.before;
        }
        run.boots.emplace_back();
        run.boots.back().out = c.said;
        run.recovery_movie = "MOVIE/KORVAN0000003.mp4";
        const std::vector<sweep::Verdict> all = sweep::check_run(sweep::Setup{}, run, nullptr);
        const sweep::Verdict sound = verdict(all, "sound"), recovers = verdict(all, "recovers");
        EXPECT_EQ(c.sound, sound.held) << sound.why;
        EXPECT_EQ(c.recovers, recovers.held) << recovers.why;
    }
}

// A failure for the next boot's repair gets a boot of its own, and the run
// still ends with the session's clean last boot: what is judged on the card
// is what the camera leaves once the failure is gone.
TEST(SweepPlan, ARepairsFailureIsFollowedByACleanBoot)
{
    for (const sweep::Session &s : sweep::sessions()) {
        SCOPED_TRACE(s.name);
        const std::vector<sweep::PlannedBoot> plain = sweep::plan_boots(s, false);
        ASSERT_EQ(s.boots.size(), plain.size());
        for (size_t i = 0; i < plain.size(); i++) {
            EXPECT_EQ(s.boots[i], plain[i].fn);
            EXPECT_FALSE(plain[i].repair);
        }
        const std::vector<sweep::PlannedBoot> repaired = sweep::plan_boots(s, true);
        ASSERT_EQ(s.boots.size() + 1, repaired.size());
        const sweep::PlannedBoot &repair = repaired[s.fault_boot + 1];
        EXPECT_TRUE(repair.repair);
        EXPECT_EQ(s.fault_boot + 1, repair.conf);
        EXPECT_EQ(s.boots.back(), repaired.back().fn);
        EXPECT_FALSE(repaired.back().repair);
    }
}

// Each part of a console line the checks read is held against the messages
// of the firmware it is meant to be read in, as their sources write them: a
// message reworded, even past words another message still holds, fails
// here, naming the part and the message, rather than a check going blind.
TEST(SweepSaid, EachPartTheChecksReadIsInItsOwnMessages)
{
    struct Case {
        const char *part;
        std::vector<const char *> messages;
    } cases[] = {
        {sweep_said::kSalvage,
         {"======%s: its index could not finish it at this boot; kept as it is for a computer to salvage, its index for "
          "the next boot",
          "======%s: no index can finish it; kept as it is for a computer to salvage",
          "======%s could not be finished and has no index: kept as it is for a computer to salvage"}},
        {sweep_said::kRemoved, {"%s in remove ok"}},
        {sweep_said::kLostHead,
         {"Send_Steam2Que: %llu frames lost before %llu us (the encoder's stamps skip them)",
          "Send_Steam2Que: %llu frames lost before %llu us (the encoder's stamps skip them), %llu in all"}},
        {sweep_said::kLostBefore,
         {"Send_Steam2Que: %llu frames lost before %llu us (the encoder's stamps skip them)",
          "Send_Steam2Que: %llu frames lost before %llu us (the encoder's stamps skip them), %llu in all"}},
        {sweep_said::kSoundUnusable, {"an unusable sound record (%u bytes at %u) is left out of %s at %.3f s of its sound"}},
        {sweep_said::kSoundLeftOutInARow, {"%u packets of sound in a row left out of %s"}},
        {sweep_said::kSoundLate, {"the sound of the last %llu us did not come in time: %s ends %llu packets short"}},
        {sweep_said::kSoundEndsShort, {"the sound of the last %llu us did not come in time: %s ends %llu packets short"}},
        {sweep_said::kNoSound, {"======this recording has no sound: %s"}},
        {sweep_said::kNoSoundAll, {"======KX_DV_Audio_Run failed: this mode's recordings have no sound"}},
        {sweep_said::kNoSoundHeldOff,
         {"the audio encoder has given no packet for over a second", "the audio encoder has given no packet for "}},
        {sweep_said::kCheckTheCard,
         {"======the recording failed (its reason is said above): check the card", "%s or saved: check the card"}},
    };
    for (const char *part : sweep_said::kAll) {
        size_t held = 0;
        for (const Case &c : cases)
            held += c.part == part;
        EXPECT_EQ(1u, held) << "the part \"" << part << "\" is held against no message (or more than one case)";
    }
    for (const Case &c : cases)
        for (const char *m : c.messages) {
            EXPECT_TRUE(testsupport::firmware_has_message(m))
                << "the part \"" << c.part << "\" is read in \"" << m << "\", which the firmware no longer says";
            EXPECT_NE(std::string::npos,
                      testsupport::printed_as(m, "x").find(testsupport::printed_as(c.part, "x")))
                << "the part \"" << c.part << "\" is not in its message \"" << m << "\"";
        }
}

} // namespace
