// camsweep's driver judges a boot by how it ended: a stand-in camera (a
// shell script that writes the board's log lines itself) shows it without
// the firmware.
#include "mpi/video/rgn/rgn_requests.h"
#include "mpi/video/sys/sys_requests.h"
#include "mpi/video/vda/vda_requests.h"
#include "mpi/video/venc/venc_requests.h"
#include "mpi/video/vo/vo_requests.h"
#include "mpi/video/vpss/vpss_requests.h"
#include "tests/support/board_fixture.h"
#include "tools/sweep.h"
#include "tools/sweep_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// The steps' longest wait for the stand-in to end by itself.
constexpr double kEndSeconds = 60;

std::string script(const std::string &dir, const std::string &body)
{
    const std::string path = dir + "/camera.sh";
    sweep::write_file(path, "#!/bin/sh\n"
                            "echo \"10 board start $BOARD_ROOT\" >> \"$BOARD_ROOT/events.log\"\n" +
                                body);
    chmod(path.c_str(), 0755);
    return path;
}

sweep::Verdict alive_of(const std::vector<sweep::Verdict> &all)
{
    for (const sweep::Verdict &v : all)
        if (std::string(v.name) == "alive")
            return v;
    return {"alive", false, "no alive check"};
}

// A boot whose steps see the camera off, as a camera's own auto power-off
// ends a step's wait; and one whose steps are over with it still on.
void waits_for_the_end(const sweep::Setup &, sweep::Driver &d)
{
    d.wait_until(kEndSeconds, [&] { return d.cam.ended(); });
}
void leaves_it_on(const sweep::Setup &, sweep::Driver &) {}

TEST(SweepEnd, ABootIsJudgedByHowTheCameraEnded)
{
    struct Case {
        const char *name;
        const char *body; // the stand-in camera after its board start
        void (*steps)(const sweep::Setup &, sweep::Driver &);
        bool alive;
        const char *why; // part of the reason when not alive
    } cases[] = {
        {"powered off by itself in a step", "echo \"20 power off\" >> \"$BOARD_ROOT/events.log\"\n",
         waits_for_the_end, true, ""},
        {"ended by itself without the power-off", "exit 0\n", waits_for_the_end, false,
         "without the microcontroller's power-off"},
        {"ended by itself with an error",
         "echo \"20 power off\" >> \"$BOARD_ROOT/events.log\"\nexit 3\n", waits_for_the_end, false,
         "exit status 3"},
        {"still on when its steps were over", "exec sleep 600\n", leaves_it_on, false, "(hang)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testsupport::fresh_root("sweep_end");
        std::filesystem::create_directories(dir + "/seed/mnt/sdcard0");
        std::filesystem::create_directories(dir + "/seed/dv");
        const sweep::Session session{"stand-in", "", nullptr, nullptr, {c.steps}, 0, {}, {}, {}};
        sweep::Setup setup;
        setup.camera = script(dir, c.body);
        setup.session = &session;
        setup.seed_root = dir + "/seed";
        const sweep::Run run = sweep::run_session(setup, dir + "/run", "");
        ASSERT_EQ(1u, run.boots.size());
        const sweep::Verdict alive = alive_of(sweep::check_run(setup, run, nullptr));
        EXPECT_EQ(c.alive, alive.held) << alive.why;
        EXPECT_NE(std::string::npos, alive.why.find(c.why)) << alive.why;
    }
}

// A session sweeps the requests of its devices and the ones it lists: the
// TV session takes its output's requests, not those of the recording it
// runs beside (the sound's bind look-up, the scene's tuning of the
// processing group); the motion session those of the motion detector's
// device.
TEST(SweepSessions, ASessionSweepsTheRequestsOfItsDevicesAndList)
{
    const sweep::Session *tv = sweep::find_session("tv_record");
    const sweep::Session *motion = sweep::find_session("motion_lapse");
    ASSERT_NE(nullptr, tv);
    ASSERT_NE(nullptr, motion);
    sweep::Session all = *tv, none = *tv;
    all.requests = sweep::Requests{true, {}, {}};
    none.requests = sweep::Requests{};
    struct Case {
        const char *name;
        const sweep::Session &session;
        uint32_t request;
        bool swept;
    } cases[] = {
        {"the TV: its output's enable", *tv, VO_ENABLE, true},
        {"the TV: its output's disable", *tv, VO_DISABLE, true},
        {"the TV: its processing channel", *tv, VPSS_ENABLE_CHN, true},
        {"the TV: its bind taken back", *tv, SYS_UNBIND_CTRL, true},
        {"the TV: its date stamp's region", *tv, RGN_CREATE_CTRL, true},
        {"the TV: not the sound's bind look-up", *tv, SYS_GETBINDBYDEST, false},
        {"the TV: not the scene's group tuning", *tv, VPSS_SET_GRP_PARAM, false},
        {"the TV: not the recording's stream", *tv, VENC_GET_STREAM_CTRL, false},
        {"motion: its detector's results", *motion, VDA_GET_DATA, true},
        {"motion: not the TV's output", *motion, VO_ENABLE, false},
        {"no words: every request", all, VENC_GET_STREAM_CTRL, true},
        {"empty words: none", none, VO_ENABLE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.swept, sweep::sweeps_request(c.session, c.request)) << c.request;
    }
}

} // namespace
