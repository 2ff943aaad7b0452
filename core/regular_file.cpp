// Ordinary files only, opened without blocking.
#include "core/regular_file.h"

#include "board/board.h"
#include "core/board_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

// What the open itself says of a path that is no file: a folder opened for
// writing, a socket or a device without its unit.
bool open_says_not_file(int err) { return err == EISDIR || err == ENXIO; }

} // namespace

int board_file_state(const std::string &path, struct stat *st)
{
    struct stat own;
    if (bd_stat(path.c_str(), st ? st : &own) == 0)
        return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

bool board_file_there(const std::string &path, struct stat *st)
{
    const int there = board_file_state(path, st);
    if (there < 0)
        printf("======%s cannot be checked (%s): taken as not there\n", path.c_str(), strerror(errno));
    return there > 0;
}

int board_file_check(const std::string &path, struct stat *st)
{
    const int there = board_file_state(path, st);
    if (there < 0) {
        const int err = errno;
        printf("======%s cannot be checked (%s)\n", path.c_str(), strerror(err));
        errno = err;
    }
    return there;
}

bool board_folder_there(const std::string &path)
{
    std::vector<std::string> names;
    if (bd_listdir(path.c_str(), names) == 0)
        return true;
    if (!board_listing_refused(errno))
        return false;
    printf("======%s cannot be listed (%s): taken as there\n", path.c_str(), strerror(errno));
    return true;
}

int board_open_regular(const std::string &path, int flags, bool *not_file)
{
    if (not_file)
        *not_file = false;
    if ((flags & O_ACCMODE) == O_WRONLY || (flags & O_CREAT)) {
        errno = EINVAL; // a FIFO without a reader refuses a writer: no answer to give
        return -1;
    }
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for
    // a writer.
    int fd = bd_open(path.c_str(), flags | O_NONBLOCK);
    if (fd < 0) {
        const bool no_file = open_says_not_file(errno);
        if (not_file)
            *not_file = no_file;
        // A file that is not there, or is no file, is the caller's to tell.
        if (!no_file && errno != ENOENT && errno != ENOTDIR)
            board_file_told("open", path);
        return -1;
    }
    // Checked on the open file, not on its name, which may name something
    // else by now.
    struct stat st;
    if (bd_fstat(fd, &st) != 0) {
        board_file_told("open's fstat", path);
        const int err = errno;
        bd_close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        bd_close(fd);
        if (not_file)
            *not_file = true;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Back to plain reads: an ordinary file ignores the flag, but a file
    // system with mandatory locks would answer EAGAIN instead of waiting.
    const int fl = bd_fcntl(fd, F_GETFL);
    if (fl < 0 || bd_fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        board_file_told("open's fcntl", path);
        const int err = errno;
        bd_close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

FILE *board_fopen_regular(const std::string &path, bool *not_file)
{
    const int fd = board_open_regular(path, O_RDONLY, not_file);
    if (fd < 0)
        return nullptr;
    FILE *f = bd_fdopen(fd, "r");
    if (!f) {
        board_file_told("open's fdopen", path);
        const int err = errno;
        bd_close(fd);
        errno = err;
    }
    return f;
}
