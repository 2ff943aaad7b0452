// A call that keeps being refused (a notice to a driver made per frame or per
// key scan) is told at its first refusal, and again once it has worked in
// between, so that a dead call does not flood the console.
#pragma once

#include <atomic>

class RefusalRun {
public:
    // The call's outcome; true when this refusal is the one to tell.
    bool tell(bool refused)
    {
        if (!refused) {
            on_.store(false);
            return false;
        }
        return !on_.exchange(true);
    }
    // Refusals from here on are new (a device opened again).
    void reset() { on_.store(false); }

private:
    std::atomic<bool> on_{false};
};
