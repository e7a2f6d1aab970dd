// A network's file-echo list (one "TAG description" a line, comments
// beginning with ';', '%' or '#'), and directories made for its tags on a
// WWIV 5 board: appended to data/dirs.json with the tag bound for that
// network, data/dirs.dat written beside it, as WWIV's own save writes both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantok/board.h"
#include "vantok/result.h"
#include "vantok/settings.h"

namespace vantok {

struct echo_entry {
  std::string tag;
  std::string description;  // "" when the line gives none
};

// The entries of a list's text in file order: blank lines and comments
// skipped, a tag listed twice kept once (its first line). CR LF or LF.
std::vector<echo_entry> parse_echo_list(std::string_view text);

// A file-echo list of [FILEECHOS], loaded.
struct echo_list {
  int network = -1;   // its number in networks.json
  std::string name;   // the network's name
  std::string path;   // the file, as opened
  std::vector<echo_entry> entries;

  // The entry of tag (compared without regard to case), or nullptr.
  const echo_entry* find(std::string_view tag) const;
};

// Every list [FILEECHOS] names on this board; problems gets one line per
// entry that cannot be used (a network networks.json does not have or that
// is not an FTN network, a file that cannot be read), naming VANTOK.INI or
// the file, the cause and the fix. Nothing on a 4.x board.
std::vector<echo_list> load_echo_lists(const bbs_board& board,
                                       const settings& s,
                                       std::vector<std::string>& problems);

// The directories of the board that bind tag for network netnum: bound
// for its uuid, or for no network in particular.
std::vector<int> directories_binding(const bbs_board& board,
                                     std::string_view tag, int netnum);

// A directory to make for a listed tag.
struct wanted_directory {
  std::string tag;
  int network = -1;         // its number in networks.json
  std::string description;  // the list's, shown as the directory's name
};
// A directory made.
struct added_directory {
  int number = -1;       // in dirs.json
  std::string tag;
  std::string network;   // the network's name
  std::string filename;  // the database's base name
  std::string path;      // where its files lie, as dirs.json has it
};

// Makes a directory for each wanted tag: its files under the board's
// file path (config.json dloadsdir), its database name derived from the
// tag (at most 8 characters, unique), appended to dirs.json with the tag
// bound for its network and WWIV's defaults for a new directory, every
// other entry and the version kept as they were; dirs.dat written from
// the whole list. Each file is replaced whole, its old bytes kept beside
// it (dirs.json.bak, dirs.dat.bak), and dirs.json must load again, or both
// are put back. Refused, with nothing changed, on a 4.x board, past
// config.json's max_dirs, while an instance of the BBS is up
// (data/instance.dat), for a network without a uuid, and when dirs.json is
// not one WWIV loads. The caller holds the run's lock. The failure names
// the file, the cause and the fix.
result<std::vector<added_directory>> add_directories(
    const bbs_board& board, const std::vector<wanted_directory>& wanted);

// The text of a directory made, for the log and the tool.
std::string added_text(const added_directory& a);

class run_setup;
// The networks whose lists hold tag, as indexes into lists.
std::vector<size_t> lists_holding(const std::vector<echo_list>& lists,
                                  std::string_view tag);
// Whether a ticket of tag already has a directory to go to: an area of
// the settings bound to one, or a directory binding it for network netnum
// (-1: for any network).
bool tag_has_directory(const run_setup& setup, std::string_view tag,
                       int netnum);

// AUTOADD = YES: before the batch, each tag of the tickets waiting in the
// tick directory that has no directory gets one (add_directories) when
// one network's file-echo list holds it or, when several do, the list of
// the network the ticket came by (its To, else its From or Origin zone);
// a tag no list holds never does. lines gets one line per directory
// added and per tag that could not have one, for the log; with dry_run nothing is added and the
// lines say what a run would add. True when a directory was added: the
// caller loads the board again.
bool autoadd_for_tickets(const run_setup& setup, bool dry_run,
                         std::vector<std::string>& lines);

}  // namespace vantok
