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
// Handles every ticket of the tick directory.
void gettick();

}  // namespace vantok
