// A call that keeps failing (a driver's request made per frame or per key
// scan, a step a thread takes for each frame) is told at the first failure
// of a run, and again only once it has worked in between, so that a lasting
// failure does not flood the console; a run that ends can say how long it
// was. Each run is one call's (a request number, or a step of the caller's
// own) for one `who` (a channel, a bind word, a line), and no two share a
// run: a different failure, or the same on another channel, is told.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

class RefusalRun {
public:
    RefusalRun() = default;
    // A record that holds runs (a device's node) may be copied with them.
    RefusalRun(const RefusalRun &o);
    RefusalRun &operator=(const RefusalRun &o);

    // `n` failures in a row of `call` for `who`: true when they start its
    // run, the failure to tell.
    bool fail(uint64_t who = 0, unsigned long call = 0, uint32_t n = 1);
    // `call` worked for `who`: the length of the run that ends (0: none).
    uint32_t end(uint64_t who = 0, unsigned long call = 0);
    // All that `who` does worked (a thread's take of a frame, whichever of
    // its steps failed before): the failures of the runs that end.
    uint32_t end_all(uint64_t who);
    // One call's outcome: true when it is the failure to tell.
    bool tell(bool failed, uint64_t who = 0, unsigned long call = 0)
    {
        if (failed)
            return fail(who, call);
        end(who, call);
        return false;
    }
    bool active(uint64_t who = 0, unsigned long call = 0) const;
    // The failures of `who`'s runs going on.
    uint32_t failures(uint64_t who) const;
    // Whether any run goes on.
    bool any() const { return active_.load() != 0; }
    // Failures from here on are new (a device opened again).
    void reset();

private:
    using Key = std::pair<uint64_t, unsigned long>;
    mutable std::mutex lock_;
    std::map<Key, uint32_t> runs_; // the runs going on, with their lengths
    // How many: a call that works while none goes on takes no lock.
    std::atomic<size_t> active_{0};
};

// The driver's own refusal of a request, not a status of the unit's (those,
// 0xA..., such as "no stream yet", are the callers' to judge).
inline bool driver_refused(int ret) { return ret != 0 && ((unsigned)ret & 0xF0000000u) != 0xA0000000u; }

// Where a unit made a request: its `what` number `id` ("chn" 2; id -1: the
// unit's as a whole), and a channel of it (-1: none).
struct RefusalWhere {
    const char *what;
    int id;
    int chn = -1;
};

// A unit's answer `ret` to `request` on `device` ("/dev/venc"): the
// driver's own refusal is told by the request's header name, "unit: what id
// [chn n] NAME refused (ret)", once a run of them for each place and request.
void tell_refusal(RefusalRun &runs, const char *device, const char *unit, RefusalWhere where, unsigned long request,
                  int ret);
