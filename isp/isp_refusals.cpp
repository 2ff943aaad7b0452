// The "/dev/isp_dev" requests told by name when refused: the callers keep
// their own messages, which say what failed for them but not which request
// the driver turned down.
#include "isp/isp_refusals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/request_names.h"
#include "mpi/common/refusal_run.h"

namespace {

constexpr const char *kIspDev = "/dev/isp_dev";

// A run for each request.
RefusalRun g_refused;

} // namespace

s32 isp_dev_request(int fd, unsigned long request, void *arg)
{
    const s32 ret = bd_ioctl(fd, request, arg);
    isp_dev_outcome(request, ret, errno);
    return ret;
}

void isp_dev_outcome(unsigned long request, s32 ret, int err)
{
    // A status of the ISP module (no DCF buffer kept) is an answer the caller
    // judges; only the driver's refusal is named here.
    if (g_refused.tell(driver_refused(ret), 0, request))
        fprintf(stderr, "%s: %s refused (%#x): %s; told again once it has worked\n", kIspDev,
                request_said(kIspDev, request).c_str(), (u32)ret, err != 0 ? strerror(err) : "no reason given");
}
