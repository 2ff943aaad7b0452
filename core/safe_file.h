// Files that a power cut leaves either as they were or whole: the new
// content goes to a temporary name beside the file, is synced, and is then
// renamed over the old file (or, where none may be replaced, to a free
// name), and the folder is synced for the new name.
#pragma once

#include <cstddef>
#include <string>

// What a cut can leave of a file being written: its name with this ending.
constexpr const char *SAFE_FILE_TEMP_SUFFIX = ".tmp";

struct SafeFile {
    int fd = -1;
    bool failed = false;
    bool replace = false;
    // After a commit that failed: the temporary file of new content was
    // written and synced whole and stays under its name (its rename failed).
    bool kept = false;
    std::string path, temp;
};

// Makes the temporary file of `path` (firmware path) for writing, created
// exclusively; false (errno set) when it can't be made. Without `replace`
// a temporary file that is there already stays as it is and the open fails
// with EEXIST: it may be a whole file a cut or a failed rename left for the
// boot to name. With `replace` the new content is to replace the file, and
// whatever lies under the temporary name (an unfinished or unrenamed earlier
// write of the same file, which the new content supersedes) is removed
// first; without, an existing file of that name stays as it is at the commit.
bool safe_file_open(SafeFile &f, const std::string &path, bool replace);
// Appends bytes; a failure is remembered and fails the commit.
bool safe_file_write(SafeFile &f, const void *data, size_t size);
// Syncs the temporary file and gives it the file's name; without `replace`
// a file of that name fails the commit with errno EEXIST. A commit that
// fails removes the temporary file, but for new content (without `replace`)
// written and synced whole whose rename failed: that stays, for the boot to
// name, and `kept` is set.
bool safe_file_commit(SafeFile &f);
// Gives up the new content: the temporary file this open made goes.
void safe_file_abort(SafeFile &f);
// A whole temporary file that a cut left before its rename takes the name
// `path`, unless a file has it (false, errno EEXIST); the folder is synced.
bool safe_file_adopt(const std::string &temp, const std::string &path);

// The whole file in one go, replacing the old; `opened` tells a file that
// could not be made from one that could not be written.
bool safe_file_write_all(const std::string &path, const void *data, size_t size, bool *opened = nullptr);
