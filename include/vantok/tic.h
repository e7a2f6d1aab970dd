// Ticket intake: the walk over the tick directory and its helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantok/dos.h"

namespace vantok {

extern int16_t num_done;  // tickets opened in this run

// Copies source to destination. 0 the copy failed (its message is on the
// progress screen), 1 the destination exists and nothing was done, 2 copied.
int16_t copyfile(const char* source, const char* destination);
// Copies the rest of in to out in 25,000-byte chunks through one buffer.
// 0 when done, else the errno value of the cause (ENOMEM: no buffer).
int copy_open_file(dos_file& in, dos_file& out);
// Line n (from 1) of the open text stream into buf (100 bytes): at most 99
// characters with their line feed; empty past the end of the stream.
void getline(uint16_t n, char* buf, dos_file* stream);
// True when the last getline could not read its stream (a failed seek or
// read, not the stream's end): the line it gave is then not the stream's,
// and dos_last_error() tells why.
bool getline_failed();
// Blanks the first n characters of text, then trims it. Returns text.
char* ssl(char* text, int16_t n);
// True when a ticket's file name would steer a path: it names a directory
// or drive, holds a wildcard, or is "." or "..".
bool unsafe_file_name(const char* name);
// What a ticket says, as read.
struct ticket {
  std::string area;  // the area tag as written
  std::string file;  // the received file's name as written
  std::string desc;  // the description
};
// Reads the open ticket at path into t. false when it cannot be read (the
// cause is logged): the ticket is then left for the next run.
bool read_ticket(dos_file& stream, const std::string& path, ticket& t);

// Why a received file's name (as the file line gives it, already known not
// to steer a path) may not be filed: not a DOS 8.3 name of DOS characters,
// a device name, or the name of a file of the BBS or of VANTOK (tickets,
// .BAD files, VANTOK.*, CONFIG.DAT, NETWORKS.DAT, DIRS.DAT, LOCAL.NET; and
// the programs and settings of the main directory when the tick directory
// is the main directory). nullptr when it may.
const char* file_name_problem(std::string_view name, bool in_main_directory);

// What a run knows before it decides on tickets: the identities of the
// files of the BBS and of VANTOK, which are never filed, and whether the
// tick directory is the main directory.
struct intake_context {
  std::vector<std::pair<uint64_t, uint64_t>> protected_files;  // dev, inode
  bool tick_is_main = false;
};
intake_context make_intake_context();

// What becomes of a ticket: filed (in its area, with its record, the ticket
// and the received file gone), kept (ticket and file untouched, for a later
// run), refused (the ticket renamed to .BAD, the file left), or a duplicate
// (its file is already in the area).
enum class ticket_outcome { filed, kept, refused, duplicate };
// Why, for the run to act on and --dry-run to show.
enum class ticket_reason {
  none,             // filed
  unreadable,       // the ticket cannot be opened or read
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
  arriving,         // changed less than SETTLE seconds ago
  unexaminable,     // the file cannot be examined or opened now
  already_there,    // the area's directory holds the name already
  copy_failed,      // the copy or the filing failed (found only by trying)
  database_full,    // the area's database holds 32767 records
};
struct ticket_plan {
  ticket_outcome outcome = ticket_outcome::kept;
  ticket_reason reason = ticket_reason::none;
  int area = -1;            // index into the area table, or -1
  std::string source;       // the received file's host path: the one name
                            // that is moved or copied and deleted
  std::string destination;  // its DOS path in the area's directory
  // Kept and refused: the decision in words, naming the file and the
  // cause, as the log gives it.
  std::string cause;
  dos_status status{};  // filed: the received file, from its descriptor
  dos_file file;        // filed: the received file, open for reading
};
// Decides, touching nothing, what becomes of the ticket at path as read
// (ticket_status: the ticket's own, or null when unknown). The run acts on
// it; --dry-run only shows it.
ticket_plan plan_ticket(const std::string& path, const ticket& t,
                        const intake_context& context,
                        const dos_status* ticket_status);
// The ticket's path with its extension replaced by BAD: same directory,
// same base name.
std::string bad_path(const std::string& path);
// "filed", "kept", "refused" or "duplicate".
const char* outcome_name(ticket_outcome outcome);

// The outcomes of this run's tickets.
struct ticket_counts {
  int filed = 0, kept = 0, refused = 0, duplicates = 0;
  void add(ticket_outcome outcome);
};
extern ticket_counts counts;

// Handles every ticket of the tick directory.
void gettick();
// --dry-run: one line per ticket on standard output (ticket, area, file,
// outcome and why) and a closing count; changes nothing. The number of
// tickets that would be refused.
int dry_run_tickets();

}  // namespace vantok
