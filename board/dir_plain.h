// A folder's listing as the C library reads it, shared by both sides of the
// board (board.h's bd_listdir): the camera lists its own folders with it, the
// simulated board the host folder a firmware path maps to.
#pragma once

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace board_dirs {

// The entries of `dir` but for "." and ".."; -1 with errno, `names` empty,
// when it cannot be opened or a read of it fails part way (a listing cut
// short would hide the entries after the failure).
inline int list(const char *dir, std::vector<std::string> &names)
{
    names.clear();
    DIR *d = opendir(dir);
    if (!d)
        return -1;
    int err = 0;
    for (;;) {
        errno = 0;
        const struct dirent *e = readdir(d);
        if (!e) {
            err = errno;
            break;
        }
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    closedir(d);
    if (err) {
        names.clear();
        errno = err;
        return -1;
    }
    return 0;
}

} // namespace board_dirs
