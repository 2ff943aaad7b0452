// The firmware's driver requests, counted per request number with the
// devices each was made on: the census lists them, and board.conf's
// `fail_once = REQUEST K` fails the K-th by the same count, once, as that
// driver refuses a request (`fail_from = REQUEST K`: the K-th and every one
// after it), so that a sweep can reach every failure path.
#include "board/sim/lasting_fault.h"
#include "board/sim/sim.h"

#include <cstdio>
#include <set>

namespace sim {
namespace {

struct Count {
    uint64_t calls = 0;
    std::set<std::string> devices;
};

std::mutex g_lock;
std::map<unsigned long, Count> g_requests;
unsigned long g_fail_request = 0;
uint64_t g_fail_nth = 0; // 0: none armed (calls count from 1; request 0 is a real one)
unsigned long g_lasting_request = 0;
LastingFault g_lasting;

Hooks request_fault_hooks([] {
    std::lock_guard<std::mutex> lock(g_lock);
    g_requests.clear();
    g_fail_request = 0;
    g_fail_nth = 0;
    conf_fail_request("fail_once", g_fail_request, g_fail_nth);
    g_lasting = LastingFault{};
    conf_fail_request("fail_from", g_lasting_request, g_lasting.from);
});

} // namespace

int request_call(const std::string &device, unsigned long request, int refusal)
{
    uint64_t n, failed = 0;
    bool tell = true;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        Count &c = g_requests[request];
        n = ++c.calls;
        c.devices.insert(device);
        const bool once = request == g_fail_request && n == g_fail_nth;
        const bool lasting = !once && request == g_lasting_request && g_lasting.strikes(n, tell);
        if (!once && !lasting)
            return 0;
        if (once)
            g_fail_nth = 0;
        else
            failed = g_lasting.failed;
    }
    if (!failed)
        event("board", "fail_once: request 0x%08X call %llu failed (0x%08X)", (unsigned)request,
              (unsigned long long)n, (unsigned)refusal);
    else if (tell)
        event("board", "fail_from: request 0x%08X call %llu failed (0x%08X), %llu failed in all", (unsigned)request,
              (unsigned long long)n, (unsigned)refusal, (unsigned long long)failed);
    return fail(refusal);
}

std::vector<std::string> request_census()
{
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> lock(g_lock);
    for (const auto &[request, c] : g_requests) {
        char head[64];
        snprintf(head, sizeof head, "request 0x%08X %llu ", (unsigned)request, (unsigned long long)c.calls);
        std::string devices;
        for (const std::string &d : c.devices)
            devices += (devices.empty() ? "" : ",") + d;
        lines.push_back(head + devices);
    }
    return lines;
}

} // namespace sim
