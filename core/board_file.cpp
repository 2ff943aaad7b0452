// Whole reads and writes through the board's file calls.
#include "core/board_file.h"

#include "board/board.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

// A call on a descriptor that failed: the caller names the file in its own
// message, this line the call and the error.
void told_at(const char *call, int fd, int64_t at)
{
    // errno is saved because printf and strerror may change it, and restored so the caller still
    // sees the failed call's error.
    const int err = errno;
    printf("======%s at byte %lld of descriptor %d failed (%s)\n", call, (long long)at, fd, strerror(err));
    errno = err;
}

bool board_seek_to(int fd, int64_t at)
{
    // A negative offset fails with EINVAL before any seek, and nothing is printed for it.
    if (at < 0) {
        errno = EINVAL;
        return false;
    }
    const off_t got = bd_lseek(fd, (off_t)at, SEEK_SET);
    if (got == (off_t)at)
        return true;
    // A seek that returns a different non-negative offset leaves errno unset, so EIO marks it as a
    // failure; a negative result keeps the seek's own errno.
    if (got >= 0)
        errno = EIO; // a seek that landed elsewhere
    told_at("seek", fd, at);
    return false;
}

} // namespace

void board_file_told(const char *call, const std::string &path)
{
    const int err = errno;
    printf("======%s of %s failed (%s)\n", call, path.c_str(), strerror(err));
    errno = err;
}

bool board_write_all(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size) {
        ssize_t n = bd_write(fd, p, size);
        // An interrupted write moved no bytes, so it is retried with the same pointer and size.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that moves zero bytes would loop forever, so it ends the loop as an EIO
            // failure.
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool board_read_at(int fd, int64_t at, void *data, size_t size)
{
    if (!board_seek_to(fd, at))
        return false;
    char *p = static_cast<char *>(data);
    while (size) {
        ssize_t n = bd_read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Only read errors are printed here: a failed seek was already printed by board_seek_to,
        // and an early end of file stays silent.
        if (n < 0)
            told_at("read", fd, at);
        if (n <= 0) {
            if (n == 0)
                errno = ENODATA; // the file ends early: the caller's to judge
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool board_write_at(int fd, int64_t at, const void *data, size_t size)
{
    if (!board_seek_to(fd, at))
        return false;
    if (board_write_all(fd, data, size))
        return true;
    // The message gives the starting offset, not the byte where the write stopped.
    told_at("write", fd, at);
    return false;
}

int64_t board_file_size(int fd)
{
    const off_t end = bd_lseek(fd, 0, SEEK_END);
    if (end < 0) {
        const int err = errno;
        printf("======seek to the end of descriptor %d failed (%s)\n", fd, strerror(err));
        errno = err;
        return -1;
    }
    return (int64_t)end;
}

bool board_file_put(const std::string &path, const void *data, size_t size, bool *opened)
{
    int fd = bd_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // opened is set before the check, so a caller can tell a failed open from a failed write or
    // close.
    if (opened)
        *opened = fd >= 0;
    if (fd < 0) {
        board_file_told("open", path);
        return false;
    }
    const bool ok = board_write_all(fd, data, size);
    if (!ok)
        board_file_told("write", path);
    // The descriptor is closed even after a failed write; a failed close also makes the call
    // return false.
    if (bd_close(fd) != 0) {
        board_file_told("close", path);
        return false;
    }
    return ok;
}
