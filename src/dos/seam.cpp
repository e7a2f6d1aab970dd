// The system-call seam, the fault injector over it, and the error record.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"

namespace vantok {
namespace {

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

int sys_close(int fd) { return ::close(fd); }

// Some file systems lack renameat2's RENAME_NOREPLACE; a hard link then
// claims the target just as atomically, and where even links are missing
// a check before the rename is the best left.
int sys_rename_noreplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (::link(from, to) == 0) {
    if (::unlink(from) == 0) return 0;
    int err = errno;
    ::unlink(to);
    errno = err;
    return -1;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
  struct stat st;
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

int sys_fsync(int fd) { return ::fsync(fd); }

int sys_chdir(const char* path) { return ::chdir(path); }

const dos_syscalls real_calls = {
    sys_open,           sys_read,   sys_write,
    sys_lseek,          sys_close,  sys_rename_noreplace,
    sys_rename_replace, sys_unlink, sys_ftruncate,
    sys_fsync,          sys_chdir,
};

const dos_syscalls* current = &real_calls;

// Fault injector state.
long fault_at = 0;
unsigned fault_kinds = 0;
long fault_seen = 0;
bool fault_kills = false;

// Counts a call of the given kind; true when this one is to fail (with the
// kill option the failing call kills the process instead of returning).
bool strike(unsigned kind) {
  if ((fault_kinds & kind) == 0) return false;
  ++fault_seen;
  return fault_at > 0 && fault_seen == fault_at;
}

[[noreturn]] void die() {
  ::raise(SIGKILL);
  ::_exit(137);  // not reached
}

int fail_eio() {
  if (fault_kills) die();
  errno = EIO;
  return -1;
}

int f_open(const char* path, int flags, unsigned mode) {
  if (strike(dos_fault_open)) return fail_eio();
  return real_calls.open(path, flags, mode);
}

long f_read(int fd, void* buf, size_t n) {
  if (strike(dos_fault_read)) return fail_eio();
  return real_calls.read(fd, buf, n);
}

// A failing write is torn: half of it reaches the file (also when the
// process is killed there), then the disk is full.
long f_write(int fd, const void* buf, size_t n) {
  if (!strike(dos_fault_write)) return real_calls.write(fd, buf, n);
  if (n / 2 > 0) real_calls.write(fd, buf, n / 2);
  if (fault_kills) die();
  errno = ENOSPC;
  return -1;
}

long long f_lseek(int fd, long long offset, int whence) {
  if (strike(dos_fault_seek)) return fail_eio();
  return real_calls.lseek(fd, offset, whence);
}

// A failing close still releases the descriptor, as close(2) does.
int f_close(int fd) {
  if (!strike(dos_fault_close)) return real_calls.close(fd);
  if (fault_kills) die();
  real_calls.close(fd);
  errno = EIO;
  return -1;
}

int f_rename_noreplace(const char* from, const char* to) {
  if (strike(dos_fault_rename)) return fail_eio();
  return real_calls.rename_noreplace(from, to);
}

int f_rename_replace(const char* from, const char* to) {
  if (strike(dos_fault_rename)) return fail_eio();
  return real_calls.rename_replace(from, to);
}

int f_unlink(const char* path) {
  if (strike(dos_fault_unlink)) return fail_eio();
  return real_calls.unlink(path);
}

// Truncating and syncing change what is on disk: they count as writes.
int f_ftruncate(int fd, long long length) {
  if (strike(dos_fault_write)) return fail_eio();
  return real_calls.ftruncate(fd, length);
}

int f_fsync(int fd) {
  if (strike(dos_fault_write)) return fail_eio();
  return real_calls.fsync(fd);
}

const dos_syscalls fault_calls = {
    f_open,           f_read,    f_write,
    f_lseek,          f_close,   f_rename_noreplace,
    f_rename_replace, f_unlink,  f_ftruncate,
    f_fsync,          sys_chdir,
};

}  // namespace

namespace dos_detail {

const dos_syscalls& sys() { return *current; }

bool fail(int err) {
  last_error = err;
  return false;
}

}  // namespace dos_detail

const dos_syscalls& dos_default_syscalls() { return real_calls; }

void dos_set_syscalls(const dos_syscalls* calls) {
  current = calls ? calls : &real_calls;
}

void dos_inject_fault(long k, unsigned kinds) {
  fault_at = k > 0 ? k : 0;
  fault_kinds = kinds;
  fault_seen = 0;
  current = &fault_calls;
}

long dos_fault_count() { return fault_seen; }

void dos_fault_kill(bool kill) { fault_kills = kill; }

int dos_last_error() { return last_error; }

std::string dos_strerror(int err) {
  char buf[256];
  // The GNU strerror_r returns the text, in buf or elsewhere.
  return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace vantok
