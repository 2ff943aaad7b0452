/*
 * Prints a failed file call with its file and error, and keeps a step's first failure to print
 * later; an error of zero is shown as EIO.
 */
#include "recorder/file_call.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void say_file_call_failed(const char *call, const std::string &path, int err)
{
    // printf and strerror may change errno, so errno is restored for the caller's own message.
    const int saved = errno;
    printf("======%s of %s failed (%s)\n", call, path.c_str(), strerror(err ? err : EIO));
    errno = saved;
}

void FailedCall::set(const char *c, const std::string &p, int e)
{
    if (call)
        return;
    call = c;
    path = p;
    err = e ? e : EIO;
}

void FailedCall::say() const
{
    if (call)
        say_file_call_failed(call, path, err);
}
