// The seam under the DOS file services: every operating-system file call
// goes through this table, so tests can count the calls and make any one of
// them fail.
#pragma once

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
  int (*fsync)(int fd);
  int (*chdir)(const char* path);
};

// The real calls.
const dos_syscalls& dos_default_syscalls();
// Installs a table (nullptr: the real calls again). The table must outlive
// its use.
void dos_set_syscalls(const dos_syscalls* calls);

// A ready-made fault injector over the real calls: the k-th call (counted
// from 1) among the kinds selected fails; a failing write stores half of
// what it was asked (at least nothing), then reports ENOSPC; other calls
// fail with EIO. k = 0 turns injection off and resets the count (calls are
// still counted, so a test can first learn how many calls an operation
// makes). dos_set_syscalls(nullptr) removes the injector.
enum : unsigned {
  dos_fault_open = 1u << 0,
  dos_fault_read = 1u << 1,
  dos_fault_write = 1u << 2,
  dos_fault_seek = 1u << 3,
  dos_fault_close = 1u << 4,
  dos_fault_rename = 1u << 5,
  dos_fault_unlink = 1u << 6,
  dos_fault_all = 0x7f,
};
void dos_inject_fault(long k, unsigned kinds = dos_fault_all);
// Number of calls of the selected kinds seen since the last
// dos_inject_fault().
long dos_fault_count();
// When set, the injected call kills the process (SIGKILL) instead of
// failing: a sudden death at that instant (a write first stores its half).
void dos_fault_kill(bool kill);

}  // namespace vantok
