// The LEDs as camrun's status line shows them: each change stays on the line
// for a minimum time, so that a short blink (the exposure lock's half
// second) is seen, however the redraws fall; changes that come meanwhile
// follow in turn, the oldest dropped past a few (a long run of quick blinks
// would otherwise lag ever further behind the LEDs).
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace camrun {

class LedHold {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kShown{500};
    static constexpr size_t kMostWaiting = 6;

    // Takes the LEDs as sampled at `now`; what the line shows then.
    const std::string &show(const std::string &sample, Clock::time_point now)
    {
        const std::string &last = waiting_.empty() ? shown_ : waiting_.back();
        if (sample != last) {
            waiting_.push_back(sample);
            if (waiting_.size() > kMostWaiting)
                waiting_.pop_front();
        }
        if (!waiting_.empty() && (!held_ || now - since_ >= kShown)) {
            shown_ = waiting_.front();
            waiting_.pop_front();
            since_ = now;
            held_ = true;
        }
        return shown_;
    }

    // The camera starts again: what it shows comes at once.
    void reset()
    {
        waiting_.clear();
        held_ = false;
    }

private:
    std::deque<std::string> waiting_;
    std::string shown_;
    Clock::time_point since_;
    bool held_ = false;
};

} // namespace camrun
