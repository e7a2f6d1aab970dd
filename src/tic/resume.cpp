// The batch a run left unfinished (killed, or the power cut), finished or
// undone from its journal: every file it placed gets its record, its
// ticket and received file go and it is announced once; the temporary
// files it made are removed. What it had not placed waits in the tick
// directory for the walk. Each file is recognised by the identity the
// journal gives it, never by its name alone.
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "batch.h"
#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/result.h"
#include "vantok/text.h"

namespace vantok::intake {
namespace {

// The whole of a file; ENOENT when it is not there at all.
result<std::string> read_all(const char* path) {
  dos_file f = dos_open(path, dos_read | dos_regular);
  std::string out;
  if (!f || !dos_read_rest(f, out)) return failure{dos_last_error(), path};
  return out;
}

// Whether e's file is in its place, and the file it replaces as it
// should be for that: set aside while e is placed, back under its name
// when e is not. What the names hold that the journal does not name is
// left alone, logged. False when a file could not be put back (logged):
// nothing else may be done then.
bool settle_placement(entry& e, bool& placed, const events& ev) {
  dos_status st{};
  placed = false;
  if (dos_status_of(e.destination, st)) {
    placed = is_file(st, e.placed_id);
    if (!placed && !(e.replace_same && is_file(st, e.aside_id)))
      ev.logf("%s is not the file the batch placed there: it is left as it is",
              e.destination.c_str());
  }
  if (placed || !e.replaces_file) return true;
  switch (look_for(e.aside, e.aside_id)) {
    case file_look::same:
      break;
    case file_look::failed:
      ev.logf("Could not examine %s: %s; no tickets handled", e.aside.c_str(),
              dos_strerror(dos_last_error()).c_str());
      return false;
    case file_look::other:
    case file_look::none:
      return true;
  }
  // Set aside, and the file that was to take its place never came: it
  // goes back.
  if (dos_rename(e.aside, e.destination)) {
    e.phase = entry_phase::given_back;
    return true;
  }
  ev.logf("Could not take back %s: %s; no tickets handled", e.aside.c_str(),
          dos_strerror(dos_last_error()).c_str());
  return false;
}

}  // namespace

step batch::resume() {
  const result<std::string> bytes = read_all(journal_file);
  if (!bytes) {
    if (bytes.error().err == ENOENT) return step::done;
    events_.logf("Could not read %s: %s; no tickets handled", journal_file,
                 dos_strerror(bytes.error().err).c_str());
    return step::stopped;
  }
  std::vector<work_length> works;
  journal_state state;
  if (!decode_journal(*bytes, settings_, works, entries_, duplicates_, state)) {
    events_.logf(
        "%s was left by an earlier version of VANTOK, whose batches this "
        "one cannot finish: finish it with that version, or see that the "
        "files of its tickets are filed and remove it; no tickets handled",
        journal_file);
    return step::stopped;
  }

  remove_own_temporaries(board_.data_dir(), temp_paths_, events_);
  remove_own_temporaries(settings_.tick_dir, temp_paths_, events_);
  for (const area_setting& a : settings_.areas)
    if (const dir_rec* dir = board_.find_dir(a.directory))
      remove_own_temporaries(std::string(field_text(dir->path)), temp_paths_,
                             events_);

  // Records for the files in place that have none yet, one rewrite per
  // database, in ticket order; the records of the files they replace leave
  // with them.
  std::map<int16_t, std::vector<file_rec>> missing;
  std::map<int16_t, std::vector<std::string>> gone;
  std::vector<std::string> databases;
  for (entry& e : entries_) {
    bool placed = false;
    if (!settle_placement(e, placed, events_)) return step::stopped;
    if (!placed) continue;
    // Committed, its record is on the disk: it is not looked for again.
    const result<bool> held =
        state.committed && e.journalled == entry_phase::entered
            ? result<bool>(true)
            : database_holds(board_, e.dirnum, e.rec);
    if (!held) {
      events_.logf(
          "Could not read the database of directory %d: %s; no "
          "tickets handled",
          e.dirnum, dos_strerror(held.error().err).c_str());
      return step::stopped;
    }
    if (!*held) {
      missing[e.dirnum].push_back(e.rec);
      if (e.replace_same) gone[e.dirnum].push_back(aligned_name(e.file));
    }
    e.phase = entry_phase::entered;
  }
  // The extended descriptions of the files in place, before their records
  // are entered (the killed run may have ended before or after it wrote
  // them); an entry of the batch's whose file is gone (taken back) goes.
  std::map<int16_t, std::vector<const entry*>> described;
  std::map<int16_t, std::vector<std::string>> names;
  for (const entry& e : entries_) {
    dos_status st;
    if (!e.entered() &&
        (dos_status_of(e.destination, st) || dos_last_error() != ENOENT))
      continue;
    if (e.entered()) described[e.dirnum].push_back(&e);
    names[e.dirnum].emplace_back(field_text(e.rec.file_name));
  }
  for (const auto& [dirnum, gone] : names)
    if (const result<void> r =
            describe_entries(board_, dirnum, described[dirnum], gone);
        !r) {
      events_.logf("%s; no tickets handled", r.error().text.c_str());
      return step::stopped;
    }
  for (const auto& [dirnum, recs] : missing) {
    const std::string path = board_.database_path(dirnum);
    if (const result<void> entered =
            enter_records(board_, dirnum, recs, gone[dirnum]);
        !entered) {
      events_.logf("Could not update %s: %s; no tickets handled", path.c_str(),
                   dos_strerror(entered.error().err).c_str());
      return step::stopped;
    }
    databases.push_back(path);
  }
  for (const std::string& db : databases)
    if (!dos_sync_dir_of(db)) {
      events_.logf(
          "Could not flush the directory of %s: %s; no tickets "
          "handled",
          db.c_str(), dos_strerror(dos_last_error()).c_str());
      return step::stopped;
    }
  // Announced again, the batch tells the journal as a fresh one does: after
  // its last whole record.
  phased_ = state.phased;
  journal_ = dos_open(journal_file, dos_readwrite);
  if (!journal_ ||
      (state.read_to < bytes->size() &&
       !journal_.truncate(static_cast<long>(state.read_to))) ||
      !journal_.seek(static_cast<long>(state.read_to), dos_seek_set)) {
    events_.logf("Could not write %s: %s; no tickets handled", journal_file,
                 dos_strerror(dos_last_error()).c_str());
    journal_.close();
    return step::stopped;
  }
  rules_ = &by_later_run;
  works_ = std::move(works);
  durable_ = true;
  stuck_ = false;
  const step finished = roll_forward();
  journal_.close();
  rules_ = &by_placing_run;
  return finished;
}

}  // namespace vantok::intake

namespace vantok {

std::vector<int> areas_awaiting_batch(const settings& s) {
  const auto every = [&] {
    std::vector<int> all;
    for (size_t i = 0; i < s.areas.size(); ++i)
      all.push_back(static_cast<int>(i));
    return all;
  };
  const result<std::string> bytes = intake::read_all(journal_file);
  if (!bytes) return bytes.error().err == ENOENT ? std::vector<int>{} : every();
  std::vector<intake::work_length> works;
  intake::entry_list entries;
  std::vector<intake::duplicate> duplicates;
  intake::journal_state state;
  if (!intake::decode_journal(*bytes, s, works, entries, duplicates, state))
    return every();
  std::vector<int> areas;
  for (const intake::work_length& w : works) areas.push_back(w.area);
  return areas;
}

}  // namespace vantok
