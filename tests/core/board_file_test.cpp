// Whole reads and writes through the board: a call the medium refuses is
// told on the console by its name and its error, and fails the read or
// write; a file that is only shorter than asked is the caller's to judge.
#include "core/board_file.h"

#include <gmock/gmock.h>

#include "board/board.h"
#include "tests/support/board_fixture.h"

#include <cerrno>
#include <fcntl.h>
#include <string>

using testsupport::capture_stdout;

namespace {

const char *const kPath = "/mnt/sdcard0/thing";

class BoardFile : public BoardTest {};

TEST_F(BoardFile, ARefusedCallIsToldAndFailsTheTransfer)
{
    enum Op { read_at, write_at, size };
    struct Case {
        const char *name;
        Op op;
        sim::FileCall call; // fails once on the file; `none` for a short file
        bool fails;
        const char *says; // nullptr: nothing said
        int err;
    } cases[] = {
        {"the read's seek", read_at, sim::FileCall::lseek, true, "======seek at byte 4 of descriptor", EIO},
        {"the read", read_at, sim::FileCall::read, true, "======read at byte 4 of descriptor", EIO},
        {"the write's seek", write_at, sim::FileCall::lseek, true, "======seek at byte 4 of descriptor", EIO},
        {"the write", write_at, sim::FileCall::write, true, "======write at byte 4 of descriptor", EIO},
        {"the size's seek", size, sim::FileCall::lseek, true, "======seek to the end of descriptor", EIO},
        {"a short file is no failure of the medium", read_at, sim::FileCall::stat, false, nullptr, ENODATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp give each case a fresh board, so a failure armed by an earlier case
        // cannot carry over into this one.
        TearDown();
        SetUp();
        // Seven bytes, "0123456": a read at byte 4 into eight bytes finds only "456". The
        // short-file case therefore fails with ENODATA, though no call was refused.
        testsupport::write_file(bd_path(kPath), "0123456");
        const int fd = bd_open(kPath, O_RDWR);
        ASSERT_GE(fd, 0);
        // Only the cases that name a refused call arm one; the short-file case arms nothing, so
        // its `stat` entry is never used.
        if (c.fails)
            sim::fail_next_file_call(c.call, kPath, EIO);
        bool ok = true;
        int err = 0;
        const std::string out = capture_stdout([&] {
            char buf[8] = {};
            if (c.op == read_at)
                ok = board_read_at(fd, 4, buf, sizeof buf);
            else if (c.op == write_at)
                ok = board_write_at(fd, 4, "xyz", 3);
            else
                ok = board_file_size(fd) >= 0;
            // errno is taken right after the call, before later calls can overwrite it.
            err = errno;
        });
        bd_close(fd);
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.err, err) << "errno is the call's";
        if (c.says) {
            EXPECT_THAT(out, testing::HasSubstr(c.says));
            // The EIO armed above is what the console text has to report.
            EXPECT_THAT(out, testing::HasSubstr("(Input/output error)"));
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(BoardFile, APutNamesTheCallAndItsFile)
{
    struct Case {
        const char *name;
        sim::FileCall call;
        bool opened;
        const char *says;
    } cases[] = {
        {"open", sim::FileCall::open, false, "======open of /mnt/sdcard0/thing failed (Input/output error)\n"},
        {"write", sim::FileCall::write, true, "======write of /mnt/sdcard0/thing failed (Input/output error)\n"},
    };
    // Each case arms a failure of open or of write on kPath, then calls board_file_put on the same
    // fresh file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        testsupport::write_file(bd_path(kPath), "old");
        sim::fail_next_file_call(c.call, kPath, EIO);
        // ok and opened start opposite to the expected results, so the checks below prove that
        // board_file_put set them.
        bool ok = true, opened = !c.opened;
        const std::string out = capture_stdout([&] { ok = board_file_put(kPath, "new", 3, &opened); });
        EXPECT_FALSE(ok);
        // A refused open leaves opened false. A refused write comes after the open has succeeded,
        // so opened is true.
        EXPECT_EQ(c.opened, opened);
        EXPECT_THAT(out, testing::HasSubstr(c.says));
    }
}

} // namespace
