// Pieces shared by the files of the DOS layer. Not part of the interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantok/dos_seam.h"

namespace vantok::dos_detail {

// The table currently installed (the real calls unless a test set another).
const dos_syscalls& sys();

// Records err as the cause of the failure being reported; returns false so
// that callers can write `return fail(EIO);`.
bool fail(int err);

// True for '\' and '/'.
inline bool is_sep(char c) { return c == '\\' || c == '/'; }

// Resolves a DOS path to a host path. Every component but the last must
// exist; the last is resolved when it exists and otherwise keeps the given
// spelling. A path without components names its base directory (the drive's
// directory, "/", or "." for an empty path). On failure records the cause
// (ENOENT for an unmapped drive or a missing directory) and returns
// nothing.
std::optional<std::string> resolve(std::string_view path);

// Host name of the directory named by the directory part of a DOS path
// (may be empty, meaning the current directory, or just "X:"): every
// component must exist. Same failures as resolve().
std::optional<std::string> resolve_dir(std::string_view dir);

// Whether a and b are equal when ASCII letters are folded to one case.
bool equal_nocase(std::string_view a, std::string_view b);

// Splits a DOS path after its last separator (or after "X:"): the
// directory part keeps its trailing separator.
void split_last(std::string_view path, std::string_view& dir,
                std::string_view& name);

}  // namespace vantok::dos_detail

namespace vantok::dos_detail {

// A cache of the names in the directories this layer had to read, so that
// a name missing in its exact spelling costs one stat of its directory
// instead of a read of the whole directory. It holds one 64-bit hash per
// entry, folded to one case, and answers only "surely no such name"; every
// other answer comes from reading the directory. An entry is trusted while
// the directory's identity and change and modification times are those it
// was recorded with (this layer's own changes are applied and recorded as
// they happen) and for at most a second after the directory was read, so
// that a change by another process is never hidden for longer.

// False when the host directory dir surely holds no entry equal to name
// without regard to case; true when it may (or the directory cannot be
// examined).
bool dir_may_hold(const std::string& dir, std::string_view name);

// Keeps the cache right across one change this layer makes to a directory
// entry: constructed before the change with the host path of the entry,
// told after it what happened.
class dir_change {
 public:
  // Whether the entry is there before the change, when the caller knows.
  enum before { unknown, absent, present };
  explicit dir_change(const std::string& host_path, before known = unknown);
  // The entry exists now (created, or possibly already there).
  void added();
  // The entry is gone.
  void removed();

 private:
  void apply(bool add);

  std::string dir_;
  std::string name_;
  bool tracked_ = false;  // the directory's cache entry was current
  bool existed_ = false;  // the entry was there before the change
};

// Forgets every cached directory (tests).
void dir_cache_clear();

}  // namespace vantok::dos_detail
