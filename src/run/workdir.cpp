// Where the announcement work files wait for /P, decided here alone, and
// whether a run can keep them there. The BBS empties its temporary
// directories (an instance's, at its start and after every logoff), so
// what waits from one run to the next is lost there: a WWIV 5 board's work
// files get a directory of VANTOK's own, and WORKDIR gives one on either
// kind of board.
#include <cerrno>
#include <string>
#include <string_view>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/dos_access.h"
#include "vantok/run.h"
#include "vantok/settings.h"
#include "vantok/text.h"
#include "vantok/writes.h"

namespace vantok {
namespace {

// The file that names the work directory, for the lines about it.
const char* named_in(const bbs_board& board, const settings& s) {
  if (!s.work_dir.empty()) return "VANTOK.INI";
  return board.wwiv5() ? "config.json" : "CONFIG.DAT";
}

const char* fix_for(const bbs_board& board, const settings& s) {
  if (!s.work_dir.empty()) return "correct [MAIN] WORKDIR in VANTOK.INI";
  if (board.wwiv5())
    return "make it, or set [MAIN] WORKDIR in VANTOK.INI to a directory "
           "vantok may make and write";
  return "create it, or set [MAIN] WORKDIR in VANTOK.INI to a directory of "
         "VANTOK's own";
}

// The directory path names without its closing separators ("" stays "").
std::string_view bare(std::string_view dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
    dir.remove_suffix(1);
  return dir;
}

// The directory that holds dir, as a prefix; "" for the main directory.
std::string parent_of(std::string_view dir) {
  std::string_view up, name;
  dos_split_last(bare(dir), up, name);
  return std::string(up);
}

// Makes dir and the directories above it that are missing.
bool make_dirs(std::string_view dir) {
  if (dos_make_dir(dir)) return true;
  const std::string up = parent_of(dir);
  if (dos_last_error() != ENOENT || up.empty() || bare(up) == bare(dir) ||
      !make_dirs(up))
    return false;
  return dos_make_dir(dir);
}

}  // namespace

std::string work_dir_of(const bbs_board& board, const settings& s) {
  if (!s.work_dir.empty()) {
    std::string dir = s.work_dir;
    if (dir.back() != '/' && dir.back() != '\\')
      dir += board.wwiv5() ? '/' : '\\';
    return dir;
  }
  if (board.wwiv5()) return board.data_dir() + "vantok/";
  return board.temp_dir();
}

bool work_dir_is_own(const bbs_board& board, const settings& s) {
  return !s.work_dir.empty() || board.wwiv5();
}

std::string work_dir_what(const bbs_board& board, const settings& s) {
  if (!s.work_dir.empty())
    return "the work directory of the announcements (WORKDIR)";
  if (board.wwiv5())
    return "the work directory of the announcements (VANTOK's own, in the "
           "data directory)";
  return "the work directory of the announcements (the temporary directory)";
}

namespace {

// work_dir_problem, or with make, make_work_dir.
std::string work_dir_finding(const bbs_board& board, const settings& s,
                             bool make, dos_looks* looks = nullptr) {
  const std::string& dir = board.work_dir;
  const std::string what = work_dir_what(board, s);
  const char* file = named_in(board, s);
  const char* fix = fix_for(board, s);
  if (dos_unmapped_drive(dir) != 0) return dir_finding(file, what, dir, fix);
  const dos_write_access there = dos_write_access_of(dir);
  if (there.there && !there.directory)
    return strf("%s: %s %s is not a directory; %s.", file, what.c_str(),
                dir.c_str(), fix);
  if (there.there) return write_finding({dir, what, true});
  const bool own = work_dir_is_own(board, s);
  if (!own && there.err == ENOENT)
    return strf("%s: %s %s does not exist; %s.", file, what.c_str(),
                dir.c_str(), fix);
  if (!own || (there.err != ENOENT && there.err != ENOTDIR))
    return strf("%s: %s %s cannot be used (%s); %s.", file, what.c_str(),
                dir.c_str(), dos_strerror(there.err).c_str(), fix);
  if (make) {
    // What was seen of the directories it is made in has changed.
    if (looks != nullptr) looks->forget();
    if (!make_dirs(dir))
      return strf("%s: %s %s cannot be made (%s); %s.", file, what.c_str(),
                  dir.c_str(), dos_strerror(dos_last_error()).c_str(), fix);
    // The new directory's entry goes on the disk before a work file in it.
    dos_sync_dir_of(bare(dir));
    return write_finding({dir, what, true});
  }
  // Nothing made: the nearest directory above that is there must be one
  // this user may make it in.
  std::string up = parent_of(dir);
  dos_write_access above = dos_write_access_of(up);
  while (!above.there && above.err == ENOENT && !up.empty()) {
    up = parent_of(up);
    above = dos_write_access_of(up);
  }
  const std::string shown = up.empty() ? "(the main directory)" : up;
  if (!above.there || !above.directory)
    return strf("%s: %s %s cannot be made (%s is not a directory); %s.", file,
                what.c_str(), dir.c_str(), std::string(bare(up)).c_str(), fix);
  return write_finding({up,
                        strf("the directory %s, where %s %s is made",
                             shown.c_str(), what.c_str(), dir.c_str()),
                        true});
}

}  // namespace

std::string work_dir_problem(const bbs_board& board, const settings& s) {
  return work_dir_finding(board, s, false);
}

std::string make_work_dir(const bbs_board& board, const settings& s,
                          dos_looks* looks) {
  return work_dir_finding(board, s, true, looks);
}

}  // namespace vantok
