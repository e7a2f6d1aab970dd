// The WWIV file-area databases and the new-file announcements.
#pragma once

#include <cstdint>
#include <string_view>

#include "vantok/records.h"

namespace vantok {

extern char dlfn[81];  // path of the database in use
extern int16_t dlf;    // > 0 while a database is open; -1 after closedl
extern int16_t numf;   // file records in the database in use

// Opens (creating when missing) the database of directory dirnum.
void dliscan1(int16_t dirnum);
// Closes the database in use.
void closedl();
// Rewrites a file name in place into NNNNNNNN.EEE (13 bytes of room).
void align(char* name);
// Enters a file copied into directory dirnum at the head of its database.
// 1 when entered, 0 when not.
int16_t upload_file(const char* file_name, int16_t dirnum,
                    const char* description, const char* area_tag);

// Whether a Replaces pattern names files of one directory only: no path,
// no drive, not "." or "..", no hidden name.
bool safe_replaces_pattern(std::string_view pattern);
// Removes the files of directory dirnum matching pattern (never keep) with
// their records: the database first, in one step, then the files, so that
// running it again finishes what a killed run began. The number of files
// removed, or -1 (logged) when the database cannot be rewritten.
int remove_files(int16_t dirnum, const char* pattern, const char* keep,
                 const char* area_tag);

extern char title[81];
extern packet_header header;
// Appends one announcement per area with a work file to LOCAL.NET.
void post_it();

}  // namespace vantok
