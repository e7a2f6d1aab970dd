// The run: start-up, the BBS's records, the settings and the order of a run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/result.h"
#include "vantok/run_files.h"
#include "vantok/settings.h"

namespace vantok {

// What the command line asks of a run; parsed once by vantok_main, then
// only read.
struct options {
  bool post = false;     // /P: the announcements are posted
  bool dry_run = false;  // --dry-run: every ticket decided and shown;
                         // nothing written, moved, deleted or locked, no log
  bool json = false;     // --json: the dry run's lines as JSON objects
  bool quiet = false;    // --quiet: no progress screen, even on a terminal
};

// The lock file of a run, in the main directory.
constexpr const char* run_lock_file = the_run_files.lock.name;
// Takes the run's lock on run_lock_file into lock: 0. When another run
// holds it, 4, with one line on standard error naming the file, touching
// nothing else; a lock file that cannot be opened or locked, 1, with the
// cause and the fix on standard error. The run ends with that status.
int take_run_lock(dos_lock& lock);
// Before a run changes anything: the log is opened (od_log_ready), a
// journal left behind must be readable and the main directory writable
// for the journal: 0. Otherwise 1, the status the run ends with, the cause
// and the fix on standard error, nothing logged.
int check_run_files();

// The whole program: kit set-up, command line, records, settings, tickets,
// announcements, end. Returns the process's exit status. batch_tickets is
// the most tickets of one batch (tests set it lower).
int vantok_main(int argc, char** argv,
                size_t batch_tickets = default_batch_tickets);

// Loading of the BBS's record files into the board value. A failure's
// text is the message for the console ("CONFIG.DAT NOT FOUND.").
result<bbs_config> load_config(const char* path);
result<std::vector<network_rec>> load_networks(const bbs_config& config);
result<std::vector<board_directory>> load_dirs(const bbs_config& config);
// The WWIV 5 loaders. A missing file gives "<path> NOT FOUND." (but a
// missing networks.json, which is no networks, as WWIV reads it); a file
// that is not JSON, or lacks a field or holds a wrong one, gives a message
// naming the file and the field.
result<bbs_config> load_wwiv5_config(const char* path);
// load_wwiv5_networks gives each network's name and uuid to ids too.
result<std::vector<network_rec>> load_wwiv5_networks(
    const bbs_config& config, std::vector<network_id>* ids = nullptr);
result<std::vector<board_directory>> load_wwiv5_dirs(const bbs_config& config);
// The sub types (stype) of the subs of data/subs.json bound to network
// netnum, in file order.
bool load_wwiv5_sub_types(const bbs_board& board, int netnum,
                          std::vector<std::string>& stypes, std::string& why);
// Whether a sub of data/subs.json bound to network netnum has the sub type
// stype, compared without regard to case. False with why when
// data/subs.json cannot be used; carried is then left as it was.
bool wwiv5_sub_type_carried(const bbs_board& board, int netnum,
                            std::string_view stype, bool& carried,
                            std::string& why);
// A tag that directories of dirs.json bind for one network: an area of a
// WWIV 5 board, with or without an [AREAS] entry.
struct board_binding {
  std::string tag;       // as its first binding spells it
  std::string net_uuid;  // as the bindings give it ("" binds every network)
  int network = -1;      // its number in networks.json; -1 when none has it
  std::string network_name;  // that network's name, else the uuid
  std::vector<int> dirs;     // the directories binding it, in order
  // The announcements' description: the first directory's name without
  // its display codes, cut to 56 characters.
  std::string description;
};
// Every tag the board binds, one entry per tag (without regard to case)
// and network, in the order of the directories and their tags; empty on a
// 4.x board.
std::vector<board_binding> board_bindings(const bbs_board& board);
// The entries of board_bindings(board) for network netnum.
std::vector<board_binding> board_bindings_of(const bbs_board& board,
                                             int netnum);
// The areas of a WWIV 5 board: every binding of board_bindings is an area
// of its network, and an [AREAS] entry of its tag gives it its settings
// (AREAnNET: only that network's; AREAnDESC, AREAnREPLACES). An entry with
// AREAnDIR is an area of its own in place of the bindings of its tag (for
// its AREAnNET's network, else for all); an entry no binding has stays an
// area of its own, refused as unbound. The [AREAS] areas come first, in
// their order, then the board's. Nothing changes on a 4.x board.
void add_board_areas(const bbs_board& board, settings& s);
// Gives each area the commands [ACCEPT] and [FILED] name for its key
// (TAG@network, else its tag alone) unless its own AREAnACCEPT or
// AREAnFILED does; once every area is known. One line per key that names
// no area, unless AUTOADD may add one.
std::vector<std::string> bind_tag_hooks(settings& s);

// Whether area a is filed by its tag: on a WWIV 5 board, a tagged area
// without AREAnDIR.
bool filed_by_tag(const bbs_board& board, const area_setting& a);
// How area a is bound to a directory. Its AREAnDIR; when filed by its tag,
// the directory whose area tags hold the tag for the network the tickets
// arrive by: the network AREAnNET names, else the one network whose
// bindings hold the tag. The start-up (load_run) binds every area with this
// one function.
struct area_binding {
  enum class fault {
    none,             // bound: directory
    unbound,          // no directory binds the tag (for that network)
    two_directories,  // two directories bind it for one network
    two_networks,     // it is bound for two networks, AREAnNET names none
    unknown_network,  // AREAnNET names no network of networks.json
  };
  int16_t directory = -1;  // -1 selects none: the area's tickets are refused
  fault why = fault::none;
  std::vector<int> dirs;  // two_directories: the directories, in order
  // two_networks: the networks binding the tag, in order (a name, else
  // the uuid the binding gives).
  std::vector<std::string> networks;
  std::string network;  // the network whose bindings counted, by name
};
area_binding bind_area(const bbs_board& board, const area_setting& a);
// The same, with the board's bindings of a's tag (area_tag_bindings) given.
area_binding bind_area(const bbs_board& board, const area_setting& a,
                       const std::vector<std::pair<int, std::string>>& all);
// The directory where the announcement work files wait for /P, as a
// prefix; the one place that decides it. WORKDIR when VANTOK.INI gives it
// (its closing separator added when missing); else on a WWIV 5 board
// <datadir>vantok/, a directory of VANTOK's own (never an instance's
// temporary directory, which the BBS empties); on a 4.x board the
// temporary directory of CONFIG.DAT.
std::string work_dir_of(const bbs_board& board, const settings& s);
// Whether that directory is VANTOK's own, made when missing: WORKDIR's, or
// a WWIV 5 board's default. The BBS's temporary directory is not.
bool work_dir_is_own(const bbs_board& board, const settings& s);
// What the work directory is, for the lines that name it.
std::string work_dir_what(const bbs_board& board, const settings& s);
// Why the run could not keep its work files in the board's work_dir: one
// line naming the file that gives it, the directory, the cause and the
// fix; "" when it is there and this user may write it. Nothing is made: a
// work directory of VANTOK's own that is missing must be one this user
// could make.
std::string work_dir_problem(const bbs_board& board, const settings& s);
// Makes a work directory of VANTOK's own that is missing (with the
// directories above it), flushed; then, as work_dir_problem, why the run
// could not keep its work files there ("" when it can). looks forgets what
// it saw once a directory is made.
std::string make_work_dir(const bbs_board& board, const settings& s,
                          dos_looks* looks = nullptr);
// VANTOK.INI into a settings value: [AREAS] alone (a WWIV 5 board's own
// areas are added by add_board_areas). A failure when the settings file
// cannot be loaded; a missing one is not created, and it or an empty one
// gives settings with no_file set. findings, when given, gets one line per
// setting that cannot be meant (unknown or ignored keys, unused or
// directory-less areas, no areas on a 4.x board; an area without AREAnDIR
// only on a 4.x board).
result<settings> load_settings(const char* path, board_kind kind,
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
// One line per section header of a settings text that VANTOK does not read
// (not [MAIN], [AREAS], [LINKS], [FILEECHOS], [ACCEPT] or [FILED]), with
// "did you mean" when one of them is near.
std::vector<std::string> section_findings(const char* text);
// For a DOS path on a drive, what the drive makes of it: the variable to
// set for an unmapped drive ("drive C: is not mapped; set VANTOK_DRIVE_C
// ..."), or the Linux path a mapped drive gives ("on drive C: that is
// /srv/c/BBS (VANTOK_DRIVE_C)"); "" for a path without a drive.
std::string drive_note(const std::string& path);
// What makes the tick directory unfit: it is, or lies in, a directory of
// the board (the main directory, the data, temporary or work directory, a
// network's data directory, a file directory), compared by the identity of
// the directories, not their spelling; an empty TICKDIR is the main
// directory. The line names VANTOK.INI, the cause and the fix; "" when the
// tick directory is its own (or is not there), or the settings have no
// areas (nothing is filed then). The run refuses to start
// with it, and vantokutil check reports it. looks keeps what it saw of
// the board's directories for the checks after it.
std::string tick_dir_finding(const bbs_board& board, const settings& s,
                             dos_looks& looks);
// The tick directory opened once, for the whole run: from then on every
// ticket and received file is reached through its descriptor, so that a
// rename of the directory, or a link put in its place by the mailer's
// user, changes nothing of what the run reads, moves and deletes. A missing
// tick directory stays missing for the run (nothing to take). The failure's
// text names VANTOK.INI, the cause and the fix: the tick directory is a
// symbolic link, another user's directory that is not shared, cannot be
// reached by descriptor, or cannot be opened. An empty TICKDIR pins
// nothing.
result<dos_pinned_dir> pin_tick_dir(const settings& s);
// The other directories a run writes into (the data, temporary and work
// directories, each area's directory, each network's data directory): a
// link in one's place is followed only when this user or root made it,
// and one whose parent another user may write is opened once in the same
// way, so that a directory renamed or replaced while the run is at work
// changes nothing of what it writes. The failure names the directory, the
// link and the fix. What looks saw of a directory is not asked again.
result<std::vector<dos_pinned_dir>> pin_board_dirs(const bbs_board& board,
                                                  const settings& s,
                                                  dos_looks& looks);
// What makes dir (a directory prefix named in file as what) unusable
// without writing anything: an unmapped drive, a missing backslash, no
// such directory (then fix is named); "" when none of these.
std::string dir_finding(const std::string& file, const std::string& what,
                        const std::string& dir, const std::string& fix);

// What the start-up finds wrong, as a code and its arguments; finding_text
// words it for the one who reads it.
enum class finding_code {
  line,                   // a line worded where it was found (text)
  area_unbound,           // no directory binds the area's tag
  area_two_directories,   // two directories bind it for one network
  area_two_networks,      // it is bound for two networks, AREAnNET unset
  area_unknown_network,   // AREAnNET names no network of networks.json
  no_network_to_post,     // a WWIV 5 board without networks, posting
  sub_type_not_carried,   // no sub of NETNUM's network has SUBTYPE
  no_settings,            // VANTOK.INI is missing or empty
  // What mends a failure met while filing (its fix alone: the line that
  // tells of the failure is worded where it is met):
  may_not_write,          // path could not be written (err)
  database_full,          // the database at path holds all it may
  unknown_area,           // a ticket's tag is no area's
  not_a_link,             // a ticket's From or Pw is no link's
};
struct finding {
  finding_code code = finding_code::line;
  std::string text;  // line: the line itself
  // The area's findings: its number (AREAn), its tag, its AREAnNET as
  // written, how the binding went and the board's data directory.
  int area = 0;
  std::string tag, net_setting;
  area_binding binding;
  std::string data_dir;
  // The posting's findings: NETNUM, its network's name and SUBTYPE.
  int net_num = 0;
  std::string net_name, sub_type;
  // The failure's: the file or directory it was met on, the errno value.
  std::string path;
  int err = 0;
};
// Who reads a finding: the run's log (and a dry run's standard error),
// vantokutil check, or a ticket of the area, refused for it.
enum class finding_reader { log, check, refusal };
std::string finding_text(const finding& f, finding_reader reader);
// The fix of a failure the sysop can mend, as a sentence of the log
// ("Mend it with: chmod u+w /srv/bbs/DATA/UTILS.DIR."), worded as
// finding_text words it for the check; "" for mend_kind::none.
std::string mend_sentence(mend_kind mend, const std::string& path, int err);

// What a cause the sysop must mend for a ticket is ("an unknown area",
// ...), and how to mend it on this board with these settings, as one
// sentence naming the file to change and the command that then files
// the tickets.
const char* sysop_cause_name(sysop_cause cause);
std::string ticket_fix(sysop_cause cause, const bbs_board& board,
                       const settings& s);

// A ticket this run refused or kept for a cause the sysop must mend, as
// the intake told it (event_kind::for_sysop).
struct ticket_notice {
  std::string ticket;  // its path
  ticket_outcome outcome = ticket_outcome::kept;
  std::string why;  // the log's sentence
  sysop_cause cause = sysop_cause::none;
};
ticket_notice notice_of(const event& e);
// The email to NOTIFY's user of the notices whose causes no run has told of
// today: each cause with its fix, then its tickets, each with the log's
// sentence (made inert, cut short). told gets the log line that says each
// cause is told, for the run to log once the mail is on the disk: today's
// later runs look for them (od_log_untold_today).
// None when every cause is told already, there are no notices, or NOTIFY
// is 0.
std::optional<user_mail> sysop_mail(const bbs_board& board, const settings& s,
                                    const std::vector<ticket_notice>& notices,
                                    std::vector<std::string>& told);

// An area of the settings bound to its directory: everything the run needs
// of it, decided once.
struct bound_area {
  int index = 0;  // in the settings' areas
  std::string tag;
  area_binding binding;  // its directory, or the fault that leaves it none
  // The binding's fault, worded as finding_text words it; none when bound.
  std::optional<finding> fault;
  // The directory's database with its limit (maxfiles), its extended
  // descriptions and the board's allow list; none when the area's directory
  // is none of the board's.
  std::optional<database_place> database;
  std::string work_file;  // the announcement work file
};

// A file of the board or the settings that could not be loaded: its path
// and why (the console message as the loaders give it).
struct start_fault {
  std::string path;
  failure cause;
};

// What the start-up is asked.
struct start_request {
  // Every file is loaded that can be, for a check that names each fault: a
  // networks or dirs file that cannot be loaded reads as empty, settings
  // that cannot be loaded as those of an empty file. Otherwise the first
  // fault ends the loading.
  bool keep_going = false;
  size_t batch_tickets = default_batch_tickets;
  // The announcements are to be posted: on a WWIV 5 board, whether a sub of
  // NETNUM's network carries SUBTYPE is found (data/subs.json read).
  bool post = false;
  // Once the board is loaded and before the settings are read (reading may
  // create VANTOK.INI and log): a run takes its lock here. False stops the
  // start-up.
  std::function<bool(const bbs_board&)> board_loaded;
  // Where the board's case notes are told (none: they go nowhere).
  const events* notes_to = nullptr;
};

// The one start-up of vantok, vantok --dry-run, vantokutil check and
// retry: the board, the settings, each area bound to its directory, the
// run's own files. Built once by load_run, then only read.
class run_setup {
 public:
  const bbs_board& board() const { return board_; }
  const vantok::settings& settings() const { return settings_; }
  const std::vector<bound_area>& areas() const { return areas_; }
  // The run's own files, and the directory its work files wait in.
  const run_files& files() const { return the_run_files; }
  const std::string& work_dir() const { return board_.work_dir; }
  // What the loading found wrong, in order: the settings' lines, then each
  // area's binding fault.
  const std::vector<finding>& findings() const { return findings_; }
  // With post asked: whether announcements posted to network NETNUM reach
  // a sub. Not when the WWIV 5 board has no network, or SUBTYPE is the sub
  // type of no sub of that network (a finding each), since such a post
  // would only end in dead.net.
  bool posts_reach_a_sub() const { return posts_reach_a_sub_; }

 private:
  friend result<run_setup> load_run(const start_request& request,
                                    std::vector<start_fault>& faults);
  run_setup() = default;

  // What the run logged as being in another case, each once; the board
  // points at them, so they stay where they are when the value moves.
  std::unique_ptr<case_notes> told_ = std::make_unique<case_notes>();
  bbs_board board_;
  vantok::settings settings_;
  std::vector<bound_area> areas_;
  std::vector<finding> findings_;
  bool posts_reach_a_sub_ = false;
};

// Loads the board in the current directory (a WWIV 5 board when
// config.json is there: config.json, data/networks.json, data/dirs.json;
// else a 4.x board: CONFIG.DAT, NETWORKS.DAT, DIRS.DAT; the same value for
// both), calls
// request.board_loaded, loads VANTOK.INI and binds the work directory and
// every area; with request.post, reads whether a sub carries the
// announcements. faults gets each file that could not be loaded (also
// data/subs.json), in order. A
// failure (the first fault's cause) when the configuration cannot be
// loaded, board_loaded says stop, or without keep_going at any fault; then
// faults.back() is where it stopped.
result<run_setup> load_run(const start_request& request,
                           std::vector<start_fault>& faults);

}  // namespace vantok
