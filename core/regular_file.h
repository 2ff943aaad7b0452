// Opening files that come from outside the firmware (the card, what a person
// or a computer left there) only when they are ordinary files. A FIFO would
// hold the open, or the first read, until something writes to it, which on
// the camera is never; a folder or a device is no file to read either.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

// Opens an ordinary file (firmware path) through the board, for reading
// (`flags` O_RDONLY) or for reading and writing (O_RDWR, never O_CREAT),
// without waiting on what is no file. -1 with errno when it can't be opened
// or is no ordinary file; `not_file` (when given) tells the second: the path
// is there but is a folder, a FIFO, a device or a socket.
// A call that failed otherwise than as "not there" or "no file" is told on
// the console, naming it and the file.
int board_open_regular(const std::string &path, int flags, bool *not_file = nullptr);

// The same, as a stdio stream for reading ("r") whose reads and seeks are
// the board's file calls on that descriptor; fclose closes it.
FILE *board_fopen_regular(const std::string &path, bool *not_file = nullptr);

// Whether a file (firmware path) is there, asked through the board, said
// by the caller: 1 there, 0 not there, -1 the stat failed otherwise (errno
// set), which is neither.
int board_file_state(const std::string &path, struct stat *st = nullptr);

// Whether a file (firmware path) is there, asked through the board; `st`
// (when given) gets what stat gives. A stat that fails other than as "not
// there" is said on the console and taken as not there: only for a
// decision that writes nothing on that answer.
bool board_file_there(const std::string &path, struct stat *st = nullptr);

// The same for a decision that writes: 1 there, 0 not there, -1 the stat
// failed otherwise (said on the console, errno kept), which is neither.
int board_file_check(const std::string &path, struct stat *st = nullptr);

// A listing's failure (errno) that may hide files: anything but "not there".
inline bool board_listing_refused(int err) { return err != ENOENT && err != ENOTDIR; }

// Whether a folder (firmware path) is there, asked by listing it through the
// board. Only "not there" is no folder: a listing the card refuses otherwise
// is said on the console and the folder taken as there, for a caller that
// would otherwise make it again or take the card for gone.
bool board_folder_there(const std::string &path);
