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

// What becomes of one ticket.
enum class ticket_outcome {
  file,    // its file can go into the area
  keep,    // ticket and file stay for a later run
  refuse,  // the ticket is renamed to .BAD, the file stays
};
struct ticket_decision {
  ticket_outcome outcome = ticket_outcome::keep;
  std::string why;  // keep and refuse: the log text, naming file and cause
  ticket t;
  int area = -1;            // index into the area table
  std::string source;       // the received file's host path: the one name
                            // that is copied or moved and deleted
  std::string destination;  // its DOS path in the area's directory
  dos_status status{};      // the received file, from the open descriptor
  dos_file file;            // file: the received file, open for reading
};
// Decides on the ticket at path without changing anything. False when the
// ticket cannot be opened: it is left for a later run, silently. A ticket
// that cannot be read is kept with an empty why (the cause is logged).
bool decide_ticket(const std::string& path, const intake_context& context,
                   ticket_decision& d);
// Handles every ticket of the tick directory.
void gettick();

}  // namespace vantok
