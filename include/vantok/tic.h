// Ticket intake: the walk over the tick directory and its helpers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/result.h"
#include "vantok/run_files.h"
#include "vantok/settings.h"

namespace vantok {

struct dir_rec;

// The journal of the batch in progress, in the main directory: while it is
// there, a batch was begun and not finished.
constexpr const char* journal_file = the_run_files.journal.name;

// The CRC-32 of the rest of in, read in 128 KiB blocks through one
// buffer; else the failure's errno value (ENOMEM: no buffer), its text
// empty: the caller knows the file's name.
result<uint32_t> crc_of_open_file(dos_file& in);
// A received file copied beside its destination, for the caller to rename
// into place: the copy's host path and its status once flushed.
struct file_copy {
  std::string temp;
  dos_status status{};
};
// How a batch copies a received file that it cannot move: the rest of the
// open file in (of status from), copied by the kernel where it can (else in
// the same blocks), into a new file beside destination under a hidden
// name, flushed, with the received file's modification time (which its
// record carries), taking the CRC-32 of the copy into crc when it is
// given. The failure names the destination and carries the errno value of
// the cause (nothing is left beside the destination then).
result<file_copy> copy_beside(dos_file& in, const dos_status& from,
                              std::string_view destination,
                              uint32_t* crc = nullptr);
// Line n (from 1) of the open text stream into buf (100 bytes): at most 99
// characters with their line feed; empty past the end of the stream.
// A failure when there is no open stream to read (EBADF; buf empty) or
// the stream could not be read (a failed seek or read, not its end; its
// errno value): the line in buf is then not the stream's. The failure's
// text is empty: the caller knows the stream's name.
result<void> ticket_line(uint16_t n, char* buf, dos_file* stream);
// Line n (from 1) of text, a stream's whole text as read, into buf just as
// ticket_line gives it from that stream.
void text_line(uint16_t n, char* buf, std::string_view text);
// Blanks the first n characters of text, then trims it. Returns text.
char* after_keyword(char* text, int16_t n);
// True when a ticket's file name would steer a path: it names a directory
// or drive, holds a wildcard, or is "." or "..".
bool unsafe_file_name(const char* name);
// What a ticket says, as read.
struct ticket {
  std::string area;  // the area tag as written
  std::string file;  // the received file's name as written
  std::string desc;  // the description: Desc, else the Ldesc lines joined
  // Read by keyword only (From and Pw also by line number when [LINKS]
  // has entries):
  std::vector<std::string> ldesc;  // the Ldesc lines, in order
  std::string long_name;           // Lfile, or Fullname
  std::string from;                // the link that sent the ticket
  std::string to;                  // the system it is addressed to
  std::string origin;              // the system that hatched the file
  std::optional<std::string> pw;   // its password, when given
  std::string replaces;            // a pattern of files this one replaces
  std::optional<uint64_t> size;    // the file's length
  std::optional<uint32_t> crc;     // the file's CRC-32
  // Its texts were UTF-8: desc, ldesc and long_name are converted to
  // code page 437 already (as they are neutralised), and a text of it
  // shown later (its long File name) is converted alike (board_text).
  bool utf8 = false;
  // Why the ticket cannot be filed as written (no Area, a Crc that is no
  // number ...); empty when nothing is wrong with its text.
  std::string fault;
};
// Tickets longer than this are refused unread.
constexpr size_t ticket_max = 64 * 1024;
// Reads the ticket at path, open and not yet read from, into t, by line
// number or by keyword as [MAIN] TICKETS says (and From and Pw when [LINKS]
// has entries). false
// when it cannot be read (the cause told to ev): the ticket is then left
// for the next run.
bool read_ticket(dos_file& stream, const std::string& path, const settings& s,
                 ticket& t, const events& ev);
// Whether the texts of a ticket whose whole text is text are UTF-8, as
// CHARSET says.
bool ticket_is_utf8(std::string_view text, ticket_charset charset);
// The uploader a record names for a file of the ticket t in area tag:
// UPLOADER with its %o and %a filled in, neutralised as a description is,
// cut to the record's field.
std::string uploader_of(const settings& s, const ticket& t,
                        std::string_view tag);
// Fills t from a ticket's whole text by keyword: every line, in any order,
// keywords without regard to case, unknown ones ignored.
void parse_ticket(std::string_view text, ticket& t);
// Whether name is a DOS 8.3 name: 1 to 8 characters, optionally a dot and
// 1 to 3 more, no blanks, dots or characters DOS does not allow in names.
bool dos_83_name(std::string_view name);
// The n-th 8.3 alias of a long name: ENIGMA~1.ZIP for enigma-bbs-0.3.zip.
std::string alias_name(std::string_view long_name, int n);
// The area a ticket is for. Among the areas of its tag (the last of
// them, when all are of one network): the one of the network it came by,
// which is the FTN network whose address its To names; without such a
// To, the one network whose zone (and domain, where given) its From, else
// its Origin, is in; else the one an AREAnNET names. When none decides,
// area is -1 and refusal says what would. Read by keyword, a tag of
// exactly 8 characters of [AREAS] also takes a longer ticket tag it
// begins (as the line reader cut it): by_prefix then.
struct area_choice {
  int area = -1;
  std::string refusal;
  bool by_prefix = false;
};
area_choice choose_area(const bbs_board& board, const settings& s,
                        const ticket& t);
// Of the networks given (numbers in the board's networks), the one a
// ticket came by, decided as choose_area decides it: the FTN network whose
// address its To names, else the one whose zone (and domain) its From,
// then its Origin, is of; -1 when neither decides.
int network_came_by(const bbs_board& board, const ticket& t,
                    const std::vector<int>& networks);
// The address a ticket's To gives when it is none of this system's (on a
// WWIV 5 board its FTN networks' addresses, on a 4.x board [MAIN]
// ADDRESS); "" when it names one of them, gives none, or this system has
// no address to compare with.
std::string misrouted_to(const bbs_board& board, const settings& s,
                         const ticket& t);

// Why the ticket does not come from one of the links with its password;
// empty when it does, or when links is empty. Names the link, never a
// password. A link's address and From are compared as addresses (3D to
// 5D, a point of 0 is none, a domain where both give one).
std::string link_refusal(const ticket& t, const std::vector<link_rec>& links);

// Why a received file's name (as the file line gives it, already known not
// to steer a path) may not be filed: not a DOS 8.3 name, a device name, or
// the name of a file of the BBS or of VANTOK (tickets, .BAD files,
// VANTOK.*, CONFIG.DAT, NETWORKS.DAT, DIRS.DAT, LOCAL.NET; and the programs
// and settings of the main directory when the tick directory is the main
// directory). A long name (to be filed under an alias) is only checked for
// the files of the BBS. nullptr when it may be filed.
const char* file_name_problem(std::string_view name, bool in_main_directory,
                              bool long_name);

// What one run has learnt of the alias families of its areas, so that a
// long name is decided without reading again what the run has read, or
// filed, already: a family is a directory and the aliases of a long name
// (all long names with the same first alias share one), and each of its
// names in turn is held by the area with a known CRC-32, taken by the
// batch being filed, or not known (looked at on the disk). The batch that
// files tickets keeps it true to what it places and removes; another
// process changing an area's files meanwhile is seen by the next run.
class alias_cache {
 public:
  enum class state : uint8_t {
    unknown,  // look at the disk
    held,     // the area holds a file of this crc under the name
    taken,    // the batch files a file of this crc under it
    unread,   // the batch files a file under it, its crc not read
  };
  struct name {
    state is = state::unknown;
    uint32_t crc = 0;
  };
  // The names of the family of long_name in directory dirnum, the first
  // alias first; grown by the caller as it learns the later ones.
  std::vector<name>& family(int16_t dirnum, std::string_view long_name);
  // The batch takes alias n of long_name for the ticket at path, with the
  // received file's crc when known.
  void taking(int16_t dirnum, std::string_view long_name, int n,
              std::optional<uint32_t> crc, const std::string& ticket);
  // The ticket's file is filed: the area holds it.
  void filed(const std::string& ticket);
  // The batch is over: what it took and did not file is free again, or
  // another file's, and is looked at on the disk.
  void batch_ended();
  // Files were removed from directory dirnum (a Replaces): its families
  // are looked at on the disk again.
  void forget(int16_t dirnum);

 private:
  using key = std::pair<int16_t, std::string>;
  struct pending {
    key family;
    size_t index;
    std::string ticket;
  };
  std::map<key, std::vector<name>> families_;
  std::vector<pending> pending_;
};

// Whether name is one the mailer may have given a received file called
// wanted whose name was taken in the tick directory: wanted in another
// case, wanted with a dot and a number after it (binkd's postfix style,
// FOO.ZIP.1), or wanted with the end of its extension turned into a number
// (its extension style, FOO.ZI0, FOO.Z10). Without regard to case.
bool mailer_renamed(std::string_view name, std::string_view wanted);
// What the tick directory held when the run listed it, in brief: enough to
// tell, without reading it again per ticket, whether any name there may be
// one the mailer gave another file (mailer_renamed). Names that came since
// are seen by the next run.
class renamed_index {
 public:
  static renamed_index of(const std::string& tick_dir);
  // False when no name of the listing can be wanted renamed (wanted itself,
  // in one spelling only, does not count).
  bool may_hold(std::string_view wanted) const;

 private:
  std::vector<uint64_t> keys_;  // sorted hashes
};
// A received file found under a name the mailer gave it, open for reading
// at its start.
struct renamed_file {
  dos_file file;
  dos_status status{};
  uint32_t crc = 0;
  std::string name;  // as the tick directory holds it
};
// The first file of the tick directory under a name the mailer may have
// given t's file (mailer_renamed) that is a regular file of one name, not
// the file passed (device, inode: the one the ticket's name gave), with
// t's Size when it has one and t's Crc. None without a Crc in t: bytes
// that cannot be told apart are never guessed at.
std::optional<renamed_file> find_renamed(const std::string& tick_dir,
                                         const ticket& t,
                                         std::pair<uint64_t, uint64_t> passed);

// What a run knows before it decides on tickets: the board, its settings, the
// identities of the files of the BBS and of VANTOK, which are never filed,
// and whether the tick directory is the main directory.
struct intake_context {
  intake_context(const bbs_board& b, const vantok::settings& s)
      : board(b), settings(s) {}
  const bbs_board& board;
  const vantok::settings& settings;
  std::vector<std::pair<uint64_t, uint64_t>> protected_files;  // dev, inode
  bool tick_is_main = false;
  // Users other than this one may write the tick directory (the mailer's,
  // on a board shared by two): what they can rename there is never moved.
  bool tick_shared = false;
  bool dry_run = false;  // decided only to be shown: nothing is copied
  // The run's knowledge of the alias families (the batch's), or none: each
  // decision then looks at the disk.
  alias_cache* aliases = nullptr;
  // The ticket tags the run has logged as taken by an area tag they begin
  // with, each once.
  std::shared_ptr<std::vector<std::string>> prefixes_told =
      std::make_shared<std::vector<std::string>>();
  // Read by keyword: the tick directory as listed when the context was
  // made, to find files the mailer renamed.
  renamed_index renamed;
  // WWIV 5: the BBS's callers in file directories as the run began.
  std::vector<caller_in_directory> callers;
  // Log lines its making adds, for the walk to tell.
  std::vector<std::string> notes;
};
intake_context make_intake_context(const bbs_board& board, const settings& s);

// Why, for the run to act on and --dry-run to show.
enum class ticket_reason {
  none,             // filed
  unreadable,       // the ticket cannot be opened or read
  bad_ticket,       // read by keyword: no Area or File, too long, a bad value
  not_a_link,       // [LINKS]: an unknown From, or the wrong Pw
  unknown_area,     // no area has the ticket's tag
  no_directory,     // the area's directory number selects no directory
  unsafe_name,      // the file name would steer a path
  bad_name,         // no DOS 8.3 name, a device, a file of the BBS or VANTOK
  cdrom,            // the area's directory is on a CD-ROM
  no_description,   // nothing to list the file with
  not_received,     // the file is not in the tick directory (yet)
  waited_too_long,  // ... and its ticket has waited KEEPDAYS days
  not_regular,      // a symbolic link, device, FIFO or directory
  bbs_file,         // the received file is one the BBS or VANTOK uses
  linked,           // the received file has other names (hard links)
  arriving,         // changed less than SETTLE seconds ago
  caller_in_area,   // WWIV 5: a caller is in the area's directory, and the
                    // ticket has waited less than LIVEWAIT minutes
  unexaminable,     // the file cannot be examined or opened now
  wrong_size,       // read by keyword: Size is not the file's length
  wrong_crc,        // read by keyword: Crc is not the file's CRC-32
  other_contents,   // read by keyword: the area has the name, other bytes
  already_there,    // by line number: the area's directory holds the name
  same_file,        // by keyword: the area holds the same file already
  copy_failed,      // the copy or the filing failed (found only by trying)
  database_full,    // the area's database holds all it may
  misrouted,        // STRICTTO: its To names another system
  which_network,    // its tag is bound for two networks, none decided
  accept_refused,   // the ACCEPT command refused the file
};
// The reason as one word, the cause vantokutil stats counts refusals by.
const char* ticket_reason_name(ticket_reason reason);
struct ticket_plan {
  ticket_outcome outcome = ticket_outcome::kept;
  ticket_reason reason = ticket_reason::none;
  int area = -1;              // index into the settings' areas, or -1
  std::string source;         // the received file in the tick directory
                              // (file.host_path() is the one name that is
                              // moved or copied and deleted)
  std::string destination;    // its DOS path in the area's directory
  std::string cause;          // the reason in words, for --dry-run
  std::string refusal;        // kept and refused: the log's sentence
  std::string name;           // the name it is filed under
  std::string shown;          // a long name shown beside it, or empty
  bool replaces = false;      // its Replaces is honoured in this area
  bool replace_same = false;  // and replaces the area's file of that name
  dos_status status{};        // filed: the received file, from its descriptor
  bool copy_only = false;     // filed: another user may rename names in the
                              // tick directory, so the file goes as a copy
                              // of the descriptor checked, never by name
  dos_file file;              // filed: the received file, open for reading
  int alias = 0;              // filed under alias n of its long name, or 0
  std::optional<uint32_t> crc;  // the received file's CRC-32, once read
  std::vector<std::string> notes;  // log lines the decision adds, for the
                                   // walk to tell
  // The name the received file arrived under, when the mailer gave it
  // another than the ticket's (file is that one, matched by Size and Crc).
  std::string arrived_as;
  // Kept for its file, which has not come in half of KEEPDAYS.
  bool long_wait = false;
};
// What the sysop must mend for the ticket of plan p when it is refused or
// kept; none when it is filed, or waits for what passes by itself.
sysop_cause sysop_cause_of(const ticket_plan& p);
// The same for a ticket refused for reason; long_wait: its file has not
// come in half of KEEPDAYS.
sysop_cause sysop_cause_of(ticket_reason reason, bool long_wait = false);
// Decides, touching nothing, what becomes of the ticket at path as read
// (ticket_status: the ticket's own, or null when unknown). The run acts on
// it; --dry-run only shows it.
ticket_plan plan_ticket(const std::string& path, const ticket& t,
                        const intake_context& context,
                        const dos_status* ticket_status);
// The checks of a ticket read by keyword, for plan_ticket once its area
// (p.area, filing into dir) and received file (p.source) are known: Size,
// the name to file under (the 8.3 name, or a free alias of a long one) and
// what the area already holds under it. Its Crc is checked by the copy,
// which reads the file once (a dry run reads it here).
void check_ticket(const ticket& t, const dir_rec& dir,
                  const intake_context& context, ticket_plan& p);
// The lines of the FILE_ID.DIZ at the top of the archive at path (ZIP, 7z,
// RAR, LHA, tar, CAB, ISO 9660), trailing blanks and empty lines cut; none
// when it has none, is no archive of those or is one that is damaged or
// too costly to walk (the run hears which); a failure when the file cannot
// be read.
result<std::vector<std::string>> diz_lines(const std::string& path,
                                           const events& ev);
// The ticket's path with its extension replaced by BAD: same directory,
// same base name.
std::string bad_path(const std::string& path);
// "filed", "kept", "refused" or "duplicate".
const char* outcome_name(ticket_outcome outcome);

// How a walk of the tick directory ended.
struct intake_result {
  // An announcement work file could be neither opened nor created: the
  // run ends with errorlevel 2.
  bool end_run = false;
  // Tickets kept or left because something failed (a full disk, a
  // directory that cannot be written, a batch that could not be finished,
  // counted once): the run then ends with errorlevel 5.
  int failed = 0;
  ticket_counts counts;  // the outcomes of the tickets walked
};
// How the walk handles what it decides.
enum class intake_mode {
  file,         // files, keeps and refuses: the run
  decide_only,  // decides every ticket and changes nothing: a dry run
};
// Handles every ticket of the tick directory, telling ev what it does:
// first the batch a run that ended early left (the run only), then each
// ticket as it is met (decided), then the walk (walked).
intake_result gettick(const bbs_board& board, const settings& s,
                      const events& ev, intake_mode mode = intake_mode::file);
// The areas (indexes into the settings' areas) whose announcements wait
// for the batch a journal left unfinished: posted before that batch is
// finished, they would be posted again when it is. None when no journal is
// left; every area when it cannot be read.
std::vector<int> areas_awaiting_batch(const settings& s);

}  // namespace vantok
