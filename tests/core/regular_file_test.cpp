// Files from the card are opened only when they are ordinary files, and a
// FIFO, a folder or a socket never holds the caller.
#include "core/regular_file.h"

#include "tests/support/board_fixture.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char *const kPath = "/mnt/sdcard0/thing";

struct Opened {
    int fd = -1;
    int err = 0;
    bool not_file = false;
};

// The open, given at most a few seconds: one still waiting then (on a FIFO
// without a writer) is let go by a writer that comes and goes, and fails.
Opened open_bounded(int flags)
{
    auto call = std::async(std::launch::async, [flags] {
        Opened o;
        o.fd = board_open_regular(kPath, flags, &o.not_file);
        o.err = errno;
        return o;
    });
    if (call.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the open waited for a writer";
        int w = open(bd_path(kPath).c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            close(w);
    }
    return call.get();
}

class RegularFile : public BoardTest {
protected:
    // A fresh board, and the host path of kPath with its folder made.
    std::string fresh_path()
    {
        TearDown();
        SetUp();
        const std::string host = bd_path(kPath);
        fs::create_directories(fs::path(host).parent_path());
        return host;
    }
};

TEST_F(RegularFile, OnlyOrdinaryFilesOpen)
{
    struct Case {
        const char *name;
        std::function<bool(const std::string &host)> make; // false: not possible here
        int flags;
        bool opens, not_file;
        int err; // when it does not open
    } cases[] = {
        {"a file", [](const std::string &h) { testsupport::write_file(h, "bytes"); return true; }, O_RDONLY, true,
         false, 0},
        {"a file, read and written", [](const std::string &h) { testsupport::write_file(h, "bytes"); return true; },
         O_RDWR, true, false, 0},
        {"missing", [](const std::string &) { return true; }, O_RDONLY, false, false, ENOENT},
        {"a folder", [](const std::string &h) { return fs::create_directories(h); }, O_RDONLY, false, true, EISDIR},
        {"a folder, read and written", [](const std::string &h) { return fs::create_directories(h); }, O_RDWR, false,
         true, EISDIR},
        {"a FIFO", [](const std::string &h) { return mkfifo(h.c_str(), 0644) == 0; }, O_RDONLY, false, true, EINVAL},
        {"a FIFO, read and written", [](const std::string &h) { return mkfifo(h.c_str(), 0644) == 0; }, O_RDWR, false,
         true, EINVAL},
        {"a socket",
         [](const std::string &h) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             if (s < 0 || h.size() >= sizeof a.sun_path)
                 return false;
             snprintf(a.sun_path, sizeof a.sun_path, "%s", h.c_str());
             const bool made = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
             close(s);
             return made;
         },
         O_RDONLY, false, true, ENXIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = fresh_path();
        if (!c.make(host)) {
            printf("%s: not possible here, left out\n", c.name);
            continue;
        }
        Opened o = open_bounded(c.flags);
        EXPECT_EQ(c.opens, o.fd >= 0);
        EXPECT_EQ(c.not_file, o.not_file);
        if (o.fd >= 0) {
            char buf[8] = {};
            EXPECT_EQ(5, bd_read(o.fd, buf, sizeof buf));
            EXPECT_STREQ("bytes", buf);
            EXPECT_EQ(0, fcntl(o.fd, F_GETFL) & O_NONBLOCK) << "reads wait as on any file";
            bd_close(o.fd);
        } else {
            EXPECT_EQ(c.err, o.err) << strerror(o.err);
        }
    }
}

// The stream reads through the board: a read the card refuses is an error
// of the stream, not an early end of the text.
TEST_F(RegularFile, TheStreamReadsThroughTheBoard)
{
    const std::string host = bd_path(kPath);
    testsupport::write_file(host, "first line\nsecond line\n");
    FILE *f = board_fopen_regular(kPath);
    ASSERT_NE(nullptr, f);
    char line[64];
    ASSERT_NE(nullptr, fgets(line, sizeof line, f));
    EXPECT_STREQ("first line\n", line);
    EXPECT_NE(nullptr, fgets(line, sizeof line, f));
    EXPECT_EQ(nullptr, fgets(line, sizeof line, f));
    EXPECT_FALSE(ferror(f));
    EXPECT_EQ(0, fclose(f));

    sim::fail_next_file_call(sim::FileCall::read, kPath, EIO);
    f = board_fopen_regular(kPath);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(nullptr, fgets(line, sizeof line, f));
    EXPECT_TRUE(ferror(f));
    fclose(f);

    bool not_file = true;
    fs::remove(host);
    ASSERT_TRUE(fs::create_directory(host));
    EXPECT_EQ(nullptr, board_fopen_regular(kPath, &not_file));
    EXPECT_TRUE(not_file);
}

// Whether a file is there: a stat the card refuses (not "no such file") is
// told. Where the answer decides nothing that writes, the file is taken as
// not there (the callers' exclusive creates still keep a file that is there
// from being written over); where it does, the check says it failed, which
// is neither there nor not there.
// A file that is there but whose open, or the check of what it is that
// belongs to the open, the medium refuses: told by the call and the file,
// and nothing opened. A file that is not there is the caller's to tell.
TEST_F(RegularFile, ARefusedOpenIsToldByItsCall)
{
    struct Case {
        const char *name;
        bool there;
        sim::FileCall call;
        const char *says; // nullptr: nothing said
    } cases[] = {
        {"open", true, sim::FileCall::open, "======open of /mnt/sdcard0/thing failed (Input/output error)\n"},
        {"fstat", true, sim::FileCall::fstat, "======open's fstat of /mnt/sdcard0/thing failed (Input/output error)\n"},
        {"fcntl", true, sim::FileCall::fcntl, "======open's fcntl of /mnt/sdcard0/thing failed (Input/output error)\n"},
        {"not there", false, sim::FileCall::open, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = fresh_path();
        if (c.there) {
            testsupport::write_file(host, "text");
            sim::fail_next_file_call(c.call, kPath, EIO);
        }
        Opened o;
        const std::string out = testsupport::capture_stdout([&] { o = open_bounded(O_RDONLY); });
        EXPECT_LT(o.fd, 0);
        EXPECT_FALSE(o.not_file);
        EXPECT_EQ(c.there ? EIO : ENOENT, o.err);
        if (c.says)
            EXPECT_EQ(out, c.says);
        else
            EXPECT_EQ(out, "");
    }
}

TEST_F(RegularFile, AStatThatFailsIsTold)
{
    struct Case {
        const char *name;
        bool make;
        bool refuse;
        bool there;
        int check; // board_file_check's answer
        const char *told_there, *told_check;
    } cases[] = {
        {"a file", true, false, true, 1, "", ""},
        {"missing", false, false, false, 0, "", ""},
        {"a file the card cannot stat", true, true, false, -1,
         "======/mnt/sdcard0/thing cannot be checked (Input/output error): taken as not there\n",
         "======/mnt/sdcard0/thing cannot be checked (Input/output error)\n"},
        {"a name the card cannot stat", false, true, false, -1,
         "======/mnt/sdcard0/thing cannot be checked (Input/output error): taken as not there\n",
         "======/mnt/sdcard0/thing cannot be checked (Input/output error)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string host = fresh_path();
        if (c.make)
            testsupport::write_file(host, "bytes");
        if (c.refuse)
            sim::fail_next_file_call(sim::FileCall::stat, kPath, EIO);
        bool there = !c.there;
        struct stat st {};
        std::string out = testsupport::capture_stdout([&] { there = board_file_there(kPath, &st); });
        EXPECT_EQ(c.there, there);
        if (c.there) {
            EXPECT_EQ(5, st.st_size);
        }
        EXPECT_EQ(c.told_there, out);

        if (c.refuse)
            sim::fail_next_file_call(sim::FileCall::stat, kPath, EIO);
        int check = 2;
        int err = 0;
        st = {};
        out = testsupport::capture_stdout([&] {
            check = board_file_check(kPath, &st);
            err = errno;
        });
        EXPECT_EQ(c.check, check);
        if (c.check == 1) {
            EXPECT_EQ(5, st.st_size);
        }
        if (c.check < 0) {
            EXPECT_EQ(EIO, err) << "errno kept for the caller";
        }
        EXPECT_EQ(c.told_check, out);
    }
}

} // namespace
