// What every fuzz harness shares about output. The firmware's console (its
// standard output and standard error) is thrown away while inputs run: a
// run makes millions of them. FUZZ_CONSOLE=1 in the environment keeps it,
// as does an explicit -close_fd_mask=N given to a libFuzzer binary. What a
// harness finds broken, the sanitizers' reports and libFuzzer's own lines
// still reach the terminal.
#pragma once

#include <cstdio>

namespace fuzzconsole {

// For the corpus replay's main: sends the console to /dev/null, unless
// FUZZ_CONSOLE=1. (A libFuzzer binary is quietened by libFuzzer itself, as
// the shared LLVMFuzzerInitialize asks.)
void quiet();

// The terminal's standard error, wherever the console went.
FILE *report();

// A harness's finding: said on report(), then the run ends as a crash, which
// libFuzzer and the replay both report (with the input that made it).
[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace fuzzconsole
