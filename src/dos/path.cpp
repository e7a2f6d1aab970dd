// DOS path resolution: drive letters, both separators, and names matched
// without regard to case, component by component.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {
namespace dos_detail {
namespace {

std::string join(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (!r.empty() && r.back() != '/') r += '/';
  r += name;
  return r;
}

// The drive letter of a path, upper case; 0 when it names none.
char drive_letter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(path[0])))
    return 0;
  return upcase(path[0]);
}

// The host directory that VANTOK_DRIVE_<letter> names, or nullptr.
const char* drive_root(char letter) {
  std::string var = std::string("VANTOK_DRIVE_") + letter;
  const char* dir = std::getenv(var.c_str());
  return dir == nullptr || *dir == '\0' ? nullptr : dir;
}

}  // namespace

bool split_base_unpinned(std::string_view path, std::string& base,
                         std::string_view& rest) {
  if (char letter = drive_letter(path)) {
    const char* dir = drive_root(letter);
    if (dir == nullptr) return fail(ENOENT);
    base = dir;
    rest = path.substr(2);  // "C:X" counts from the drive's root too
  } else if (!path.empty() && is_sep(path[0])) {
    base = "/";
    rest = path;
  } else {
    base.clear();
    rest = path;
  }
  return true;
}

namespace {

// Splits off the drive: base becomes the host directory the path starts
// from ("" for the current directory) and rest the components after it; a
// pinned directory's descriptor stands in for its spelling.
bool split_base(std::string_view path, std::string& base,
                std::string_view& rest) {
  return split_base_unpinned(path, base, rest) && pinned_base(base, rest);
}

// The entry of dir equal to name without regard to case, the first in byte
// order when several are. Nothing when there is none or dir cannot be read
// (the cause is recorded).
std::optional<std::string> scan_for(const std::string& dir,
                                    std::string_view name) {
  dir_handle d(sys().opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) {
    fail(errno);
    return std::nullopt;
  }
  std::optional<std::string> best;
  errno = 0;
  while (dirent* e = sys().readdir(d.get())) {
    std::string_view n = e->d_name;
    if (same_name(n, name) && (!best || n < *best)) best = std::string(n);
  }
  if (errno != 0) {
    fail(errno);
    return std::nullopt;
  }
  if (!best) fail(ENOENT);
  return best;
}

// The step for one component below host (which exists): the exact
// spelling when it is there, else the entry of another case, else (for a
// last component that may be missing) the spelling given.
// exact_missing: the exact spelling is known to be missing; host_st, when
// given, is host's status.
bool resolve_step(std::string& host, std::string_view comp, bool may_miss,
                  bool exact_missing = false,
                  const struct stat* host_st = nullptr) {
  // The exact spelling costs one lstat; the directory is read only when
  // it is missing, and the cache spares even that when no other spelling
  // is there.
  std::string exact = join(host, comp);
  struct stat st;
  if (!exact_missing) {
    if (sys().lstat(exact.c_str(), &st) == 0) {
      host = std::move(exact);
      return true;
    }
    if (errno != ENOENT) return fail(errno);
  }
  std::optional<std::string> found;
  if (dir_may_hold(host, comp, host_st))
    found = scan_for(host, comp);
  else
    fail(ENOENT);
  if (found) {
    host = join(host, *found);
  } else if (may_miss) {
    host = std::move(exact);
  } else {
    return false;
  }
  return true;
}

// Fills found from an lstat result of path (symbolic links followed).
void tell(entry_status* found, const std::string& path,
          const struct stat& lst) {
  if (found == nullptr) return;
  found->exists = true;
  found->st = lst;
  found->own = lst;
  if (S_ISLNK(lst.st_mode)) sys().stat(path.c_str(), &found->st);
}

// Tells found the status of the directory its entry is in.
void tell_dir(entry_status* found, const struct stat& dir_st) {
  if (found == nullptr) return;
  found->dir_known = true;
  found->dir = dir_st;
}

// Fills found for a path whose status is not known yet. False (the cause
// recorded) when the status cannot be had for another reason than the
// entry's absence.
bool look(entry_status* found, const std::string& path,
          dos_looks* looks = nullptr) {
  if (found == nullptr) return true;
  struct stat st;
  if (looked_lstat(looks, path, st) == 0) {
    tell(found, path, st);
    return true;
  }
  *found = entry_status{};
  return errno == ENOENT || fail(errno);
}

}  // namespace

std::vector<std::string_view> components(std::string_view rest) {
  std::vector<std::string_view> comps;
  for (size_t i = 0; i < rest.size();) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    if (j > i) comps.push_back(rest.substr(i, j - i));
    i = j;
  }
  return comps;
}

namespace {

std::optional<std::string> resolve_impl(std::string_view path,
                                        bool last_must_exist,
                                        entry_status* found,
                                        dos_looks* looks = nullptr) {
  if (found != nullptr) *found = entry_status{};
  std::string base;
  std::string_view rest;
  if (!split_base(path, base, rest)) return std::nullopt;
  const std::vector<std::string_view> comps = components(rest);
  if (comps.empty()) {
    if (base.empty()) base.assign(1, '.');
    if (!look(found, base, looks)) return std::nullopt;
    return base;
  }

  // Most paths are spelled as on disk: when the whole path, or all of it
  // but its last component, is there as spelled, the walk below would find
  // just that, so one or two lstats replace one per component.
  std::string parent = base;
  for (size_t c = 0; c + 1 < comps.size(); ++c) parent = join(parent, comps[c]);
  std::string whole = join(parent, comps.back());
  struct stat st;
  // A name that the cached listing of its directory lacks is most likely
  // missing: the listing, once the directory's status shows it current,
  // answers without a look at the entry.
  struct stat parent_st {};
  bool parent_known = false;
  if (!parent.empty() && dir_hints_lack(parent, comps.back()) &&
      looked_lstat(looks, parent, parent_st, true) == 0 &&
      S_ISDIR(parent_st.st_mode)) {
    parent_known = true;
    if (dir_surely_lacks(parent_st, comps.back())) {
      tell_dir(found, parent_st);
      return whole;
    }
  }
  if (looked_lstat(looks, whole, st) == 0) {
    tell(found, whole, st);
    return whole;
  }
  if (!missing(errno)) {
    fail(errno);
    return std::nullopt;
  }
  if (parent_known) st = parent_st;
  if (errno == ENOENT && (parent.empty() || parent_known ||
                          looked_lstat(looks, parent, st, true) == 0)) {
    // The parent's status is the one the cache wants, unless it is a link.
    const bool known = !parent.empty() && !S_ISLNK(st.st_mode);
    if (!resolve_step(parent, comps.back(), !last_must_exist, true,
                      known ? &st : nullptr))
      return std::nullopt;
    if (parent != whole && !look(found, parent)) return std::nullopt;
    if (known) tell_dir(found, st);
    return parent;
  }
  if (!missing(errno)) {
    fail(errno);
    return std::nullopt;
  }

  std::string host = base;
  for (size_t c = 0; c < comps.size(); ++c)
    if (!resolve_step(host, comps[c],
                      !last_must_exist && c + 1 == comps.size()))
      return std::nullopt;
  if (!look(found, host)) return std::nullopt;
  return host;
}

}  // namespace

std::optional<std::string> resolve(std::string_view path, entry_status* found,
                                   dos_looks* looks) {
  return resolve_impl(path, false, found, looks);
}

int looked_lstat(dos_looks* looks, const std::string& path, struct stat& st,
                 bool for_listing) {
  if (looks == nullptr) return sys().lstat(path.c_str(), &st);
  looks_memo& memo = looks_of(*looks);
  auto at = memo.dirs.find(path);
  if (at != memo.dirs.end() &&
      (!for_listing || (memo.round != 0 && at->second.round == memo.round))) {
    st = at->second.st;
    return 0;
  }
  const int r = sys().lstat(path.c_str(), &st);
  if (r == 0 && S_ISDIR(st.st_mode))
    memo.dirs.insert_or_assign(path, looks_memo::kept{st, memo.round});
  return r;
}

looks_memo& looks_of(dos_looks& looks) { return *looks.memo_; }

}  // namespace dos_detail

dos_looks::dos_looks() : memo_(std::make_unique<dos_detail::looks_memo>()) {}
dos_looks::~dos_looks() = default;
void dos_looks::forget() { memo_->dirs.clear(); }

namespace dos_detail {

std::optional<std::string> resolve_dir(std::string_view dir,
                                       entry_status* found) {
  if (dir.empty()) {
    if (!look(found, ".")) return std::nullopt;
    return std::string(".");
  }
  return resolve_impl(dir, true, found);
}

std::optional<std::string> spelled_host(std::string_view path) {
  std::string host;
  std::string_view rest;
  if (!split_base(path, host, rest)) return std::nullopt;
  const std::vector<std::string_view> comps = components(rest);
  if (comps.empty()) return std::nullopt;
  for (std::string_view c : comps) host = join(host, c);
  return host;
}

std::optional<std::string> resolve_as_spelled(std::string_view path) {
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  std::optional<std::string> host = resolve_dir(dir);
  if (host && !name.empty()) {
    if (host->back() != '/') *host += '/';
    *host += name;
  }
  return host;
}

void split_host(const std::string& host_path, std::string& dir,
                std::string& name) {
  size_t cut = host_path.rfind('/');
  if (cut == std::string::npos) {
    dir.clear();
    name = host_path;
  } else {
    dir = host_path.substr(0, cut == 0 ? 1 : cut);
    name = host_path.substr(cut + 1);
  }
}

}  // namespace dos_detail

std::optional<std::string> dos_host_path(std::string_view path) {
  std::optional<std::string> host = dos_detail::resolve(path);
  if (host) *host = dos_detail::shown_host(std::move(*host));
  return host;
}

char dos_unmapped_drive(std::string_view path) {
  char letter = dos_detail::drive_letter(path);
  return letter != 0 && dos_detail::drive_root(letter) == nullptr ? letter : 0;
}

std::string dos_drive_host(std::string_view path) {
  const char letter = dos_detail::drive_letter(path);
  const char* root = letter ? dos_detail::drive_root(letter) : nullptr;
  if (root == nullptr) return "";
  std::string host = root;
  std::string_view rest = path.substr(2);  // "C:X" counts from the root
  if (!rest.empty() && !dos_detail::is_sep(rest[0]) && host.back() != '/')
    host += '/';
  for (char c : rest) {
    if (!dos_detail::is_sep(c)) {
      host += c;
    } else if (host.empty() || host.back() != '/') {
      host += '/';
    }
  }
  return host;
}

void dos_split_last(std::string_view path, std::string_view& dir,
                    std::string_view& name) {
  size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  size_t cut = start;
  for (size_t i = start; i < path.size(); ++i)
    if (dos_detail::is_sep(path[i])) cut = i + 1;
  dir = path.substr(0, cut);
  name = path.substr(cut);
}

}  // namespace vantok
