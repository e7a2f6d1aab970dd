// Pieces shared by the files of ticket intake. Not part of the interface.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/records.h"
#include "vantok/result.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok::intake {

// How a step of the intake ended: done; stopped, when nothing more may be
// filed in this run (the cause is logged); or end_run, when an
// announcement work file can be neither opened nor created (logged): the
// run then ends with errorlevel 2, and only the run ends it.
enum class step { done, stopped, end_run };

// What becomes of a ticket, and why (the log's sentence) when it is kept
// or refused: the plan's decision, or what filing it found by trying.
struct verdict {
  ticket_outcome outcome = ticket_outcome::kept;
  std::string why;
  // Kept because something failed (not because its file is yet to come,
  // or its ticket still being written): the run then does not end as a
  // success.
  bool failure = true;
  // What mends it, when the sysop can: the file or directory it failed on
  // and the errno value.
  mend_kind mend = mend_kind::none;
  std::string mend_path{};
  int mend_err = 0;
};
// v with its mend.
inline verdict mendable(verdict v, mend_kind mend, std::string path,
                        int err = 0) {
  v.mend = mend;
  v.mend_path = std::move(path);
  v.mend_err = err;
  return v;
}

// The outcomes of one run's tickets, kept by the walk (gettick) and the
// batches it files. A ticket's outcome is counted here only.
struct tally {
  const events& told;  // where what settling does is told
  // A walk that only decides (a dry run): a verdict is counted, and
  // nothing is renamed or told.
  bool decide_only = false;
  int opened = 0;  // tickets opened in this run
  ticket_counts counts{};
  // Tickets kept, or left as they were, because something failed: the run
  // then does not end as a success.
  int failed = 0;

  // Acts on the verdict on the ticket at path and counts it: a refused
  // ticket goes to .BAD (or stays, counted as kept, when the rename
  // fails), a kept one stays, each told with why (a kept one's unless
  // empty); filed and duplicate ones are only counted.
  void settle(const std::string& ticket, const verdict& v);
};

// How far an entry of a batch has come (the protocol is at the head of
// journal.cpp). The journal tells placed and entered; aside and given_back
// are known to the run alone.
enum class entry_phase : uint8_t {
  intended = 0,  // journalled; nothing of it done
  placed = 1,    // its file under its name in the area's directory (the
                 // file it replaces, if any, set aside)
  entered = 2,   // and its record in the database
  aside = 3,     // the file it replaces set aside, its own not placed
  given_back = 4,  // placed or set aside, then taken back: its area's
                   // names are as before, to be flushed before the
                   // journal goes
};

// How the received file gets to its place.
enum class placing : uint8_t {
  moved,   // renamed into place (one file system, this user's)
  copied,  // copied to a temporary file beside its place, then renamed
};

// One received file of a batch, from its ticket's decision to its record.
struct entry {
  std::string ticket;       // DOS path of the ticket
  file_id ticket_id;        // the ticket as it was read
  std::string file;         // the name it is filed under
  std::string desc;         // its description in the database
  std::string announced;    // its name in the announcement
  std::string lines;        // the announcement's description lines, each
                            // ended by a line feed
  std::string replaces;     // a Replaces honoured once it is filed, or ""
  std::string shown;        // a long name logged beside it, or ""
  int area = -1;            // index into the settings' areas
  int16_t dirnum = 0;       // its WWIV directory
  std::string source;       // host path of the received file
  std::string destination;  // host path in the area's directory
  placing how = placing::moved;
  std::string temp;         // copied: the copy's temporary file (host path)
  file_id placed_id;        // the placed file: the received file itself
                            // when moved, else the copy
  file_id source_id;        // the received file
  // Whether it replaces the area's file of the same name (its record
  // leaves with the rewrite that enters this one); replaces_file when that
  // file is there: it is set aside (host path, and its identity) until the
  // batch is finished.
  bool replace_same = false;
  bool replaces_file = false;
  std::string aside;
  file_id aside_id;
  file_rec rec{};           // its database record
  entry_phase phase = entry_phase::intended;  // what this run knows
  // The last phase the journal gives it (read back by a later run).
  entry_phase journalled = entry_phase::intended;
  // Moved, and its data known to be on the disk: flushed by this run (a
  // later run, which cannot know, flushes it again).
  bool data_flushed = false;

  bool in_place() const {
    return phase == entry_phase::placed || phase == entry_phase::entered;
  }
  bool entered() const { return phase == entry_phase::entered; }
};

// A batch's entries: grown without moving those taken (so no copy of the
// whole batch is ever held twice) and without a doubled reserve.
using entry_list = std::deque<entry>;

// A duplicate of a file its area holds: its ticket and received file go,
// ticket first, once the journal names both.
struct duplicate {
  std::string ticket;    // DOS path of the ticket
  file_id ticket_id;
  std::string source;    // host path of the received file
  file_id source_id;
  std::string name;      // the name the area holds it under
  std::string replaces;  // a Replaces finished first, or ""
  int area = -1;
};

// An area's work file as the batch found it before adding to it: its
// length (-1: there was none, the batch makes it) and, when there, its
// file system and inode.
struct work_length {
  int area = 0;
  int64_t length = -1;
  uint64_t device = 0, inode = 0;
  bool identified = false;  // false in a journal of the version before
  // Told by the journal once the batch announces: the bytes its lines add
  // (heading and line end aside), and the work file it made.
  std::optional<int64_t> added;
  bool made_known = false;
  uint64_t made_device = 0, made_inode = 0;
};

// What a journal tells of itself beside its records.
struct journal_state {
  bool phased = false;     // written by this version (with its phases)
  bool committed = false;  // the batch was committed
  size_t read_to = 0;      // where its last whole record ends
};

// The database of WWIV directory dirnum and what it may hold, from the
// board; EINVAL when the number selects no directory.
inline result<database_place> directory_database(const bbs_board& board,
                                                 int16_t dirnum) {
  std::optional<database_place> place = database_place_of(board, dirnum);
  if (!place)
    return failure{EINVAL, strf("Directory %d does not exist", dirnum)};
  return std::move(*place);
}
// The records each directory's database holds with those the batch has
// taken for it: read from the database once, then counted by each file
// taken. A batch and --dry-run decide room with it alike, so a dry run
// refuses what the batch it would make refuses.
class database_room {
 public:
  explicit database_room(const bbs_board& board) : board_(board) {}
  // Room for one more record in directory dirnum: filed (with an empty
  // why); kept when its database cannot be counted; refused when it holds
  // all it may (its maxfiles on WWIV 5, 32767 records on 4.x).
  verdict check(int16_t dirnum);
  // One more record taken for directory dirnum.
  void take(int16_t dirnum) { ++counts_[dirnum]; }
  void clear() { counts_.clear(); }

 private:
  const bbs_board& board_;
  std::map<int16_t, int> counts_;
};

// A ticket planned to be filed as a batch takes it: refused when its
// directory's database would be full with the files taken before it (each
// taken then counted in room), kept when that database cannot be counted.
ticket_plan with_room(ticket_plan p, const std::string& path, const settings& s,
                      database_room& room);
// Notes the filed entries for their re-entry should another program's
// save drop their records.
inline void note_entries(const bbs_board& board,
                         const std::vector<const entry*>& filed,
                         const events& ev) {
  std::vector<filed_file> files;
  for (const entry* e : filed)
    files.push_back({e->dirnum, e->rec, e->destination, e->placed_id});
  note_filed(board, files, dos_time(), ev);
}

// Opens directory dirnum's database (made when missing) and enters recs;
// the records named in gone (aligned names) leave in the same rewrite.
inline result<void> enter_records(const bbs_board& board, int16_t dirnum,
                                  const std::vector<file_rec>& recs,
                                  const std::vector<std::string>& gone = {}) {
  result<database_place> place = directory_database(board, dirnum);
  if (!place) return place.take_error();
  result<file_database> db = file_database::open(*place);
  if (!db) return db.take_error();
  return db->enter(recs, gone);
}
// Whether directory dirnum's database holds rec as it was entered.
inline result<bool> database_holds(const bbs_board& board, int16_t dirnum,
                                   const file_rec& rec) {
  result<database_place> place = directory_database(board, dirnum);
  if (!place) return place.take_error();
  result<file_database> db = file_database::open(*place);
  if (!db) return db.take_error();
  return db->holds(rec);
}
// remove_files in directory dirnum: how many went; 0 when it selects none
// or the directory has no database. The failure when nothing could be
// removed, for the caller to tell.
inline result<int> remove_area_files(const bbs_board& board, int16_t dirnum,
                                     const char* pattern, const char* keep,
                                     const char* area_tag, const events& ev) {
  const dir_rec* dir = board.find_dir(dirnum);
  result<database_place> place = directory_database(board, dirnum);
  if (dir == nullptr || !place) return 0;
  return remove_files(field_text(dir->path), *place, pattern, keep, area_tag,
                      ev);
}

// What a filed entry has to say beyond its record's one line, as its
// extended description: its long name alone on a line, then its
// description lines after the one the record shows (Ldesc beside a Desc,
// FILE_ID.DIZ after its first line), or all of its Ldesc lines when the
// record holds them joined and cut; each line ending CR LF. Empty when the
// record says it all. Made from what the journal keeps, so a resumed batch
// writes the same. Cut to what WWIV keeps, at a line's end (extended_cut);
// uncut, when given, receives its length before the cut.
std::string extended_text(const entry& e, size_t* uncut = nullptr);
// Writes the extended descriptions of the entries of directory dirnum that
// have one and removes the entries of gone (aligned names), in one
// rewrite; the caller flushes the data directory with the databases.
result<void> describe_entries(const bbs_board& board, int16_t dirnum,
                              const std::vector<const entry*>& entries,
                              const std::vector<std::string>& gone);

// The journal's records: the work files' lengths, then the entries and
// duplicates (an entry may come again: the last one counts); then the
// entries that reached a phase, by their places among the entries; then the
// commit.
// Each record names its area by its key (area_key), which s gives.
std::string encode_work(const settings& s, const work_length& w);
std::string encode_entry(const settings& s, const entry& e);
std::string encode_duplicate(const settings& s, const duplicate& d);
std::string encode_phase(entry_phase p, const std::vector<uint32_t>& entries);
std::string encode_commit();
// The first record of a journal of this version; the bytes the batch's
// lines add to each area's work file (area, bytes), before any is written;
// a work file the batch made, before its lines go in.
std::string encode_version();
std::string encode_adds(const settings& s,
                        const std::vector<std::pair<int, int64_t>>& adds);
std::string encode_made(const settings& s, int area, const dos_status& st);
// Reads a journal's records, each entry with the last phase the journal
// gives it, each work file with what the announcing told. A torn or
// damaged tail ends the reading. False when the journal is not of a
// version this one finishes (nothing is read then). Each area is found in
// s by its key, or, in a record of the version before, by its number
// among the AREAn of VANTOK.INI; one that s lacks is s.area_count(), an
// area of no tag.
bool decode_journal(const std::string& bytes, const settings& s,
                    std::vector<work_length>& works,
                    entry_list& entries, std::vector<duplicate>& duplicates,
                    journal_state& state);

// Appends the two lines of each filed entry, in order, to its area's work
// file and flushes them. end_run when a work file can be neither opened
// nor created (at once, the later areas untouched); stopped when one could
// not be written (logged; nothing of the entries stays in it).
// Records for the batch's journal, written and flushed at once; false
// when they could not be (the journal then ends as it was before them).
using journal_note = std::function<bool(const std::string& records)>;
// Before any is written, the bytes each area's lines add go to the
// journal (note), and a work file made goes there before its lines;
// stopped when they could not (logged; nothing written, or nothing more).
step announce(const bbs_board& board, const settings& s, const char* today,
              const std::vector<const entry*>& filed, const journal_note& note,
              const events& ev);
// The heading a new work file of the area begins with, of that date
// (MM/DD/YY), and the lines an entry adds to its work file.
std::string work_heading(const settings& s, int area, const char* date);
std::string entry_lines(const entry& e);
// The log line of a filed file, and of the cut of its extended
// description when it had one.
void log_filed(const settings& s, const entry& e, const events& ev);

}  // namespace vantok::intake
