// Requests on descriptors of "/dev/isp_dev" (the core's, the virtual
// registers', the iris's), each refusal told by the request's name.
#pragma once

#include "mpi/common/common_requests.h"

// One request on `fd`; the driver's answer. A refusal is told at the first of
// a run of them, and again once the request has worked in between.
s32 isp_dev_request(int fd, unsigned long request, void *arg);

// The outcome of a request sent elsewhere (the bind of a fresh descriptor),
// told the same way; `err` is the errno it left.
void isp_dev_outcome(unsigned long request, s32 ret, int err);
