// Directory search with DOS wildcards and attribute masks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {
namespace {

using dos_detail::fail;

// '*' matches any run of characters, '?' any one; letters match in either
// case.
bool glob(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (pi < p.size() &&
               (p[pi] == '?' || upcase(p[pi]) == upcase(s[si]))) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// As DOS has it, a final ".*" also admits a name without an extension, so
// "*.*" finds every file.
bool name_matches(std::string_view pattern, std::string_view name) {
  if (glob(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.ends_with(".*") &&
         name.find('.') == std::string_view::npos &&
         glob(pattern.substr(0, pattern.size() - 2), name);
}

bool has_wildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Adds the entry to out when its kind and attributes are admitted by mask.
void consider(std::string_view name, const struct stat& st, unsigned mask,
              std::vector<dos_found>& out) {
  unsigned attrib;
  if (S_ISREG(st.st_mode))
    attrib = dos_attr_archive;
  else if (S_ISDIR(st.st_mode))
    attrib = dos_attr_directory;
  else
    return;
  if (name.starts_with('.')) attrib |= dos_attr_hidden;
  if (!(st.st_mode & S_IWUSR)) attrib |= dos_attr_readonly;
  if ((attrib & dos_attr_directory) && !(mask & dos_attr_directory)) return;
  if ((attrib & dos_attr_hidden) && !(mask & dos_attr_hidden)) return;
  uint32_t size = 0;
  if (S_ISREG(st.st_mode))
    size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu
                                   : static_cast<uint32_t>(st.st_size);
  out.push_back(dos_found{std::string(name), size, attrib,
                          static_cast<int64_t>(st.st_mtime)});
}

// Lists the DOS directory dir through the seam: each entry but . and ..
// goes to each with the directory's descriptor; a non-zero errno from it
// ends the listing as a failure. A directory that is not there has no
// entries.
template <class Each>
bool each_entry(std::string_view dir, Each&& each) {
  std::optional<std::string> host = dos_detail::resolve_dir(dir);
  if (!host) {
    int err = dos_last_error();
    return err == ENOENT || err == ENOTDIR;
  }
  dos_detail::dir_handle d(dos_detail::sys().opendir(host->c_str()));
  if (!d) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return true;
    return fail(err);
  }
  for (;;) {
    errno = 0;
    const dirent* e = dos_detail::sys().readdir(d.get());
    if (e == nullptr) break;
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (const int err = each(*e, dirfd(d.get())); err != 0) return fail(err);
  }
  if (errno != 0) return fail(errno);
  return true;
}

}  // namespace

bool dos_find_after(std::string_view pattern, unsigned mask,
                    std::string_view after, size_t limit,
                    std::vector<dos_found>& out, bool& more) {
  out.clear();
  more = false;
  limit = std::max<size_t>(limit, 1);
  const auto by_name = [](const dos_found& a, const dos_found& b) {
    return a.name < b.name;
  };
  // Past twice the limit the largest go, so that a directory of any size
  // takes no more than that.
  const auto bounded = [&] {
    if (out.size() < limit || out.size() - limit < limit) return;
    std::nth_element(out.begin(), out.begin() + static_cast<long>(limit),
                     out.end(), by_name);
    out.erase(out.begin() + static_cast<long>(limit), out.end());
    more = true;
  };
  while (pattern.size() > 1 && dos_detail::is_sep(pattern.back()))
    pattern.remove_suffix(1);
  std::string_view dir, name;
  dos_split_last(pattern, dir, name);
  if (name.empty()) return true;
  // A plain name spelled as on disk is found by one lookup of the whole
  // path; an exact-case entry is the one a DOS path names.
  const bool plain = !has_wildcards(name) && name != "." && name != "..";
  if (plain) {
    dos_detail::entry_status st;
    std::optional<std::string> entry = dos_detail::resolve(pattern, &st);
    if (!entry) {
      int err = dos_last_error();
      return err == ENOENT || err == ENOTDIR;
    }
    if (!st.exists) return true;  // not in any spelling
    if (name <= after) return true;
    if (entry->ends_with(name) &&
        (entry->size() == name.size() ||
         (*entry)[entry->size() - name.size() - 1] == '/')) {
      consider(name, st.st, mask, out);
      return true;
    }
  }
  const bool listed = each_entry(dir, [&](const dirent& e, int dir_fd) {
    std::string_view n = e.d_name;
    if (n <= after || !name_matches(name, n)) return 0;
    // The listing's type is enough where only names are wanted.
    if ((mask & dos_find_names) && e.d_type == DT_REG) {
      const unsigned attrib =
          dos_attr_archive | (n.starts_with('.') ? dos_attr_hidden : 0u);
      if (!(attrib & dos_attr_hidden) || (mask & dos_attr_hidden))
        out.push_back(dos_found{std::string(n), 0xFFFFFFFFu, attrib, 0});
      bounded();
      return 0;
    }
    struct stat st;
    if (dos_detail::sys().fstatat(dir_fd, e.d_name, &st, 0) != 0)
      // An entry removed since the listing is simply not there.
      return errno == ENOENT ? 0 : errno;
    consider(n, st, mask, out);
    bounded();
    return 0;
  });
  if (!listed) return false;
  std::sort(out.begin(), out.end(), by_name);
  if (out.size() > limit) {
    out.resize(limit);
    more = true;
  }
  return true;
}

bool dos_find(std::string_view pattern, unsigned mask,
              std::vector<dos_found>& out) {
  bool more = false;
  return dos_find_after(pattern, mask, {}, SIZE_MAX, out, more);
}

bool dos_each_name(std::string_view dir,
                   const std::function<void(std::string_view)>& each) {
  return each_entry(dir, [&](const dirent& e, int) {
    each(e.d_name);
    return 0;
  });
}

int16_t exist(std::string_view path) { return dos_exists(path) == 1 ? 1 : 0; }

int dos_exists(std::string_view path) {
  std::vector<dos_found> found;
  if (!dos_find(path, dos_attr_hidden, found)) return -1;
  return found.empty() ? 0 : 1;
}

result<bool> dos_look(std::string_view path) {
  const int there = dos_exists(path);
  if (there < 0) return failure{dos_last_error(), std::string(path)};
  return there == 1;
}

}  // namespace vantok
