// Creation of directories, the flushing of their entries; the current
// directory.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {

bool dos_make_dir(std::string_view path) {
  while (path.size() > 1 && dos_detail::is_sep(path.back()))
    path.remove_suffix(1);
  std::optional<std::string> host = dos_detail::resolve(path);
  if (!host) return false;
  dos_detail::dir_change made(*host);
  // In a shared board the new directory is the group's to write too, as a
  // file made there is; the set-group-ID bit passes on by itself.
  std::string parent, name;
  dos_detail::split_host(*host, parent, name);
  const dos_syscalls& sys = dos_detail::sys();
  const bool shared = dos_detail::shared_dir(parent);
  const unsigned mask = shared ? sys.umask(0) : 0;
  if (shared) sys.umask(mask & ~0070u);
  const int made_it = sys.mkdir(host->c_str(), 0777);
  int err = errno;
  if (shared) sys.umask(mask);
  if (made_it == 0) {
    made.added();
    return true;
  }
  struct stat st;
  if (err == EEXIST && dos_detail::sys().stat(host->c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode))
    return true;
  return dos_detail::fail(err);
}

bool dos_sync_dir(std::string_view dir) {
  std::optional<std::string> host = dos_detail::resolve_dir(dir);
  if (!host) return false;
  const dos_syscalls& sys = dos_detail::sys();
  int fd = sys.open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return dos_detail::fail(errno);
  bool ok = sys.fsync(fd) == 0;
  int err = errno;
  // A close failure of a descriptor only read tells nothing of the disk.
  sys.close(fd);
  return ok || dos_detail::fail(err);
}

bool dos_sync_file_system(std::string_view dir) {
  std::optional<std::string> host = dos_detail::resolve_dir(dir);
  if (!host) return false;
  const dos_syscalls& sys = dos_detail::sys();
  int fd = sys.open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return dos_detail::fail(errno);
  bool ok = sys.syncfs(fd) == 0;
  int err = errno;
  sys.close(fd);
  return ok || dos_detail::fail(err);
}

bool dos_sync_dir_of(std::string_view path) {
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  return dos_sync_dir(dir);
}

namespace {

// The identity of the directory at the host path, links followed; sets
// the last error when it is none.
std::optional<std::pair<uint64_t, uint64_t>> host_dir_id(const char* at) {
  struct stat st;
  const int err = dos_detail::sys().stat(at, &st) != 0 ? errno
                  : !S_ISDIR(st.st_mode)               ? ENOTDIR
                                                       : 0;
  if (err != 0) {
    dos_detail::fail(err);
    return std::nullopt;
  }
  return std::pair<uint64_t, uint64_t>{static_cast<uint64_t>(st.st_dev),
                                       static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<std::pair<uint64_t, uint64_t>> dos_dir_id(std::string_view dir,
                                                        dos_looks* looks) {
  // The resolution's own look at the entry (links followed) is the answer.
  dos_detail::entry_status found;
  std::optional<std::string> host = dos_detail::resolve(
      dir.empty() ? std::string_view(".") : dir, &found, looks);
  if (!host) return std::nullopt;
  if (found.exists && S_ISDIR(found.st.st_mode))
    return std::pair<uint64_t, uint64_t>{
        static_cast<uint64_t>(found.st.st_dev),
        static_cast<uint64_t>(found.st.st_ino)};
  return host_dir_id(host->c_str());
}

std::vector<std::pair<uint64_t, uint64_t>> dos_dir_lineage(
    std::string_view dir) {
  std::vector<std::pair<uint64_t, uint64_t>> chain;
  std::optional<std::string> host =
      dos_detail::resolve(dir.empty() ? std::string_view(".") : dir);
  if (!host) return chain;
  // Each ".." is the parent the kernel knows, whatever spelling led here;
  // the root is its own parent.
  std::string at = *host;
  for (int depth = 0; depth < 4096; ++depth) {
    const auto found = host_dir_id(at.c_str());
    if (!found) {
      chain.clear();
      return chain;
    }
    const std::pair<uint64_t, uint64_t> id = *found;
    if (!chain.empty() && chain.back() == id) break;
    chain.push_back(id);
    at += "/..";
  }
  return chain;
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
