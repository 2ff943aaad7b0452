// Files written whole through the board: a folder whose sync fails after
// the rename is told, and the file, whole and named, stays; a temporary
// file that cannot be removed is told.
#include "core/safe_file.h"

#include <gmock/gmock.h>

#include "board/board.h"
#include "tests/support/board_fixture.h"

#include <filesystem>
#include <string>

using testsupport::capture_stdout;

namespace {

class SafeFileTest : public BoardTest {};

TEST_F(SafeFileTest, AFolderThatCannotBeSyncedIsToldAndTheFileKept)
{
    const std::string path = "/mnt/sdcard0/syscfg";
    struct Case {
        const char *name;
        const char *conf; // the folder's open or sync: the file's own come first
        const char *says;
    } cases[] = {
        {"the folder's open", "fail_file_once = open 2", "(open: Input/output error)"},
        {"the folder's sync", "fail_file_once = fsync 2", "(fsync: Input/output error)"},
        {"nothing fails", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_conf(root_, std::string(c.conf) + "\n");
        sim::start(root_);
        bd_remove(path.c_str());
        bool ok = false;
        const std::string out = capture_stdout([&] { ok = safe_file_write_all(path, "whole", 5); });
        EXPECT_TRUE(ok) << "the file is whole and named";
        EXPECT_EQ(testsupport::read_file(bd_path(path)), "whole");
        if (c.says) {
            EXPECT_THAT(out, testing::HasSubstr("the folder /mnt/sdcard0 could not be synced " + std::string(c.says) +
                                                ": /mnt/sdcard0/syscfg is whole, but its name may not survive a "
                                                "power cut\n"));
            EXPECT_EQ(1u, testsupport::events("fail_file_once").size()) << "the fault struck the folder";
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

// The leftover temporary a replacement removes first, and the one a failed
// write leaves: a removal that fails is told, and the write goes on or fails
// as it would.
TEST_F(SafeFileTest, ATemporaryThatCannotBeRemovedIsTold)
{
    const std::string path = "/mnt/sdcard0/syscfg", temp = path + ".tmp";
    const std::string said = "the temporary file /mnt/sdcard0/syscfg.tmp could not be removed (Input/output error)";
    struct Case {
        const char *name;
        const char *conf;
        bool replace;
        bool leftover;    // a temporary file lies there before the write
        bool fail_remove; // the first removal of the temporary fails
        bool written;
    } cases[] = {
        // No leftover: its removal fails, the exclusive create still works.
        {"the removal before the write", "", true, false, true, true},
        // A leftover that stays: the exclusive create refuses, as it must.
        {"a leftover that stays", "", true, true, true, false},
        // The write fails, and so does the removal of the torn temporary.
        {"the removal after a failed write", "fail_file_once = write 1", false, false, true, false},
        {"nothing fails", "", true, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_conf(root_, std::string(c.conf) + "\n");
        sim::start(root_);
        std::filesystem::remove(bd_path(path));
        std::filesystem::remove(bd_path(temp));
        if (c.leftover)
            testsupport::write_file(bd_path(temp), "old");
        if (c.fail_remove)
            sim::fail_next_file_call(sim::FileCall::remove, temp, EIO);
        bool ok = false;
        const std::string out = capture_stdout([&] {
            SafeFile f;
            if (safe_file_open(f, path, c.replace)) {
                safe_file_write(f, "whole", 5);
                ok = safe_file_commit(f);
            }
        });
        EXPECT_EQ(ok, c.written);
        if (c.fail_remove)
            EXPECT_THAT(out, testing::HasSubstr(said));
        else
            EXPECT_EQ(out, "");
        EXPECT_EQ(testsupport::read_file(bd_path(path)), c.written ? "whole" : "");
    }
}

// A write that fails names the call the medium refused, its file and the
// error, whatever the caller's own message says of the step; the old file
// stays as it was.
TEST_F(SafeFileTest, TheFailedCallIsNamedWithItsFileAndError)
{
    const std::string path = "/mnt/sdcard0/syscfg", temp = path + ".tmp";
    struct Case {
        const char *name;
        const char *conf; // the temporary's calls: its open, write, sync, rename
        std::string says;
    } cases[] = {
        {"open", "fail_file_once = open 1", "======open of " + temp + " failed (Input/output error)\n"},
        {"write", "fail_file_once = write 1", "======write of " + temp + " failed (Input/output error)\n"},
        {"full card", "fail_file_once = write:ENOSPC 1",
         "======write of " + temp + " failed (No space left on device)\n"},
        {"fsync", "fail_file_once = fsync 1", "======fsync of " + temp + " failed (Input/output error)\n"},
        {"rename", "fail_file_once = rename 1",
         "======rename of " + temp + " to " + path + " failed (Input/output error)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::write_conf(root_, std::string(c.conf) + "\n");
        sim::start(root_);
        testsupport::write_file(bd_path(path), "old");
        std::filesystem::remove(bd_path(temp));
        bool ok = true;
        const std::string out = capture_stdout([&] { ok = safe_file_write_all(path, "whole", 5); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(1u, testsupport::events("fail_file_once").size()) << "the fault struck the file";
        EXPECT_THAT(out, testing::HasSubstr(c.says));
        EXPECT_EQ(testsupport::read_file(bd_path(path)), "old");
        EXPECT_FALSE(std::filesystem::exists(bd_path(temp))) << "the torn replacement goes";
    }
}

} // namespace
