// Pieces shared by the files of the DOS layer. Not part of the interface.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"
#include "vantok/dos_seam.h"

namespace vantok::dos_detail {

// The table currently installed (the real calls unless a test set another).
const dos_syscalls& sys();

// An open directory listing, closed through the table.
struct dir_closer {
  void operator()(DIR* d) const { sys().closedir(d); }
};
using dir_handle = std::unique_ptr<DIR, dir_closer>;

// Records err as the cause of the failure being reported; returns false so
// that callers can write `return fail(EIO);`.
bool fail(int err);

// The process's effective user, asked of the system once per process (a
// forked child asks anew, as it may have changed user since the fork).
uid_t effective_uid();

// Whether a failed lookup only says that something is missing.
inline bool missing(int err) { return err == ENOENT || err == ENOTDIR; }

// True for '\' and '/'.
inline bool is_sep(char c) { return c == '\\' || c == '/'; }

// What a resolution learned of the entry it names, so that callers need not
// ask the file system again: whether it is there, and then its status
// (symbolic links followed; a dangling one reports its own), and its own.
struct entry_status {
  bool exists = false;
  struct stat st {};
  struct stat own {};  // the entry's own status (a link's, not its target's)
  // The status of the directory the entry is in, when the resolution took
  // it on the way (a directory reached without a link), for the directory
  // cache's bookkeeping of a change about to be made there.
  bool dir_known = false;
  struct stat dir {};
};

// Resolves a DOS path to a host path. Every component but the last must
// exist; the last is resolved when it exists and otherwise keeps the given
// spelling. A path without components names its base directory (the drive's
// directory, "/", or "." for an empty path). On failure records the cause
// (ENOENT for an unmapped drive or a missing directory) and returns
// nothing. With found, also tells what is at the returned path.
std::optional<std::string> resolve(std::string_view path,
                                   entry_status* found = nullptr,
                                   dos_looks* looks = nullptr);

// The directories a dos_looks has seen, by host path, with their own status.
struct looks_memo {
  struct kept {
    struct stat st;
    unsigned round;  // the trusting round it was taken in (0: none)
  };
  std::map<std::string, kept, std::less<>> dirs;
  // A status kept in the current round also tells that the cached listing
  // of the directory is current (so a name it lacks is missing): a round
  // lasts while nothing is written, as one call that only looks. 0: none.
  unsigned round = 0;
  unsigned rounds = 0;
};

// lstat of path, answered from looks when it saw path as a directory, and
// kept there when it is one. A listing's look (whether the directory's
// cached listing is current) is taken anew unless listings are trusted.
int looked_lstat(dos_looks* looks, const std::string& path, struct stat& st,
                 bool for_listing = false);

// Host name of the directory named by the directory part of a DOS path
// (may be empty, meaning the current directory, or just "X:"): every
// component must exist. Same failures as resolve(); found as there.
std::optional<std::string> resolve_dir(std::string_view dir,
                                       entry_status* found = nullptr);

// The host path a DOS path names when every component is there as spelled
// (what resolve() returns then), found without looking; nothing for a path
// without components or on an unmapped drive (ENOENT recorded).
std::optional<std::string> spelled_host(std::string_view path);

// Host path of a DOS path whose directory part is resolved as by
// resolve_dir() and whose last component is kept as spelled.
std::optional<std::string> resolve_as_spelled(std::string_view path);

// The components of a path after its drive, separators of either kind
// (and runs of them) between them.
std::vector<std::string_view> components(std::string_view rest);

// Splits off a path's drive: base becomes the host directory the path
// starts from ("" for the current directory), rest the components after
// it; pinned directories are not looked at. ENOENT for an unmapped drive.
bool split_base_unpinned(std::string_view path, std::string& base,
                         std::string_view& rest);
// Where a path split by split_base_unpinned starts with the spelling of a
// pinned directory (see dos_pin_dir): base becomes the descriptor's name and
// rest what follows the directory's components. False (ENOENT recorded)
// for a path in a directory pinned as missing.
bool pinned_base(std::string& base, std::string_view& rest);
// A host path with a pinned directory's descriptor name given back as the
// directory's own host path, for what is shown, logged or journalled.
std::string shown_host(std::string host);

// Splits a host path at its last '/': dir is what comes before it ("/" for
// an entry of the root, "" when there is no '/'), name what comes after.
void split_host(const std::string& host_path, std::string& dir,
                std::string& name);

// Whether host_dir is a directory of a board shared by two users:
// group-writable with the set-group-ID bit (see file.cpp).
bool shared_dir(const std::string& host_dir);

}  // namespace vantok::dos_detail

namespace vantok::dos_detail {

// A cache of the names in the directories this layer had to read, so that
// a missing name costs one stat of its directory instead of a read of the
// whole directory (and, once the directory is read, instead of a look at
// the name as well). It holds one 64-bit hash per entry, folded to one
// case, and answers only "surely no such name"; every other answer comes
// from the directory itself. An entry is trusted while the directory's
// identity and change and modification times are those it was recorded
// with (this layer's own changes are applied and recorded as they happen)
// and for at most a second after the directory was read, so that a change
// by another process is never hidden for longer.

// False when the host directory dir surely holds no entry equal to name
// without regard to case; true when it may (or the directory cannot be
// examined). dir_st, when given, is the directory's status taken just now.
bool dir_may_hold(const std::string& dir, std::string_view name,
                  const struct stat* dir_st = nullptr);

// A hint, from what the cache holds, that asks the file system nothing:
// true when a listing read by the host path dir lacks name. It may be out
// of date; only dir_surely_lacks() decides.
bool dir_hints_lack(const std::string& dir, std::string_view name);

// True only when the cached listing of the directory whose status, taken
// just now, is dir_st is current and holds no entry equal to name without
// regard to case. Never reads the directory.
bool dir_surely_lacks(const struct stat& dir_st, std::string_view name);

// Keeps the cache right across one change this layer makes to a directory:
// constructed before the change with the host path of the entry (or, for a
// rename within one directory, of both entries), told after it what
// happened.
class dir_change {
 public:
  // Whether the entry is there before the change, when the caller knows.
  enum before { unknown, absent, present };
  // dir_st, when given, is the status of the entry's directory taken just
  // now.
  explicit dir_change(const std::string& host_path, before known = unknown,
                      const struct stat* dir_st = nullptr);
  // A rename of from, which is there, to to in the same directory (see
  // same_directory); the directory is examined once for both.
  dir_change(const std::string& from, const std::string& to, before to_known);
  // The entry exists now (created, or possibly already there).
  void added();
  // The entry is gone.
  void removed();
  // The rename happened: from is gone and to is there.
  void renamed();

  // Whether two host paths have the same directory part.
  static bool same_directory(const std::string& a, const std::string& b);

 private:
  struct entry {
    std::string name;
    bool existed = false;  // there before the change
  };
  void track(before known_first, before known_second,
             const struct stat* dir_st = nullptr);
  // add_second only for a rename: second_ comes as first_ goes.
  void apply(bool add_first, bool add_second);

  std::string dir_;
  entry first_, second_;  // second_ only for a rename
  bool renaming_ = false;
  bool tracked_ = false;  // the directory's cache entry was current
};

// Forgets every cached directory (the current directory changed).
void dir_cache_clear();

}  // namespace vantok::dos_detail
