// Files written whole or not at all, through the board's file calls.
#include "core/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "board/board.h"
#include "core/board_file.h"

namespace {

// The folder's entry for the new name goes to the card with it. A folder
// that cannot be synced is told: the file is whole and named, and stays so
// (its commit holds), but a power cut may yet take its name.
void sync_folder(const std::string &path)
{
    const int err = errno;
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    const char *step = "open";
    int fd = bd_open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        step = bd_fsync(fd) == 0 ? nullptr : "fsync";
        const int sync_err = errno;
        bd_close(fd);
        errno = sync_err;
    }
    if (step)
        printf("the folder %s could not be synced (%s: %s): %s is whole, but its name may not survive a power cut\n",
               dir.c_str(), step, strerror(errno), path.c_str());
    errno = err;
}

// A temporary file that should go and cannot is told: the next write of
// the file (or the boot, for a photo) meets it again.
void remove_temp(const std::string &temp)
{
    const int err = errno;
    if (bd_remove(temp.c_str()) != 0 && errno != ENOENT)
        printf("the temporary file %s could not be removed (%s)\n", temp.c_str(), strerror(errno));
    errno = err;
}

} // namespace

bool safe_file_open(SafeFile &f, const std::string &path, bool replace)
{
    f = SafeFile{};
    f.path = path;
    f.temp = path + SAFE_FILE_TEMP_SUFFIX;
    f.replace = replace;
    if (replace)
        remove_temp(f.temp);
    f.fd = bd_open(f.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // A temporary file left there, where none may be replaced, is the
    // caller's to tell.
    if (f.fd < 0 && (replace || errno != EEXIST))
        board_file_told("open", f.temp);
    return f.fd >= 0;
}

bool safe_file_write(SafeFile &f, const void *data, size_t size)
{
    if (!f.failed && !board_write_all(f.fd, data, size)) {
        board_file_told("write", f.temp);
        f.failed = true;
    }
    return !f.failed;
}

bool safe_file_commit(SafeFile &f)
{
    if (f.fd < 0)
        return false;
    bool whole = !f.failed;
    if (whole && bd_fsync(f.fd) != 0) {
        board_file_told("fsync", f.temp);
        whole = false;
    }
    int err = errno;
    if (bd_close(f.fd) != 0) {
        board_file_told("close", f.temp);
        err = whole ? errno : err;
        whole = false;
    }
    f.fd = -1;
    if (whole) {
        if (bd_rename(f.temp.c_str(), f.path.c_str(), f.replace ? 0 : BD_RENAME_NOREPLACE) == 0) {
            sync_folder(f.path);
            return true;
        }
        err = errno;
        // A name taken, where none may be replaced, is the caller's to tell.
        if (f.replace || err != EEXIST)
            board_file_told("rename", f.temp + " to " + f.path);
    }
    if (whole && !f.replace) {
        // New content nothing else holds, written whole: it stays under its
        // temporary name for the boot to name, its folder entry synced too.
        f.kept = true;
        sync_folder(f.temp);
    } else {
        // Never whole, or a replacement whose content its writer still
        // holds and writes again: nothing to keep.
        remove_temp(f.temp);
    }
    errno = err;
    return false;
}

void safe_file_abort(SafeFile &f)
{
    if (f.fd < 0)
        return; // not made here: a temporary file of that name is another's
    bd_close(f.fd);
    f.fd = -1;
    remove_temp(f.temp);
}

bool safe_file_adopt(const std::string &temp, const std::string &path)
{
    if (bd_rename(temp.c_str(), path.c_str(), BD_RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST) // a name taken is the caller's to tell
            board_file_told("rename", temp + " to " + path);
        return false;
    }
    sync_folder(path);
    return true;
}

bool safe_file_write_all(const std::string &path, const void *data, size_t size, bool *opened)
{
    SafeFile f;
    const bool made = safe_file_open(f, path, true);
    if (opened)
        *opened = made;
    if (!made)
        return false;
    safe_file_write(f, data, size);
    return safe_file_commit(f);
}
