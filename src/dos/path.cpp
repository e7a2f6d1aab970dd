// DOS path resolution: drive letters, both separators, and names matched
// without regard to case, component by component.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {
namespace dos_detail {
namespace {

char fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (!r.empty() && r.back() != '/') r += '/';
  r += name;
  return r;
}

// Splits off the drive: base becomes the host directory the path starts
// from ("" for the current directory) and rest the components after it.
bool split_base(std::string_view path, std::string& base,
                std::string_view& rest) {
  if (path.size() >= 2 && path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(path[0]))) {
    std::string var = "VANTOK_DRIVE_";
    var += static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    const char* dir = std::getenv(var.c_str());
    if (dir == nullptr || *dir == '\0') return fail(ENOENT);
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

struct dir_closer {
  void operator()(DIR* d) const { closedir(d); }
};

// The entry of dir equal to name without regard to case, the first in byte
// order when several are. Nothing when there is none or dir cannot be read
// (the cause is recorded).
std::optional<std::string> scan_for(const std::string& dir,
                                    std::string_view name) {
  std::unique_ptr<DIR, dir_closer> d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) {
    fail(errno);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (dirent* e = readdir(d.get())) {
    std::string_view n = e->d_name;
    if (equal_nocase(n, name) && (!best || n < *best)) best = std::string(n);
  }
  if (!best) fail(ENOENT);
  return best;
}

std::optional<std::string> resolve_impl(std::string_view path,
                                        bool last_must_exist) {
  std::string host;
  std::string_view rest;
  if (!split_base(path, host, rest)) return std::nullopt;
  size_t i = 0;
  while (true) {
    while (i < rest.size() && is_sep(rest[i])) ++i;
    if (i == rest.size()) break;
    size_t j = i;
    while (j < rest.size() && !is_sep(rest[j])) ++j;
    std::string_view comp = rest.substr(i, j - i);
    size_t k = j;
    while (k < rest.size() && is_sep(rest[k])) ++k;
    bool last = k == rest.size();
    i = j;

    // The exact spelling costs one lstat; the directory is read only when
    // it is missing.
    std::string exact = join(host, comp);
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) {
      host = std::move(exact);
      continue;
    }
    if (errno != ENOENT) {
      fail(errno);
      return std::nullopt;
    }
    // The cache answers "no other spelling either" without a read.
    std::optional<std::string> found;
    if (dir_may_hold(host, comp))
      found = scan_for(host, comp);
    else
      fail(ENOENT);
    if (found) {
      host = join(host, *found);
    } else if (last && !last_must_exist) {
      host = std::move(exact);
    } else {
      return std::nullopt;
    }
  }
  if (host.empty()) host = ".";
  return host;
}

}  // namespace

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::optional<std::string> resolve(std::string_view path) {
  return resolve_impl(path, false);
}

std::optional<std::string> resolve_dir(std::string_view dir) {
  if (dir.empty()) return std::string(".");
  return resolve_impl(dir, true);
}

void split_last(std::string_view path, std::string_view& dir,
                std::string_view& name) {
  size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  size_t cut = start;
  for (size_t i = start; i < path.size(); ++i)
    if (is_sep(path[i])) cut = i + 1;
  dir = path.substr(0, cut);
  name = path.substr(cut);
}

}  // namespace dos_detail

std::optional<std::string> dos_host_path(std::string_view path) {
  return dos_detail::resolve(path);
}

}  // namespace vantok
