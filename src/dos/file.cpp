// Open files in text and binary mode, temporary files, rename and delete.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {

using dos_detail::fail;
using dos_detail::shared_dir;
using dos_detail::sys;

namespace {

constexpr char ctrl_z = 0x1a;
// Raw bytes fetched per read in text mode: callers read ticket lines a
// character at a time.
constexpr size_t text_chunk = 4096;

// Writes all n bytes, going on after short writes. Returns the count stored
// (less than n after a failure, whose cause is recorded), or -1 when the
// first call fails.
long write_host(int fd, const char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    long r = sys().write(fd, p + done, n - done);
    if (r < 0) {
      fail(errno);
      return done ? static_cast<long>(done) : -1;
    }
    if (r == 0) {
      fail(ENOSPC);
      break;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

int host_whence(int whence) {
  switch (whence) {
    case dos_seek_set:
      return SEEK_SET;
    case dos_seek_cur:
      return SEEK_CUR;
    case dos_seek_end:
      return SEEK_END;
  }
  return -1;
}

constexpr std::string_view temp_digits = "0123456789abcdefghijklmnopqrstuvwxyz";
// The temporary name's suffix: a '~' and this many of temp_digits.
constexpr size_t temp_random = 5;
constexpr size_t temp_longest_target = 200;

// A name for a temporary file: hidden (leading '.'), after the file it is
// for, with a suffix that differs on every call.
std::string temp_name(std::string_view near_name) {
  static unsigned long counter = 0;
  unsigned long x = static_cast<unsigned long>(sys().getpid()) * 2654435761ul ^
                    static_cast<unsigned long>(sys().clock_ns(CLOCK_REALTIME)) ^
                    (++counter * 0x9e3779b97f4a7c15ul);
  std::string name = ".";
  if (near_name.size() < temp_longest_target) {
    name += near_name;
    name += '.';
  }
  name += '~';
  for (size_t i = 0; i < temp_random; ++i) {
    name += temp_digits[x % temp_digits.size()];
    x /= temp_digits.size();
  }
  return name;
}

std::string host_dir_of(const std::string& host_path) {
  std::string dir, name;
  dos_detail::split_host(host_path, dir, name);
  return dir;
}

// Adds group read and write to the open file fd in a shared directory. The
// set-group-ID directory has given a new file its group already. Only the
// owner may change the bits; for anyone else the file stays as it is, and
// it serves the run that opened it all the same.
void share_with_group(int fd, const std::string& host_dir) {
  if (!shared_dir(host_dir)) return;
  struct stat st;
  if (sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const uid_t me = dos_detail::effective_uid();
  if (st.st_uid != me && me != 0) return;
  // A file of several names is another file's too: its bits stay.
  if (st.st_nlink != 1) return;
  const unsigned perm = (st.st_mode & 07777) | 0660u;
  if (perm != (st.st_mode & 07777)) sys().fchmod(fd, perm);
}

void fill_status(const struct stat& st, dos_status& out) {
  out.size = static_cast<int64_t>(st.st_size);
  out.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.mtime_ns = st.st_mtim.tv_nsec;
  out.ctime = static_cast<int64_t>(st.st_ctim.tv_sec);
  out.ctime_ns = st.st_ctim.tv_nsec;
  out.perm = st.st_mode & 07777;
  out.regular = S_ISREG(st.st_mode);
  out.directory = S_ISDIR(st.st_mode);
  out.link = S_ISLNK(st.st_mode);
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  out.links = static_cast<uint64_t>(st.st_nlink);
  const uid_t me = dos_detail::effective_uid();
  out.mine = me == 0 || st.st_uid == me;
}

}  // namespace

dos_file::dos_file(dos_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      eof_(other.eof_),
      host_path_(std::move(other.host_path_)),
      rbuf_(std::move(other.rbuf_)),
      rpos_(std::exchange(other.rpos_, 0)),
      opened_(std::exchange(other.opened_, std::nullopt)) {}

dos_file& dos_file::operator=(dos_file&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    eof_ = other.eof_;
    host_path_ = std::move(other.host_path_);
    rbuf_ = std::move(other.rbuf_);
    rpos_ = std::exchange(other.rpos_, 0);
    opened_ = std::exchange(other.opened_, std::nullopt);
  }
  return *this;
}

dos_file::~dos_file() { release(); }

// A file given up without close(): nobody is told of a failing close, so it
// must not replace the cause of a failure the caller is about to read.
void dos_file::release() {
  if (fd_ < 0) return;
  const int saved = errno;
  sys().close(std::exchange(fd_, -1));
  drop_readahead();
  errno = saved;
}

size_t dos_file::unread() const { return rbuf_.size() - rpos_; }

void dos_file::drop_readahead() {
  rbuf_.clear();
  rpos_ = 0;
  eof_ = false;
}

bool dos_file::sync_position() {
  if (unread() > 0 &&
      sys().lseek(fd_, -static_cast<long long>(unread()), SEEK_CUR) < 0)
    return fail(errno);
  drop_readahead();
  return true;
}

long dos_file::read(void* buf, size_t n) {
  if (fd_ < 0) {
    fail(EBADF);
    return -1;
  }
  if (!(mode_ & dos_text)) {
    long r = sys().read(fd_, buf, n);
    if (r < 0) fail(errno);
    return r;
  }
  char* out = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n && !eof_) {
    if (rpos_ == rbuf_.size()) {
      rbuf_.assign(text_chunk, '\0');
      rpos_ = 0;
      long r = sys().read(fd_, rbuf_.data(), text_chunk);
      rbuf_.erase(rbuf_.begin() + (r > 0 ? r : 0), rbuf_.end());
      if (r < 0) {
        fail(errno);
        return got ? static_cast<long>(got) : -1;
      }
      if (r == 0) {
        // Remembered like a Ctrl-Z, so that a reader going on to the end
        // is not sent to the disk again for it.
        eof_ = true;
        break;
      }
    }
    while (rpos_ < rbuf_.size() && got < n) {
      char c = rbuf_[rpos_];
      if (c == ctrl_z) {
        eof_ = true;  // rpos_ stays on it: tell() reports where data ends
        break;
      }
      ++rpos_;
      if (c != '\r') out[got++] = c;
    }
  }
  return static_cast<long>(got);
}

std::string dos_text_image(std::string_view text) {
  std::string image;
  image.reserve(text.size() + text.size() / 8 + 2);
  for (char c : text) {
    if (c == '\n') image += '\r';
    image += c;
  }
  return image;
}

long dos_file::write(const void* buf, size_t n) {
  if (fd_ < 0) {
    fail(EBADF);
    return -1;
  }
  if (!sync_position()) return -1;
  const char* in = static_cast<const char*>(buf);
  if (!(mode_ & dos_text)) return write_host(fd_, in, n);

  const std::string image = dos_text_image(std::string_view(in, n));
  long w = write_host(fd_, image.data(), image.size());
  if (w < 0 || static_cast<size_t>(w) == image.size())
    return w < 0 ? -1 : static_cast<long>(n);
  // Count the caller's bytes that reached the file whole.
  size_t stored = 0, pos = 0;
  while (stored < n) {
    size_t need = in[stored] == '\n' ? 2 : 1;
    if (pos + need > static_cast<size_t>(w)) break;
    pos += need;
    ++stored;
  }
  return static_cast<long>(stored);
}

long dos_file::copy_from(dos_file& in, size_t n) {
  if (fd_ < 0 || in.fd_ < 0) {
    fail(EBADF);
    return -1;
  }
  if ((mode_ | in.mode_) & dos_text || in.unread() > 0 ||
      sys().copy_range == nullptr)
    return dos_copy_by_hand;
  if (!sync_position()) return -1;
  long r = sys().copy_range(in.fd_, fd_, n);
  if (r >= 0) return r;
  if (errno == EXDEV || errno == EOPNOTSUPP) return dos_copy_by_hand;
  fail(errno);
  return -1;
}

bool dos_file::seek(long offset, int whence) {
  if (fd_ < 0) return fail(EBADF);
  int w = host_whence(whence);
  if (w < 0) return fail(EINVAL);
  long long off = offset;
  if (w == SEEK_CUR) off -= static_cast<long long>(unread());
  if (sys().lseek(fd_, off, w) < 0) return fail(errno);
  drop_readahead();
  return true;
}

long dos_file::tell() {
  if (fd_ < 0) {
    fail(EBADF);
    return -1;
  }
  long long r = sys().lseek(fd_, 0, SEEK_CUR);
  if (r < 0) {
    fail(errno);
    return -1;
  }
  return static_cast<long>(r - static_cast<long long>(unread()));
}

bool dos_file::truncate(long length) {
  if (fd_ < 0) return fail(EBADF);
  if (length < 0) return fail(EINVAL);
  drop_readahead();
  if (sys().ftruncate(fd_, length) != 0) return fail(errno);
  if (sys().lseek(fd_, length, SEEK_SET) < 0) return fail(errno);
  return true;
}

bool dos_file::sync() {
  if (fd_ < 0) return fail(EBADF);
  if (sys().fsync(fd_) != 0) return fail(errno);
  return true;
}

bool dos_file::lock() {
  if (fd_ < 0) return fail(EBADF);
  if (sys().flock(fd_, LOCK_EX) != 0) return fail(errno);
  return true;
}

bool dos_file::unlock() {
  if (fd_ < 0) return fail(EBADF);
  if (sys().flock(fd_, LOCK_UN) != 0) return fail(errno);
  return true;
}

bool dos_file::opened_status(dos_status& out) {
  if (fd_ < 0) return fail(EBADF);
  if (!opened_) return status(out);
  out = *opened_;
  return true;
}

bool dos_file::status(dos_status& out) {
  if (fd_ < 0) return fail(EBADF);
  struct stat st;
  if (sys().fstat(fd_, &st) != 0) return fail(errno);
  fill_status(st, out);
  return true;
}

bool dos_file::set_permissions(unsigned perm) {
  if (fd_ < 0) return fail(EBADF);
  if (perm > 07777) return fail(EINVAL);
  if (sys().fchmod(fd_, perm) != 0) return fail(errno);
  return true;
}

bool dos_file::set_mtime(int64_t mtime, long mtime_ns) {
  if (fd_ < 0) return fail(EBADF);
  if (mtime_ns < 0 || mtime_ns > 999999999) return fail(EINVAL);
  const struct timespec times[2] = {{0, UTIME_OMIT},
                                    {static_cast<time_t>(mtime), mtime_ns}};
  if (sys().futimens(fd_, times) != 0) return fail(errno);
  return true;
}

long dos_file::length() {
  if (fd_ < 0) {
    fail(EBADF);
    return -1;
  }
  struct stat st;
  if (sys().fstat(fd_, &st) != 0) {
    fail(errno);
    return -1;
  }
  return static_cast<long>(st.st_size);
}

bool dos_file::close() {
  if (fd_ < 0) return true;
  int fd = std::exchange(fd_, -1);
  drop_readahead();
  if (sys().close(fd) != 0) return fail(errno);
  return true;
}

dos_file dos_open(std::string_view path, unsigned mode) {
  dos_file f;
  unsigned access = mode & (dos_read | dos_readwrite);
  // What is written is never reached through a link, nor a FIFO or device.
  if (access == dos_readwrite) mode |= dos_regular;
  if ((access != dos_read && access != dos_readwrite) ||
      (access == dos_read && (mode & (dos_truncate | dos_append)))) {
    fail(EINVAL);
    return f;
  }
  if (path.empty()) {
    fail(ENOENT);
    return f;
  }
  int flags = (access == dos_read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (mode & dos_create) flags |= O_CREAT;
  if ((mode & dos_create) && (mode & dos_exclusive)) flags |= O_EXCL;
  if (mode & dos_truncate) flags |= O_TRUNC;
  if (mode & dos_append) flags |= O_APPEND;
  // Without waiting on a FIFO, and never through a link: what is opened is
  // checked below.
  if (mode & dos_regular) flags |= O_NOFOLLOW | O_NONBLOCK;

  std::optional<std::string> host;
  int fd = -1;
  // Most paths are spelled as on disk (names read from a listing): opened
  // as spelled first, a file is found by the open itself. Only a missing
  // name pays for the resolution, which then decides; any other failure
  // is what the resolution would have met too.
  if (!(flags & O_CREAT) && !(mode & dos_as_spelled)) {
    host = dos_detail::spelled_host(path);
    if (host) {
      fd = sys().open(host->c_str(), flags, 0666);
      if (fd < 0 && !dos_detail::missing(errno)) {
        fail(errno);
        return f;
      }
    }
  }
  if (fd < 0) {
    host = (mode & dos_as_spelled) ? dos_detail::resolve_as_spelled(path)
                                   : dos_detail::resolve(path);
    if (!host) return f;
    std::optional<dos_detail::dir_change> change;
    if (flags & O_CREAT)
      change.emplace(*host, (flags & O_EXCL) ? dos_detail::dir_change::absent
                                             : dos_detail::dir_change::unknown);
    fd = sys().open(host->c_str(), flags, 0666);
    if (fd < 0) {
      fail(errno);
      return f;
    }
    if (change) change->added();
  }
  // Linux opens a directory for reading (for writing it refuses); DOS does
  // not.
  if (access == dos_read || (mode & dos_regular)) {
    struct stat st;
    int err = 0;
    const bool known = sys().fstat(fd, &st) == 0;
    if (!known)
      err = (mode & dos_regular) ? errno : 0;
    else if (S_ISDIR(st.st_mode))
      err = EISDIR;
    else if ((mode & dos_regular) && !S_ISREG(st.st_mode))
      err = ENXIO;
    if (err != 0) {
      sys().close(fd);
      fail(err);
      return f;
    }
    // What a reader is told of the file as it opened it, without asking
    // again.
    if (known && access == dos_read) fill_status(st, f.opened_.emplace());
  }
  if (flags & O_CREAT) share_with_group(fd, host_dir_of(*host));
  f.fd_ = fd;
  f.mode_ = mode;
  f.host_path_ = dos_detail::shown_host(std::move(*host));
  return f;
}

dos_file dos_create_temp(std::string_view near_path, std::string& temp_path) {
  dos_file f;
  std::string_view dir, name;
  dos_split_last(near_path, dir, name);
  // Resolving the file itself resolves its directory on the way.
  std::optional<std::string> host_dir;
  dos_detail::entry_status near;
  if (!name.empty()) {
    if (std::optional<std::string> host =
            dos_detail::resolve(near_path, &near)) {
      std::string entry;
      dos_detail::split_host(*host, host_dir.emplace(), entry);
      if (host_dir->empty()) host_dir.emplace(1, '.');
    }
  } else {
    host_dir = dos_detail::resolve_dir(dir);
  }
  if (!host_dir) return f;

  unsigned perm = 0666;
  bool keep_perm = false;
  // A link's target is not the file being replaced: it lends nothing.
  if (near.exists && S_ISREG(near.own.st_mode)) {
    perm = near.own.st_mode & 0777;
    keep_perm = true;
  }

  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tname = temp_name(name);
    std::string host = *host_dir;
    if (host.back() != '/') host += '/';
    host += tname;
    dos_detail::dir_change change(host, dos_detail::dir_change::absent);
    int fd =
        sys().open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, perm);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fail(errno);
      return f;
    }
    change.added();
    // The umask must not narrow the bits the replaced file had, nor the
    // directory's group take the place of the file's own.
    if (keep_perm) {
      sys().fchmod(fd, perm);
      struct stat st;
      if (sys().fstat(fd, &st) == 0 && st.st_gid != near.own.st_gid)
        sys().fchown(fd, static_cast<unsigned>(-1),
                     static_cast<unsigned>(near.own.st_gid));
    }
    share_with_group(fd, *host_dir);
    f.fd_ = fd;
    f.mode_ = dos_readwrite;
    f.host_path_ = dos_detail::shown_host(std::move(host));
    temp_path = std::string(dir) + tname;
    return f;
  }
  fail(EEXIST);
  return f;
}

namespace {

// Renames from to to with the given call, keeping the directory cache right.
// to_known: whether to is there before.
bool tracked_rename(std::string_view from, std::string_view to, unsigned mode,
                    dos_detail::dir_change::before to_known,
                    int (*call)(const char*, const char*)) {
  using dos_detail::dir_change;
  dos_detail::entry_status at_dst;
  std::optional<std::string> dst = (mode & dos_as_spelled)
                                       ? dos_detail::resolve_as_spelled(to)
                                       : dos_detail::resolve(to, &at_dst);
  if (!dst) return false;
  const struct stat* dst_dir = at_dst.dir_known ? &at_dst.dir : nullptr;
  auto attempt = [&](const std::string& src) {
    if (dir_change::same_directory(src, *dst)) {
      dir_change both(src, *dst, to_known);
      if (call(src.c_str(), dst->c_str()) != 0) return false;
      both.renamed();
      return true;
    }
    dir_change gone(src, dir_change::present), made(*dst, to_known, dst_dir);
    if (call(src.c_str(), dst->c_str()) != 0) return false;
    gone.removed();
    made.added();
    return true;
  };
  // The source is most often spelled as on disk (a name from a listing):
  // tried as spelled first, only a missing name pays for its resolution.
  if (std::optional<std::string> spelled = dos_detail::spelled_host(from)) {
    if (attempt(*spelled)) return true;
    if (!dos_detail::missing(errno)) return fail(errno);
    dst_dir = nullptr;  // taken before the failed attempt: look anew
  }
  std::optional<std::string> src = dos_detail::resolve(from);
  if (!src) return false;
  if (!attempt(*src)) return fail(errno);
  return true;
}

}  // namespace

bool dos_rename(std::string_view from, std::string_view to, unsigned mode) {
  return tracked_rename(from, to, mode, dos_detail::dir_change::absent,
                        sys().rename_noreplace);
}

bool dos_replace(std::string_view from, std::string_view to, unsigned mode) {
  return tracked_rename(from, to, mode, dos_detail::dir_change::unknown,
                        sys().rename_replace);
}

bool dos_delete(std::string_view path) {
  std::optional<std::string> host = dos_detail::resolve(path);
  if (!host) return false;
  dos_detail::dir_change gone(*host, dos_detail::dir_change::present);
  if (sys().unlink(host->c_str()) != 0) return fail(errno);
  gone.removed();
  return true;
}

bool dos_is_temp(std::string_view name) {
  const size_t suffix = 1 + temp_random;  // "~" and the letters
  if (name.size() < 1 + suffix || name[0] != '.') return false;
  std::string_view tail = name.substr(name.size() - suffix);
  if (tail[0] != '~' ||
      tail.find_first_not_of(temp_digits, 1) != std::string_view::npos)
    return false;
  if (name.size() == 1 + suffix) return true;  // made for a long name
  // ".", the target (not empty), ".", the suffix.
  return name.size() >= 3 + suffix && name[name.size() - suffix - 1] == '.';
}

std::string dos_temp_target(std::string_view name) {
  if (!dos_is_temp(name) || name.size() == 2 + temp_random) return "";
  return std::string(name.substr(1, name.size() - 3 - temp_random));
}

void dos_delete_temporaries_of(std::string_view name) {
  std::vector<dos_found> found;
  if (!dos_find("*", dos_attr_hidden, found)) return;
  for (const dos_found& f : found)
    if (dos_temp_target(f.name) == name) dos_delete(f.name);
}

unsigned dos_create_permissions(std::string_view path) {
  unsigned mask = sys().umask(0);
  sys().umask(mask);
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  std::optional<std::string> host = dos_detail::resolve_dir(dir);
  const bool shared = host && shared_dir(*host);
  return (0666u & ~mask) | (shared ? 0660u : 0u);
}

bool dos_may_write(std::string_view path) {
  std::optional<std::string> host = dos_detail::resolve(path);
  if (!host) return false;
  struct stat st;
  if (sys().stat(host->c_str(), &st) != 0) return fail(errno);
  const uid_t uid = dos_detail::effective_uid();
  if (uid == 0) return true;
  // A directory is written through: its x bit is needed with its w bit.
  unsigned need = S_ISDIR(st.st_mode) ? (S_IWOTH | S_IXOTH) : S_IWOTH;
  bool member = st.st_gid == ::getegid();
  if (!member) {
    gid_t groups[256];
    int n = ::getgroups(256, groups);
    for (int i = 0; i < n && !member; ++i) member = groups[i] == st.st_gid;
  }
  if (st.st_uid == uid)
    need <<= 6;
  else if (member)
    need <<= 3;
  if ((st.st_mode & need) != need) return fail(EACCES);
  return true;
}

bool dos_status_of(std::string_view path, dos_status& out, dos_looks* looks) {
  // The resolution's own look at the entry is its status.
  dos_detail::entry_status found;
  if (!dos_detail::resolve(path, &found, looks)) return false;
  if (!found.exists) return fail(ENOENT);
  fill_status(found.own, out);
  return true;
}

file_id id_of(const dos_status& st, bool timed) {
  file_id id;
  id.device = st.device;
  id.size = st.size;
  id.timed = timed;
  if (timed) {
    id.mtime = st.mtime;
    id.mtime_ns = static_cast<int32_t>(st.mtime_ns);
  } else {
    id.inode = st.inode;
  }
  return id;
}

bool is_file(const dos_status& st, const file_id& id) {
  return id.size >= 0 && st.regular && !st.link && st.device == id.device &&
         st.size == id.size &&
         (id.timed ? st.mtime == id.mtime && st.mtime_ns == id.mtime_ns
                   : st.inode == id.inode);
}

namespace {

// What is at a DOS path against id, from its resolution's own look; host
// gets the host path it resolved to.
file_look look_at(std::string_view path, const file_id& id,
                  std::string& host) {
  dos_detail::entry_status found;
  std::optional<std::string> resolved = dos_detail::resolve(path, &found);
  if (!resolved)
    return dos_last_error() == ENOENT ? file_look::none : file_look::failed;
  if (!found.exists) {
    fail(ENOENT);
    return file_look::none;
  }
  dos_status st;
  fill_status(found.own, st);
  host = std::move(*resolved);
  return is_file(st, id) ? file_look::same : file_look::other;
}

}  // namespace

file_look look_for(std::string_view path, const file_id& id) {
  std::string host;
  return look_at(path, id, host);
}

file_look dos_delete_same(std::string_view path, const file_id& id) {
  std::string host;
  const file_look look = look_at(path, id, host);
  if (look != file_look::same) return look;
  dos_detail::dir_change gone(host, dos_detail::dir_change::present);
  if (sys().unlink(host.c_str()) != 0) {
    fail(errno);
    return file_look::failed;
  }
  gone.removed();
  return file_look::same;
}

namespace {

// At most this many deletions at once, and each helper thread is given at
// least deletions_per_thread of them: below that, starting it costs more
// than its overlapped waits save.
constexpr size_t max_deleting_threads = 8;
constexpr size_t deletions_per_thread = 16;

// Signals blocked in the calling thread while it lives, so that threads it
// starts meanwhile leave every signal to the threads that were there.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;

 private:
  sigset_t before_;
};

// What the deleting threads share, and how, as its types say: the names
// and the list of those to delete are views of constant elements, read
// only; the counter hands each deletion to one thread, and that thread
// alone writes its result. Nothing else is shared.
class deletions_shared {
 public:
  deletions_shared(int (*unlink)(const char*),
                   std::span<const std::string> hosts,
                   std::span<const size_t> doomed, std::span<deletion> out)
      : unlink_(unlink), hosts_(hosts), doomed_(doomed), out_(out) {}
  deletions_shared(const deletions_shared&) = delete;
  deletions_shared& operator=(const deletions_shared&) = delete;

  // Deletes on the calling thread what no thread has taken yet, until none
  // is left.
  void work() {
    for (size_t k; (k = next_.fetch_add(1)) < doomed_.size();) {
      const size_t i = doomed_[k];
      if (unlink_(hosts_[i].c_str()) != 0) out_[i] = {file_look::failed, errno};
    }
  }

 private:
  int (*const unlink_)(const char*);         // may be called from any thread
  const std::span<const std::string> hosts_;  // read by every thread
  const std::span<const size_t> doomed_;      // read: indexes of hosts_
  std::atomic<size_t> next_{0};               // the next of doomed_ to take
  // out_[doomed_[k]] is written by the thread that took k, and by no other.
  const std::span<deletion> out_;
};

// Unlinks hosts[i] for each i of doomed, several threads at once, each
// failure's cause into out[i]. Runs on this thread alone where no other
// can be started.
void unlink_at_once(const std::vector<std::string>& hosts,
                    const std::vector<size_t>& doomed,
                    std::vector<deletion>& out) {
  deletions_shared shared(sys().unlink, hosts, doomed, out);
  auto work = [&shared] { shared.work(); };
  const size_t helpers =
      std::clamp<size_t>(doomed.size() / deletions_per_thread, 1,
                         max_deleting_threads) -
      1;
  std::vector<std::thread> threads;
  {
    signals_blocked quiet;
    for (size_t t = 0; t < helpers; ++t) try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // a limit on threads: the ones there do it all
      }
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace

std::vector<deletion> dos_delete_all_same(
    const std::vector<named_file>& files) {
  std::vector<deletion> out(files.size());
  // The real unlink may be called from any thread; a stand-in (a test's,
  // counting calls or failing one) is called in order, as one by one.
  if (sys().unlink != dos_real_syscalls().unlink ||
      files.size() < 2 * deletions_per_thread) {
    for (size_t i = 0; i < files.size(); ++i) {
      out[i].look = dos_delete_same(files[i].path, files[i].id);
      if (out[i].look == file_look::failed) out[i].err = dos_last_error();
    }
    return out;
  }
  std::vector<std::string> hosts(files.size());
  std::vector<size_t> doomed;
  for (size_t i = 0; i < files.size(); ++i) {
    out[i].look = look_at(files[i].path, files[i].id, hosts[i]);
    if (out[i].look == file_look::failed)
      out[i].err = dos_last_error();
    else if (out[i].look == file_look::same)
      doomed.push_back(i);
  }
  // Left untracked by the directory cache: a listing that still holds a
  // name deleted here only sends a lookup of it to the directory itself.
  unlink_at_once(hosts, doomed, out);
  return out;
}

dos_lock::dos_lock(dos_lock&& other) noexcept
    : file_(std::move(other.file_)),
      state_(std::exchange(other.state_, dos_lock_error)),
      err_(std::exchange(other.err_, EBADF)) {}

dos_lock& dos_lock::operator=(dos_lock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    state_ = std::exchange(other.state_, dos_lock_error);
    err_ = std::exchange(other.err_, EBADF);
  }
  return *this;
}

void dos_lock::release() {
  // Closing the only descriptor of the open file gives the lock up; like a
  // file's destructor, it records no failure.
  file_.release();
  state_ = dos_lock_error;
  err_ = EBADF;
}

dos_lock dos_try_lock(std::string_view path) {
  dos_lock lock;
  dos_file f = dos_open(path, dos_readwrite | dos_create | dos_regular);
  if (!f) {
    lock.err_ = dos_last_error();
    return lock;
  }
  if (sys().flock(f.fd_, LOCK_EX | LOCK_NB) != 0) {
    lock.err_ = errno;
    lock.state_ = errno == EWOULDBLOCK ? dos_lock_busy : dos_lock_error;
    fail(lock.err_);
    return lock;
  }
  lock.file_ = std::move(f);
  lock.state_ = dos_lock_held;
  lock.err_ = 0;
  return lock;
}

long dos_read_full(dos_file& f, void* buf, size_t n) {
  auto* bytes = static_cast<char*>(buf);
  size_t got = 0;
  while (got < n) {
    long r = f.read(bytes + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

bool dos_read_rest(dos_file& f, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    long n = f.read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

namespace dos_detail {

// A board shared by two users (a mailer's and the BBS's) is one whose
// directories are group-writable with the set-group-ID bit: what is made
// in such a directory must stay the group's to read and write, whatever
// the umask of the user who made it (as a shared git repository does).
bool shared_dir(const std::string& host_dir) {
  struct stat st;
  return sys().stat(host_dir.empty() ? "." : host_dir.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) &&
         (st.st_mode & S_IWGRP);
}

}  // namespace dos_detail

}  // namespace vantok
