// The power-cut journal of the fault injector: what the run changed and
// has not made durable yet, and the undoing of it at the cut, as a machine
// that loses power leaves the disk when it comes back.
//
// File data is journalled per file (device and inode): the bytes and
// permission bits it had when first changed since its last flush, and a
// descriptor of our own to put them back with. Directory changes are
// journalled as steps, each with the directory whose flush makes it
// durable; a removed or replaced file keeps its bytes here, and the file
// itself under a stash name beside it (hidden from the run's listings), so
// that it comes back as the very file it was, as an undone change of a
// directory brings back the entry it removed. Everything is kept in memory: the journal is for the small
// trees of tests.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "journal.h"

namespace vantok::dos_detail {
namespace {

constexpr size_t sector = 512;

struct file_key {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const file_key& o) const {
    return dev != o.dev ? dev < o.dev : ino < o.ino;
  }
  bool operator==(const file_key& o) const {
    return dev == o.dev && ino == o.ino;
  }
};

file_key key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A file whose data changed since its last flush.
struct dirty_file {
  long id;  // a number of its own: the key of a removed file may be reused
  file_key key;
  int fd = -1;  // our own descriptor of it, open for writing
  std::string before;
  mode_t mode = 0;
};

enum step_kind { created, removed, renamed, made_dir };

// One directory change not yet durable.
struct step {
  step_kind kind;
  file_key dir;      // the directory whose flush makes it durable
  std::string path;  // the entry (for a rename: where it went)
  std::string from;  // a rename: where it was
  file_key entry;    // what was created or moved
  // A file removed, or replaced by the rename, and what it held.
  bool had_file = false;
  long old_dirty = 0;  // the dirty_file it was then, if any
  std::string old_bytes;
  mode_t old_mode = 0;
  struct timespec old_mtime {};  // its times come back with it
  std::string stash;  // a second name of the file removed or replaced
};

struct journal {
  bool on = false;
  uint64_t seed = 0;
  std::vector<dirty_file> files;  // in the order first changed
  long next_id = 1;
  std::vector<step> steps;  // in the order made
  long stashes = 0;
};

journal& j() {
  static journal state;
  return state;
}

// A path through a descriptor's link (/proc/self/fd/N/...) as the path of
// what the descriptor names, so that the journal can still reach it once
// the descriptor is closed.
std::string lasting(const char* path) {
  constexpr std::string_view fds = "/proc/self/fd/";
  std::string_view p = path;
  if (!p.starts_with(fds)) return std::string(p);
  const size_t cut = p.find('/', fds.size());
  const std::string link(p.substr(0, cut));
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || target[0] != '/') return std::string(p);
  std::string out(target, static_cast<size_t>(n));
  if (cut != std::string_view::npos && p.substr(cut) != "/.")
    out += p.substr(cut);
  return out;
}

// Keeps errno across the journal's own calls.
struct errno_keeper {
  int saved = errno;
  ~errno_keeper() { errno = saved; }
};

std::string parent_of(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool dir_key(const std::string& path, file_key& key) {
  struct stat st;
  if (::stat(parent_of(path).c_str(), &st) != 0) return false;
  key = key_of(st);
  return true;
}

bool read_all_fd(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t r = ::pread(fd, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    out.append(buf, static_cast<size_t>(r));
    at += r;
  }
}

// The bytes of an open file, also when it is open for writing only.
bool read_open_file(int fd, std::string& out) {
  if (read_all_fd(fd, out)) return true;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int rfd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (rfd < 0) return false;
  bool ok = read_all_fd(rfd, out);
  ::close(rfd);
  return ok;
}

// A regular file at path, read whole, with its identity and bits.
bool capture(const std::string& path, step& s) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool ok = read_all_fd(fd, s.old_bytes);
  ::close(fd);
  if (!ok) return false;
  s.had_file = true;
  s.old_mode = st.st_mode & 07777;
  s.old_mtime = st.st_mtim;
  // A file with changes not durable stays open here, so its key cannot
  // pass to another file while the record lasts.
  for (const dirty_file& f : j().files)
    if (f.key == key_of(st)) s.old_dirty = f.id;
  return true;
}

// A second name for the file at path, so that its removal can be undone
// with the file itself; none when that cannot be had.
std::string stash(const std::string& path) {
  const std::string name = parent_of(path) + "/" + powercut_stash_prefix +
                           std::to_string(::getpid()) + "-" +
                           std::to_string(++j().stashes);
  return ::link(path.c_str(), name.c_str()) == 0 ? name : "";
}

void drop_stash(const step& s) {
  if (!s.stash.empty()) ::unlink(s.stash.c_str());
}

dirty_file* find_dirty(const file_key& key) {
  for (dirty_file& f : j().files)
    if (f.key == key) return &f;
  return nullptr;
}

// Starts the record of a file's data unless it has one; before is what it
// held (read from fd when not given).
void note_dirty(int fd, const struct stat& st, const std::string* before) {
  if (!S_ISREG(st.st_mode) || find_dirty(key_of(st))) return;
  dirty_file f;
  f.id = j().next_id++;
  f.key = key_of(st);
  f.mode = st.st_mode & 07777;
  if (before)
    f.before = *before;
  else if (!read_open_file(fd, f.before))
    return;
  f.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (f.fd < 0) return;
  j().files.push_back(std::move(f));
}

void note_step(step s, const std::string& durable_in) {
  if (!dir_key(durable_in, s.dir)) return;
  j().steps.push_back(std::move(s));
}

// splitmix64: a small generator whose sequence the seed fixes.
struct pieces {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  bool coin() { return next() & 1; }
};

bool write_all_fd(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Sector i of a file's bytes; past their end, zeros.
std::string sector_of(const std::string& bytes, size_t at, size_t n) {
  std::string s(n, '\0');
  if (at < bytes.size())
    bytes.copy(s.data(), std::min(n, bytes.size() - at), at);
  return s;
}

// What a file holds after the cut: all of its data before the change for
// seed 0, else each sector old or new and the old or the new length.
std::string image_after(const dirty_file& f, const std::string& now,
                        pieces* rng, mode_t& mode) {
  mode = f.mode;
  if (rng == nullptr) return f.before;
  struct stat st;
  if (rng->coin() && ::fstat(f.fd, &st) == 0) mode = st.st_mode & 07777;
  size_t len = rng->coin() ? now.size() : f.before.size();
  std::string out;
  for (size_t at = 0; at < len; at += sector) {
    size_t n = std::min(sector, len - at);
    out += sector_of(rng->coin() ? now : f.before, at, n);
  }
  return out;
}

bool entry_is(const std::string& path, const file_key& key) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && key_of(st) == key;
}

bool absent(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void recreate(const std::string& path, const std::string& bytes, mode_t mode,
              const struct timespec& mtime) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all_fd(fd, bytes);
  ::fchmod(fd, mode);
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ::futimens(fd, times);
  ::close(fd);
}

}  // namespace

void journal_start(uint64_t seed) {
  journal_stop();
  j().on = true;
  j().seed = seed;
}

void journal_stop() {
  for (dirty_file& f : j().files) ::close(f.fd);
  for (const step& s : j().steps) drop_stash(s);
  j() = journal{};
}

int journal_open(const dos_syscalls& calls, const char* given, int flags,
                 unsigned mode) {
  const std::string real = lasting(given);
  const char* path = real.c_str();
  struct stat before_st;
  bool existed = ::lstat(path, &before_st) == 0;
  std::string before;
  bool truncating = existed && (flags & O_TRUNC) &&
                    S_ISREG(before_st.st_mode) &&
                    !find_dirty(key_of(before_st));
  if (truncating) {
    step probe{};
    truncating = capture(path, probe);
    before = std::move(probe.old_bytes);
  }
  int fd = calls.open(given, flags, mode);
  if (fd < 0 || !j().on) return fd;
  errno_keeper keep;
  struct stat st;
  if (::fstat(fd, &st) != 0) return fd;
  if (!existed && (flags & O_CREAT)) {
    step s{};
    s.kind = created;
    s.path = path;
    s.entry = key_of(st);
    note_step(std::move(s), path);
  }
  if (truncating && key_of(st) == key_of(before_st))
    note_dirty(fd, st, &before);
  return fd;
}

void journal_data(int fd) {
  if (!j().on) return;
  errno_keeper keep;
  struct stat st;
  if (::fstat(fd, &st) == 0) note_dirty(fd, st, nullptr);
}

void journal_flushed(int fd) {
  if (!j().on) return;
  errno_keeper keep;
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  const file_key key = key_of(st);
  if (S_ISDIR(st.st_mode)) {
    auto& steps = j().steps;
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [&](const step& s) {
                                 if (s.dir != key) return false;
                                 drop_stash(s);
                                 return true;
                               }),
                steps.end());
    return;
  }
  auto& files = j().files;
  for (auto it = files.begin(); it != files.end(); ++it)
    if (it->key == key) {
      ::close(it->fd);
      files.erase(it);
      return;
    }
}

bool journal_fresh(const char* path) {
  if (!j().on) return false;
  errno_keeper keep;
  int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  const std::string nothing;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) note_dirty(fd, st, &nothing);
  ::close(fd);
  return ok && find_dirty(key_of(st)) != nullptr;
}

void journal_flushed_fs(int fd) {
  if (!j().on) return;
  errno_keeper keep;
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  const dev_t dev = st.st_dev;
  auto& steps = j().steps;
  steps.erase(std::remove_if(steps.begin(), steps.end(),
                             [&](const step& s) { return s.dir.dev == dev; }),
              steps.end());
  auto& files = j().files;
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const dirty_file& f) {
                               if (f.key.dev != dev) return false;
                               ::close(f.fd);
                               return true;
                             }),
              files.end());
}

int journal_rename(const dos_syscalls& calls, const char* given_from,
                   const char* given_to, bool replace) {
  const std::string real_from = lasting(given_from),
                    real_to = lasting(given_to);
  const char* from = real_from.c_str();
  const char* to = real_to.c_str();
  step s{};
  s.kind = renamed;
  s.from = from;
  s.path = to;
  struct stat st;
  bool known = j().on && ::lstat(from, &st) == 0;
  if (known) {
    s.entry = key_of(st);
    if (replace && capture(to, s)) s.stash = stash(to);
  }
  int r = replace ? calls.rename_replace(given_from, given_to)
                  : calls.rename_noreplace(given_from, given_to);
  if (r != 0 || !known) {
    drop_stash(s);
    return r;
  }
  errno_keeper keep;
  note_step(std::move(s), to);
  return r;
}

int journal_unlink(const dos_syscalls& calls, const char* given) {
  const std::string real = lasting(given);
  const char* path = real.c_str();
  step s{};
  s.kind = removed;
  s.path = path;
  bool known = j().on && capture(path, s);
  if (known) s.stash = stash(path);
  int r = calls.unlink(given);
  if (r != 0 || !known) {
    drop_stash(s);
    return r;
  }
  errno_keeper keep;
  note_step(std::move(s), path);
  return r;
}

void journal_made_dir(const char* given) {
  if (!j().on) return;
  const std::string real = lasting(given);
  const char* path = real.c_str();
  errno_keeper keep;
  step s{};
  s.kind = made_dir;
  s.path = path;
  struct stat st;
  if (::lstat(path, &st) != 0) return;
  s.entry = key_of(st);
  note_step(std::move(s), path);
}

void power_cut() {
  journal& jr = j();
  pieces gen{jr.seed};
  pieces* rng = jr.seed == 0 ? nullptr : &gen;

  // File data first, through our own descriptors (the names may be
  // anywhere by now); a removed file that comes back below gets the same
  // bytes.
  std::map<long, std::pair<std::string, mode_t>> images;  // by id
  for (const dirty_file& f : jr.files) {
    std::string now;
    if (!read_open_file(f.fd, now)) now = f.before;
    mode_t mode;
    std::string image = image_after(f, now, rng, mode);
    if (::ftruncate(f.fd, 0) == 0 && ::lseek(f.fd, 0, SEEK_SET) == 0)
      write_all_fd(f.fd, image);
    ::fchmod(f.fd, mode);
    images[f.id] = {std::move(image), mode};
  }

  // Directory changes: in each directory the oldest up to a point stay
  // (none for seed 0), the others are undone, newest first.
  std::vector<bool> undo(jr.steps.size(), true);
  if (rng != nullptr) {
    std::map<file_key, std::vector<size_t>> per_dir;
    std::vector<file_key> order;
    for (size_t i = 0; i < jr.steps.size(); ++i) {
      auto [it, fresh] = per_dir.try_emplace(jr.steps[i].dir);
      if (fresh) order.push_back(jr.steps[i].dir);
      it->second.push_back(i);
    }
    for (const file_key& d : order) {
      const std::vector<size_t>& idx = per_dir[d];
      size_t kept = static_cast<size_t>(rng->next() % (idx.size() + 1));
      for (size_t n = 0; n < kept; ++n) undo[idx[n]] = false;
    }
  }
  auto bring_back = [&](const step& s, const std::string& at) {
    if (!s.had_file || !absent(at)) return;
    // The file itself, its data already as the cut leaves it.
    if (!s.stash.empty() && ::rename(s.stash.c_str(), at.c_str()) == 0) return;
    auto image = images.find(s.old_dirty);
    if (s.old_dirty != 0 && image != images.end())
      recreate(at, image->second.first, image->second.second, s.old_mtime);
    else
      recreate(at, s.old_bytes, s.old_mode, s.old_mtime);
  };
  for (size_t i = jr.steps.size(); i-- > 0;) {
    const step& s = jr.steps[i];
    if (!undo[i]) {
      drop_stash(s);
      continue;
    }
    switch (s.kind) {
      case created:
        if (entry_is(s.path, s.entry)) ::unlink(s.path.c_str());
        break;
      case made_dir:
        if (entry_is(s.path, s.entry)) ::rmdir(s.path.c_str());
        break;
      case removed:
        bring_back(s, s.path);
        break;
      case renamed:
        if (entry_is(s.path, s.entry) && absent(s.from))
          ::rename(s.path.c_str(), s.from.c_str());
        bring_back(s, s.path);
        break;
    }
    if (!s.stash.empty() && !absent(s.stash)) drop_stash(s);
  }
  ::raise(SIGKILL);
  ::_exit(137);  // not reached
}

}  // namespace vantok::dos_detail
