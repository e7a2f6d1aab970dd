// Pinned directories: a directory opened once and from then on reached
// through that descriptor, never through its name again. The kernel's link
// /proc/self/fd/N stands for the open directory in every path, so that the
// path-based calls of this layer (the case-blind resolution, the cache, the
// seam and its fault machinery) work on it unchanged, while a rename of the
// directory, or a link put in its place, changes nothing of what they reach.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {
namespace dos_detail {
namespace {

// A spelling of a pinned directory: where a path starts (as split_base
// gives it) and the components after that, compared with a path's own.
struct spelling {
  std::string base;
  std::vector<std::string> comps;
  bool any_case = false;  // a DOS spelling; a host one is compared exactly
};

struct pin {
  long id = 0;
  std::string reach;      // "/proc/self/fd/N", or "" for a missing one
  std::string shown;      // the host path it was resolved to
  std::vector<spelling> spellings;
};

struct pin_table {
  std::vector<pin> pins;
  long next_id = 1;
};

// One table for the process, as the directory cache is one: what it holds
// is this layer's knowledge of the file system, not a setting.
pin_table& pins() {
  static pin_table table;
  return table;
}

bool spelling_of(std::string_view path, bool any_case, spelling& out) {
  std::string_view rest;
  if (!split_base_unpinned(path, out.base, rest)) return false;
  for (std::string_view c : components(rest)) out.comps.emplace_back(c);
  out.any_case = any_case;
  return !out.comps.empty();
}

// The rest of a path after sp's components, when the path starts with
// them; nothing when it does not.
std::optional<std::string_view> after(const spelling& sp,
                                      const std::string& base,
                                      std::string_view rest) {
  if (base != sp.base) return std::nullopt;
  size_t i = 0;
  for (const std::string& comp : sp.comps) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    const std::string_view got = rest.substr(i, j - i);
    if (sp.any_case ? !same_name(got, comp) : got != comp) return std::nullopt;
    i = j;
  }
  return rest.substr(i);
}

}  // namespace

bool pinned_base(std::string& base, std::string_view& rest) {
  // The deepest pinned directory a path lies in is the one it goes through.
  const pin* best = nullptr;
  size_t best_depth = 0;
  std::string_view best_left;
  for (const pin& p : pins().pins)
    for (const spelling& sp : p.spellings)
      if (sp.comps.size() > best_depth)
        if (std::optional<std::string_view> left = after(sp, base, rest)) {
          best = &p;
          best_depth = sp.comps.size();
          best_left = *left;
        }
  if (best == nullptr) return true;
  if (best->reach.empty()) return fail(ENOENT);
  base = best->reach;
  rest = best_left;
  // The directory itself is "N/.": the link N would be looked at, not
  // what it reaches, by every call that does not follow a last link.
  if (rest.find_first_not_of("\\/") == std::string_view::npos) base += "/.";
  return true;
}

std::string shown_host(std::string host) {
  for (const pin& p : pins().pins) {
    if (p.reach.empty() || !host.starts_with(p.reach)) continue;
    const size_t n = p.reach.size();
    if (host.size() > n && host[n] != '/') continue;
    if (host.compare(n, std::string::npos, "/.") == 0) return p.shown;
    return p.shown + host.substr(n);
  }
  return host;
}

}  // namespace dos_detail

dos_pinned_dir::dos_pinned_dir(dos_pinned_dir&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      id_(std::exchange(other.id_, 0)),
      state_(other.state_),
      err_(other.err_) {}

dos_pinned_dir& dos_pinned_dir::operator=(dos_pinned_dir&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    id_ = std::exchange(other.id_, 0);
    state_ = other.state_;
    err_ = other.err_;
  }
  return *this;
}

void dos_pinned_dir::release() {
  if (id_ != 0) {
    auto& table = dos_detail::pins().pins;
    for (auto it = table.begin(); it != table.end(); ++it)
      if (it->id == id_) {
        table.erase(it);
        break;
      }
    id_ = 0;
    // A listing cached under the descriptor's name must not be taken for
    // whatever directory the number is given to next.
    dos_detail::dir_cache_clear();
  }
  if (fd_ >= 0) {
    const int saved = errno;
    dos_detail::sys().close(std::exchange(fd_, -1));
    errno = saved;
  }
}

dos_pinned_dir dos_pin_dir(std::string_view dir, unsigned how) {
  using namespace dos_detail;
  dos_pinned_dir held;
  auto failed = [&](dos_pin_state state, int err) {
    held.release();
    held.state_ = state;
    held.err_ = err;
    fail(err);
    return std::move(held);
  };
  pin p;
  spelling dos_spelling;
  if (!spelling_of(dir, true, dos_spelling)) return failed(dos_pin_failed, EINVAL);
  p.spellings.push_back(std::move(dos_spelling));
  while (dir.size() > 1 && is_sep(dir.back())) dir.remove_suffix(1);
  std::optional<std::string> host = resolve(dir);
  if (!host) return failed(dos_pin_failed, dos_last_error());
  p.shown = shown_host(*host);
  spelling host_spelling;
  if (spelling_of(p.shown, false, host_spelling))
    p.spellings.push_back(std::move(host_spelling));
  const dos_syscalls& calls = sys();
  const uid_t me = dos_detail::effective_uid();
  // A link of this user's own, or root's, says where the sysop keeps the
  // directory; anyone else's could point the run anywhere.
  int nofollow = O_NOFOLLOW;
  struct stat own;
  if ((how & dos_pin_own_links) && calls.lstat(host->c_str(), &own) == 0 &&
      S_ISLNK(own.st_mode)) {
    if (own.st_uid != me && own.st_uid != 0)
      return failed(dos_pin_link, ELOOP);
    nofollow = 0;
  }
  const int fd = calls.open(host->c_str(),
                            O_RDONLY | O_DIRECTORY | nofollow | O_CLOEXEC, 0);
  if (fd < 0) {
    const int err = errno;
    // Linux tells of a link opened so as ENOTDIR: a link is told first.
    if ((err == ELOOP || err == ENOTDIR) && nofollow != 0 &&
        calls.lstat(host->c_str(), &own) == 0 && S_ISLNK(own.st_mode))
      return failed(dos_pin_link, ELOOP);
    if (err == ENOENT) {
      // Nothing there: every path in it stays missing for as long as the
      // pin is held, so that a directory (or a link) made meanwhile is
      // never walked into halfway through.
      p.id = pins().next_id++;
      pins().pins.push_back(std::move(p));
      held.id_ = pins().pins.back().id;
      held.state_ = dos_pin_missing;
      held.err_ = err;
      fail(err);
      return held;
    }
    return failed(dos_pin_failed, err);
  }
  held.fd_ = fd;
  struct stat st;
  if (calls.fstat(fd, &st) != 0) return failed(dos_pin_failed, errno);
  const bool shared = (st.st_mode & S_ISGID) && (st.st_mode & S_IWGRP);
  if (!(how & dos_pin_any_owner) && me != 0 && st.st_uid != me && !shared)
    return failed(dos_pin_foreign, EPERM);
  p.reach = "/proc/self/fd/" + std::to_string(fd);
  struct stat through;
  if (calls.stat(p.reach.c_str(), &through) != 0 ||
      through.st_dev != st.st_dev || through.st_ino != st.st_ino)
    return failed(dos_pin_no_proc, ENOENT);
  p.id = pins().next_id++;
  pins().pins.push_back(std::move(p));
  held.id_ = pins().pins.back().id;
  held.state_ = dos_pin_held;
  held.err_ = 0;
  return held;
}

}  // namespace vantok
