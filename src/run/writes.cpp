// The files and directories a run writes, which of them the user at hand
// may not write, and which of the board's files other users may write.
#include "vantok/writes.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "vantok/bytes.h"
#include "vantok/dos.h"
#include "vantok/dos_access.h"
#include "vantok/run_files.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// The directory part of a DOS path, as a prefix ("" for a bare name).
std::string dir_of(const std::string& path) {
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  return std::string(dir);
}

// The shell's quoting of a host path, when it needs any.
std::string shell_word(const std::string& host) {
  if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU"
                             "VWXYZ0123456789/._-+~") == std::string::npos)
    return host;
  std::string out = "'";
  for (char c : host)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The command that lets this user write what a says it may not.
std::string mend(const dos_write_access& a) {
  const std::string host = shell_word(a.host);
  // Read: r, and x to list a directory; x alone to pass through one.
  const char* bits = !a.reading  ? (a.directory ? "wx" : "w")
                     : a.above   ? "x"
                     : a.directory ? "rx"
                                 : "r";
  const unsigned own_bits = !a.reading  ? (a.directory ? 0300u : 0200u)
                            : a.above   ? 0100u
                            : a.directory ? 0500u
                                        : 0400u;
  switch (a.as) {
    case dos_write_access::owner:
      return strf("chmod u+%s %s", bits, host.c_str());
    case dos_write_access::group:
      // Only its owner (or root) may change its mode.
      return strf("sudo chmod g+%s %s", bits, host.c_str());
    case dos_write_access::other:
      break;
  }
  // Not in its group: the group of the directory that holds it (the
  // board's, on a shared board) when this user is in that one.
  const size_t cut = a.host.find_last_of('/');
  const dos_write_access holder =
      dos_write_access_of(cut == std::string::npos ? ""
                          : cut == 0               ? "/"
                                                   : a.host.substr(0, cut));
  // In a directory of this user's own (the board's user's, as the README
  // sets a board up): the entry becomes this user's.
  if (holder.there && holder.as == dos_write_access::owner)
    return (a.perm & own_bits) == own_bits
               ? strf("sudo chown -h %s %s", a.user_name.c_str(),
                      host.c_str())
               : strf("sudo chown -h %s %s && chmod u+%s %s",
                      a.user_name.c_str(), host.c_str(), bits, host.c_str());
  if (holder.there && holder.as == dos_write_access::group &&
      holder.group_name != a.group_name)
    return strf("sudo chgrp %s %s && sudo chmod g+%s %s",
                holder.group_name.c_str(), host.c_str(), bits, host.c_str());
  const unsigned group_bits = own_bits >> 3;
  if ((a.perm & group_bits) == group_bits)
    return strf("sudo adduser %s %s (then log in again)", a.user_name.c_str(),
                a.group_name.c_str());
  return strf("sudo adduser %s %s && sudo chmod g+%s %s (then log in again)",
              a.user_name.c_str(), a.group_name.c_str(), bits, host.c_str());
}

const char* role_name(dos_write_access::role r) {
  switch (r) {
    case dos_write_access::owner:
      return "is its owner";
    case dos_write_access::group:
      return "is in its group";
    case dos_write_access::other:
      break;
  }
  return "is neither its owner nor in its group";
}

}  // namespace

std::vector<run_write> files_a_run_writes(const bbs_board& board,
                                          const settings& s,
                                          const options& opts) {
  std::vector<run_write> w;
  const run_files& own = the_run_files;
  w.push_back({own.lock.name, own.lock.what, false});
  w.push_back({own.log.name, own.log.what, false});
  w.push_back({"",
               strf("the BBS's main directory, where the journal %s is "
                    "made and removed",
                    own.journal.name),
               true});
  w.push_back({s.tick_dir,
               "the tick directory (TICKDIR), whose tickets are removed or "
               "renamed",
               true});
  w.push_back({board.work_dir, work_dir_what(board, s), true});
  for (const area_setting& a : s.areas)
    w.push_back({board.work_path(a.tag, a.work_network),
                 "the announcement work file of " + a.tag, false});
  bool databases = false;
  for (const area_setting& a : s.areas) {
    // Bound at start-up: an area filed by its tag holds its directory.
    const int dirnum = a.directory;
    const dir_rec* d = board.find_dir(dirnum);
    if (d == nullptr) continue;
    w.push_back(
        {std::string(field_text(d->path)),
         strf("the directory of area %s (directory %d)", a.tag.c_str(), dirnum),
         false});
    w.back().directory = true;
    w.push_back({board.database_path(dirnum),
                 strf("the database of directory %d, the directory of area %s",
                      dirnum, a.tag.c_str()),
                 false});
    w.push_back({board.extended_path(dirnum),
                 strf("the extended descriptions of directory %d", dirnum),
                 false});
    databases = true;
  }
  if (databases && board.wwiv5())
    w.push_back({board.allow_path(),
                 "the allow list, which gains the names of the filed files",
                 false});
  if (databases)
    w.push_back({board.data_dir(),
                 "the data directory, where a database is rewritten beside "
                 "itself and renamed",
                 true});
  if (opts.post && board.find_network(s.net_num) != nullptr)
    w.push_back({board.local_net_path(s.net_num),
                 strf("the local inbound packet file of network %d, which "
                      "the announcements go to",
                      static_cast<int>(s.net_num)),
                 false});
  return w;
}

namespace {

// The finding of one entry, "" when this user may write it or it is
// missing; host is the host path tried.
std::string finding_of(const run_write& w, std::string& host) {
  dos_write_access a = dos_write_access_of(w.path);
  std::string shown = w.path.empty() ? "(the main directory)" : w.path;
  std::string what = w.what;
  if (!w.directory && !a.there && a.err == ENOENT) {
    // Created when missing: its directory must take it.
    const std::string dir = dir_of(w.path);
    a = dos_write_access_of(dir);
    what = strf("the directory %s, where %s %s is created",
                dir.empty() ? "(the main directory)" : dir.c_str(),
                w.what.c_str(), w.path.c_str());
    shown = dir.empty() ? "(the main directory)" : dir;
  }
  host = a.host;
  // Missing: the checks of what is there say so.
  if (!a.there || a.may) return "";
  return strf(
      "%s: %s may not write %s (%s %s; owner %s, group %s, mode %04o); "
      "mend it with: %s",
      shown.c_str(), a.user_name.c_str(), what.c_str(), a.user_name.c_str(),
      role_name(a.as), a.owner_name.c_str(), a.group_name.c_str(), a.perm,
      mend(a).c_str());
}

}  // namespace

std::string read_finding(const std::string& path, const std::string& what) {
  const dos_write_access a = dos_read_access_of(path);
  if (!a.there || a.may) return "";
  const std::string shown = path.empty() ? "(the main directory)" : path;
  std::string_view whole = what;
  while (whole.ends_with(',')) whole.remove_suffix(1);
  const std::string named(whole);
  const std::string blocked =
      a.above ? strf("may not pass through the directory %s on the way to "
                     "%s, %s",
                     a.host.c_str(), shown.c_str(), named.c_str())
              : "may not read " + named;
  return strf("%s: %s %s (%s %s; owner %s, group %s, mode %04o); mend it "
              "with: %s",
              a.above ? a.host.c_str() : shown.c_str(), a.user_name.c_str(),
              blocked.c_str(), a.user_name.c_str(), role_name(a.as),
              a.owner_name.c_str(), a.group_name.c_str(), a.perm,
              mend(a).c_str());
}

std::string write_mend(const std::string& path) {
  const dos_write_access a = dos_write_access_of(path);
  if (a.there && !a.may) return mend(a);
  if (a.there && a.directory) return "";
  const dos_write_access holder = dos_write_access_of(dir_of(path));
  return holder.there && !holder.may ? mend(holder) : "";
}

std::string write_finding(const run_write& w) {
  std::string host;
  return finding_of(w, host);
}

std::vector<std::string> writability_findings(const bbs_board& board,
                                              const settings& s,
                                              const options& opts) {
  std::vector<std::string> out;
  std::set<std::string> seen;  // host paths already tried
  for (const run_write& w : files_a_run_writes(board, s, opts)) {
    std::string host;
    std::string line = finding_of(w, host);
    if (!seen.insert(host).second || line.empty()) continue;
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

// "a", "a and b", "a, b and c", at most three names and how many more.
std::string names_of(const std::vector<std::string>& names) {
  const size_t shown = std::min<size_t>(names.size(), 3);
  std::string out;
  for (size_t i = 0; i < shown; ++i)
    out += (i == 0                                        ? ""
            : i + 1 == shown && names.size() <= 3 ? " and "
                                                  : ", ") +
           names[i];
  if (names.size() > shown) out += strf(" and %zu more", names.size() - shown);
  return out;
}

// The command that leaves only the run's user able to write w.
std::string mend_others(const dos_written_by& w) {
  const std::string host = shell_word(w.host);
  std::vector<std::string> steps;
  // A file of the board belongs to the run's user; one on the way to it
  // (root's, most often) only loses the bits.
  if (w.by_owner || (!w.above && !w.link && w.owner_name != w.user_name))
    steps.push_back(
        strf("sudo chown -h %s %s", w.user_name.c_str(), host.c_str()));
  std::string bits;
  if (!w.by_group.empty()) bits = "g-w";
  if (w.by_all) bits += bits.empty() ? "o-w" : ",o-w";
  if (!bits.empty())
    steps.push_back(strf("sudo chmod %s %s", bits.c_str(), host.c_str()));
  std::string out;
  for (const std::string& step : steps)
    out += (out.empty() ? "" : " && ") + step;
  return out;
}

}  // namespace

std::vector<std::string> others_write_findings(const bbs_board& board,
                                               const settings& s,
                                               dos_looks& looks) {
  options posting;
  posting.post = true;
  std::vector<run_write> list = files_a_run_writes(board, s, posting);
  // What a run reads, and the notes it keeps beside the log.
  const std::string data = board.data_dir();
  const bool wwiv5 = board.wwiv5();
  list.push_back({wwiv5 ? "config.json" : "CONFIG.DAT",
                  "the BBS's configuration", false});
  list.push_back({"VANTOK.INI", "the settings", false});
  list.push_back({data + (wwiv5 ? "networks.json" : "NETWORKS.DAT"),
                  "the networks", false});
  list.push_back({data + (wwiv5 ? "dirs.json" : "DIRS.DAT"),
                  "the file directories", false});
  if (wwiv5) list.push_back({data + "subs.json", "the subs", false});
  for (const run_file& note : the_run_files.notes())
    list.push_back({note.name, note.what, false});
  std::vector<dos_written_ask> asks;
  for (const run_write& w : list) asks.push_back({w.path, w.directory});
  std::vector<std::string> out;
  for (const dos_written_by& w : dos_written_by_others(asks, s.tick_dir, &looks)) {
    const run_write& asked = list[w.asked];
    const std::string asked_shown =
        asked.path.empty() ? "(the main directory)" : asked.path;
    const std::string shown = w.above ? w.host : asked_shown;
    std::string what = w.above
                           ? "this directory on the way to " + asked_shown
                           : asked.what;
    if (w.directory) what += ", and so replace what it holds";
    std::vector<std::string> who;
    if (w.by_owner) who.push_back(w.owner_name);
    for (const std::string& u : w.by_group)
      if (std::find(who.begin(), who.end(), u) == who.end()) who.push_back(u);
    std::vector<std::string> why;
    if (w.by_owner) why.push_back(w.owner_name + " is its owner");
    if (!w.by_group.empty())
      why.push_back(strf("its group %s has %s too", w.group_name.c_str(),
                         names_of(w.by_group).c_str()));
    if (w.by_all) why.push_back("its mode lets every user write it");
    std::string reasons;
    for (const std::string& r : why)
      reasons += (reasons.empty() ? "" : ", ") + r;
    const std::string facts =
        w.link ? strf("a symbolic link, owner %s, group %s",
                      w.owner_name.c_str(), w.group_name.c_str())
               : strf("owner %s, group %s, mode %04o", w.owner_name.c_str(),
                      w.group_name.c_str(), w.perm);
    out.push_back(strf(
        "%s: %s, not only %s, can write %s (%s; %s); mend it with: %s",
        shown.c_str(), w.by_all ? "every user" : names_of(who).c_str(),
        w.user_name.c_str(), what.c_str(), reasons.c_str(), facts.c_str(),
        mend_others(w).c_str()));
  }
  return out;
}

}  // namespace vantok
