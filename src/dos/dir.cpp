// Creation of directories; the current directory.
#include <sys/stat.h>

#include <cerrno>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {

bool dos_make_dir(std::string_view path) {
  while (path.size() > 1 && dos_detail::is_sep(path.back()))
    path.remove_suffix(1);
  std::optional<std::string> host = dos_detail::resolve(path);
  if (!host) return false;
  dos_detail::dir_change made(*host);
  if (::mkdir(host->c_str(), 0777) == 0) {
    made.added();
    return true;
  }
  int err = errno;
  struct stat st;
  if (err == EEXIST && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return true;
  return dos_detail::fail(err);
}

bool dos_change_dir(std::string_view path) {
  std::optional<std::string> host = dos_detail::resolve(path);
  if (!host) return false;
  if (dos_detail::sys().chdir(host->c_str()) != 0)
    return dos_detail::fail(errno);
  // Relative names now mean other entries.
  dos_detail::dir_cache_clear();
  return true;
}

}  // namespace vantok
