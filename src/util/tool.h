// The companion tool's commands, apart from its command line.
#pragma once

#include <string>
#include <vector>

#include "vantok/dos.h"

namespace vantok {

// Reads what vantok reads in the current directory (CONFIG.DAT,
// NETWORKS.DAT, DIRS.DAT, VANTOK.INI, the directories they name) and
// returns one line per problem, each naming the file and the fix; warnings
// gets one line per thing that may go wrong in some runs though nothing is
// wrong yet (work files in the BBS's temporary directory, a WWIV 5 board
// without networks). Writes nothing: VANTOK.INI is not created when
// missing, and the directories are tried with a temporary file that is
// removed again.
// A finding of the check kept in its parts: what kind of thing it is, the
// file it is about, what is wrong and what mends it.
struct check_finding {
  std::string kind;  // "refused-ticket", "waiting-ticket"
  std::string file;
  std::string cause;
  std::string fix;
};
// Its line: "file: cause; fix."
std::string check_line(const check_finding& f);
// What the check tells besides its lines: the findings it keeps in parts
// (refused tickets among the problems, long-waiting tickets among the
// warnings), and one line per area with the directory it files into.
struct check_details {
  std::vector<check_finding> problems, warnings;
  std::vector<std::string> areas;
};
std::vector<std::string> check_bbs(std::string& summary,
                                   std::vector<std::string>& warnings,
                                   check_details* details = nullptr);

// How a hatch names its copy when the file's name is taken in the tick
// directory: not at all (it fails), or as binkd does in either of its
// rename styles (for tests of what a mailer delivers).
enum class hatch_rename { none, postfix, extension };
// The addresses and password a hatched ticket carries, and how its copy is
// named.
struct hatch_options {
  std::string from = "0:0/0";  // Origin, From, Path and Seenby
  std::string to = "0:0/0";
  std::string pw;  // Pw, when not empty
  hatch_rename rename = hatch_rename::none;
};
// Copies file into tickdir and writes a ticket for it there (the file
// first, so that a run never meets a ticket without its file), with every
// line by keyword. done tells what was written. 0 done; 1 a file could not
// be read or written (why tells); 2 the arguments cannot make a ticket that
// vantok files (why tells).
int hatch_file(const std::string& tickdir, const std::string& area,
               const std::string& file, const std::string& description,
               const hatch_options& options, std::string& done,
               std::string& why);

// What vantokutil retry is asked.
struct retry_options {
  bool dry_run = false;           // list only
  std::vector<std::string> tags;  // only the tickets of these areas
};
// In the BBS's main directory: every refused ticket (*.BAD) of the tick
// directory decided again as a run decides it (the board, the settings and
// plan_ticket; nothing written while deciding), and those a run would now
// file renamed back to .TIC under the run's lock, unless the .TIC name is
// taken. One line per ticket and a closing line go to lines. 0 done; 1 the
// board, the settings or the tick directory cannot be used, or the lock
// cannot be taken (why tells); 4 a run holds the lock.
int retry_refused(const retry_options& options,
                  std::vector<std::string>& lines, std::string& why);

// What vantokutil areas is asked.
struct areas_options {
  std::vector<std::string> add;  // --add TAG...: a directory for each
  bool add_all = false;          // --add-all: for every listed tag without
  std::string net;               // --net NAME: that network's list only
};
// On a WWIV 5 board in the main directory: for each FTN network, the tags
// of its file-echo list beside the board's bindings, and what a ticket of
// each would come to (lines). With add or add_all, the directories made
// first (add_directories) under the run's lock, and the lines say which.
// 0 done; 1 the board or a list unusable, a tag that cannot have a
// directory (no list holds it, two do and no --net) or the adding refused
// (why tells, nothing changed); 4 a run holds the lock.
int areas_report(const areas_options& options, std::vector<std::string>& lines,
                 std::string& why);

// Takes the run's lock for a command that must not meet a run: false, with
// why and the exit status (4 while a run holds it, else 1), when it cannot.
bool lock_out_runs(dos_lock& lock, std::string& why, int& status);

// The whole of a file through the DOS layer. False with why naming the
// file and the cause.
bool read_whole_file(const std::string& path, std::string& out,
                     std::string& why);

}  // namespace vantok
