// The test machinery, kept out of the product: the fault injector and the
// power cut over the DOS layer's system-call table, a fixed clock, a fresh
// door kit for each test, and memory that runs out on request. Linked by
// the tests, the fuzzers and the program with test hooks; never by vantok.
#pragma once

#include <cstdint>
#include <optional>

namespace vantok {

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
  dos_fault_write = 1u << 2,  // write, ftruncate and a copy in the kernel
  dos_fault_seek = 1u << 3,
  dos_fault_close = 1u << 4,
  dos_fault_rename = 1u << 5,
  dos_fault_unlink = 1u << 6,
  dos_fault_sync = 1u << 7,   // fsync of a file or a directory, syncfs
  dos_fault_lock = 1u << 8,   // flock
  dos_fault_chmod = 1u << 9,  // fchmod, fchown and futimens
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
// system commits both of its entries together); a syncfs makes everything
// on its file system durable. Undone "in pieces", chosen
// from seed: seed 0 loses every change not durable; any other seed keeps,
// in each directory, the oldest changes up to a point and undoes the
// rest, and keeps each 512-byte sector of a changed file's data, and its
// old or new length, at random (a sector past the old end that is lost
// reads as zeros). The same seed gives the same pieces.
void dos_fault_power(bool cut, uint64_t seed = 0);
// Once the power cut is armed: the data of the regular file at the host
// path counts as just written and not yet on the disk, as a mailer that
// never flushes leaves a received file; a cut before it is flushed leaves
// it empty (or, with a seed, in pieces). False when it is not journalled.
bool dos_fault_fresh(const char* path);

// When set, the injected call and every later call of the kinds selected
// fail, as a disk that went bad keeps failing (a kill or a power cut is
// then not made at the call); with dos_fault_power set, the changes are
// journalled all the same, and dos_power_cut_now() cuts the power later.
void dos_fault_persist(bool persist);
// Whether the injected call has been reached.
bool dos_fault_struck();
// The power cut of dos_fault_power, now: what is not durable is undone and
// the process dies (SIGKILL).
[[noreturn]] void dos_power_cut_now();

// Fixes the clock the run dates its work by (dos_time) at t; std::nullopt
// brings the system's clock back. File ages stay on the system's clock.
void dos_set_fixed_time(std::optional<int64_t> t);

// Ends the kit's session without writing anything (no closing log entry,
// no note of a log failure): a fresh kit for the next test. From then on
// the kit never takes the terminal: od_printf text goes to standard output
// as plain text.
void od_reset_for_tests();
// Makes the next od_window_create fail as if memory had run out.
void od_fail_next_window_for_tests();

// Makes the next heap request of the settings library (allocate_block, or the
// resize in increase_ini_allocation) fail as if memory had run out.
void ini_fail_next_allocation_for_tests();

}  // namespace vantok
