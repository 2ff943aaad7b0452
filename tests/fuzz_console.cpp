// The fuzz harnesses' console switch (tests/fuzz_console.h), linked into
// every harness: the libFuzzer binaries and the corpus replays alike.
#include "tests/fuzz_console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Where the sanitizers write their reports; absent in a build without them.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace fuzzconsole {

namespace {

FILE *report_file = nullptr;

bool console_wanted()
{
    const char *v = getenv("FUZZ_CONSOLE");
    return v && *v && strcmp(v, "0") != 0;
}

// A copy of the terminal's standard error for the harness's findings, taken
// before anything points descriptor 2 elsewhere.
void keep_report()
{
    if (report_file)
        return;
    int fd = dup(STDERR_FILENO);
    report_file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!report_file) {
        if (fd >= 0)
            close(fd);
        report_file = stderr;
        return;
    }
    setvbuf(report_file, nullptr, _IONBF, 0);
}

} // namespace

FILE *report() { return report_file ? report_file : stderr; }

void fail(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("fuzz expectation failed: ", report());
    vfprintf(report(), format, ap);
    fputc('\n', report());
    va_end(ap);
    abort();
}

void quiet()
{
    if (console_wanted())
        return;
    keep_report();
    if (report_file == stderr)
        return; // no copy of the terminal: better the console than nothing
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void *>((intptr_t)fileno(report_file)));
    int null = open("/dev/null", O_WRONLY);
    if (null < 0)
        return;
    fflush(stdout);
    fflush(stderr);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

} // namespace fuzzconsole

// libFuzzer calls this before it reads its flags: unless the console is
// wanted or the mask given, it gets -close_fd_mask=3, which sends
// descriptors 1 and 2 to /dev/null while keeping its own output and the
// sanitizers' reports on the terminal.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzconsole::keep_report();
    if (fuzzconsole::console_wanted())
        return 0;
    for (int i = 1; i < *argc; i++)
        if (strncmp((*argv)[i], "-close_fd_mask=", 15) == 0)
            return 0;
    static char mask[] = "-close_fd_mask=3";
    static char **args = new char *[(size_t)*argc + 2];
    std::copy(*argv, *argv + *argc, args);
    args[*argc] = mask;
    args[*argc + 1] = nullptr;
    *argv = args;
    ++*argc;
    return 0;
}
