// Who may write a file or directory, and what the permissions say when this
// user may not: for the checks that name the command that mends it.
#pragma once

#include <string>
#include <string_view>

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
};

// Whether this user may write path (a DOS path; "" is the current
// directory), as its owner, group and permission bits tell, as
// dos_may_write decides; with what a message needs to name the fix.
// Nothing is written to find out.
dos_write_access dos_write_access_of(std::string_view path);

}  // namespace vantok
