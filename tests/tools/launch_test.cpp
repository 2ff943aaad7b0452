// The launcher starts cameras side by side from many threads, as camsweep's
// jobs do: each console must reach its own file and nobody else's.
#include "tests/support/board_fixture.h"
#include "tools/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Threads that start together, so that their launches overlap.
class Gate {
public:
    explicit Gate(size_t n) : left_(n) {}
    void arrive_and_wait()
    {
        std::unique_lock<std::mutex> lock(m_);
        if (--left_ == 0)
            cv_.notify_all();
        else
            cv_.wait(lock, [&] { return left_ == 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    size_t left_;
};

// A camera per thread, all started at once; each console's file must hold
// what its own camera said. A console whose camera opened another's
// terminal never closes: the wait for the round is bounded.
TEST(Launch, ConsolesStartedTogetherEachReachTheirOwnFile)
{
    const std::string dir = testsupport::fresh_root("launch");
    // A stand-in camera that says which root it was started on.
    const std::string bin = dir + "/camera.sh";
    std::ofstream(bin) << "#!/bin/sh\necho \"root $BOARD_ROOT\"\n";
    chmod(bin.c_str(), 0755);

    constexpr size_t kThreads = 32, kRounds = 10;
    constexpr int kRoundSeconds = 60;
    for (size_t round = 0; round < kRounds; round++) {
        // Shared with the threads, which a round that hangs leaves behind.
        struct Round {
            explicit Round(size_t n) : gate(n), roots(n), started(n, 0) {}
            Gate gate;
            std::vector<std::string> roots;
            std::vector<int> started;
            std::mutex m;
            std::condition_variable cv;
            size_t done = 0;
        };
        auto r = std::make_shared<Round>(kThreads);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < kThreads; i++) {
            r->roots[i] = dir + "/r" + std::to_string(round) + "-" + std::to_string(i);
            threads.emplace_back([r, bin, i] {
                {
                    launch::Camera cam;
                    r->gate.arrive_and_wait();
                    r->started[i] = cam.start(bin, r->roots[i], r->roots[i] + ".txt");
                    cam.wait_end(kRoundSeconds);
                }
                std::lock_guard<std::mutex> lock(r->m);
                r->done++;
                r->cv.notify_all();
            });
        }
        std::unique_lock<std::mutex> lock(r->m);
        const bool all = r->cv.wait_for(lock, std::chrono::seconds(kRoundSeconds + 10),
                                        [&] { return r->done == kThreads; });
        lock.unlock();
        for (std::thread &t : threads)
            all ? t.join() : t.detach();
        ASSERT_TRUE(all) << "round " << round << ": " << kThreads - r->done << " of " << kThreads
                         << " consoles did not close within " << kRoundSeconds + 10 << " s";
        for (size_t i = 0; i < kThreads; i++) {
            ASSERT_TRUE(r->started[i]) << "round " << round << " camera " << i << " did not start";
            EXPECT_EQ(read_all(r->roots[i] + ".txt"), "root " + r->roots[i] + "\n") << "round " << round
                                                                                    << " camera " << i;
        }
    }
}

} // namespace
