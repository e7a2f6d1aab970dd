// What a run writes, listed once, and whether the user at hand may write
// it: for vantokutil check and vantok --dry-run alike.
#pragma once

#include <string>
#include <vector>

#include "vantok/board.h"
#include "vantok/run.h"
#include "vantok/settings.h"

namespace vantok {

// A file or directory a run writes.
struct run_write {
  std::string path;  // its DOS path ("" is the main directory)
  std::string what;  // what it is to the run, for the finding
  // A directory in which the run creates, renames or removes entries;
  // otherwise a file written when there and created in its directory when
  // not.
  bool directory = false;
};

// Every file and directory a run of this board and these settings writes:
// the lock, the log, the main directory (where the journal of each batch
// is made and removed),
// each area's database and extended descriptions with the data directory
// they are rewritten in, the area directories, the tick directory, the
// announcement work files with their directory, and with opts.post the
// LOCAL.NET of the network posted to. Each once.
std::vector<run_write> files_a_run_writes(const bbs_board& board,
                                          const settings& s,
                                          const options& opts);

// One line per entry of files_a_run_writes that the user running this
// cannot write, naming it, what it is, its owner, group and mode, and the
// command that mends it. Nothing is written to find out. A directory that
// is not there is left to the checks of what is missing.
std::vector<std::string> writability_findings(const bbs_board& board,
                                              const settings& s,
                                              const options& opts);
// That line for one file or directory, "" when this user may write it or
// it is missing.
std::string write_finding(const run_write& w);
// The command that lets the user running this write path (a file, else
// the directory that holds it, as a failed write there needs), "" when it
// may write both or they are missing.
std::string write_mend(const std::string& path);
// The line that names what stops the user running this from reading path
// (what it is to the run, as in run_write): path itself, by its owner,
// group and mode, or a directory on the way that it may not pass through,
// by its host path; with the command that mends it. "" when it may read it
// or it is missing.
std::string read_finding(const std::string& path, const std::string& what);

// One line per file and directory of the board outside the tick directory
// that a user other than the one running this may write (as
// dos_written_by_others finds them): what a run writes (with /P), what it
// reads (the BBS's configuration and record files, VANTOK.INI), the notes
// beside the log (journal, posting note, post times), and every directory
// on the way to them. Each names the entry, who else may write it and why,
// its owner, group and mode, and the command that leaves it to this user
// alone. Nothing is written to find out. What looks saw of a directory is
// not asked again.
std::vector<std::string> others_write_findings(const bbs_board& board,
                                               const settings& s,
                                               dos_looks& looks);

}  // namespace vantok
