// The camera's console, read from the pseudo-terminal it writes to, copied
// into a file as it comes. Shared by camsweep and the end-to-end tests.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace console_copy {

// Copies until the camera's end of the terminal is gone.
inline void to_file(int master, const std::string &path)
{
    FILE *out = fopen(path.c_str(), "w");
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && out) {
            fwrite(buf, 1, (size_t)n, out);
            fflush(out);
        }
    }
    if (out)
        fclose(out);
}

} // namespace console_copy
