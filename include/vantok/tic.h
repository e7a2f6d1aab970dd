// Ticket intake: the walk over the tick directory and its helpers.
#pragma once

#include <cstdint>
#include <string>

namespace vantok {

class dos_file;

extern int16_t num_done;  // tickets opened in this run

// Copies source to destination. 0 the copy failed (its message is on the
// progress screen), 1 the destination exists and nothing was done, 2 copied.
int16_t copyfile(const char* source, const char* destination);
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

// What becomes of a ticket: filed (in its area, with its record), kept
// (left for a later run), refused (not taken), or a duplicate (its file is
// already in the area).
enum class ticket_outcome { filed, kept, refused, duplicate };
// Why, for the run to act on and --dry-run to show.
enum class ticket_reason {
  none,           // filed
  unreadable,     // the ticket cannot be opened or read
  unknown_area,   // no area has the ticket's tag
  no_directory,   // the area's directory number selects no directory
  unsafe_name,    // the file name would steer a path
  not_received,   // the file is not in the tick directory
  already_there,  // the area's directory holds the name already
  copy_failed,    // the copy failed (found only by trying)
};
struct ticket_plan {
  ticket_outcome outcome = ticket_outcome::kept;
  ticket_reason reason = ticket_reason::none;
  int area = -1;            // index into the area table, or -1
  std::string source;       // the received file in the tick directory
  std::string destination;  // where it is filed
  std::string cause;        // the reason in words, for --dry-run
};
// Decides, touching nothing, what becomes of the ticket at path as read.
// The run acts on it; --dry-run only shows it.
ticket_plan plan_ticket(const std::string& path, const ticket& t);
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
