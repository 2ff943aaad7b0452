// The recording's open file where the threads meet at it: the MP4 thread
// opens, writes and closes it (dv_mp4.cpp); the file-lock thread moves it
// into ALARM while it is written; the audio thread's notices name it. An
// object of its own, apart from the MP4 thread's, so that the application's
// card code links without it.
#pragma once

#include <functional>
#include <mutex>
#include <string>

// Held by the MP4 thread around each call on its writer, each line naming
// its file and each change of the file's path, and by a move: a move comes
// between them, so that no call or line acts on a path the file has left.
// Recursive: the lines of a file's end are said inside its close.
std::recursive_mutex &dv_mp4_file_lock(void);

// What the MP4 thread does when its open file moved from `from` to `to`,
// called under the lock; set while the thread runs, null otherwise.
using DvMp4FileFollower = void (*)(const std::string &from, const std::string &to);
void dv_mp4_file_follower(DvMp4FileFollower follow);

// Moves a file on the card with `move` (0 once it moved; its result is
// given back) under the lock. When it is the recording's open file,
// everything after follows it to `to`: the writer's calls and its backup
// index, the open file's name, the running-file hook and every line of the
// recording. The file-lock thread moves the running file so. A file that
// closed before the move (MODE pressed as it was written, released after
// its split or stop) was named where it was by its closing line: its move
// is said (console_words::kMovieMoved).
int dv_mp4_move_file(const std::string &from, const std::string &to, const std::function<int()> &move);

// The name of the file the recording writes, or empty between files, and
// (when `file` is given) which file it is, a number each opened file takes
// and a move keeps (0 with no file). Set by the MP4 thread at each file's
// open and, under the lock above, at its close, followed by a move; read
// by any thread (under the lock above for a line naming it).
std::string dv_mp4_open_file(unsigned long *file = nullptr);
void dv_mp4_set_open_file(const std::string &name);

// Where file number `file` is now: the open file's name, or the last
// closed file's, followed by a move; empty for any other or 0.
std::string dv_mp4_file_path(unsigned long file);
