// camrun, the driver behind `make run`: without a terminal it records a few
// seconds in record mode 1, powers off and describes the file; on a terminal
// single keys drive the camera and one status line follows it.
#include "tests/e2e/e2e_support.h"

#include <poll.h>
#include <sstream>

using namespace e2e;

namespace {

// Runs camrun on `root` with its standard input and output on `in` and
// `out`; its pid.
pid_t spawn_camrun(const std::string &root, int in, int out, const char *seconds)
{
    return testsupport::spawn({bin_dir() + "/camrun", "-r", root, "-s", seconds}, {"ASAN_OPTIONS=detect_leaks=0"}, in,
                              out, out);
}

// camrun's exit status, once it has ended within `seconds`; -1 (the test
// failed, naming the wait) when it had not and was killed, or ended by a signal.
int wait_exit(pid_t pid, double seconds)
{
    const int status = testsupport::wait_child(pid, "camrun", seconds);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// camrun without a terminal on a fresh root holding `conf`: all it printed
// and its exit status (-1 when it had not ended in time). `during`, when
// set, runs once the camera's recording has started.
struct BatchRun {
    std::string root, printed;
    int exit = -1;
};

BatchRun run_batch(const std::string &tag, const std::string &conf, const char *seconds,
                   const std::function<void(const std::string &root)> &during = {})
{
    BatchRun run;
    run.root = testsupport::fresh_root(tag);
    testsupport::write_conf(run.root, conf);
    const std::string log = run.root + ".out";
    int in = open("/dev/null", O_RDONLY), out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = spawn_camrun(run.root, in, out, seconds);
    close(in);
    close(out);
    if (during)
        during(run.root);
    run.exit = wait_exit(pid, 120);
    run.printed = testsupport::read_file(log);
    return run;
}

// The recordings the camera started, as its console tells them.
size_t recordings_started(const std::string &root)
{
    std::istringstream log(testsupport::read_file(root + "/camera.log"));
    size_t n = 0;
    for (std::string line; std::getline(log, line);)
        n += line == "KX_DV_StartGetStream" || line == "KX_DV_StartGetStream\r";
    return n;
}

// The exit status of a run that should have recorded whole: 0, or 1 when
// the camera itself failed the recording (a host too loaded to give it
// enough pictures), which camrun then says.
int clean_exit(const BatchRun &run)
{
    return testsupport::read_file(run.root + "/camera.log").find("stop record end: the recording failed") ==
                   std::string::npos
               ? 0
               : 1;
}

TEST(Camrun, WithoutATerminalRecordsAndDescribesTheFile)
{
    const BatchRun run = run_batch("camrun_batch", "", "2");
    EXPECT_EQ(clean_exit(run), run.exit) << run.printed;
    if (run.exit == 1) {
        EXPECT_NE(std::string::npos, run.printed.find("camrun: the recording failed")) << run.printed;
    }
    EXPECT_NE(std::string::npos, run.printed.find("the camera powered off")) << run.printed;
    EXPECT_NE(std::string::npos, run.printed.find("KORVAN0000001.mp4: h264 1920x1080 60 fps + aac")) << run.printed;
    EXPECT_EQ(1u, recordings_started(run.root));
}

// What a new user meets first: each cause is named on the terminal, beside
// camera.log; a run that could not record whole fails, and a recording that
// ended by itself is not followed by a second one from camrun's closing REC.
TEST(Camrun, WithoutATerminalEachCauseIsNamed)
{
    auto pull_card = [](const std::string &root) {
        const bool recording = testsupport::wait_until(
            [&] { return recordings_started(root) > 0; }, 90);
        ASSERT_TRUE(recording) << "waited for the camera to start its recording";
        EXPECT_EQ("ok", board_client::command(root, "card out"));
    };
    struct Case {
        const char *name;
        const char *conf;
        std::function<void(const std::string &)> during;
        const char *seconds; // asked to record
        std::vector<const char *> words; // on the terminal
        bool fails; // else it records whole, as far as the host lets it (clean_exit)
        size_t most_recordings;
    } cases[] = {
        {"no card", "card = 0\n", {}, "2", {"no card"}, true, 0},
        {"a full card", "card_mb = 1\n", {}, "2", {"card is full"}, true, 1},
        {"every write failing", "fail_file_from = write 1\n", {}, "2",
         {"write of /mnt/sdcard0/MOVIE/", "the recording ends"}, true, 1},
        {"a board.conf line the board refused", "battery = -1\n", {}, "2",
         {"board.conf line 1 'battery = -1' refused"}, false, 1},
        {"the card pulled during the recording", "", pull_card, "30", {"card was pulled out"}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun run = run_batch("camrun_cause", c.conf, c.seconds, c.during);
        for (const char *w : c.words)
            EXPECT_NE(std::string::npos, run.printed.find(w)) << w << " in:\n" << run.printed;
        EXPECT_EQ(c.fails ? 1 : clean_exit(run), run.exit) << run.printed;
        EXPECT_GE(c.most_recordings, recordings_started(run.root));
    }
}

// Reads what the terminal shows until `text` appears at or after `from`.
bool read_until(int master, std::string &seen, const std::string &text, double seconds, size_t from = 0)
{
    auto end = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (seen.find(text, from) == std::string::npos) {
        if (Clock::now() > end)
            return false;
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, (size_t)n);
        }
    }
    return true;
}

// camrun on a pseudo-terminal of its own, on a fresh root holding `conf`;
// the test types its keys and reads what the terminal shows.
struct OnATerminal {
    std::string root, seen;
    int master = -1;
    pid_t pid = -1;

    OnATerminal(const std::string &tag, const std::string &conf)
    {
        root = testsupport::fresh_root(tag);
        testsupport::write_conf(root, conf);
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        pid = spawn_camrun(root, slave, slave, "4");
        close(slave);
    }
    ~OnATerminal()
    {
        // A test that stopped half-way: ^C ends the camera through its signal path.
        if (pid > 0) {
            kill(pid, SIGINT);
            wait_exit(pid, 30);
        }
        if (master >= 0)
            close(master);
    }
    bool started() const { return pid > 0; }
    bool shows(const std::string &text, double seconds, size_t from = 0)
    {
        return read_until(master, seen, text, seconds, from);
    }
    bool key(char c) { return write(master, &c, 1) == 1; }
    size_t keys_told() const
    {
        return testsupport::occurrences(testsupport::read_file(root + "/camera.log"), "button enable");
    }
    // A tap counts once the camera reads its keys (after its battery blink):
    // it says so for the `after`+1-th time in camera.log.
    bool keys_on(size_t after = 0)
    {
        return testsupport::wait_until([&] { return keys_told() > after; }, 60);
    }
    // q leaves once the camera is off; camrun's exit status.
    int leave()
    {
        if (!key('q'))
            return -1;
        const int status = wait_exit(pid, 30);
        pid = -1;
        return status;
    }
};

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

} // namespace
