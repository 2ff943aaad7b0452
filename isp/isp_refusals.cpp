// The one table of "/dev/isp_dev" requests told by name when refused: the
// callers keep their own messages, which say what failed for them but not
// which request the driver turned down.
#include "isp/isp_refusals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "isp/3a/iris/iris_requests.h"
#include "isp/isp_requests.h"
#include "mpi/common/refusal_run.h"

namespace {

NamedRefusal g_requests[] = {
    {ISP_DEV_SET_FD, "ISP_DEV_SET_FD", {}},
    {ISP_GET_FRAME_EDGE, "ISP_GET_FRAME_EDGE", {}},
    {ISP_GET_VD_TIMEOUT, "ISP_GET_VD_TIMEOUT", {}},
    {ISP_SET_INT_ENABLE, "ISP_SET_INT_ENABLE", {}},
    {ISP_LIB_INFO_SET, "ISP_LIB_INFO_SET", {}},
    {ISP_STAT_BUF_INIT, "ISP_STAT_BUF_INIT", {}},
    {ISP_STAT_BUF_EXIT, "ISP_STAT_BUF_EXIT", {}},
    {ISP_STAT_BUF_GET, "ISP_STAT_BUF_GET", {}},
    {ISP_STAT_BUF_PUT, "ISP_STAT_BUF_PUT", {}},
    {ISP_REG_CFG_SET, "ISP_REG_CFG_SET", {}},
    {ISP_PROC_INIT, "ISP_PROC_INIT", {}},
    {ISP_PROC_WRITE_ING, "ISP_PROC_WRITE_ING", {}},
    {ISP_PROC_WRITE_OK, "ISP_PROC_WRITE_OK", {}},
    {ISP_PROC_EXIT, "ISP_PROC_EXIT", {}},
    {ISP_PROC_PARAM_GET, "ISP_PROC_PARAM_GET", {}},
    {ISP_DCF_INFO_SET, "ISP_DCF_INFO_SET", {}},
    {ISP_DCF_INFO_GET, "ISP_DCF_INFO_GET", {}},
    {ISP_SYNC_CFG_SET, "ISP_SYNC_CFG_SET", {}},
    {ISP_WDR_CFG_SET, "ISP_WDR_CFG_SET", {}},
    {ISP_DCF_BUF_INIT, "ISP_DCF_BUF_INIT", {}},
    {ISP_DCF_BUF_EXIT, "ISP_DCF_BUF_EXIT", {}},
    {ISP_MEM_INFO_SET, "ISP_MEM_INFO_SET", {}},
    {ISP_MEM_INFO_GET, "ISP_MEM_INFO_GET", {}},
    {ISP_PWM_NUM_GET, "ISP_PWM_NUM_GET", {}},
    {ISP_RES_SWITCH_SET, "ISP_RES_SWITCH_SET", {}},
    {ISP_MOD_PARAM_SET, "ISP_MOD_PARAM_SET", {}},
    {ISP_MOD_PARAM_GET, "ISP_MOD_PARAM_GET", {}},
    {VREG_DRV_INIT, "VREG_DRV_INIT", {}},
    {VREG_DRV_EXIT, "VREG_DRV_EXIT", {}},
    {VREG_DRV_RELEASE_ALL, "VREG_DRV_RELEASE_ALL", {}},
    {VREG_DRV_GETADDR, "VREG_DRV_GETADDR", {}},
    {ISP_ACM_ATTR_GET, "ISP_ACM_ATTR_GET", {}},
    {ISP_ACM_ATTR_SET, "ISP_ACM_ATTR_SET", {}},
    {ISP_ACM_COEF_GET, "ISP_ACM_COEF_GET", {}},
    {ISP_ACM_COEF_SET, "ISP_ACM_COEF_SET", {}},
};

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
    const bool refused = ret != 0 && ((u32)ret & 0xF0000000u) != 0xA0000000u;
    if (const NamedRefusal *r = refusal_to_tell(g_requests, request, refused))
        fprintf(stderr, "/dev/isp_dev: %s refused (%#x): %s; told again once it has worked\n", r->name, (u32)ret,
                err != 0 ? strerror(err) : "no reason given");
}
