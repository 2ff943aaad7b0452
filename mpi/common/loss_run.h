// Frames lost in runs (a consumer that does not keep up, a buffer that stays
// full): the caller tells the first of a run, with where and why, and the
// run's length when it ends, so that every frame lost is accounted for
// without a message for each. A run of frames is a RefusalRun's one run,
// with the reason the frames are lost for.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "mpi/common/refusal_run.h"

class LossRun {
public:
    // `n` more frames lost for `reason`; true when they start a run. A run
    // has one reason: the caller ends the run of another first.
    bool lose(int32_t reason, uint32_t n = 1)
    {
        reason_ = reason;
        return run_.fail(0, 0, n);
    }
    // A frame went through, or the flow stopped: the length of the run that
    // ends (0 when none).
    uint32_t end() { return run_.end(); }
    bool active() const { return run_.any(); }
    int32_t reason() const { return reason_; }

private:
    int32_t reason_ = 0;
    RefusalRun run_;
};

// Frames a stream's stamps skip between two stamps in a row, `period_us`
// apart at its rate: 0 for the first (`before` 0), one out of order, or the
// next in turn.
inline uint64_t frames_skipped(uint64_t before, uint64_t pts, double period_us)
{
    if (before == 0 || pts <= before || period_us <= 0)
        return 0;
    const uint64_t periods = (uint64_t)((double)(pts - before) / period_us + 0.5);
    return periods > 1 ? periods - 1 : 0;
}

// Losses that come as many short runs (a loaded host that falls behind now
// and then): a line for each would flood the console. The first loss is told
// at once, then a line at most a second later with what was lost since the
// line before and the total; while they go on the wait doubles, to ten
// seconds, so that a long recording on a loaded host says a few lines a
// minute. What is still untold when the flow ends is told with the total.
// The caller says the lines; times are a steady clock's (us).
class LossTally {
public:
    static constexpr uint64_t kFirstWaitUs = 1000000, kLongestWaitUs = 10000000;

    // `n` more lost at `now_us`; true when a line is due now (the first
    // loss, or the first after the wait since the last line): it tells
    // take_untold() and total().
    bool lose(uint64_t n, uint64_t now_us)
    {
        total_ += n;
        untold_ += n;
        return due(now_us);
    }
    // Nothing lost now: true when losses still untold have waited their time.
    bool due(uint64_t now_us)
    {
        if (untold_ == 0)
            return false;
        if (told_) {
            if (now_us - last_us_ < wait_us_)
                return false;
            wait_us_ = std::min(2 * wait_us_, kLongestWaitUs);
        }
        told_ = true;
        last_us_ = now_us;
        return true;
    }
    // What the line says: lost since the line before, then counted as told.
    uint64_t take_untold()
    {
        const uint64_t n = untold_;
        untold_ = 0;
        return n;
    }
    uint64_t untold() const { return untold_; }
    uint64_t total() const { return total_; }
    // The flow ended and its totals are said: the next loss is told at once.
    void reset() { *this = LossTally(); }

private:
    uint64_t total_ = 0, untold_ = 0, last_us_ = 0, wait_us_ = kFirstWaitUs;
    bool told_ = false;
};

// The steady clock, for a LossTally.
inline uint64_t loss_clock_us()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
