// A call that keeps being refused (a notice to a driver made per frame or per
// key scan) is told at its first refusal, and again once it has worked in
// between, so that a dead call does not flood the console.
#pragma once

#include <atomic>
#include <cstddef>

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

// A driver's requests told by their names (as their header gives them), each
// at the first refusal of a run.
struct NamedRefusal {
    unsigned long request;
    const char *name;
    RefusalRun refused;
};

// The request's entry when this outcome is the refusal to tell, else null.
template <size_t N> const NamedRefusal *refusal_to_tell(NamedRefusal (&table)[N], unsigned long request, bool refused)
{
    for (NamedRefusal &r : table)
        if (r.request == request)
            return r.refused.tell(refused) ? &r : nullptr;
    return nullptr;
}
