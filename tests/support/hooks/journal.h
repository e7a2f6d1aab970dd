// The power-cut journal of the fault injector (powercut.cpp). While it is
// on, the injector reports every change it passes on, before or after
// making it with the table it wraps, and power_cut() undoes what is not
// durable. The journal does its own bookkeeping with the real calls, so it
// is never counted or faulted itself.
#pragma once

#include <cstdint>

#include "vantok/dos_seam.h"

namespace vantok::dos_detail {

// The names the journal keeps removed files under, beside them until the
// change is durable; the run never sees them in a listing.
inline constexpr const char* powercut_stash_prefix = ".vantok-cut-";

// Forgets everything and starts journalling.
void journal_start(uint64_t seed);
// Stops journalling and forgets everything.
void journal_stop();
// open(2) through calls, noting a file created or truncated.
int journal_open(const dos_syscalls& calls, const char* path, int flags,
                 unsigned mode);
// Before a change of the data or the permission bits of the open file fd.
void journal_data(int fd);
// After a successful fsync of fd: a file's data or a directory's entries
// are now durable.
void journal_flushed(int fd);
// After a successful syncfs(2) of fd: every file's data and every
// directory's entries on fd's file system are durable.
void journal_flushed_fs(int fd);
// The regular file at path as written just now and never flushed: its
// data before is empty. False when it cannot be journalled.
bool journal_fresh(const char* path);
// The renames and unlink(2) through calls, noting what they changed.
int journal_rename(const dos_syscalls& calls, const char* from, const char* to,
                   bool replace);
int journal_unlink(const dos_syscalls& calls, const char* path);
// After a successful mkdir(2).
void journal_made_dir(const char* path);
// Undoes what is not durable, in the pieces the seed chooses, and kills
// the process.
[[noreturn]] void power_cut();

}  // namespace vantok::dos_detail
