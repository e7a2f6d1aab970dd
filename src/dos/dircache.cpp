// The cache of directory listings behind case-insensitive lookups: a
// directory that receives thousands of files would otherwise be read once
// per new file to learn that no other spelling of its name is there.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok::dos_detail {
namespace {

long long now_ns() { return dos_monotonic_ns(); }

// A listing is read again at least this often, whatever the times say: a
// change by another process in the same instant as one of ours, or within
// the file system's timestamp granularity, is seen by then.
constexpr long long max_age_ns = 1000000000ll;
// The memory the listings may take together (2 MiB: some 200,000 names);
// past it the least recently used go. The listing in use always stays, so
// that a directory larger than the budget is not read again for each name.
constexpr size_t budget_mib = 2;
constexpr size_t budget_bytes = budget_mib << 20;

struct cached_dir {
  std::string path;  // the host path it was read by
  dev_t dev;
  ino_t ino;
  timespec mtime;
  timespec ctime;
  long long read_at;             // now_ns() when read
  std::vector<uint64_t> hashes;  // sorted; one per entry, repeats kept
};

// What a listing costs in memory, its bookkeeping included.
size_t cost_of(const cached_dir& d) {
  return sizeof(cached_dir) + 96 + d.path.capacity() * 2 +
         d.hashes.capacity() * sizeof(uint64_t);
}

struct dir_id {
  dev_t dev;
  ino_t ino;
  bool operator==(const dir_id&) const = default;
};
struct dir_id_hash {
  size_t operator()(const dir_id& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.ino) * 31 +
                                 static_cast<uint64_t>(id.dev));
  }
};

// The listings, most recently used first, found by identity and by the
// path they were read by in constant time whatever their number.
struct listing_cache {
  using list = std::list<cached_dir>;
  list lru;
  std::unordered_map<dir_id, list::iterator, dir_id_hash> by_id;
  std::unordered_map<std::string, list::iterator> by_path;
  size_t bytes = 0;
};

listing_cache& table() {
  static listing_cache t;
  return t;
}

// Whether the listing has an entry equal to name without regard to case
// (or one whose hash is the same).
bool lists(const cached_dir& d, std::string_view name) {
  return std::binary_search(d.hashes.begin(), d.hashes.end(), name_hash(name));
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const char* dir_arg(const std::string& dir) {
  return dir.empty() ? "." : dir.c_str();
}

cached_dir* find(const struct stat& st) {
  auto& t = table();
  auto it = t.by_id.find({st.st_dev, st.st_ino});
  return it == t.by_id.end() ? nullptr : &*it->second;
}

// The listing read by the host path dir, if one is held: looked up without
// asking the file system anything.
const cached_dir* read_by(const std::string& dir) {
  auto& t = table();
  auto it = t.by_path.find(dir);
  return it == t.by_path.end() ? nullptr : &*it->second;
}

listing_cache::list::iterator position(cached_dir* d) {
  auto& t = table();
  return t.by_id.at({d->dev, d->ino});
}

void erase_at(listing_cache::list::iterator it) {
  auto& t = table();
  t.bytes -= cost_of(*it);
  t.by_id.erase({it->dev, it->ino});
  auto p = t.by_path.find(it->path);
  if (p != t.by_path.end() && p->second == it) t.by_path.erase(p);
  t.lru.erase(it);
}

void erase(cached_dir* d) { erase_at(position(d)); }

// Marks d the most recently used.
void touch(cached_dir* d) {
  auto& t = table();
  t.lru.splice(t.lru.begin(), t.lru, position(d));
}

bool current(const cached_dir& d, const struct stat& st) {
  return same_time(d.mtime, st.st_mtim) && same_time(d.ctime, st.st_ctim) &&
         now_ns() - d.read_at < max_age_ns;
}

void record_times(cached_dir& d, const struct stat& st) {
  d.mtime = st.st_mtim;
  d.ctime = st.st_ctim;
}

// Reads the directory whose state before the read is st into a cache
// entry; nothing when it cannot be read. A change during the read moves
// the directory's times past st, so the entry is read again next time.
cached_dir* read_listing(const std::string& dir, const struct stat& st) {
  dir_handle d(sys().opendir(dir_arg(dir)));
  if (!d) return nullptr;
  cached_dir c{};
  c.path = dir;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  record_times(c, st);
  c.read_at = now_ns();
  errno = 0;
  while (dirent* e = sys().readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") c.hashes.push_back(name_hash(n));
  }
  if (errno != 0) return nullptr;  // a listing cut short proves nothing
  std::sort(c.hashes.begin(), c.hashes.end());
  auto& t = table();
  if (cached_dir* old = find(st)) erase(old);
  t.lru.push_front(std::move(c));
  auto it = t.lru.begin();
  t.bytes += cost_of(*it);
  t.by_id[{it->dev, it->ino}] = it;
  t.by_path[it->path] = it;
  while (t.bytes > budget_bytes && t.lru.size() > 1)
    erase_at(std::prev(t.lru.end()));
  return &*it;
}

}  // namespace

bool dir_may_hold(const std::string& dir, std::string_view name,
                  const struct stat* dir_st) {
  struct stat st;
  if (dir_st != nullptr && S_ISDIR(dir_st->st_mode))
    st = *dir_st;
  else if (sys().stat(dir_arg(dir), &st) != 0 || !S_ISDIR(st.st_mode))
    return true;
  cached_dir* c = find(st);
  if (c == nullptr || !current(*c, st)) c = read_listing(dir, st);
  if (c == nullptr) return true;
  touch(c);
  return lists(*c, name);
}

bool dir_hints_lack(const std::string& dir, std::string_view name) {
  const cached_dir* d = read_by(dir);
  return d != nullptr && !lists(*d, name);
}

bool dir_surely_lacks(const struct stat& dir_st, std::string_view name) {
  cached_dir* c = find(dir_st);
  if (c == nullptr || !current(*c, dir_st)) return false;
  touch(c);
  return !lists(*c, name);
}

bool dir_change::same_directory(const std::string& a, const std::string& b) {
  std::string da, db, name;
  split_host(a, da, name);
  split_host(b, db, name);
  return da == db;
}

dir_change::dir_change(const std::string& host_path, before known,
                       const struct stat* dir_st) {
  split_host(host_path, dir_, first_.name);
  track(known, absent, dir_st);
}

dir_change::dir_change(const std::string& from, const std::string& to,
                       before to_known)
    : renaming_(true) {
  split_host(from, dir_, first_.name);
  std::string to_dir;
  split_host(to, to_dir, second_.name);
  if (to_dir != dir_) return;  // not one directory: left untracked
  track(present, to_known);
}

void dir_change::track(before known_first, before known_second,
                       const struct stat* dir_st) {
  if (first_.name.empty() || table().lru.empty()) return;
  // An entry that is there can only go or stay. Left untracked, a cached
  // listing of its directory holds a name too many, which only sends a
  // lookup to the directory itself, or its times have moved and it is read
  // again: lookups stay right either way. So such a change is tracked only
  // in a directory cached under this very path, sparing the look at every
  // other directory (a tick directory) that a file leaves.
  if (!renaming_ && known_first == present && read_by(dir_) == nullptr)
    return;
  struct stat st;
  if (dir_st != nullptr && S_ISDIR(dir_st->st_mode))
    st = *dir_st;
  else if (sys().stat(dir_arg(dir_), &st) != 0)
    return;
  cached_dir* c = find(st);
  if (c == nullptr) return;
  if (!current(*c, st)) {
    erase(c);
    return;
  }
  tracked_ = true;
  auto there = [&](const std::string& name, before known) {
    if (known != unknown) return known == present;
    struct stat entry;
    return sys().lstat((dir_.empty() ? name : dir_ + "/" + name).c_str(),
                       &entry) == 0;
  };
  first_.existed = there(first_.name, known_first);
  if (renaming_) second_.existed = there(second_.name, known_second);
}

void dir_change::added() { apply(true, false); }
void dir_change::removed() { apply(false, false); }
void dir_change::renamed() { apply(false, true); }

void dir_change::apply(bool add_first, bool add_second) {
  if (!tracked_) return;
  tracked_ = false;
  struct stat st;
  if (sys().stat(dir_arg(dir_), &st) != 0) return;
  cached_dir* c = find(st);
  if (c == nullptr) return;
  std::vector<uint64_t>& h = c->hashes;
  const size_t cost_before = cost_of(*c);
  auto change = [&](const entry& e, bool add) {
    uint64_t key = name_hash(e.name);
    auto at = std::lower_bound(h.begin(), h.end(), key);
    if (add && !e.existed) {
      h.insert(at, key);
    } else if (!add && e.existed) {
      if (at == h.end() || *at != key) return false;  // the listing was wrong
      h.erase(at);
    }
    return true;
  };
  // A file renamed onto itself stays as it was.
  const bool onto_itself = add_second && first_.name == second_.name;
  if (!onto_itself &&
      (!change(first_, add_first) || (add_second && !change(second_, true)))) {
    erase(c);
    return;
  }
  record_times(*c, st);
  table().bytes += cost_of(*c) - cost_before;
}

void dir_cache_clear() {
  auto& t = table();
  t.by_id.clear();
  t.by_path.clear();
  t.lru.clear();
  t.bytes = 0;
}

}  // namespace vantok::dos_detail
