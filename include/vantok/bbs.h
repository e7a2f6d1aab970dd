// The WWIV file-area databases and the new-file announcements.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/records.h"
#include "vantok/result.h"
#include "vantok/run_files.h"

namespace vantok {

// Rewrites a file name in place into NNNNNNNN.EEE (13 bytes of room).
void align(char* name);
// The same for a name of any length, as a new string of 12 characters.
std::string aligned_name(std::string_view name);

// Text from outside the board (a ticket's descriptions and names, a
// FILE_ID.DIZ) as it may be shown there, never acted on: inert_text
// (control characters, Ctrl-C and Ctrl-O among them, become '?'), and a
// '|' that would start one of WWIV's codes (a digit, '#', '@', '{' or '['
// after it) a '!'. One byte for one, so a cut falls where it would have.
std::string shown_text(std::string_view text);
// A name the board shows (a directory's name) with WWIV's display codes
// taken out: Ctrl-C and the character after it, |nn and |#n colours, |@x
// macros, |{ and |[ with what follows them up to a letter, Ctrl-O; other
// control characters dropped.
std::string without_display_codes(std::string_view text);

// Whether text is well-formed UTF-8 (no overlong form, surrogate, or
// character beyond U+10FFFF) that holds a character beyond ASCII: text a
// writer meant as UTF-8. Code page 437 text rarely is: a pair such as
// "\xC3\xA9" is both.
bool utf8_beyond_ascii(std::string_view text);
// UTF-8 text in code page 437: each character the code page has as its
// byte, one it lacks as a close form (a letter without its accent, "..."
// for an ellipsis) or '?', and each byte of a malformed sequence '?'.
std::string cp437_of_utf8(std::string_view text);
// Text from outside as the board holds and shows it: converted from UTF-8
// first when utf8 says it is UTF-8, then shown_text. Cut it to a field only
// after this.
std::string board_text(std::string_view text, bool utf8);

// Where a directory's database lies and what it may hold: facts of the
// board, given by the caller.
struct database_place {
  std::string path;      // the data directory, the directory's dbname
                         // and its extension
  int capacity = 32767;  // the most records: on WWIV 5 the
                         // directory's maxfiles, on 4.x 32767
  board_kind kind = board_kind::wwiv4;  // WWIV 5: the marker header, names
                                        // as spelled
  std::string extended;  // the directory's extended descriptions; "" none
  std::string allow;     // the board's allow list (WWIV 5); "" none
  case_notes* told = nullptr;  // the run's notes (bbs_board::told)

  // The open mode bit for its name: as spelled on a WWIV 5 board.
  unsigned spelling() const {
    return kind == board_kind::wwiv5 ? dos_as_spelled : 0u;
  }
};

// The database of WWIV directory dirnum as the board gives it (its path,
// its maxfiles limit, its extended descriptions, the allow list); none
// when the number selects no directory.
std::optional<database_place> database_place_of(const bbs_board& board,
                                                int dirnum);

// The failure's err when a 4.x database's header counts other than its
// length holds.
inline constexpr int database_count_disagrees = EBADMSG;

// The open .DIR database of one directory: its path, its header and its
// count. On a WWIV 5 board the count is the database's length, as WWIV
// takes it (whole records less the header), and a rewrite writes it into
// the header; on a 4.x board a header whose count disagrees with the
// length fails the open (database_count_disagrees), so that nothing writes
// over it. The file stays open while the object lives.
class file_database {
 public:
  // Opens the database, creating it with its zero header (on a WWIV 5
  // board, the marker's) when it is missing. On a 4.x board, a header
  // counting other than the length holds is a failure naming both.
  static result<file_database> open(const database_place& place);
  // The count of the database without making it: 0 when it is not there.
  static result<int> count_at(const database_place& place);
  // Removes the records whose aligned names are in names in one rewrite
  // (the database made first when missing); the number removed.
  static result<int> remove_named(const database_place& place,
                                  const std::vector<std::string>& names);

  const std::string& path() const { return place_.path; }
  // The count: the length's on a WWIV 5 board (negative past 65535), the
  // header's low 16 bits on 4.x (negative past 32767).
  int count() const { return count_; }

  // Enters recs (oldest first) at the head in one rewrite, byte for byte
  // as entering them one by one would: the last of recs is record 1. The
  // new image is on the disk before it replaces the old one; the caller
  // flushes the data directory. The records whose aligned names are in
  // gone leave in the same rewrite (the files that recs replace). On
  // failure the database is unchanged (EOVERFLOW: more than its capacity).
  result<void> enter(const std::vector<file_rec>& recs,
                     const std::vector<std::string>& gone = {});
  // Whether the counted records hold rec as it was entered: its name, size
  // and date and time of entry (a download changes other bytes).
  result<bool> holds(const file_rec& rec);

 private:
  file_database() = default;
  result<void> read_or_make_header();
  // The new image in out put in the database's place: written over it in
  // place on WWIV 5, renamed over it on 4.x.
  result<void> put_image(dos_rewrite& out);
  bool write_new_image(dos_file& out, const std::vector<file_rec>& recs,
                       const std::vector<std::string>& gone, int removed);
  // How many counted records have their aligned names in names.
  result<int> count_named(const std::vector<std::string>& names);

  database_place place_;
  dos_file file_;
  file_rec header_{};
  int count_ = 0;
  unsigned long held_ = 0;  // whole records the length holds, less the header
};

// The record entered for a file: the aligned name, the description (58
// characters at most), the size, the local date and the time of time, the
// uploader (36 characters at most); on a WWIV 5 board also the date of
// file_time (the file's modification time).
file_rec new_file_record(std::string_view file_name,
                         std::string_view description, uint32_t size,
                         int64_t time, int64_t file_time, board_kind kind,
                         std::string_view uploader = default_uploader);

// A directory's extended descriptions (.EXT): entries one after another,
// each a 15-byte head (the aligned name as in the record, NUL-terminated,
// then the text's length, 16 bits) and the text, lines ending CR LF. The
// record of a file with an entry has this bit in its file_mask.
inline constexpr uint16_t file_mask_extended = 0x0800;
// The most bytes of an entry's text: WWIV reads an entry's length as a
// signed 16-bit number, and when it deletes a file of the directory it
// keeps only the entries shorter than 10,000 bytes.
inline constexpr size_t extended_text_max = 9999;
struct extended_entry {
  std::string name;  // aligned, as in the record
  std::string text;
};
// text as an entry holds it: longer than extended_text_max, cut after its
// last whole line (CR LF) that fits; a first line longer than that is cut
// to fit with its CR LF.
std::string extended_cut(std::string_view text);
// One entry's bytes, its text cut by extended_cut.
std::string encode_extended(const extended_entry& e);
// Puts each entry of adds into the extended-description file at path (made
// when missing), in place of any entry of its name, and removes the entries
// of the names in gone, in one rewrite beside it; names are compared
// without regard to case. Nothing is written when the file holds that
// already. Bytes after the last whole entry (a torn one) stay at the end.
// The caller flushes the directory; spelling is the open mode bit for its
// name.
result<void> update_extended(const std::string& path, unsigned spelling,
                             const std::vector<extended_entry>& adds,
                             const std::vector<std::string>& gone);

// WWIV 5's allow list (allow.dat): the names of the board's files, 13-byte
// entries, each the name in WWIV's form (allow_name), NUL-terminated,
// sorted without regard to case. Adds the names of adds (aligned or not)
// that it lacks, each in its place, and removes those of gone, in one
// rewrite beside it (made when missing); an entry in another form, which
// WWIV never matches, is written in WWIV's form in the same rewrite.
// Nothing is written when it holds that already. Bytes after the last
// whole entry stay at the end. The directory is flushed with it.
result<void> update_allow_list(const std::string& path, unsigned spelling,
                               const std::vector<std::string>& adds,
                               const std::vector<std::string>& gone);
// A name as WWIV keeps and looks it up in the allow list: the aligned name
// with its blanks removed and a trailing dot dropped, in lower case
// ("NEWUTIL .ZIP" is "newutil.zip", "NOEXT   .   " is "noext"). A name
// in that form already comes back as it is.
std::string allow_name(std::string_view name);
// The entries of the allow list at path in a form WWIV never matches (not
// allow_name's); none when it is missing.
result<std::vector<std::string>> allow_misfits(const std::string& path,
                                               unsigned spelling);
// The order of allow.dat: a before b, compared as C's strcasecmp does (in
// lower case, byte by byte).
bool allow_before(std::string_view a, std::string_view b);

// Writes image (from its start) over target, the file at path open for
// reading and writing and locked by the caller, in place: only from where
// they first differ, the bytes overwritten and both lengths noted first in
// the before-image (VANTOK.BIM) on the disk, the file flushed, then the
// note removed. On failure the file is put back at once when it can be,
// else by the next run's restore_before_image.
// The failure's err when another program cut the file by its path while
// it was locked here: nothing was written, and the update is to be made
// again from what that program writes.
inline constexpr int in_place_cut = EAGAIN;
result<void> write_in_place(dos_file& target, const std::string& path,
                            unsigned spelling, dos_file& image);
// At start-up, before a batch is finished: a write in place that a kill or
// a power cut stopped is finished (the file holds its new image whole) or
// put back as it was (logged), while the file is the one noted; the note
// then goes.
void restore_before_image(const events& ev);
// Removes the temporary files this program makes (dos_is_temp) from the
// directory dir, which it writes; the path of each one removed goes into
// removed, each that stays is logged. Nothing else but this program's run
// makes or uses them, and a run holds the lock while it does.
void remove_own_temporaries(const std::string& dir,
                            std::vector<std::string>& removed,
                            const events& ev);

// A file a batch filed, for the re-entry note (VANTOK.REN).
struct filed_file {
  int dirnum = 0;
  file_rec rec{};    // its record as entered
  std::string path;  // the file in its area's directory
  file_id id;        // and what it is
};
// Once their records are on the disk: notes the files filed at now, with
// what their databases are now. Logged when it cannot be written.
void note_filed(const bbs_board& board, const std::vector<filed_file>& filed,
                int64_t now, const events& ev);
// At start-up: each file noted less than hours ago (0: none, and the note
// goes) whose database changed since it was noted, that is still in its
// area, unchanged, and has no record in that database is entered again
// (with its allow entry), logged once, not announced. The note keeps the
// files still within hours, each with its database as now.
void reenter_overwritten(const bbs_board& board, int hours, int64_t now,
                         const events& ev);

// An instance of a running WWIV 5 BBS whose caller is in a file directory:
// listing, downloading or uploading there, or in the directory editor,
// which may change any of them.
struct caller_in_directory {
  int instance = 0;  // its number
  int dirnum = -1;   // the directory; -1 for the directory editor (every
                     // directory)
};
// The callers in file directories, by instance.dat's bytes: records of 100
// bytes, record 0 unused; an instance counts while its flags say a user is
// online and its loc is 4 (the transfer area), 42 (downloading) or 43
// (uploading) with the directory in subloc, or 19 (the directory editor).
std::vector<caller_in_directory> callers_in_directories(std::string_view bytes);
// The first of callers who holds directory dirnum, or none.
const caller_in_directory* caller_in(
    const std::vector<caller_in_directory>& callers, int dirnum);

// Where LOCAL.NET's last complete record ends. Records follow one another:
// a header, list_length 16-bit system numbers, text_length bytes of text.
// A header whose record runs past the end is what a write cut off by a
// crash leaves. -1 when the file cannot be read.
long complete_length(dos_file& f);
// Cuts off the record VANTOK itself left unfinished at the end of the
// LOCAL.NET at lnet_path (a posting killed, or the power cut, before it was
// on the disk, while the file is the one noted and holds the noted header
// there; or without VANTOK's note, a torn record whose header is VANTOK's,
// to and from system); its area is then posted again whole. A torn record
// of another program, and a file that is not the one noted, stay. Called
// once at the start of posting; spelling is the open mode bit for
// LOCAL.NET's name; note_file is the posting's note (the run's files
// name it). False when the note is of a version not read (logged, nothing
// done): nothing may be posted then.
bool cut_own_torn_record(const char* note_file, const std::string& lnet_path,
                         uint16_t system, unsigned spelling, const events& ev);
// Before a record with that header is appended at offset start of the
// open LOCAL.NET: notes where, and the header, on the disk (written false).
// Once the record is on the disk: notes that (written true), before its
// work file may go. A failure when it cannot: nothing may be appended, or
// no work file removed, then. The record must be on the disk before the
// next note.
// work, when given, is the work file removed once the record is on the
// disk (POSTED = REMOVE), as it was read for the record.
struct posted_work {
  std::string path;  // its DOS path
  file_id id;        // timed
};
result<void> note_posting(const char* note_file, dos_file& lnet, long start,
                          const packet_header& header, bool written = false,
                          const posted_work* work = nullptr);
// After a posting's last record: the note goes.
result<void> end_posting(const char* note_file);
// Before a run takes any ticket: a work file that an earlier posting put
// whole on the disk and was stopped before it removed, is removed now,
// while it is still the file posted (logged, as is a failure); its note
// then goes. Any other note (one of a version not read too) stays for the
// posting.
void finish_earlier_posting(const char* note_file, const events& ev);
// Whether a Replaces pattern names files of one directory only: no path,
// no drive, not "." or "..", no hidden name.
bool safe_replaces_pattern(std::string_view pattern);
// Removes the files of the directory at dir_path matching pattern (never
// keep) with their records in the database at place, their extended
// descriptions and their names in the allow list (where place names them):
// the database first, in one step, then the other two, then the files, so
// that running it again finishes what a killed run began. The number of
// files removed (each told to ev), or the failure when the directory cannot be
// searched or one of the three cannot be rewritten (then no file is
// removed), or when a file could not be deleted (the others are).
result<int> remove_files(std::string_view dir_path, const database_place& place,
                         const char* pattern, const char* keep,
                         const char* area_tag, const events& ev);

// An email to a user of the board: WWIV's network software delivers a
// record of main_type 2 in LOCAL.NET to user to_user's mailbox. Its text is
// the title (cut to fit), the sender and the date line, then body as it is.
struct user_mail {
  uint16_t to_user = 1;  // the sysop
  std::string title;
  std::string body;  // lines ending CR LF
};
// What a posting needs: facts of the board and the settings, given by the
// run.
struct post_request {
  board_kind kind = board_kind::wwiv4;  // WWIV 5: "new post" packets
  std::string local_net;                // LOCAL.NET of the network
  uint16_t network_system = 0;          // WWIV 5: the board's number there
  std::string system_name;              // for the tag line
  uint16_t node = 0;                    // 4.x: the system posts go to
  std::string sub_type;                 // [MAIN] SUB
  bool remove_posted = false;           // a work file goes once posted
  case_notes* told = nullptr;           // the run's notes (bbs_board::told)
  run_files files;                      // the posting's note, the post times
  struct area {
    std::string tag;
    std::string work_file;  // its announcement work file
  };
  std::vector<area> areas;  // in the area table's order
  // An email appended after the announcements, when there is one.
  std::optional<user_mail> mail;
};
// The time of VANTOK's last post into each network (VANTOK.TIM in the
// main directory), by the network's LOCAL.NET.
using post_times = std::map<std::string, int64_t>;
// The file's bytes, and back: a record per network (src/bbs/post_times.cpp),
// or in the version before a line "<seconds> <LOCAL.NET>" per network,
// whose lines of another form are ignored. A time before 1990 or later
// than a day after clock is ignored: ignored receives a log line for each
// of those, naming the file as times_file. A failure (its log line) for a
// file of a version not read.
result<post_times> decode_post_times(
    const char* times_file, std::string_view bytes, int64_t clock,
    std::vector<std::string>* ignored = nullptr);
std::string encode_post_times(const post_times& times);
// The time of the next post into the network of local_net: clock, or one
// second after the last post there when that is not earlier than clock.
int64_t next_post_time(const post_times& times, const std::string& local_net,
                       int64_t clock);
// VANTOK.TIM as it is, read at clock (the times it cannot hold logged and
// left out); empty when it is missing or unreadable. A failure for a file
// of a version not read: nothing may be posted then.
result<post_times> read_post_times(const char* times_file, int64_t clock,
                                     const events& ev);
// Notes when as the last post into local_net's network, on the disk, before
// that post is appended; times then holds it. A failure when it cannot be
// written: the post must wait then.
result<void> note_post_time(const char* times_file, post_times& times, const std::string& local_net,
                            int64_t when);

// LOCAL.NET in the data directory of network number, or nothing (logged)
// when there is no such network or its directory does not end with its
// separator.
std::optional<std::string> local_net_of(const bbs_board& board, int number,
                                        const events& ev);
// What a posting did.
struct posting_result {
  // False when a work file cannot be opened (logged; "Error Opening
  // Temporary work file"): the run then ends with errorlevel 2.
  bool usable = true;
  bool mailed = false;  // the request's mail is on the disk
};
// Appends one announcement per area with a work file to LOCAL.NET, then
// the request's mail, each record as a whole (noted before it is written
// and once it is on the disk). The mail waits when an announcement could
// not be noted as whole, or LOCAL.NET ends inside a record.
posting_result post_it(const post_request& request, const events& ev);


}  // namespace vantok
