// Runs of failures, each of one call for one who.
#include "mpi/common/refusal_run.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "board/request_names.h"

// Only the source is locked, since the new object cannot be shared yet. active_ is recomputed from
// the copied map because a std::atomic cannot be copied.
RefusalRun::RefusalRun(const RefusalRun &o)
{
    std::lock_guard<std::mutex> lock(o.lock_);
    runs_ = o.runs_;
    active_ = runs_.size();
}

RefusalRun &RefusalRun::operator=(const RefusalRun &o)
{
    // Without this check, scoped_lock would lock the same mutex twice.
    if (this == &o)
        return *this;
    // scoped_lock takes both mutexes with deadlock avoidance, so two assignments running in
    // opposite directions cannot block each other.
    std::scoped_lock lock(lock_, o.lock_);
    runs_ = o.runs_;
    active_ = runs_.size();
    return *this;
}

bool RefusalRun::fail(uint64_t who, unsigned long call, uint32_t n)
{
    std::lock_guard<std::mutex> lock(lock_);
    // try_emplace inserts a count of 0 only for a new (who, call) key, and `started` is true only
    // then. The first failure of a run returns true, and every later one returns false until end()
    // removes the key. Example: with a count of 4294967290 and n = 10, 10 > 5, so the count stays
    // at the uint32_t maximum.
    auto [at, started] = runs_.try_emplace({who, call}, 0);
    // A run that long has said all it can: its count stays at the top.
    at->second = n > std::numeric_limits<uint32_t>::max() - at->second ? std::numeric_limits<uint32_t>::max()
                                                                         : at->second + n;
    // Updated under the lock, so the lock-free any() never reports runs that the map no longer
    // holds once this call returns.
    active_ = runs_.size();
    return started;
}

uint32_t RefusalRun::end(uint64_t who, unsigned long call)
{
    // In the common case, a call that works while no run exists returns here without taking the
    // lock.
    if (!any())
        return 0;
    std::lock_guard<std::mutex> lock(lock_);
    auto at = runs_.find({who, call});
    if (at == runs_.end())
        return 0;
    const uint32_t n = at->second;
    runs_.erase(at);
    active_ = runs_.size();
    return n;
}

uint32_t RefusalRun::end_all(uint64_t who)
{
    if (!any())
        return 0;
    std::lock_guard<std::mutex> lock(lock_);
    uint64_t n = 0;
    // Keys order by who and then call, so lower_bound({who, 0}) finds who's first run and the loop
    // walks the adjacent entries until who changes.
    auto at = runs_.lower_bound({who, 0});
    while (at != runs_.end() && at->first.first == who) {
        // The sum is kept in 64 bits and clamped on return. Example: two capped runs total
        // 0x1FFFFFFFE, and 0xFFFFFFFF is returned.
        n += at->second;
        at = runs_.erase(at);
    }
    active_ = runs_.size();
    return (uint32_t)std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max());
}

bool RefusalRun::active(uint64_t who, unsigned long call) const
{
    if (!any())
        return false;
    std::lock_guard<std::mutex> lock(lock_);
    // The map holds each key at most once, so count() is 0 or 1.
    return runs_.count({who, call}) != 0;
}

uint32_t RefusalRun::failures(uint64_t who) const
{
    if (!any())
        return 0;
    std::lock_guard<std::mutex> lock(lock_);
    uint64_t n = 0;
    for (auto at = runs_.lower_bound({who, 0}); at != runs_.end() && at->first.first == who; ++at)
        n += at->second;
    return (uint32_t)std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max());
}

void RefusalRun::reset()
{
    std::lock_guard<std::mutex> lock(lock_);
    runs_.clear();
    active_ = 0;
}

void tell_refusal(RefusalRun &runs, const char *device, const char *unit, RefusalWhere where, unsigned long request,
                  int ret)
{
    // Every number and channel a run of its own: the channel counted from 1, 0 for none.
    const uint64_t who = (uint64_t)(uint32_t)where.id << 32 | (uint32_t)(where.chn + 1);
    // Any answer that is not a driver refusal, a unit status included, ends the run. So only the
    // first refusal after a non-refusal is printed.
    if (!runs.tell(driver_refused(ret), who, request))
        return;
    const std::string name = request_said(device, request);
    // The message form follows the place: a negative id names only the unit, and a negative chn
    // leaves out the channel.
    if (where.id < 0)
        fprintf(stderr, "%s: %s refused (%#x)\n", unit, name.c_str(), (unsigned)ret);
    else if (where.chn < 0)
        fprintf(stderr, "%s: %s %d %s refused (%#x)\n", unit, where.what, where.id, name.c_str(), (unsigned)ret);
    else
        fprintf(stderr, "%s: %s %d chn %d %s refused (%#x)\n", unit, where.what, where.id, where.chn, name.c_str(),
                (unsigned)ret);
}
