// The system-call seam, the fault injector over it, and the error record.
// The power-cut journal the injector keeps lives in powercut.cpp.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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

const dos_syscalls real_calls = {
    sys_open,           sys_read,     sys_write,
    sys_lseek,          sys_close,    sys_rename_noreplace,
    sys_rename_replace, sys_unlink,   sys_ftruncate,
    sys_fsync,          sys_stat,     sys_lstat,
    sys_fstat,          sys_fstatat,  sys_opendir,
    sys_readdir,        sys_closedir, sys_mkdir,
    sys_fchmod,         sys_flock,    sys_umask,
    sys_clock_ns,       sys_getpid,   sys_chdir,
    sys_fchown,
};

const dos_syscalls* current = &real_calls;

// Fault injector state. under: the table the injector wraps.
const dos_syscalls* under = &real_calls;
long fault_at = 0;
unsigned fault_kinds = 0;
long fault_seen = 0;
bool fault_kills = false;
bool fault_cuts = false;
uint64_t power_seed = 0;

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

// The struck call fails with err, or the process dies there. A power cut
// strikes before the call does anything; a kill after what `partial` did.
int fail_with(int err) {
  if (fault_kills) die();
  errno = err;
  return -1;
}

bool strike_cut(unsigned kind) {
  if (!strike(kind)) return false;
  if (fault_cuts) dos_detail::power_cut();
  return true;
}

int f_open(const char* path, int flags, unsigned mode) {
  if (strike_cut(dos_fault_open)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_open(*under, path, flags, mode);
  return under->open(path, flags, mode);
}

long f_read(int fd, void* buf, size_t n) {
  if (strike_cut(dos_fault_read)) return fail_with(EIO);
  return under->read(fd, buf, n);
}

// A failing write is torn: half of it reaches the file (also when the
// process is killed there), then the disk is full.
long f_write(int fd, const void* buf, size_t n) {
  if (fault_cuts) dos_detail::journal_data(fd);
  if (!strike_cut(dos_fault_write)) return under->write(fd, buf, n);
  if (n / 2 > 0) under->write(fd, buf, n / 2);
  return fail_with(ENOSPC);
}

long long f_lseek(int fd, long long offset, int whence) {
  if (strike_cut(dos_fault_seek)) return fail_with(EIO);
  return under->lseek(fd, offset, whence);
}

// A failing close still releases the descriptor, as close(2) does.
int f_close(int fd) {
  if (!strike_cut(dos_fault_close)) return under->close(fd);
  if (fault_kills) die();
  under->close(fd);
  errno = EIO;
  return -1;
}

int f_rename_noreplace(const char* from, const char* to) {
  if (strike_cut(dos_fault_rename)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_rename(*under, from, to, false);
  return under->rename_noreplace(from, to);
}

int f_rename_replace(const char* from, const char* to) {
  if (strike_cut(dos_fault_rename)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_rename(*under, from, to, true);
  return under->rename_replace(from, to);
}

int f_unlink(const char* path) {
  if (strike_cut(dos_fault_unlink)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_unlink(*under, path);
  return under->unlink(path);
}

int f_ftruncate(int fd, long long length) {
  if (strike_cut(dos_fault_write)) return fail_with(EIO);
  if (fault_cuts) dos_detail::journal_data(fd);
  return under->ftruncate(fd, length);
}

int f_fsync(int fd) {
  if (strike_cut(dos_fault_sync)) return fail_with(EIO);
  int r = under->fsync(fd);
  if (r == 0 && fault_cuts) dos_detail::journal_flushed(fd);
  return r;
}

int f_stat(const char* path, struct stat* st) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->stat(path, st);
}

int f_lstat(const char* path, struct stat* st) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->lstat(path, st);
}

int f_fstat(int fd, struct stat* st) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->fstat(fd, st);
}

int f_fstatat(int dirfd, const char* name, struct stat* st, int flags) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->fstatat(dirfd, name, st, flags);
}

DIR* f_opendir(const char* path) {
  if (strike_cut(dos_fault_list)) {
    fail_with(EIO);
    return nullptr;
  }
  return under->opendir(path);
}

dirent* f_readdir(DIR* dir) {
  if (strike_cut(dos_fault_list)) {
    fail_with(EIO);
    return nullptr;
  }
  return under->readdir(dir);
}

int f_closedir(DIR* dir) {
  if (!strike_cut(dos_fault_list)) return under->closedir(dir);
  if (fault_kills) die();
  under->closedir(dir);
  errno = EIO;
  return -1;
}

int f_mkdir(const char* path, unsigned mode) {
  if (strike_cut(dos_fault_mkdir)) return fail_with(EIO);
  int r = under->mkdir(path, mode);
  if (r == 0 && fault_cuts) dos_detail::journal_made_dir(path);
  return r;
}

int f_fchmod(int fd, unsigned mode) {
  if (strike_cut(dos_fault_chmod)) return fail_with(EIO);
  if (fault_cuts) dos_detail::journal_data(fd);
  return under->fchmod(fd, mode);
}

int f_flock(int fd, int operation) {
  if (strike_cut(dos_fault_lock)) return fail_with(EIO);
  return under->flock(fd, operation);
}

unsigned f_umask(unsigned mask) { return under->umask(mask); }
long long f_clock_ns(int clock_id) { return under->clock_ns(clock_id); }
int f_getpid() { return under->getpid(); }
int f_chdir(const char* path) { return under->chdir(path); }

int f_fchown(int fd, unsigned owner, unsigned group) {
  if (strike_cut(dos_fault_chmod)) return fail_with(EIO);
  if (fault_cuts) dos_detail::journal_data(fd);
  return under->fchown(fd, owner, group);
}

const dos_syscalls fault_calls = {
    f_open,           f_read,     f_write,
    f_lseek,          f_close,    f_rename_noreplace,
    f_rename_replace, f_unlink,   f_ftruncate,
    f_fsync,          f_stat,     f_lstat,
    f_fstat,          f_fstatat,  f_opendir,
    f_readdir,        f_closedir, f_mkdir,
    f_fchmod,         f_flock,    f_umask,
    f_clock_ns,       f_getpid,   f_chdir,
    f_fchown,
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

const dos_syscalls& dos_installed_syscalls() { return *current; }

void dos_set_syscalls(const dos_syscalls* calls) {
  current = calls ? calls : &real_calls;
  under = &real_calls;
}

void dos_inject_fault(long k, unsigned kinds) {
  if (current != &fault_calls) under = current;
  fault_at = k > 0 ? k : 0;
  fault_kinds = kinds;
  fault_seen = 0;
  if (fault_cuts) dos_detail::journal_start(power_seed);
  current = &fault_calls;
}

long dos_fault_count() { return fault_seen; }

void dos_fault_kill(bool kill) { fault_kills = kill; }

void dos_fault_power(bool cut, uint64_t seed) {
  fault_cuts = cut;
  power_seed = seed;
  if (!cut) dos_detail::journal_stop();
}

int dos_last_error() { return last_error; }

std::string dos_strerror(int err) {
  char buf[256];
  // The GNU strerror_r returns the text, in buf or elsewhere.
  return ::strerror_r(err, buf, sizeof buf);
}

}  // namespace vantok
