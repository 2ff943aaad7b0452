// Files written whole through the board: a folder whose sync fails after
// the rename is told, and the file, whole and named, stays.
#include "core/safe_file.h"

#include <gmock/gmock.h>

#include "board/board.h"
#include "tests/support/board_fixture.h"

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

} // namespace
