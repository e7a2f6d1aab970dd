// The seam under the DOS file services: every operating-system call of the
// DOS layer goes through this table, so tests can count the calls, make any
// one of them fail, kill the process at it or cut the power there.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace vantok {

struct dos_syscalls {
  int (*open)(const char* path, int flags, unsigned mode);
  long (*read)(int fd, void* buf, size_t n);
  long (*write)(int fd, const void* buf, size_t n);
  long long (*lseek)(int fd, long long offset, int whence);
  int (*close)(int fd);
  int (*rename_noreplace)(const char* from, const char* to);
  int (*rename_replace)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*ftruncate)(int fd, long long length);
  // Files and directories alike.
  int (*fsync)(int fd);
  // Status of a path (links followed), of the entry itself, of an open
  // file, and of a name in an open directory (fstatat's flags).
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatat)(int dirfd, const char* name, struct stat* st, int flags);
  DIR* (*opendir)(const char* path);
  // nullptr at the end (errno unchanged) or on failure (errno set).
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  int (*mkdir)(const char* path, unsigned mode);
  int (*fchmod)(int fd, unsigned mode);
  // flock(2): LOCK_EX, LOCK_NB, LOCK_UN.
  int (*flock)(int fd, int operation);
  // Sets the umask and returns the one before.
  unsigned (*umask)(unsigned mask);
  // clock_gettime(2) of the clock given, in nanoseconds.
  long long (*clock_ns)(int clock_id);
  int (*getpid)();
  // Makes path the current directory.
  int (*chdir)(const char* path);
  // fchown(2); (unsigned)-1 leaves that id as it is. Counted and failed as
  // fchmod is.
  int (*fchown)(int fd, unsigned owner, unsigned group);
};

// The real calls.
const dos_syscalls& dos_default_syscalls();
// The table in use.
const dos_syscalls& dos_installed_syscalls();
// Installs a table (nullptr: the real calls again); this removes the fault
// injector. The table must outlive its use.
void dos_set_syscalls(const dos_syscalls* calls);

// A ready-made fault injector over the table installed when it is armed
// (the real calls, or a test's own): the k-th call (counted from 1) among
// the kinds selected fails; a failing write stores half of what it was
// asked (at least nothing), then reports ENOSPC; other calls fail with EIO.
// k = 0 turns injection off and resets the count (calls are still counted,
// so a test can first learn how many calls an operation makes).
// dos_set_syscalls(nullptr) removes the injector. The umask, the clock and
// the process id are never counted and never fail.
enum : unsigned {
  dos_fault_open = 1u << 0,
  dos_fault_read = 1u << 1,
  dos_fault_write = 1u << 2,  // write and ftruncate
  dos_fault_seek = 1u << 3,
  dos_fault_close = 1u << 4,
  dos_fault_rename = 1u << 5,
  dos_fault_unlink = 1u << 6,
  dos_fault_sync = 1u << 7,   // fsync of a file or a directory
  dos_fault_lock = 1u << 8,   // flock
  dos_fault_chmod = 1u << 9,  // fchmod and fchown
  dos_fault_mkdir = 1u << 10,
  // The calls that open, read, change or flush.
  dos_fault_all = 0x7ff,
  dos_fault_status = 1u << 11,  // stat, lstat, fstat, fstatat
  dos_fault_list = 1u << 12,    // opendir, readdir, closedir
  // Every call that can fail.
  dos_fault_every = dos_fault_all | dos_fault_status | dos_fault_list,
};
void dos_inject_fault(long k, unsigned kinds = dos_fault_all);
// Number of calls of the selected kinds seen since the last
// dos_inject_fault().
long dos_fault_count();
// When set, the injected call kills the process (SIGKILL) instead of
// failing: a sudden death at that instant (a write first stores its half).
void dos_fault_kill(bool kill);

// When set, the injected call is a power cut, in the manner of a crash-test
// file system: the call does not happen, every change not yet made durable
// is undone on disk, and the process dies (SIGKILL). From the next
// dos_inject_fault() on, the injector journals every change made through
// it: file data (writes, truncations, permission bits) is durable once the
// file is flushed (fsync of that file); a directory change (a file created
// or removed, a directory made) once that directory is flushed, and a
// rename once the directory it moved into is flushed (a journalling file
// system commits both of its entries together). Undone "in pieces", chosen
// from seed: seed 0 loses every change not durable; any other seed keeps,
// in each directory, the oldest changes up to a point and undoes the
// rest, and keeps each 512-byte sector of a changed file's data, and its
// old or new length, at random (a sector past the old end that is lost
// reads as zeros). The same seed gives the same pieces.
void dos_fault_power(bool cut, uint64_t seed = 0);

}  // namespace vantok
