// The system-call seam and the error record.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"

namespace vantok {
namespace {

// Routes the DOS layer's system calls through a replaceable table and keeps the cause of its
// latest reported failure. Thin wrappers over the host calls fill real_calls, and sys() hands out
// whichever table current points to, so a replacement takes effect at the next call through it.
// Wrappers leave the cause in errno; a caller that gives up passes it to fail(), and
// dos_last_error() reads it back. Both current and last_error are plain process-wide variables
// without locking.
int last_error = 0;

int sys_open(const char* path, int flags, unsigned mode) {
  int fd;
  do fd = ::open(path, flags, static_cast<mode_t>(mode));
  while (fd < 0 && errno == EINTR);
  return fd;
}

long sys_read(int fd, void* buf, size_t n) {
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

long sys_write(int fd, const void* buf, size_t n) {
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

long long sys_lseek(int fd, long long offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

// Not retried on EINTR, unlike the calls above: Linux has already released the descriptor by then,
// and a second close could hit one just opened elsewhere.
int sys_close(int fd) { return ::close(fd); }

// Some file systems lack renameat2's RENAME_NOREPLACE; a hard link then
// claims the target just as atomically, and where even links are missing
// a check before the rename is the best left.
int sys_rename_noreplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
    return 0;
  // Only errors that mean the flag is unsupported go on to the link; others, such as EEXIST for a
  // taken target, go straight to the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (::link(from, to) == 0) {
    if (::unlink(from) == 0) return 0;
    // The source name could not be removed, so the new link is taken back, leaving the file under
    // its old name. That unlink may overwrite errno, hence the saved copy.
    int err = errno;
    ::unlink(to);
    errno = err;
    return -1;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
  struct stat st;
  // lstat rather than stat, so that a dangling symbolic link at the target also counts as taken.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

int sys_rename_replace(const char* from, const char* to) {
  return ::rename(from, to);
}

int sys_unlink(const char* path) { return ::unlink(path); }

int sys_ftruncate(int fd, long long length) {
  return ::ftruncate(fd, static_cast<off_t>(length));
}

int sys_fsync(int fd) {
  int r;
  do r = ::fsync(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

int sys_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int sys_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int sys_fstatat(int dirfd, const char* name, struct stat* st, int flags) {
  return ::fstatat(dirfd, name, st, flags);
}
DIR* sys_opendir(const char* path) { return ::opendir(path); }
// Null means either the end of the listing or an error, so callers set errno to 0 before the loop
// and test it afterwards.
dirent* sys_readdir(DIR* dir) { return ::readdir(dir); }
int sys_closedir(DIR* dir) { return ::closedir(dir); }
int sys_mkdir(const char* path, unsigned mode) {
  return ::mkdir(path, static_cast<mode_t>(mode));
}
int sys_fchmod(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}
int sys_flock(int fd, int operation) {
  int r;
  do r = ::flock(fd, operation);
  while (r < 0 && errno == EINTR);
  return r;
}
unsigned sys_umask(unsigned mask) {
  return static_cast<unsigned>(::umask(static_cast<mode_t>(mask)));
}
long long sys_clock_ns(int clock_id) {
  timespec ts{};
  ::clock_gettime(clock_id, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}
int sys_getpid() { return static_cast<int>(::getpid()); }

int sys_chdir(const char* path) { return ::chdir(path); }
int sys_fchown(int fd, unsigned owner, unsigned group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}
int sys_futimens(int fd, const struct timespec times[2]) {
  return ::futimens(fd, times);
}
int sys_syncfs(int fd) {
  int r;
  do r = ::syncfs(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

// copy_file_range copies within the kernel, between file systems too on
// many kernels; sendfile takes over where it refuses (EXDEV between file
// systems, EINVAL or EOPNOTSUPP where the file system does not take part),
// for the rest of that pair of files without asking again.
long sys_copy_range(int in, int out, size_t n) {
  static int refused_in = -1, refused_out = -1;
  ssize_t r;
  if (in != refused_in || out != refused_out) {
    do r = ::copy_file_range(in, nullptr, out, nullptr, n, 0);
    while (r < 0 && errno == EINTR);
    if (r >= 0) return r;
    if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP &&
        errno != ENOSYS)
      return -1;
    refused_in = in;
    refused_out = out;
  }
  do r = ::sendfile(out, in, nullptr, n);
  while (r < 0 && errno == EINTR);
  if (r < 0 && (errno == EINVAL || errno == ENOSYS)) errno = EOPNOTSUPP;
  return r;
}

const dos_syscalls real_calls = {
    sys_open,           sys_read,     sys_write,
    sys_lseek,          sys_close,    sys_rename_noreplace,
    sys_rename_replace, sys_unlink,   sys_ftruncate,
    sys_fsync,          sys_stat,     sys_lstat,
    sys_fstat,          sys_fstatat,  sys_opendir,
    sys_readdir,        sys_closedir, sys_mkdir,
    sys_fchmod,         sys_flock,    sys_umask,
    sys_clock_ns,       sys_getpid,   sys_chdir,
    sys_fchown,         sys_futimens, sys_syncfs,
    sys_copy_range,
};

const dos_syscalls* current = &real_calls;

}  // namespace

namespace dos_detail {

const dos_syscalls& sys() { return *current; }

bool fail(int err) {
  // Stays until the next failure; success does not reset it, so it means something only right
  // after a call reported failure.
  last_error = err;
  return false;
}

}  // namespace dos_detail

const dos_syscalls& dos_real_syscalls() { return real_calls; }

const dos_syscalls& dos_installed_syscalls() { return *current; }

void dos_set_syscalls(const dos_syscalls* calls) {
  // The table is not copied, so it must outlive its installation; null brings back the real calls.
  current = calls ? calls : &real_calls;
}

int dos_last_error() { return last_error; }

std::string dos_strerror(int err) {
  // What this layer's checks of an opened file mean by them (dos_regular).
  if (err == ELOOP)
    return "A symbolic link, which vantok does not follow: put the file "
           "itself in its place";
  if (err == ENXIO)
    return "Not a regular file: vantok reads and writes regular files only";
  char buf[256];
  // The GNU strerror_r returns the text, in buf or elsewhere.
  return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace vantok
