// A call that keeps being refused (a notice to a driver made per frame or per
// key scan) is told at its first refusal, and again once it has worked in
// between, so that a dead call does not flood the console.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

class RefusalRun {
public:
    RefusalRun() = default;
    // A record that holds a run (a device's node) may be copied with it.
    RefusalRun(const RefusalRun &o) : on_(o.on_.load()) {}
    RefusalRun &operator=(const RefusalRun &o)
    {
        on_.store(o.on_.load());
        return *this;
    }
    // The call's outcome for `who` (a channel: each keeps runs of its own, so
    // one that works does not make another's lasting refusal told anew); true
    // when this refusal is the one to tell.
    bool tell(bool refused, unsigned who = 0)
    {
        // By 31: bind words such as group << 16 | channel spread over the bits.
        const uint32_t bit = 1u << (who % 31);
        if (!refused) {
            on_.fetch_and(~bit);
            return false;
        }
        return (on_.fetch_or(bit) & bit) == 0;
    }
    // Refusals from here on are new (a device opened again).
    void reset() { on_.store(0); }

private:
    std::atomic<uint32_t> on_{0};
};

// The driver's own refusal of a request, not a status of the unit's (those,
// 0xA..., such as "no stream yet", are the callers' to judge).
inline bool driver_refused(int ret) { return ret != 0 && ((unsigned)ret & 0xF0000000u) != 0xA0000000u; }

// A driver's requests told by their names (as their header gives them), each
// at the first refusal of a run.
struct NamedRefusal {
    unsigned long request;
    const char *name;
    RefusalRun refused;
};
// A row of a table of NamedRefusal: the request and its header name.
#define NAMED_REFUSAL(req) {req, #req, {}}

// The request's entry when this outcome is the refusal to tell, else null.
inline const NamedRefusal *refusal_to_tell(NamedRefusal *table, size_t n, unsigned long request, bool refused,
                                           unsigned who = 0)
{
    for (size_t i = 0; i < n; i++)
        if (table[i].request == request)
            return table[i].refused.tell(refused, who) ? &table[i] : nullptr;
    return nullptr;
}
template <size_t N>
const NamedRefusal *refusal_to_tell(NamedRefusal (&table)[N], unsigned long request, bool refused, unsigned who = 0)
{
    return refusal_to_tell(table, N, request, refused, who);
}

// A unit's answer `ret` to `request` on its `what` number `id` (-1: the
// unit's as a whole): the driver's own refusal is told by the request's
// header name, once a run of them for each id.
template <size_t N>
void tell_refusal(NamedRefusal (&table)[N], const char *unit, const char *what, int id, unsigned long request, int ret)
{
    const NamedRefusal *r = refusal_to_tell(table, request, driver_refused(ret), (unsigned)(id + 1));
    if (r && id < 0)
        fprintf(stderr, "%s: %s refused (%#x)\n", unit, r->name, (unsigned)ret);
    else if (r)
        fprintf(stderr, "%s: %s %d %s refused (%#x)\n", unit, what, id, r->name, (unsigned)ret);
}
