// The WWIV file-area databases and the new-file announcements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/records.h"
#include "vantok/settings.h"

namespace vantok {

extern char dlfn[81];  // path of the database in use
extern int16_t dlf;    // > 0 while a database is open; -1 after closedl
extern int16_t numf;   // file records in the database in use

// Opens (creating when missing) the database of directory dirnum.
void dliscan1(const bbs_board& board, int16_t dirnum);
// Closes the database in use.
void closedl();
// Rewrites a file name in place into NNNNNNNN.EEE (13 bytes of room).
void align(char* name);
// The same for a name of any length, as a new string of 12 characters.
std::string aligned_name(std::string_view name);
// Enters a file copied into directory dirnum at the head of its database.
// 1 when entered, 0 when not.
int16_t upload_file(const bbs_board& board, const char* file_name,
                    int16_t dirnum, const char* description,
                    const char* area_tag);

// The record upload_file enters for a file: the aligned name, the
// description (58 characters at most), the size, the local date and the
// time of time, "Sysop #1"; on a WWIV 5 board also the date of file_time
// (the file's modification time).
file_rec new_file_record(const bbs_board& board, std::string_view file_name,
                         std::string_view description, uint32_t size,
                         int64_t time, int64_t file_time);
// The most records directory dirnum's database may hold: 32767, or the
// directory's maxfiles when it is less.
int database_capacity(const bbs_board& board, int16_t dirnum);
// The count of directory dirnum's database (0 when it is not there yet;
// nothing is created) and its path. False with err when it cannot be had.
bool read_database_count(const bbs_board& board, int16_t dirnum, int& count,
                         std::string& path, int& err);
// Enters recs (oldest first) at the head of directory dirnum's database in
// one rewrite, byte for byte as entering them one by one would: the last of
// recs is record 1. The new image is on the disk before it replaces the
// old one; the caller flushes the data directory. On failure the database
// is unchanged and err tells why (EOVERFLOW: more than 32767
// records).
bool enter_records(const bbs_board& board, int16_t dirnum,
                   const std::vector<file_rec>& recs, std::string& path,
                   int& err);
// Whether directory dirnum's database holds a record equal to rec byte for
// byte. False with err when it cannot be read.
bool database_holds(const bbs_board& board, int16_t dirnum, const file_rec& rec,
                    bool& held, int& err);

// Where LOCAL.NET's last complete record ends. Records follow one another:
// a header, list_length 16-bit system numbers, text_length bytes of text.
// A header whose record runs past the end is what a write cut off by a
// crash leaves. -1 when the file cannot be read.
long complete_length(dos_file& f);
// Cuts off the record VANTOK itself left unfinished at the end of the
// LOCAL.NET at lnet_path (a posting killed, or the power cut, before it was
// on the disk; or without VANTOK's note, a torn record whose header is
// VANTOK's, to and from system); its area is then posted again whole. A
// torn record of another program stays. Called once at the start of
// posting.
void cut_own_torn_record(const bbs_board& board, const std::string& lnet_path,
                         uint16_t system);
// Before a record is appended at offset start of the open LOCAL.NET: notes
// where, on the disk. False (logged) when it cannot: nothing may be
// appended then. The record must be on the disk before the next note.
bool note_posting(dos_file& lnet, long start);
// After a posting's last record: the note goes.
void end_posting();
// Whether a Replaces pattern names files of one directory only: no path,
// no drive, not "." or "..", no hidden name.
bool safe_replaces_pattern(std::string_view pattern);
// Removes the files of directory dirnum matching pattern (never keep) with
// their records: the database first, in one step, then the files, so that
// running it again finishes what a killed run began. The number of files
// removed, or -1 (logged) when the database cannot be rewritten.
int remove_files(const bbs_board& board, int16_t dirnum, const char* pattern,
                 const char* keep, const char* area_tag);

extern char title[81];
extern packet_header header;
// Appends one announcement per area of s with a work file to LOCAL.NET of
// the network s names.
void post_it(const bbs_board& board, const settings& s);

}  // namespace vantok
