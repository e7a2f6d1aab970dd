// Pieces shared by the files of the bbs layer. Not part of the interface.
#pragma once

#include <string>

#include "vantok/dos.h"
#include "vantok/result.h"

namespace vantok::bbs_detail {

// "Could not update PATH: cause": a database that could not be read or
// rewritten.
failure update_failure(const std::string& path, int err);

// A WWIV 5 board's own names are spelled as they are (spelling holds
// dos_as_spelled): its BBS writes those files back by their paths, so they
// are written in place.
inline bool written_in_place(unsigned spelling) {
  return (spelling & dos_as_spelled) != 0;
}
// A board file opened for an update: written in place, for reading and
// writing and locked as WWIV locks it; else for reading. Closed (ENOENT)
// when it is missing.
dos_file open_for_update(const std::string& path, unsigned spelling);
// The new image in out put in place of in's file at path: written over it
// and the lock given up, or (not written in place, or no file yet) renamed
// over it with how (dos_rewrite_*).
result<void> put_update(dos_file& in, dos_rewrite& out,
                        const std::string& path, unsigned spelling,
                        unsigned how);

}  // namespace vantok::bbs_detail
