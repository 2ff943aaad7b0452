// The camera's own kernel: every call is the plain libc call, paths unchanged.
#include "board/board.h"
#include "board/dir_plain.h"
#include "board/reg_plain.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

// Each wrapper hands back the libc result unchanged, so failures show up as the call's own return
// value with errno set by that call.
int bd_open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int bd_close(int fd) { return ::close(fd); }
ssize_t bd_read(int fd, void *buf, size_t count) { return ::read(fd, buf, count); }
ssize_t bd_write(int fd, const void *buf, size_t count) { return ::write(fd, buf, count); }
off_t bd_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int bd_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int bd_fsync(int fd) { return ::fsync(fd); }

// sync() returns void and reports no errors, so this wrapper always returns 0.
int bd_sync(void)
{
    ::sync();
    return 0;
}

int bd_rename(const char *from, const char *to, unsigned flags)
{
    // A zero flags value takes plain rename(); any other value goes to renameat2() with AT_FDCWD
    // on both sides, so relative paths resolve against the working directory just as they do for
    // rename().
    return flags ? ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags) : ::rename(from, to);
}
int bd_remove(const char *path) { return ::remove(path); }
int bd_mkdir(const char *path, mode_t mode) { return ::mkdir(path, mode); }
FILE *bd_fopen(const char *path, const char *mode) { return ::fopen(path, mode); }
FILE *bd_fdopen(int fd, const char *mode) { return ::fdopen(fd, mode); }
int bd_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }

void *bd_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    // On failure this returns MAP_FAILED, not a null pointer, so callers must compare against
    // MAP_FAILED.
    return ::mmap(addr, length, prot, flags, fd, offset);
}

int bd_munmap(void *addr, size_t length) { return ::munmap(addr, length); }

// Register access goes through board_regs::plain_read and plain_write, with the access width
// passed along as given.
uint32_t bd_reg_read(const volatile void *addr, unsigned width) { return board_regs::plain_read(addr, width); }
void bd_reg_write(volatile void *addr, unsigned width, uint32_t value) { board_regs::plain_write(addr, width, value); }

// A null path gives an empty string, and any other path is returned as it stands.
std::string bd_path(const char *path) { return path ? path : ""; }

int bd_system(const char *command) { return ::system(command); }

int bd_mount(const char *source, const char *target, const char *fstype, unsigned long flags,
             const void *data)
{
    return ::mount(source, target, fstype, flags, data);
}

// This uses umount() with no flags, so forced or lazy unmounts are not available through this
// wrapper.
int bd_umount(const char *target) { return ::umount(target); }
int bd_statvfs(const char *path, struct statvfs *buf) { return ::statvfs(path, buf); }
int bd_stat(const char *path, struct stat *buf) { return ::stat(path, buf); }
int bd_listdir(const char *path, std::vector<std::string> &names) { return board_dirs::list(path, names); }
int bd_fstat(int fd, struct stat *buf) { return ::fstat(fd, buf); }
int bd_fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
int bd_socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }
int bd_bind(int fd, const struct sockaddr *addr, socklen_t len) { return ::bind(fd, addr, len); }
ssize_t bd_recv(int fd, void *buf, size_t len, int flags) { return ::recv(fd, buf, len, flags); }
// The timezone argument of both the get and set calls is always null.
int bd_gettimeofday(struct timeval *tv) { return ::gettimeofday(tv, nullptr); }
int bd_settimeofday(const struct timeval *tv) { return ::settimeofday(tv, nullptr); }
time_t bd_time(time_t *t) { return ::time(t); }
// localtime_r() fills the caller's result instead of a shared static buffer, and returns that
// pointer, or null on failure.
struct tm *bd_localtime(const time_t *t, struct tm *result) { return ::localtime_r(t, result); }
