// The permissions of a file as they bear on this user.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "internal.h"
#include "vantok/dos.h"
#include "vantok/dos_access.h"

namespace vantok {
namespace {

std::string user_name(uid_t uid) {
  // An id without an entry in the user database is given as its decimal number.
  const passwd* p = ::getpwuid(uid);
  return p ? std::string(p->pw_name) : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  const group* g = ::getgrgid(gid);
  return g ? std::string(g->gr_name) : std::to_string(gid);
}

bool in_group(gid_t gid) {
  // Tested by itself because getgroups need not include the effective group.
  if (gid == ::getegid()) return true;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == gid) return true;
  return false;
}

}  // namespace

// Works from the mode bits alone and opens nothing; err tells whether resolving, stat or the
// permission check failed.
dos_write_access dos_write_access_of(std::string_view path) {
  dos_write_access a;
  const uid_t uid = ::geteuid();
  a.user_name = user_name(uid);
  std::optional<std::string> host = dos_detail::resolve(path);
  if (!host) {
    a.err = dos_last_error();
    return a;
  }
  a.host = host->empty() ? "." : *host;
  // Shown in a command that may be typed anywhere.
  if (a.host[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr)
      a.host =
          a.host == "." ? std::string(cwd) : std::string(cwd) + "/" + a.host;
  }
  struct stat st;
  if (dos_detail::sys().stat(a.host.c_str(), &st) != 0) {
    a.err = errno;
    return a;
  }
  a.there = true;
  a.directory = S_ISDIR(st.st_mode);
  a.perm = st.st_mode & 07777;
  a.owner_name = user_name(st.st_uid);
  a.group_name = group_name(st.st_gid);
  // Only the first class that fits counts, so an owner without the write bit is refused even where
  // others may write.
  a.as = st.st_uid == uid      ? dos_write_access::owner
         : in_group(st.st_gid) ? dos_write_access::group
                               : dos_write_access::other;
  // Creating or removing entries in a directory takes search permission as well as write. The bits
  // start in the place for others and are shifted to the class: a directory's 03 becomes 0300 for
  // its owner, which mode 0575 does not grant, and 030 for its group, which it does.
  unsigned need = a.directory ? (S_IWOTH | S_IXOTH) : S_IWOTH;
  if (a.as == dos_write_access::owner) need <<= 6;
  if (a.as == dos_write_access::group) need <<= 3;
  a.may = uid == 0 || (st.st_mode & need) == need;
  if (!a.may) a.err = EACCES;
  return a;
}

}  // namespace vantok
