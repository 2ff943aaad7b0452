// The recorder's file calls that fail are said by the call, its file and
// the error, so that a reader of the console knows which of a step's calls
// the card refused: "======write of /mnt/sdcard0/MOVIE/KORVAN0000003.mp4
// failed (No space left on device)". The step's own message follows it.
#pragma once

#include <string>

// Says it; errno is kept for the caller's own message.
void say_file_call_failed(const char *call, const std::string &path, int err);

// A call that failed, kept for the caller to say (or not, when it has
// already said the run it belongs to): its name, its file, its errno.
struct FailedCall {
    const char *call = nullptr;
    std::string path;
    int err = 0;

    explicit operator bool() const { return call != nullptr; }
    // Keeps the first failure only: later calls fail because of it.
    void set(const char *c, const std::string &p, int e);
    void say() const;
};
