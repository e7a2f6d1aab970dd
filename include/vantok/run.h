// The run: start-up, the BBS's records, the settings and the order of a run.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"

namespace vantok {

// What the command line asks of a run; parsed once by vantok_main, then
// only read.
struct options {
  bool post = false;     // /P: the announcements are posted
  bool dry_run = false;  // --dry-run: every ticket decided and shown;
                         // nothing written, moved, deleted or locked, no log
  bool quiet = false;    // --quiet: no progress screen, even on a terminal
};

// The lock file of a run, in the main directory.
constexpr const char* run_lock_file = "VANTOK.LCK";
// Takes the run's lock on run_lock_file; when another run holds it (or it
// cannot be had), ends the program with errorlevel 4 and one line on
// standard error naming the file, touching nothing else.
dos_lock take_run_lock();

// The whole program: kit set-up, command line, records, settings, tickets,
// announcements, end. Returns the process's exit status.
int vantok_main(int argc, char** argv);

// Loading of the BBS's record files into the global tables. Each returns
// true when loaded; otherwise why holds the message for the console
// ("CONFIG.DAT NOT FOUND.").
bool load_config(const char* path, std::string& why);
bool load_networks(std::string& why);
bool load_dirs(std::string& why);
// The board in the current directory: a WWIV 5 board when config.json is
// there (config.json, data/networks.json, data/dirs.json), else a 4.x board
// (CONFIG.DAT, NETWORKS.DAT, DIRS.DAT). Sets board and fills the same
// tables for both. False with why as the loaders give it and path the
// file that could not be loaded.
bool load_board(std::string& why, std::string& path);
// The WWIV 5 loaders. A missing file gives "<path> NOT FOUND."; a file that
// is not JSON, or lacks a field or holds a wrong one, gives a message
// naming the file and the field.
bool load_wwiv5_config(const char* path, std::string& why);
bool load_wwiv5_networks(std::string& why);
bool load_wwiv5_dirs(std::string& why);
// The sub types (stype) of the subs of data/subs.json bound to network
// netnum, in file order.
bool load_wwiv5_sub_types(int netnum, std::vector<std::string>& stypes,
                          std::string& why);
// Whether a sub of data/subs.json bound to network netnum has the sub type
// stype, compared without regard to case. False with why when
// data/subs.json cannot be used; carried is then left as it was.
bool wwiv5_sub_type_carried(int netnum, std::string_view stype, bool& carried,
                            std::string& why);
// The directories whose area_tags in dirs.json hold tag, compared without
// regard to case; empty on a 4.x board.
std::vector<int> dirs_with_area_tag(std::string_view tag);
// After load_settings, what the board adds to the settings. On a WWIV 5
// board each area without AREAnDIR gets the directory that binds its tag
// (an area whose tag no directory, or more than one, binds gets -1, so its
// tickets are refused, and a finding); and a run that posts has post
// turned off, with a finding, when SUBTYPE is the sub type of no sub of
// network NETNUM, since such a post would only end in dead.net. The lines
// for the log go to findings. False with why when data/subs.json cannot be
// used.
bool settle_board(bool& post, std::vector<std::string>& findings,
                  std::string& why);
// VANTOK.INI into the area table and settings. False when the settings file
// can be neither loaded nor created. findings, when given, gets one line per
// setting that cannot be meant (unknown keys, unused or directory-less
// areas, no areas, no file at all). With dry_run a missing file is not
// created.
bool load_settings(const char* path, bool dry_run,
                   std::vector<std::string>* findings = nullptr);

// A key that VANTOK reads from VANTOK.INI.
struct setting_key {
  const char* section;  // "MAIN" or "AREAS"
  const char* name;     // in an area's keys %d stands for its number
};
// The known keys, listed once for vantok and vantokutil check.
std::span<const setting_key> known_setting_keys();
// A key line of a section as read: key and value, trimmed.
struct setting_line {
  std::string key, value;
};
// The key lines of a section of a settings text, in order.
std::vector<setting_line> section_keys(const char* text, const char* section);
// One line per key of [MAIN] and [AREAS] that VANTOK does not read (with
// "did you mean" when one known key is near) and per area that stands
// beyond the wanted_areas of #OFAREAS.
std::vector<std::string> key_findings(
    const std::vector<setting_line>& main_keys,
    const std::vector<setting_line>& area_keys, int wanted_areas);
// What makes dir (a directory prefix named in file as what) unusable
// without writing anything: an unmapped drive, a missing backslash, no
// such directory (then fix is named); "" when none of these.
std::string dir_finding(const std::string& file, const std::string& what,
                        const std::string& dir, const std::string& fix);

}  // namespace vantok
