// A test's child process cut by the power: forked only while no other thread
// runs (the board's own stopped across the fork, serving again after it), so
// that it can't inherit a lock another thread held, and waited for no longer
// than its bound, the failure naming the cut that did not end.
#include "tests/support/board_fixture.h"
#include "tools/board_client.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest-spi.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

class ForkTest : public BoardTest {
protected:
    bool exists(const char *path) { return std::filesystem::exists(bd_path(path)); }
};

// A thread of the test's own, asleep until the test ends it.
class Sleeper {
public:
    explicit Sleeper(const char *name)
    {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> hold(lock_);
            woken_.wait(hold, [this] { return done_; });
        });
        pthread_setname_np(thread_.native_handle(), name);
    }
    ~Sleeper()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(ForkTest, AChildIsForkedOnlyWhenNoOtherThreadRuns)
{
    ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
    struct Case {
        const char *name;
        const char *thread; // a thread of the test's running at the fork, or none
        const char *file;   // the child's work: makes it
    } cases[] = {
        {"the board's own thread only", nullptr, "/mnt/sdcard0/a.bin"},
        {"a thread of the test's", "sleeper-test", "/mnt/sdcard0/b.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto work = [&] { bd_close(bd_open(c.file, O_WRONLY | O_CREAT, 0644)); };
        if (c.thread) {
            Sleeper sleeper(c.thread);
            EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(testsupport::run_until_cut(0, work)), c.thread);
            EXPECT_FALSE(exists(c.file)) << "a child ran";
        } else {
            EXPECT_TRUE(testsupport::run_until_cut(0, work));
            EXPECT_TRUE(exists(c.file)) << "the child's work was not done";
        }
        // The board serves its socket again.
        EXPECT_EQ(board_client::command(root_, "battery 650"), "ok");
    }
}

// A child stuck in its work is killed once its bound has passed; the
// failure says which cut it was and what was waited for.
TEST_F(ForkTest, AChildThatDoesNotEndIsKilledAndItsCutNamed)
{
    auto stuck = [] {
        for (;;)
            pause();
    };
    bool cut = true;
    EXPECT_NONFATAL_FAILURE(cut = testsupport::run_until_cut(3, stuck, 0.5),
                            "waited 0.5 s for the child (work cut after operation 3) to end");
    EXPECT_FALSE(cut);
}

} // namespace
