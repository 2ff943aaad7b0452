/*
 * Opens a unit's device into its slot on first use: an already-filled slot returns at once,
 * otherwise the path may be checked as a character device, then opened and bound, and every
 * failure closes what was opened and leaves the slot at -1. The locked variants hold the lock
 * across the whole step.
 */
#include "mpi/common/mpi_dev.h"

#include "board/board.h"
#include "board/request_names.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

mpi_dev_result mpi_dev_open(s32 *slot, const mpi_dev_node &node, u32 bind)
{
    // With first_fd 1, a slot holding 0 counts as empty and is reopened.
    if (*slot >= node.first_fd)
        return {MPI_DEV_READY, *slot, 0};
    if (node.check_node) {
        struct stat st;
        if (bd_stat(node.path, &st) != 0) {
            *slot = -1;
            return {MPI_DEV_NO_NODE, -1, errno};
        }
        if (!S_ISCHR(st.st_mode)) {
            *slot = -1;
            return {MPI_DEV_NOT_DEVICE, -1, 0};
        }
    }
    int fd = bd_open(node.path, node.flags);
    if (fd < node.first_fd) {
        // Saved because closing a stray descriptor may change errno; restored before returning.
        int err = errno;
        if (fd >= 0) // a descriptor the unit won't count as open: don't leak it
            bd_close(fd);
        *slot = -1;
        errno = err;
        return {MPI_DEV_OPEN_FAILED, fd, err};
    }
    // A node with bind_req 0 is never bound and counts as bound.
    const s32 ret = node.bind_req ? bd_ioctl(fd, node.bind_req, &bind) : 0;
    if (node.tell_bind && node.bind_refused.tell(ret != 0, bind, node.bind_req))
        fprintf(stderr, "%s: %s refused for %u (%#x)\n", node.path, request_said(node.path, node.bind_req).c_str(),
                bind, (u32)ret);
    if (ret != 0) {
        bd_close(fd);
        *slot = -1;
        return {MPI_DEV_BIND_FAILED, fd, 0};
    }
    *slot = fd;
    return {MPI_DEV_READY, fd, 0};
}

mpi_dev_result mpi_dev_open_locked(std::mutex &lock, s32 *slot, const mpi_dev_node &node, u32 bind)
{
    // The slot test and the open happen under one lock, so two threads cannot both open.
    std::lock_guard<std::mutex> guard(lock);
    return mpi_dev_open(slot, node, bind);
}

mpi_dev_result mpi_dev_open_locked(pthread_mutex_t *lock, s32 *slot, const mpi_dev_node &node, u32 bind)
{
    MpiMutexGuard guard(lock);
    return mpi_dev_open(slot, node, bind);
}
