// Who may write a file or directory: whether this user may, and what the
// permissions say when it may not; and which other users may. For the
// checks that name the command that mends it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"

namespace vantok {

struct dos_write_access {
  bool there = false;      // the path names an entry
  bool may = false;        // this user may write it
  bool directory = false;  // it is a directory (written through: w and x)
  int err = 0;             // not there or not writable: why (EACCES: the bits)
  // The permission bits that apply to this user.
  enum role { owner, group, other } as = other;
  unsigned perm = 0;  // its permission bits (07777)
  std::string host;   // its host path
  // Names, or the numbers when the system has no name for them.
  std::string owner_name, group_name, user_name;
  // From dos_read_access_of: the fields tell of reading (r, and x for a
  // directory), and above tells that the entry is a directory on the way
  // to the path, which this user may not pass through (x).
  bool reading = false;
  bool above = false;
};

// Whether this user may write path (a DOS path; "" is the current
// directory), as its owner, group and permission bits tell, as
// dos_may_write decides; with what a message needs to name the fix.
// Nothing is written to find out.
dos_write_access dos_write_access_of(std::string_view path);
// Whether this user may read path (a DOS path; a directory: list it), and
// every directory on the way to it let it through. When not, the fields are
// those of the entry that stops it: the path itself, or a directory above
// it. A path that is not there gives there false (the err of the entry
// found missing). Nothing is opened to find out.
dos_write_access dos_read_access_of(std::string_view path);

// A path for dos_written_by_others to look at.
struct dos_written_ask {
  std::string path;  // a DOS path ("" is the current directory)
  bool directory = false;
};

// An entry that users other than this one may write.
struct dos_written_by {
  size_t asked = 0;    // the index of the path asked about that it is or holds
  bool above = false;  // a directory on the way to that path, not the path
  bool directory = false;
  bool link = false;  // a symbolic link (only its owner counts then)
  unsigned perm = 0;  // its permission bits (07777)
  std::string host;   // its host path, absolute
  std::string owner_name, group_name, user_name;
  bool by_owner = false;  // its owner is another user
  // The other users of its group, when the group may write it.
  std::vector<std::string> by_group;
  bool by_all = false;  // every user may write it
};

// Each of paths, and every directory on the way to it from the root, that a
// user other than this one and root may write (for root: other than the
// owner of the current directory, the board's user whom a run is for): its
// owner another user, or it is writable by its group and the group has
// another member (listed in its entry or having it as the own group), or
// by every user. A file
// asked about is looked at itself, a link not followed; a directory, and
// every one on the way, as the path reaches it. A directory with the
// sticky bit on the way to a path counts for nothing, since its entries
// are then their owners' alone. Each entry once (by file system and
// inode), in the order met: the paths asked about first, then the
// directories on the way, the nearest first; an entry not there, and the
// directory skip (a DOS path; "" for none) wherever it is met, are left
// out. Nothing is written. With looks, a directory looked at before is not
// looked at again.
std::vector<dos_written_by> dos_written_by_others(
    const std::vector<dos_written_ask>& paths, std::string_view skip,
    dos_looks* looks = nullptr);

}  // namespace vantok
