// camsweep's sessions, one row each: what the card and board.conf hold, the
// boots, which boot takes the failure and which of its steps are the
// session's own, and CI's sample of its failures.
#include "tools/sweep_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/keys.h"
#include "board/request_names.h"
#include "core/pref_record.h"
#include "mpi/audio/ai/ai_requests.h"
#include "mpi/audio/aenc/aenc_requests.h"
#include "mpi/video/sys/sys_requests.h"
#include "mpi/video/vda/vda_requests.h"
#include "mpi/video/venc/venc_requests.h"
#include "mpi/video/vo/vo_requests.h"
#include "mpi/video/vpss/vpss_requests.h"
#include "recorder/rec_files.h"

namespace sweep {

namespace fs = std::filesystem;

namespace {

// How long a cable stays in once the camera has taken it in.
constexpr double kCableSeconds = 0.3;
// A recording's seconds before a cable goes in during it, and after.
constexpr double kAroundSeconds = 1;

// A recording's seconds: CI's sample keeps every step, each shorter.
double rec_seconds(const Setup &setup, double full) { return setup.sample ? 1.5 : full; }

// "KEY = REQUEST K"; with `own`, K counts within the session's own steps ("+K").
std::string request_line(const char *key, unsigned long request, unsigned k, bool own = false)
{
    char line[80];
    snprintf(line, sizeof line, "%s = 0x%08lX %s%u", key, request, own ? "+" : "", k);
    return line;
}

// ---- main: the modes, a time-lapse, the TV and the computer ----------------------------------

// The session tries near a thousand failures, each with three recordings: at
// the lowest frame rate the camera offers (25 a second, from a sensor at
// 30) they cost half the coding and decoding of the default rates, which
// the other sessions keep; a run then takes about half a core, and the
// session runs half as many again at a time as there are cores.
bool main_prepare(Setup &, const std::string &root)
{
    return change_prefs(root, [](DvSystemParam &p) {
        p.MovieFrameRate[PREF_VIDEO_MODE1] = PREF_FPS_25;
        p.MovieFrameRate[PREF_VIDEO_MODE2] = PREF_FPS_25;
    });
}

void main_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    // Long enough for the movie's backup index (every third key picture);
    // the second mode's REC makes the same calls, so it can be shorter.
    record(d, "record 1", rec_seconds(setup, 3.5));
    mode_to(d, "record 2", "00?1");
    record(d, "record 2", rec_seconds(setup, 2));
    mode_to(d, "photo", "10?0");
    time_lapse(d, 2);
    tv_cable(d, kCableSeconds);
    usb_disk(d, kCableSeconds);
}

// ---- settings: syscfg2.txt taken in at a power-on with MODE held ------------------------------

const char *const kSettingsText = "Default Mode=[1];set power-on default mode\r\n"
                                  "Auto Power off=[0];auto power off\r\n"
                                  "Modify datetime=[1];set the clock\r\n"
                                  "Date time=[2030/01/02-03:04:05];the clock\r\n";

std::string settings_conf(const Setup &, size_t boot) { return boot == 0 ? "hold = mode\n" : ""; }

bool settings_prepare(Setup &, const std::string &root)
{
    write_file(root + "/mnt/sdcard0/syscfg2.txt", kSettingsText);
    return true;
}

// Taken in: the text gone from the card, and the flash's record, in `p`.
bool text_taken(const std::string &root, DvSystemParam &p)
{
    std::error_code ec;
    const std::string bytes = read_text(root + "/dv/config/DvConfigs.bin");
    if (bytes.size() != sizeof p)
        return false;
    memcpy(&p, bytes.data(), sizeof p);
    return !fs::exists(root + "/mnt/sdcard0/syscfg2.txt", ec);
}

bool settings_taken(const std::string &root)
{
    DvSystemParam p{};
    return text_taken(root, p) && p.DefaultMode == PREF_VIDEO_MODE2 && p.AutoPoweroff == PREF_AUTO_OFF_NEVER;
}

void settings_boot(const Setup &, Driver &d) { update_boot(d, "settings update", settings_taken, true); }

// ---- firmware: an image and an IQ file on the card ----------------------------------------------

const char *const kImage = "RZT.V001.KR00100000";
constexpr size_t kImageBytes = 200000;
constexpr char kImageByte = 0x5a;

bool firmware_prepare(Setup &, const std::string &root)
{
    write_file(root + "/mnt/sdcard0/" + kImage, std::string(kImageBytes, kImageByte));
    write_file(root + "/mnt/sdcard0/sceneauto_34220.ini", "[sceneauto]\r\n");
    return true;
}

// Installed: the image on the flash, whole, and gone from the card.
bool firmware_installed(const std::string &root)
{
    std::error_code ec;
    return !fs::exists(root + "/mnt/sdcard0/" + kImage, ec) &&
           read_text(root + "/mnt/data_flash/" + kImage) == std::string(kImageBytes, kImageByte);
}

void firmware_boot(const Setup &, Driver &d) { update_boot(d, "firmware update", firmware_installed, false); }

// ---- USB settings: a computer writes settings names into syscfg/ ------------------------------

void usb_settings_boot(const Setup &, Driver &d)
{
    boot_up(d);
    // Auto power-off never, the LEDs on, 60 Hz light, PAL on the TV.
    usb_disk(d, kCableSeconds, {"SYS-0001011000000"});
}

// ---- loop recording on a nearly full card ------------------------------------------------------

// The card holds the seed and a few large movies: a recording's minute (a
// 32 Mbit/s stream's 240 MB) and the reserve do not fit until loop
// recording deletes the oldest few.
constexpr long kLoopCardMb = 1024;
constexpr int kFillers = 4;
constexpr uintmax_t kFillerBytes = 200u << 20;

std::string loop_conf(const Setup &, size_t) { return "card_mb = " + std::to_string(kLoopCardMb) + "\n"; }

bool loop_prepare(Setup &, const std::string &root)
{
    if (!change_prefs(root, [](DvSystemParam &p) {
            p.MovieLoopRecording[PREF_VIDEO_MODE1] = PREF_ON;
            p.MovieCycletime[PREF_VIDEO_MODE1] = PREF_CYCLE_1MIN;
        }))
        return false;
    // The seed's two movies are the oldest; the fillers come after them.
    const std::set<std::string> movies = card_files(root, ".mp4");
    if (movies.empty())
        return false;
    const std::string last = *movies.rbegin(); // MOVIE/KORVANnnnnnnn.mp4
    const size_t digits = last.find_first_of("0123456789");
    if (digits == std::string::npos)
        return false;
    long number = atol(last.c_str() + digits);
    for (int i = 0; i < kFillers; i++) {
        char name[32];
        snprintf(name, sizeof name, "%07ld", ++number);
        const std::string path = root + "/mnt/sdcard0/" + last.substr(0, digits) + name + ".mp4";
        // Sparse: the card counts its size; its bytes are no movie, and no
        // check reads them (the seed's files are not the session's work).
        write_file(path, "");
        fs::resize_file(path, kFillerBytes);
    }
    return true;
}

void loop_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    record(d, "record 1 loop", rec_seconds(setup, 4));
    power_off(d);
}

// ---- a split and a lock into ALARM -------------------------------------------------------------

// The shortest split the preferences offer is a minute: the recording is a
// little longer, so that it makes two files.
constexpr double kSplitSeconds = 66;

bool split_prepare(Setup &, const std::string &root)
{
    return change_prefs(root, [](DvSystemParam &p) { p.MovieCycletime[PREF_VIDEO_MODE1] = PREF_CYCLE_1MIN; });
}

// The lock first: a failure in it is seen through before the split's long
// recording, which only the split's own failures need.
void split_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    record(d, "record 1 locked", rec_seconds(setup, 4), 1);
    record(d, "record 1 split", kSplitSeconds);
    power_off(d);
}

// ---- motion recording and a time-lapse ---------------------------------------------------------

bool motion_prepare(Setup &, const std::string &root)
{
    return change_prefs(root, [](DvSystemParam &p) {
        p.MotionDetect = PREF_ON;
        p.MotionDetectTimeout = PREF_MD_TIMEOUT_5S;
    });
}

void motion_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    motion_record(d, rec_seconds(setup, 3));
    mode_to(d, "record 2", "00?1");
    mode_to(d, "photo", "10?0");
    time_lapse(d, setup.sample ? 2 : 4);
    power_off(d);
}

// ---- a power cut during a recording, and the boot that repairs it ------------------------------

// The seed boots once more, records and loses its power: every run starts
// from the same cut recording; a photo saved whole waits under its
// temporary name.
bool power_cut_prepare(Setup &setup, const std::string &root)
{
    const std::set<std::string> photos = card_files(root, ".jpg");
    if (photos.empty())
        return false;
    std::error_code ec;
    fs::copy_file(root + "/mnt/sdcard0/" + *photos.begin(), root + "/mnt/sdcard0/" + *photos.begin() + "x.jpg.tmp",
                  ec);
    Run run;
    run.boots.resize(1);
    launch::Camera cam;
    if (!cam.start(setup.camera, root, root + "/out.txt", {}, {"ASAN_OPTIONS=detect_leaks=0"}))
        return false;
    Driver d{setup, root, run, cam, run.boots[0], 0};
    boot_up(d);
    const size_t mark = d.event_count();
    d.send("key rec tap");
    const bool picture = d.wait_event("venc chn 1 key picture 2", 20, mark);
    power_cut(d);
    for (const char *f : {"events.log", "out.txt", "census.txt"})
        fs::remove(root + "/" + f, ec);
    return picture && !ec;
}

void power_cut_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    record(d, "record 1", rec_seconds(setup, 3));
    power_off(d);
}

// ---- after a failure, a second REC in the same mode -------------------------------------------

void second_rec_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    record(d, "record 1", rec_seconds(setup, 3));
    record(d, "record 1 again", rec_seconds(setup, 3));
    mode_to(d, "record 2", "00?1");
    record(d, "record 2", rec_seconds(setup, 3));
    record(d, "record 2 again", rec_seconds(setup, 3));
    power_off(d);
}

// ---- the TV cable during a recording, and around a photo ---------------------------------------

// Single photos: the photo key takes one.
bool single_photos(Setup &, const std::string &root)
{
    return change_prefs(root, [](DvSystemParam &p) { p.SetTimeLapseShooting = PREF_LAPSE_OFF; });
}

// The requests of the TV output: the output device, its processing channel,
// their bind and the date stamp drawn on it (the recording's own stamp,
// redrawn meanwhile, makes the same region requests).
const Requests kTvRequests{false,
                           {"/dev/vo", "/dev/rgn"},
                           {VPSS_ENABLE_CHN, VPSS_DISABLE_CHN, VPSS_SET_CHN_ATTR, VPSS_SET_CHN_MODE, SYS_BIND_CTRL,
                            SYS_UNBIND_CTRL}};

void tv_record_boot(const Setup &, Driver &d)
{
    boot_up(d);
    record_around(d, "record 1 TV", kAroundSeconds, [](Driver &dr) { tv_cable(dr, kCableSeconds); }, kAroundSeconds);
    mode_to(d, "record 2", "00?1");
    mode_to(d, "photo", "10?0");
    tv_cable_step(d, true);
    photo_key(d, "photo key");
    tv_cable_step(d, false);
    power_off(d);
}

// ---- the computer's cable during a record-mode-2 recording with the exposure locked ------------

// The lock takes MODE held this long (the key's hold is two seconds).
constexpr double kLockHoldSeconds = 2.5;
// The cable in while it records: the camera records on, and turns into the
// USB disk once REC has stopped it.
constexpr double kCableInSeconds = 1;

bool usb_record_prepare(Setup &, const std::string &root)
{
    return change_prefs(root, [](DvSystemParam &p) { p.EnableManualAELockorAWBLock = PREF_LOCK_AE_AWB; });
}

void usb_record_boot(const Setup &, Driver &d)
{
    boot_up(d);
    mode_to(d, "record 2", "00?1");
    mode_hold(d, kLockHoldSeconds);
    record_around(d, "record 2 USB", kAroundSeconds, [](Driver &dr) { usb_cable_in(dr, kCableInSeconds); },
                  kAroundSeconds);
    usb_disk(d, kCableSeconds, {}, false);
}

// ---- single photos until the card is full --------------------------------------------------------

// A small card, filled by a file of the user's own so that a few photos
// beyond the photos' reserve fill it; the last boot has a large one (the
// user emptied it), so that its recording has room.
constexpr long kFullCardMb = 64;
constexpr double kRoomInPhotos = 4.5;
// More presses than the room holds photos: the last finds the card full.
constexpr int kFullPresses = 8;

std::string card_full_conf(const Setup &, size_t boot)
{
    return boot == 0 ? "card_mb = " + std::to_string(kFullCardMb) + "\n" : "";
}

bool card_full_prepare(Setup &setup, const std::string &root)
{
    if (!change_prefs(root, [](DvSystemParam &p) {
            p.DefaultMode = PREF_PHOTO_MODE;
            p.SetTimeLapseShooting = PREF_LAPSE_OFF;
        }))
        return false;
    uintmax_t used = 0, photo = 0;
    for (const Seeded &f : setup.seeded) {
        used += f.size;
        if (f.path.size() > 4 && f.path.compare(f.path.size() - 4, 4, ".jpg") == 0)
            photo = std::max(photo, f.size);
    }
    const uintmax_t card = (uintmax_t)kFullCardMb << 20, reserve = REC_PHOTO_RESERVE_KIB << 10;
    const uintmax_t room = (uintmax_t)(kRoomInPhotos * (double)photo);
    if (photo == 0 || used + reserve + room >= card)
        return false;
    // Sparse: the card counts its size.
    const std::string filler = root + "/mnt/sdcard0/fill.bin";
    write_file(filler, "");
    std::error_code ec;
    fs::resize_file(filler, card - used - reserve - room, ec);
    return !ec;
}

std::vector<std::string> full_press_names()
{
    std::vector<std::string> names;
    for (int i = 1; i <= kFullPresses; i++)
        names.push_back("photo key " + std::to_string(i));
    return names;
}

void card_full_boot(const Setup &, Driver &d)
{
    boot_up(d);
    for (const std::string &name : full_press_names())
        if (!d.cam.ended())
            photo_key(d, name);
    power_off(d);
}

// ---- the battery running low during a recording ---------------------------------------------------

// Below the level the camera switches off at.
constexpr int kLowBattery = BATTERY_LOW_LEVEL - 80;

void battery_low_boot(const Setup &setup, Driver &d)
{
    boot_up(d);
    record_to_low_battery(d, "record 1 battery", rec_seconds(setup, 2), kLowBattery, BATTERY_LOW_READINGS);
    power_off(d);
}

// ---- a settings text as an editor saves it ------------------------------------------------------

// A byte-order mark, lines ended by CR alone, tabs around the "=".
const char *const kEditorText = "\xEF\xBB\xBF"
                                "Default Mode\t=\t[1];set power-on default mode\r"
                                "Light frequency\t= [1];set light source frequency\r"
                                "Modify datetime =\t[1];set the clock\r"
                                "Date time\t=\t[2030/01/02-03:04:05];the clock\r";

bool editor_prepare(Setup &, const std::string &root)
{
    write_file(root + "/mnt/sdcard0/syscfg2.txt", kEditorText);
    return true;
}

bool editor_taken(const std::string &root)
{
    DvSystemParam p{};
    return text_taken(root, p) && p.DefaultMode == PREF_VIDEO_MODE2 && p.Lightfrequency == PREF_LIGHT_60HZ;
}

void editor_boot(const Setup &, Driver &d) { update_boot(d, "settings update", editor_taken, true); }

const Requests kAllRequests{true}, kNoRequests{};

std::vector<Session> make_sessions()
{
    const auto fail = [](unsigned long r, unsigned k) { return request_line("fail_once", r, k); };
    const auto from = [](unsigned long r, unsigned k) { return request_line("fail_from", r, k); };
    return {
        // CI's sample runs the longest first: the split.
        {"split_lock", "a recording split at its minute, and MODE locking one into ALARM", nullptr, split_prepare,
         {split_boot, recovery_boot}, 0,
         {"REC record 1 locked", "REC record 1 locked stop", "REC record 1 split", "REC record 1 split stop"}, kNoRequests,
         {"fail_file_once = rename 2"}},
        {"main", "REC in both record modes, a time-lapse, the TV cable, the computer's USB disk", nullptr,
         main_prepare, {main_boot, recovery_boot}, 0, {}, kAllRequests,
         {fail(VENC_CREATE_CHN_CTRL, 1), from(VENC_GET_STREAM_CTRL, 20), "fail_file_once = write:ENOSPC 60",
          "fail_file_once = remove 2"},
         nullptr, 1.5},
        {"settings", "a settings update from the card (MODE held, syscfg2.txt)", settings_conf, settings_prepare,
         {settings_boot, recovery_boot}, 0, {}, kNoRequests,
         // The boot's last stat, the settings text's: the card's listings stat their entries before it.
         {"fail_file_once = stat 10"}},
        {"firmware", "a firmware image and an IQ file on the card", nullptr, firmware_prepare,
         {firmware_boot, recovery_boot}, 0, {}, kNoRequests, {"fail_file_once = system 3"}},
        {"usb_settings", "the computer writes settings names into syscfg/, then the cable out", nullptr, nullptr,
         {usb_settings_boot, recovery_boot}, 0, {"USB settings", "power key"}, kNoRequests, {"fail_file_once = fsync +1"}},
        {"loop", "loop recording on a nearly full card", loop_conf, loop_prepare, {loop_boot, recovery_boot}, 0,
         {"REC record 1 loop", "REC record 1 loop stop"}, kNoRequests,
         // The REC's third listing is of the old movies, after the card's top and MOVIE's.
         {"fail_file_once = remove +1", "fail_file_from = list +3"}},
        {"motion_lapse", "motion starts and stops a recording; a longer time-lapse", nullptr, motion_prepare,
         {motion_boot, recovery_boot}, 0, {"motion recording", "photo time-lapse"}, Requests{false, {"/dev/vda"}, {}},
         {fail(VDA_GET_DATA, 5)}},
        {"power_cut", "a recording cut by a power cut; the boot that repairs it and names a kept photo", nullptr,
         power_cut_prepare, {power_cut_boot, recovery_boot}, 0, {"boot"}, kNoRequests,
         {"fail_file_from = open 3"}},
        {"second_rec", "after a failure, a second REC in the same mode", nullptr, nullptr,
         {second_rec_boot, recovery_boot}, 0,
         {"REC record 1", "REC record 1 stop"}, kAllRequests,
         {request_line("fail_once", AENC_GET_STREAM_CTRL, 60, true)}, "REC record 1 again stop"},
        {"tv_record", "the TV cable in and out during a recording, and around a photo", nullptr, single_photos,
         {tv_record_boot, recovery_boot}, 0, {"TV cable", "TV cable in", "photo key", "TV cable out"},
         kTvRequests, {request_line("fail_once", VO_ENABLE, 1, true), request_line("fail_once", VO_DISABLE, 1, true)},
         // What a cable-out left up must not keep the next cable-in dark.
         "TV cable in"},
        {"usb_record", "the computer's cable during a record-mode-2 recording with the exposure locked", nullptr,
         usb_record_prepare, {usb_record_boot, recovery_boot}, 0,
         {"MODE held", "USB cable in", "REC record 2 USB stop", "USB disk"}, kNoRequests, {"fail_file_once = system +2"}},
        {"card_full", "single photos until the card is full", card_full_conf, card_full_prepare,
         {card_full_boot, recovery_boot}, 0, full_press_names(), kNoRequests, {"fail_file_once = rename +2"}},
        {"battery_low", "the battery running low during a recording", nullptr, nullptr,
         {battery_low_boot, recovery_boot}, 0, {"REC record 1 battery stop", "power key"}, kNoRequests,
         {"fail_file_once = fsync +1"}},
        {"editor_text", "a settings update from a text as an editor saves it (a mark, CR, tabs)", settings_conf,
         editor_prepare, {editor_boot, recovery_boot}, 0, {}, kNoRequests, {"fail_file_once = read 3"}},
    };
}

} // namespace

const std::vector<Session> &sessions()
{
    static const std::vector<Session> table = make_sessions();
    return table;
}

const Session *find_session(const std::string &name)
{
    for (const Session &s : sessions())
        if (name == s.name)
            return &s;
    return nullptr;
}

bool sweeps_request(const Session &s, uint32_t request)
{
    const Requests &r = s.requests;
    return r.all ||
           std::any_of(r.devices.begin(), r.devices.end(),
                       [&](const std::string &device) { return request_name(device.c_str(), request) != nullptr; }) ||
           std::find(r.numbers.begin(), r.numbers.end(), (unsigned long)request) != r.numbers.end();
}

} // namespace sweep
