// The firmware's driver requests, counted per request number: board.conf's
// `fail_once = REQUEST K` fails the K-th, once, as that driver refuses a
// request, so that a sweep can reach every failure path.
#include "board/sim/sim.h"

namespace sim {
namespace {

std::mutex g_lock;
std::map<unsigned long, uint64_t> g_requests;
unsigned long g_fail_request = 0; // 0: none armed
uint64_t g_fail_nth = 0;

Hooks request_fault_hooks([] {
    std::lock_guard<std::mutex> lock(g_lock);
    g_requests.clear();
    g_fail_request = 0;
    g_fail_nth = 0;
    conf_fail_once(g_fail_request, g_fail_nth);
});

} // namespace

int request_call(const std::string &device, unsigned long request, int refusal)
{
    uint64_t n;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        n = ++g_requests[request];
        if (request != g_fail_request || n != g_fail_nth)
            return 0;
        g_fail_request = 0;
    }
    event("board", "fail_once: request 0x%08X call %llu failed (0x%08X)", (unsigned)request, (unsigned long long)n,
          (unsigned)refusal);
    return fail(refusal);
}

} // namespace sim
