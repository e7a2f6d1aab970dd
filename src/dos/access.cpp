// The permissions of a file as they bear on this user, and on the others.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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


// Fills in what st tells of the entry for the user uid, and whether that
// user has the permission bits need_other (given for others) on it.
bool describe(dos_write_access& a, const struct stat& st, uid_t uid,
              unsigned need_other) {
  a.directory = S_ISDIR(st.st_mode);
  a.perm = st.st_mode & 07777;
  a.owner_name = user_name(st.st_uid);
  a.group_name = group_name(st.st_gid);
  a.as = st.st_uid == uid      ? dos_write_access::owner
         : in_group(st.st_gid) ? dos_write_access::group
                               : dos_write_access::other;
  unsigned need = need_other;
  if (a.as == dos_write_access::owner) need <<= 6;
  if (a.as == dos_write_access::group) need <<= 3;
  return uid == 0 || (st.st_mode & need) == need;
}

}  // namespace

namespace dos_detail {

namespace {
// -1 until asked; the child of a fork starts over.
std::atomic<long long> known_euid{-1};
void forget_euid() { known_euid.store(-1, std::memory_order_relaxed); }
}  // namespace

uid_t effective_uid() {
  [[maybe_unused]] static const int watched =
      ::pthread_atfork(nullptr, nullptr, forget_euid);
  long long uid = known_euid.load(std::memory_order_relaxed);
  if (uid < 0) {
    uid = ::geteuid();
    known_euid.store(uid, std::memory_order_relaxed);
  }
  return static_cast<uid_t>(uid);
}

}  // namespace dos_detail

dos_write_access dos_write_access_of(std::string_view path) {
  dos_write_access a;
  const uid_t uid = dos_detail::effective_uid();
  a.user_name = user_name(uid);
  std::optional<std::string> host = dos_detail::resolve(path);
  if (!host) {
    a.err = dos_last_error();
    return a;
  }
  a.host = host->empty() ? "." : dos_detail::shown_host(std::move(*host));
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
  a.may = describe(a, st, uid,
                   S_ISDIR(st.st_mode) ? (S_IWOTH | S_IXOTH) : S_IWOTH);
  if (!a.may) a.err = EACCES;
  return a;
}

namespace {

// The users of a group: those its entry lists and those whose own group it
// is, by number and name; each group read once per call of
// dos_written_by_others.
class group_members {
 public:
  const std::vector<std::pair<uid_t, std::string>>& of(gid_t gid) {
    for (const auto& [g, users] : known_)
      if (g == gid) return users;
    std::vector<std::pair<uid_t, std::string>> users;
    std::vector<std::string> listed;
    if (const group* g = ::getgrgid(gid))
      for (char** n = g->gr_mem; n != nullptr && *n != nullptr; ++n)
        listed.emplace_back(*n);
    for (const std::string& name : listed)
      if (const passwd* p = ::getpwnam(name.c_str()))
        users.emplace_back(p->pw_uid, name);
    ::setpwent();
    while (const passwd* p = ::getpwent()) {
      if (p->pw_gid != gid) continue;
      bool have = false;
      for (const auto& u : users) have = have || u.first == p->pw_uid;
      if (!have) users.emplace_back(p->pw_uid, p->pw_name);
    }
    ::endpwent();
    known_.emplace_back(gid, std::move(users));
    return known_.back().second;
  }

 private:
  std::vector<std::pair<gid_t, std::vector<std::pair<uid_t, std::string>>>>
      known_;
};

// The absolute host path of a DOS path, without a closing '/', its
// relative paths taken from cwd ("" when the current directory is not
// known); nothing when it cannot be resolved. The resolution's look at the
// entry fills found. With as_spelled, a path that cannot be resolved (a
// directory on the way that may not be searched) is taken as spelled.
std::optional<std::string> absolute_host(std::string_view path,
                                         const std::string& cwd,
                                         dos_detail::entry_status* found,
                                         bool as_spelled = false,
                                         dos_looks* looks = nullptr) {
  std::optional<std::string> host = dos_detail::resolve(path, found, looks);
  if (!host && as_spelled && !path.empty())
    host = dos_detail::spelled_host(path);
  if (!host) return std::nullopt;
  // A pinned directory by its own path: its parents are the ones named.
  std::string h = host->empty() ? "." : dos_detail::shown_host(std::move(*host));
  if (h[0] != '/') {
    if (cwd.empty()) return std::nullopt;
    h = h == "." ? cwd : (cwd == "/" ? "" : cwd) + "/" + h;
  }
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  // "x/." names x.
  while (h.size() > 2 && h.ends_with("/.")) h.resize(h.size() - 2);
  return h;
}

}  // namespace

dos_write_access dos_read_access_of(std::string_view path) {
  dos_write_access a;
  a.reading = true;
  const uid_t uid = dos_detail::effective_uid();
  a.user_name = user_name(uid);
  char cwd_buf[4096];
  const std::string cwd =
      ::getcwd(cwd_buf, sizeof cwd_buf) != nullptr ? cwd_buf : "";
  std::optional<std::string> full = absolute_host(path, cwd, nullptr, true);
  if (!full) {
    a.err = dos_last_error();
    return a;
  }
  // Every directory from the root down must let this user through; the
  // entry itself must let it read (and list, for a directory).
  for (size_t end = 1; end != std::string::npos && end <= full->size();) {
    const size_t next = full->find('/', end);
    const std::string at = full->substr(0, next == std::string::npos ? full->size()
                                                               : next);
    end = next == std::string::npos ? std::string::npos : next + 1;
    const bool last = end == std::string::npos;
    struct stat st;
    if (dos_detail::sys().stat(at.c_str(), &st) != 0) {
      a.err = errno;
      a.host = at;
      return a;
    }
    a.host = at;
    const unsigned need = !S_ISDIR(st.st_mode) ? S_IROTH
                          : last               ? (S_IROTH | S_IXOTH)
                                               : S_IXOTH;
    if (!describe(a, st, uid, need)) {
      a.there = true;
      a.above = !last;
      a.err = EACCES;
      return a;
    }
  }
  a.there = true;
  a.may = true;
  return a;
}

std::vector<dos_written_by> dos_written_by_others(
    const std::vector<dos_written_ask>& paths, std::string_view skip,
    dos_looks* looks) {
  // Root runs for the board's own user: the current directory's owner.
  uid_t me = dos_detail::effective_uid();
  struct stat here;
  if (me == 0 && dos_detail::sys().stat(".", &here) == 0) me = here.st_uid;
  const std::string me_name = user_name(me);
  group_members groups;
  std::vector<dos_written_by> out;
  std::set<std::pair<dev_t, ino_t>> seen;
  auto met = [&seen](const struct stat& st) {
    return !seen.emplace(st.st_dev, st.st_ino).second;
  };
  // Asked once: every relative path asked is taken from it.
  char cwd_buf[4096];
  const std::string cwd =
      ::getcwd(cwd_buf, sizeof cwd_buf) != nullptr ? cwd_buf : "";
  if (!skip.empty()) {
    dos_detail::entry_status found;
    if (absolute_host(skip, cwd, &found) && found.exists) met(found.st);
  }
  // Looks at one entry, its status known already when known is given;
  // above: a directory on the way to the path asked.
  auto look = [&](size_t asked, const std::string& host, bool follow,
                  bool above, const struct stat* known) {
    struct stat st;
    if (known != nullptr)
      st = *known;
    else if ((follow ? dos_detail::sys().stat(host.c_str(), &st)
                     : dos_detail::sys().lstat(host.c_str(), &st)) != 0)
      return;
    if (met(st)) return;
    dos_written_by w;
    w.asked = asked;
    w.above = above;
    w.directory = S_ISDIR(st.st_mode);
    w.link = S_ISLNK(st.st_mode);
    w.perm = st.st_mode & 07777;
    w.host = host;
    w.by_owner = st.st_uid != me && st.st_uid != 0;
    if (!w.link && !(above && w.directory && (st.st_mode & S_ISVTX))) {
      // A directory's entries change only with its search bit as well.
      const unsigned group_bits = w.directory ? (S_IWGRP | S_IXGRP) : S_IWGRP;
      const unsigned other_bits = w.directory ? (S_IWOTH | S_IXOTH) : S_IWOTH;
      if ((st.st_mode & group_bits) == group_bits)
        for (const auto& [uid, name] : groups.of(st.st_gid))
          if (uid != me && uid != 0) w.by_group.push_back(name);
      w.by_all = (st.st_mode & other_bits) == other_bits;
    }
    if (!w.by_owner && w.by_group.empty() && !w.by_all) return;
    w.owner_name = user_name(st.st_uid);
    w.group_name = group_name(st.st_gid);
    w.user_name = me_name;
    out.push_back(std::move(w));
  };
  // Nothing is written meanwhile: a directory's listing, once seen current
  // in this call, is current for the whole call.
  struct trusting {
    dos_detail::looks_memo* memo;
    explicit trusting(dos_looks* looks)
        : memo(looks ? &dos_detail::looks_of(*looks) : nullptr) {
      if (memo) memo->round = ++memo->rounds;
    }
    ~trusting() {
      if (memo) memo->round = 0;
    }
    trusting(const trusting&) = delete;
    trusting& operator=(const trusting&) = delete;
  } trust(looks);
  std::vector<std::string> hosts(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    dos_detail::entry_status found;
    std::optional<std::string> host =
        absolute_host(paths[i].path, cwd, &found, false, looks);
    if (!host) continue;
    hosts[i] = *host;
    // The resolution looked at the entry: a missing one has nothing to
    // tell, and its status (of the link itself, or followed) is at hand.
    if (!found.exists ||
        (paths[i].directory && S_ISLNK(found.st.st_mode)))  // dangling
      continue;
    look(i, hosts[i], paths[i].directory, false,
         paths[i].directory ? &found.st : &found.own);
  }
  // The paths of a board share their parents: a parent walked up from once
  // had every directory above it looked at then, so the walk stops there.
  std::set<std::string> walked;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string up = hosts[i];
    while (up.size() > 1) {
      const size_t cut = up.find_last_of('/');
      if (cut == std::string::npos) break;
      up.resize(cut == 0 ? 1 : cut);
      if (!walked.insert(up).second) break;
      look(i, up, true, true, nullptr);
    }
  }
  return out;
}

}  // namespace vantok
