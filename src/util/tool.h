// The companion tool's commands, apart from its command line.
#pragma once

#include <string>
#include <vector>

#include "vantok/dos.h"
#include "vantok/json_lines.h"

namespace vantok {

// Reads what vantok reads in the current directory (CONFIG.DAT,
// NETWORKS.DAT, DIRS.DAT, VANTOK.INI, the directories they name) and
// returns one finding per problem, each naming the file and the fix (its
// line is check_line of it); warnings gets one per thing that may go wrong
// in some runs though nothing is wrong yet (work files in the BBS's
// temporary directory, a WWIV 5 board without networks, tickets kept
// long); areas, when given, one line per area with the directory it files
// into. Writes nothing: VANTOK.INI is not created when missing, and the
// directories are tried with a temporary file that is removed again.
std::vector<check_finding> check_bbs(std::string& summary,
                                     std::vector<check_finding>& warnings,
                                     std::vector<std::string>* areas = nullptr);

// What retry and areas report: a line each for the terminal and, for
// --json, the same as objects (one per ticket, tag, network or finding).
struct tool_report {
  std::vector<std::string> lines;
  nlohmann::ordered_json objects = nlohmann::ordered_json::array();
};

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
// taken. One line and one object per ticket, and a closing line and totals
// object, go to report. 0 done; 1 the
// board, the settings or the tick directory cannot be used, or the lock
// cannot be taken (why tells); 4 a run holds the lock.
int retry_refused(const retry_options& options, tool_report& report,
                  std::string& why);

// What vantokutil areas is asked.
struct areas_options {
  std::vector<std::string> add;  // --add TAG...: a directory for each
  bool add_all = false;          // --add-all: for every listed tag without
  std::string net;               // --net NAME: that network's list only
};
// On a WWIV 5 board in the main directory: for each FTN network, the tags
// of its file-echo list beside the board's bindings, and what a ticket of
// each would come to (report: lines, and an object per network, tag and
// finding). With add or add_all, the directories made
// first (add_directories) under the run's lock, and the lines say which.
// 0 done; 1 the board or a list unusable, a tag that cannot have a
// directory (no list holds it, two do and no --net) or the adding refused
// (why tells, nothing changed); 4 a run holds the lock.
int areas_report(const areas_options& options, tool_report& report,
                 std::string& why);

// Takes the run's lock for a command that must not meet a run: false, with
// why and the exit status (4 while a run holds it, else 1), when it cannot.
bool lock_out_runs(dos_lock& lock, std::string& why, int& status);

// The whole of a file through the DOS layer. False with why naming the
// file and the cause.
bool read_whole_file(const std::string& path, std::string& out,
                     std::string& why);

}  // namespace vantok
