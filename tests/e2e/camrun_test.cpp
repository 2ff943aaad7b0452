// camrun, the driver behind `make run`: without a terminal it records a few
// seconds in record mode 1, powers off and describes the file; on a terminal
// single keys drive the camera and one status line follows it. What it
// tells of each console line of its table is tried in camrun_told_test.cpp.
#include "tests/e2e/camrun_support.h"

#include "core/rec_state.h"
#include "mpi/video/venc/venc_requests.h"

using namespace e2e;

namespace {

TEST(Camrun, WithoutATerminalRecordsAndDescribesTheFile)
{
    const BatchRun run = run_batch("camrun_batch", "", "2");
    EXPECT_EQ(clean_exit(run), run.exit) << run.printed;
    if (run.exit == 1) {
        EXPECT_NE(std::string::npos, run.printed.find("camrun: the recording failed")) << run.printed;
    }
    EXPECT_NE(std::string::npos, run.printed.find("the camera powered off")) << run.printed;
    EXPECT_NE(std::string::npos, run.printed.find("MOVIE/KORVAN0000001.mp4: h264 1920x1080 60 fps + aac")) << run.printed;
    EXPECT_EQ(1u, recordings_started(run.root));
}

// A number of seconds that is no plain positive decimal is refused before
// any camera starts.
TEST(Camrun, ASecondsThatIsNoPositiveNumberIsRefused)
{
    for (const char *seconds : {"nan", "inf", "-1", "0", "0.0", "2x", "1e1", "0x10", "", " 2", "601"}) {
        SCOPED_TRACE(seconds);
        const BatchRun run = run_batch("camrun_args", "", seconds);
        EXPECT_EQ(2, run.exit) << run.printed;
        EXPECT_NE(std::string::npos, run.printed.find("usage: camrun")) << run.printed;
        EXPECT_FALSE(fs::exists(run.root + "/camera.log"));
    }
}

// A recording shorter than the camera makes (it takes no stop before its
// file holds its first second) is refused before any camera starts, saying
// so, rather than promised and made longer.
TEST(Camrun, ASecondsShorterThanTheShortestRecordingIsRefused)
{
    for (const char *seconds : {"0.01", "0.5", "0.999"}) {
        SCOPED_TRACE(seconds);
        const BatchRun run = run_batch("camrun_short", "", seconds);
        EXPECT_EQ(2, run.exit) << run.printed;
        EXPECT_NE(std::string::npos,
                  run.printed.find(std::string("camrun: -s ") + seconds +
                                   " is shorter than the shortest recording the camera makes: it takes no stop "
                                   "before its file holds " +
                                   std::to_string(REC_SHORTEST_SECONDS) + " s of pictures"))
            << run.printed;
        EXPECT_FALSE(fs::exists(run.root + "/camera.log"));
    }
}

// A start the encoder refuses is told, and camrun's later taps start no
// other recording: the run fails naming the refusal.
TEST(Camrun, WithoutATerminalARefusedStartStartsNothingMore)
{
    const BatchRun run =
        run_batch("camrun_refused", "fail_once = " + std::to_string(VENC_START_RECV_CTRL) + " 1\n", "2");
    EXPECT_EQ(1, run.exit) << run.printed;
    EXPECT_NE(std::string::npos, run.printed.find("camrun: REC did not start a recording; camera: " +
                                                  std::string(console_words::kStreamStartFailed)))
        << run.printed;
    EXPECT_EQ(1u, said_lines(run.root, console_words::kStreamStart)) << "asked for a stream more than once";
    EXPECT_EQ(0u, recordings_started(run.root));
    EXPECT_EQ(std::string::npos, run.printed.find(".mp4: ")) << run.printed;
}

// A camera that dies is told by how it died, not as switched off, and its
// death is the recording's cause, not a refusal the boot told before it;
// and a movie the next boot leaves to the next recording's number is
// counted by the camera's word that it closed it.
TEST(Camrun, WithoutATerminalACameraThatDiesIsToldSo)
{
    struct Case {
        const char *name;
        const char *conf;
        std::function<void(const std::string &root, pid_t camrun)> end;
        const char *told;
    } cases[] = {
        {"a segmentation fault, after a write the boot was refused", "fail_file_once = write 1\n",
         [](const std::string &, pid_t camrun) {
             const pid_t camera = camera_of(camrun);
             ASSERT_GT(camera, 0) << "camrun runs no camera";
             kill(camera, SIGSEGV);
         },
         "camrun: the recording ended before its 15 s; the camera died of signal 11 ("},
        {"a power cut", "",
         [](const std::string &root, pid_t) { EXPECT_EQ("ok", board_client::command(root, "power cut")); },
         "camrun: the recording ended before its 15 s; the camera's power was cut"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun cut = run_batch("camrun_dies", c.conf, "15", [&](const std::string &root, pid_t camrun) {
            if (wait_recording(root))
                c.end(root, camrun);
        });
        EXPECT_EQ(1, cut.exit) << cut.printed;
        EXPECT_NE(std::string::npos, cut.printed.find(c.told)) << cut.printed;
        EXPECT_EQ(std::string::npos, cut.printed.find("; camera: ")) << "a cause the camera told named: " << cut.printed;
        EXPECT_EQ(std::string::npos, cut.printed.find("the camera powered off")) << cut.printed;
        // The boot's refusal, shown before the recording as the boot's.
        if (*c.conf) {
            const size_t refused = cut.printed.find("camera: write of /dv/config/");
            EXPECT_NE(std::string::npos, refused) << cut.printed;
            EXPECT_LT(refused, cut.printed.find("recording 15 s in record mode 1")) << cut.printed;
        }

        // The next boot settles what the cut left; the next recording counts.
        const BatchRun next = run_batch(cut.root, "2");
        EXPECT_EQ(clean_exit(next), next.exit) << next.printed;
        if (next.exit == 0) {
            EXPECT_NE(std::string::npos, next.printed.find(".mp4: h264 1920x1080 60 fps + aac")) << next.printed;
        }
    }
}

TEST(Camrun, OnATerminalKeysDriveTheCamera)
{
    OnATerminal term("camrun_keys", "");
    ASSERT_TRUE(term.started());
    ASSERT_TRUE(term.shows("[record 1]", 60)) << term.seen;
    ASSERT_TRUE(term.keys_on()) << "waited for the camera to say its keys are on";
    term.seen.clear();
    ASSERT_TRUE(term.key('m'));
    EXPECT_TRUE(term.shows("[record 2]", 30)) << term.seen;
    EXPECT_TRUE(term.shows("leds=0011", 30)) << term.seen;
    ASSERT_TRUE(term.key('q')); // the power key
    EXPECT_TRUE(term.shows("[off]", 30)) << term.seen;
    EXPECT_NE(std::string::npos, testsupport::read_file(term.root + "/events.log").find("power off"));

    // Powered on again, the status line drops the hint of the camera off.
    term.seen.clear();
    const size_t keys_before = term.keys_told();
    ASSERT_TRUE(term.key('p'));
    ASSERT_TRUE(term.shows("[record 1]", 60)) << term.seen;
    const size_t at = term.seen.rfind("[record 1]");
    ASSERT_TRUE(term.shows("\r", 10, at)) << "waited for the status line's end";
    const std::string line = term.seen.substr(at, term.seen.find('\r', at) - at);
    EXPECT_EQ(std::string::npos, line.find("p powers on")) << line;

    ASSERT_TRUE(term.keys_on(keys_before)) << "waited for the camera to say its keys are on again";
    ASSERT_TRUE(term.key('q'));
    EXPECT_TRUE(term.shows("[off]", 30, at)) << term.seen;
    EXPECT_EQ(0, term.leave());
}

// The status line names a card the camera cannot record on, also once the
// camera is off because of it.
TEST(Camrun, OnATerminalTheStatusLineNamesTheCard)
{
    struct Case {
        const char *name;
        const char *conf;
        bool rec; // REC pressed once the keys are on
        const char *status;
    } cases[] = {
        {"no card", "card = 0\n", false, "no card  usb="},
        {"a full card", "card_mb = 1\n", true, "[off] card full"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OnATerminal term("camrun_card", c.conf);
        ASSERT_TRUE(term.started());
        ASSERT_TRUE(term.shows("[record 1]", 60)) << term.seen;
        if (c.rec) {
            ASSERT_TRUE(term.keys_on()) << "waited for the camera to say its keys are on";
            ASSERT_TRUE(term.key('r'));
        }
        EXPECT_TRUE(term.shows(c.status, 60)) << term.seen;
        EXPECT_TRUE(term.shows("[off]", 60)) << term.seen;
        EXPECT_EQ(0, term.leave());
    }
}

// A start refused on a terminal: told, the status line names it and
// never says REC.
TEST(Camrun, OnATerminalARefusedStartIsNoRecording)
{
    OnATerminal term("camrun_refused", "fail_once = " + std::to_string(VENC_START_RECV_CTRL) + " 1\n");
    ASSERT_TRUE(term.started());
    ASSERT_TRUE(term.shows("[record 1]", 60)) << term.seen;
    ASSERT_TRUE(term.keys_on()) << "waited for the camera to say its keys are on";
    const size_t from = term.seen.size();
    ASSERT_TRUE(term.key('r'));
    ASSERT_TRUE(term.shows(console_words::kStreamStartFailed, 30, from)) << term.seen;
    const size_t told = term.seen.find(console_words::kStreamStartFailed, from);
    ASSERT_TRUE(term.shows("! REC refused", 10, told)) << term.seen;
    // Until the refusal was on the terminal, and after it, no status line said REC.
    EXPECT_EQ(std::string::npos, term.seen.find("] REC ", from)) << term.seen.substr(from);
    EXPECT_EQ(0u, recordings_started(term.root));
    EXPECT_EQ(0, term.switch_off_and_leave());
}

} // namespace
