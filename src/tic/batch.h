// A batch of tickets filed as one transaction. Not part of the interface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "intake.h"
#include "vantok/dos.h"
#include "vantok/tic.h"

namespace vantok::intake {

// What a batch is rolled forward by, as data the one roll-forward reads:
// the run that placed its files, or a later run, from the journal the
// placing run left and what the disk holds. The steps are the same; only
// how a failure in one ends differs, by these rules.
struct roll_rules {
  // A failure to flush a moved file's data, restore a work file, remove a
  // ticket or write the allow list ends the roll-forward at once (the
  // journal kept, nothing more filed in this run): a later run finishes
  // what another began, and may not file beside it; its end says what
  // waits. Else the rest goes on and one line at the end says that the
  // journal is left for the next run.
  bool stops_at_failure;
  // What stays of a filed entry or a duplicate (a received file, the file
  // it replaces, a match of its Replaces) keeps the journal, so that the
  // next run removes it. A later run lets it stay: it holds nothing the
  // board needs, and keeping the journal for it would stop every run.
  bool leftovers_keep_journal;
  // It says how many files of an earlier run's batch it finishes.
  bool tells_finishing;
  // Added to each failure it logs that ends it.
  const char* then;
};
// What a later run adds to each failure it logs: it stops there.
inline constexpr const char* not_handled = "; no tickets handled";
inline constexpr roll_rules by_placing_run{false, true, false, ""};
inline constexpr roll_rules by_later_run{true, false, true, not_handled};

class batch {
 public:
  // today: the date the work files are headed with.
  // ev: where it tells what it does.
  batch(const bbs_board& board, const settings& s, const char* today,
        tally& tally, const events& ev);
  ~batch();
  batch(const batch&) = delete;
  batch& operator=(const batch&) = delete;

  // Takes a ticket planned to be filed (its received file open in
  // plan.file): filed when taken (counted once the batch is filed);
  // otherwise kept or refused, why naming the cause (its ticket and
  // received file unchanged), for the tally to settle.
  // ticket_status: the ticket's own as it was read, or null when unknown.
  verdict add(const std::string& ticket, const dos_status* ticket_status,
              const struct ticket& t, ticket_plan& plan);
  // Takes a duplicate of a file its area holds (planned so): its ticket and
  // received file are removed when the batch is filed, from its journal.
  // filed when taken (counted as a duplicate once done); otherwise kept,
  // why naming the cause.
  verdict add_duplicate(const std::string& ticket,
                        const dos_status* ticket_status,
                        const struct ticket& t, ticket_plan& plan);
  // Whether a ticket of the batch is filed under the DOS path destination
  // (any case).
  bool takes(const std::string& destination) const;
  // Whether the batch has as many tickets, or as much memory, as it may.
  bool full() const;
  // What the run knows of the areas' alias families, kept true to what the
  // batches place and remove; for the plans of the tickets.
  alias_cache& aliases() { return aliases_; }
  // Files the batch: places the files, rewrites each database once,
  // flushes, then removes tickets and received files, logs and announces.
  // stopped when the batch could not be finished: its journal stays for
  // the next run, and nothing more may be filed in this one; end_run when a
  // work file can be had neither (the journal stays too).
  step run();
  // Finishes or undoes the batch a run that ended early left, from its
  // journal; stopped when it cannot be done now (the cause is logged):
  // nothing else may be filed then. Called before anything is added.
  step resume();

 private:
  struct area_dir {
    std::string host;  // the directory's host path
    uint64_t device;   // its file system
  };

  result<void> begin();
  // What recognises the ticket the batch takes.
  static result<file_id> ticket_identity(const std::string& ticket,
                                         const dos_status* status);
  // run, but for the alias families it leaves to be looked at again.
  step file_all();
  // The steps of add: the area's directory (room in its database is
  // room_'s), and the received file copied (across file systems) and
  // checked.
  result<const area_dir*> area_directory(int16_t dirnum);
  verdict take_file(entry& e, const area_dir& dir, ticket_plan& d,
                    std::optional<uint32_t> want_crc);
  bool write_journal();
  // The entries that reached phase p (placed, or entered: then with the
  // commit) told to the journal, in one write and one flush.
  void journal_phase(entry_phase p);
  // Appends records to the journal and flushes it. One that cannot be
  // written whole is cut off again, so that what follows can be read;
  // once that fails too, nothing more is appended. False when they are
  // not on the disk.
  bool note(const std::string& records);
  void place(entry& e);
  // The steps of run after the placing: the placed files flushed (or
  // taken back when their directory cannot be), then entered in their
  // databases (or taken back); false when one could not be taken back.
  // durable turns false when the databases' directory could not be
  // flushed (logged): the records may not be on the disk.
  void flush_placed();
  bool enter_placed(bool& durable);
  // False when the roll-forward stops at a duplicate (logged).
  bool drop(const duplicate& d);
  // The roll-forward, the same for a batch just placed and for one read
  // back from its journal, once each entry's phase is known (entered: its
  // record is in its database): the moved files' data not known to be on
  // the disk flushed, the work files given the lengths the journal gave
  // them (works_), then the tickets and received files of the entered
  // entries removed, their names allowed, each logged, their Replaces
  // honoured, the duplicates dropped, all announced and the journal ended.
  // A failure ends it or leaves it stuck_ by rules_. Records that are not
  // durable_ leave their tickets and the journal, and nothing is announced.
  step roll_forward();
  // A step of it failed (logged): true when that ends the roll-forward;
  // else it goes on, stuck.
  bool fails();
  // The removal of the entered entries' tickets and received files, and
  // the work files cut back; false when a failure ends the roll-forward.
  bool clear_entered();
  // The names of the entries filed added to the board's allow list (WWIV
  // 5), flushed; false when it could not be written (logged).
  bool allow_filed();
  // The end, once announced: the journal goes once all the batch did is
  // on the disk, else it stays for the next run (logged).
  step end(step announced, bool areas_flushed,
           const std::vector<std::string>& tick_paths);
  // The batch's state cleared for the next batch of the run.
  void clear();
  bool end_journal();
  // Deletes a copy's temporary file; one that stays (logged) keeps the
  // journal, from which the next run sweeps it.
  void drop_temp(const std::string& temp);
  // end_journal as the step it ends.
  step finish();

  const bbs_board& board_;
  const settings& settings_;
  const char* today_;
  tally& tally_;
  const events& events_;
  dos_file journal_;
  // Who rolls the batch forward, and what it knows besides its entries:
  // the work files as the journal gives them (none for the placing run,
  // which added nothing to them yet), whether the records are known to be
  // on the disk, and a failure that leaves the journal.
  const roll_rules* rules_ = &by_placing_run;
  std::vector<work_length> works_;
  bool durable_ = true;
  bool stuck_ = false;
  bool phased_ = false;  // the journal read back is of this version
  bool journal_torn_ = false;  // it ends in a record cut short
  entry_list entries_;
  std::vector<duplicate> duplicates_;
  // A hash of each entry's destination in capitals: a name that only
  // shares a hash with one of them costs an early filing, nothing more,
  // and the batch's memory stays small.
  std::unordered_set<uint64_t> destinations_;
  database_room room_;                  // records in each database, with
                                        // the batch's own
  std::map<int16_t, area_dir> dirs_;
  // A path in each directory where a copy's temporary file was made or
  // swept: their removals are on the disk before the journal, the only
  // thing that has the next run sweep them, goes.
  std::vector<std::string> temp_paths_;
  bool temps_left_ = false;   // a copy's temporary file could not go
  unsigned permissions_ = 0;  // a copy's (with 0x10000 once known)
  size_t bytes_ = 0;
  bool appended_ = false;  // the journal grew after it was flushed
  alias_cache aliases_;
};

// ---- shared by the batch's files (batch.cpp, place.cpp, finish.cpp) ----

// Logs "what path: cause" and then (the cause err, else dos_last_error()).
void log_failure(const events& ev, const char* what, const std::string& path,
                 int err, const char* then = "");
void log_failure(const events& ev, const char* what, const std::string& path,
                 const char* then = "");
// Flushes the directory of each path once.
bool sync_dirs(const std::vector<std::string>& paths, const events& ev);
// Flushes, once per file system, the data of the entries' files that were
// moved into place (not copied) and are not known to be on the disk yet
// (data_flushed, which each one flushed now gets): each file system
// flushed, and whether it could be (a failure logged, then added). Every
// file moved onto one that could not may have lost its data.
std::map<uint64_t, bool> flush_moved_data(entry_list& entries,
                                          const events& ev,
                                          const char* then = "");
// The received file's new place, given back: moved back, or the copy
// removed, and the file it replaces back in its place. False when one
// stays (logged); the journal then tells the next run.
bool undo_placement(entry& e, const events& ev);
// err: the errno value of the failure that keeps it, when one does; a
// file this user may not write is the sysop's to mend.
verdict kept(std::string why, int err = 0);
// reason: the cause it is counted by, which tells what the sysop is
// mailed of.
verdict refused(std::string why, ticket_reason reason);
// Taken into the batch so far: the next step may go on. It bears the
// outcome the ticket gets once the batch is filed, but nothing counts it
// until then.
inline verdict taken_into_batch() { return {ticket_outcome::filed, ""}; }
}  // namespace vantok::intake
