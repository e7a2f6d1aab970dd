// The tick directory must be a directory of its own: every file in it is
// taken for a received one, so a tick directory that is (or lies in) one of
// the board's directories would offer the board's own files for filing,
// replacing and deleting. The run refuses such a set-up before it reads a
// ticket, and vantokutil check reports it with the same line.
#include <algorithm>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/dos_access.h"
#include "vantok/run.h"
#include "vantok/settings.h"
#include "vantok/text.h"

namespace vantok {
namespace {

struct board_dir {
  std::string what;  // "the data directory", ...
  std::string dir;   // as the board gives it ("" is the main directory)
};

// Every directory of the board whose files a received file must never be:
// the main directory first.
std::vector<board_dir> board_dirs(const bbs_board& board, const settings& s) {
  std::vector<board_dir> dirs;
  dirs.push_back({"the main directory of the BBS", ""});
  dirs.push_back({"the data directory", board.data_dir()});
  dirs.push_back({"the temporary directory", board.temp_dir()});
  for (const area_setting& a : s.areas) {
    std::string_view dir, name;
    const std::string work = board.work_path(a.tag, a.work_network);
    dos_split_last(work, dir, name);
    dirs.push_back({"the directory of the announcement work files",
                    std::string(dir)});
  }
  for (size_t n = 0; n < board.networks.size(); ++n)
    dirs.push_back(
        {strf("the data directory of network %zu (%s)", n,
              std::string(field_text(board.networks[n].name)).c_str()),
         std::string(field_text(board.networks[n].data_dir))});
  for (size_t n = 0; n < board.directories.size(); ++n) {
    const dir_rec& d = board.directories[n].rec;
    dirs.push_back({strf("the path of file directory %zu (%s)", n,
                         std::string(field_text(d.dbname)).c_str()),
                    std::string(field_text(d.path))});
  }
  return dirs;
}

}  // namespace

std::string tick_dir_finding(const bbs_board& board, const settings& s,
                             dos_looks& looks) {
  // No settings at all: no TICKDIR, so the main directory.
  if (s.no_file) {
    finding f;
    f.code = finding_code::no_settings;
    return finding_text(f, finding_reader::log);
  }
  // Settings without areas file nothing; they are reported as such.
  if (s.areas.empty()) return "";
  const auto tick = dos_dir_lineage(s.tick_dir);
  // A tick directory that is not there is reported as missing elsewhere.
  if (tick.empty()) return "";
  const auto main_dir = dos_dir_id("", &looks);
  const std::string shown =
      s.tick_dir.empty() ? "is empty, so it is" : s.tick_dir + " is";
  const char* fix =
      "every file there would be taken for a received file, so a ticket "
      "could file, replace or delete the board's own files; give the "
      "mailer's inbound a directory of its own (such as TICK\\ in the main "
      "directory) and set [MAIN] TICKDIR to it.";
  // Each directory is looked at once, however many areas share it (their
  // work files mostly do); its identity against the tick directory's chain
  // tells both cases apart, so nothing above it is looked at.
  std::map<std::string, std::optional<std::pair<uint64_t, uint64_t>>> ids;
  for (const board_dir& d : board_dirs(board, s)) {
    auto [at, fresh] = ids.try_emplace(d.dir);
    if (!fresh) continue;
    at->second = dos_dir_id(d.dir, &looks);
    if (!at->second) continue;
    const std::pair<uint64_t, uint64_t> id = *at->second;
    const std::string where = d.dir.empty() ? "" : " (" + d.dir + ")";
    if (tick.front() == id)
      return strf("VANTOK.INI: the tick directory (TICKDIR) %s %s%s; %s",
                  shown.c_str(), d.what.c_str(), where.c_str(), fix);
    // The main directory holds the board's other directories, and a tick
    // directory of its own may well lie there too; any other directory of
    // the board may not hold it.
    if (main_dir && id == *main_dir) continue;
    if (std::find(tick.begin() + 1, tick.end(), id) != tick.end())
      return strf(
          "VANTOK.INI: the tick directory (TICKDIR) %s lies in %s%s; %s",
          s.tick_dir.c_str(), d.what.c_str(), where.c_str(), fix);
  }
  return "";
}

result<std::vector<dos_pinned_dir>> pin_board_dirs(const bbs_board& board,
                                                  const settings& s,
                                                  dos_looks& looks) {
  std::vector<std::pair<std::string, std::string>> dirs;  // what, where
  dirs.emplace_back("the data directory", board.data_dir());
  dirs.emplace_back("the temporary directory", board.temp_dir());
  for (const area_setting& a : s.areas) {
    std::string_view dir, name;
    const std::string work = board.work_path(a.tag, a.work_network);
    dos_split_last(work, dir, name);
    dirs.emplace_back("the work directory", std::string(dir));
    if (const dir_rec* d = board.find_dir(a.directory))
      dirs.emplace_back(strf("the directory of area %s", a.tag.c_str()),
                        std::string(field_text(d->path)));
  }
  for (const network_rec& n : board.networks)
    dirs.emplace_back(
        strf("the data directory of network %s",
             std::string(field_text(n.name)).c_str()),
        std::string(field_text(n.data_dir)));
  std::vector<dos_pinned_dir> pins;
  std::set<std::string> seen;
  // Whether a parent lets only this user rename or replace what it holds,
  // by the parent's own spelling: a board's directories share a few.
  std::map<std::string, bool> safe_parents;
  auto parent_safe = [&safe_parents, &looks](const std::string& dir) {
    std::string_view up, name;
    dos_split_last(std::string_view(dir).substr(0, dir.size() - 1), up, name);
    auto [at, fresh] = safe_parents.try_emplace(upcase(up));
    if (fresh) {
      dos_status parent{};
      at->second = dos_status_of(dir + "..", parent, &looks) && parent.mine &&
                   (parent.perm & 022) == 0;
    }
    return at->second;
  };
  for (const auto& [what, dir] : dirs) {
    // The main directory is the current one, held by the process already.
    if (dir.empty() || dos_unmapped_drive(dir) != 0 ||
        (dir.back() != '\\' && dir.back() != '/'))
      continue;
    if (!seen.insert(upcase(dir)).second) continue;
    // A directory itself (no link) whose parent only this user can change
    // needs no holding: nobody else can rename or replace it. Its parent
    // is then the one its spelling names.
    dos_status own{};
    if (dos_status_of(dir, own, &looks) && own.directory && !own.link &&
        parent_safe(dir))
      continue;
    dos_pinned_dir pin =
        dos_pin_dir(dir, dos_pin_own_links | dos_pin_any_owner);
    if (pin.state() == dos_pin_link)
      return failure{
          pin.error(),
          strf("%s, %s, is a symbolic link that neither this user nor root "
               "made: whoever made it could point the run at any directory; "
               "put the directory itself there, or a link of the BBS's own "
               "user.",
               dir.c_str(), what.c_str())};
    // Anything else a pin meets (a directory that is not there, or cannot
    // be opened) the run meets where it uses the directory, and tells.
    if (!pin.pinned()) continue;
    // Held only where another user could rename or replace it: every path
    // through a descriptor costs the kernel a longer walk.
    dos_status parent{};
    if (dos_status_of(dir + "..", parent) && parent.mine &&
        (parent.perm & 022) == 0)
      continue;
    pins.push_back(std::move(pin));
  }
  return pins;
}

result<dos_pinned_dir> pin_tick_dir(const settings& s) {
  if (s.tick_dir.empty()) return dos_pinned_dir{};
  dos_pinned_dir pin = dos_pin_dir(s.tick_dir);
  const char* dir = s.tick_dir.c_str();
  // The commands that mend it name the directory as a shell takes it.
  const dos_write_access who = dos_write_access_of(s.tick_dir);
  const std::string host = who.host.empty() ? s.tick_dir : who.host;
  switch (pin.state()) {
    case dos_pin_held:
    case dos_pin_missing:
      return pin;
    case dos_pin_link:
      return failure{
          pin.error(),
          strf("VANTOK.INI: the tick directory (TICKDIR) %s is a symbolic "
               "link, which vantok does not follow: whoever can change the "
               "link could point the run at any directory; set [MAIN] "
               "TICKDIR to the directory itself.",
               dir)};
    case dos_pin_foreign:
      return failure{
          pin.error(),
          strf("VANTOK.INI: the tick directory (TICKDIR) %s belongs to "
               "another user and is not shared with this one (group-writable "
               "with the set-group-ID bit); its owner could change any file "
               "there while the run takes it: give it to this user (sudo "
               "chown %s %s), or share it with the mailer's user (sudo chgrp "
               "GROUP %s && sudo chmod 2770 %s, GROUP being a group of the "
               "two).",
               dir, who.user_name.c_str(), host.c_str(), host.c_str(),
               host.c_str())};
    case dos_pin_no_proc:
      return failure{
          pin.error(),
          strf("the tick directory %s cannot be reached by its descriptor: "
               "/proc is not mounted; mount it (mount -t proc proc /proc).",
               dir)};
    case dos_pin_failed:
      break;
  }
  return failure{pin.error(),
                 strf("Could not open the tick directory %s: %s.", dir,
                      dos_strerror(pin.error()).c_str())};
}

}  // namespace vantok
