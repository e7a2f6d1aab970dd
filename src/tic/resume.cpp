// The batch a run left unfinished (killed, or the power cut), finished or
// undone from its journal: every file it placed gets its record, its
// ticket and received file go and it is announced once; the temporary
// files it made are removed. What it had not placed waits in the tick
// directory for the walk.
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "batch.h"
#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok::intake {
namespace {

// The whole of a file; false when it cannot be read, with missing telling
// whether it is not there at all.
bool read_all(const char* path, std::string& out, bool& missing) {
  dos_file f = dos_open(path, dos_read);
  missing = !f && dos_last_error() == ENOENT;
  return f && dos_read_rest(f, out);
}

// Removes the temporary files this program makes from a directory it
// writes.
void sweep(const std::string& dir) {
  std::vector<dos_found> found;
  if (!dos_find(dir + "*", dos_attr_hidden, found)) return;
  for (const dos_found& f : found)
    if (dos_is_temp(f.name) && !dos_delete(dir + f.name))
      od_log_printf("Could not delete %s%s: %s", dir.c_str(), f.name.c_str(),
                    dos_strerror(dos_last_error()).c_str());
}

// The work file back to its length before the batch: the batch's lines
// come again, whole and once.
bool restore_work_file(const bbs_board& board, const settings& s,
                       const work_length& w) {
  const std::string path = board.work_path(s.area(w.area).tag);
  dos_status st;
  if (!dos_status_of(path, st)) return true;
  if (w.length < 0) return dos_delete(path);
  if (st.size <= w.length) return true;
  dos_file f = dos_open(path, dos_readwrite);
  return f && f.truncate(static_cast<long>(w.length)) && f.sync() && f.close();
}

}  // namespace

step resume_batch(const bbs_board& board, const settings& s, const char* today,
                  tally& tally) {
  std::string bytes;
  bool none = false;
  if (!read_all(journal_file, bytes, none)) {
    if (none) return step::done;
    od_log_printf("Could not read %s: %s; no tickets handled", journal_file,
                  dos_strerror(dos_last_error()).c_str());
    return step::stopped;
  }
  std::vector<work_length> works;
  std::vector<entry> entries;
  decode_journal(bytes, works, entries);

  sweep(board.data_dir());
  sweep(s.tick_dir);
  for (const area_setting& a : s.areas)
    if (const dir_rec* dir = board.find_dir(a.directory))
      sweep(std::string(field_text(dir->path)));

  // Records for the files in place that have none yet, one rewrite per
  // database, in ticket order.
  std::map<int16_t, std::vector<file_rec>> missing;
  std::vector<const entry*> filed;
  std::vector<std::string> databases;
  for (entry& e : entries) {
    if (!names_file(e.destination, e.device, e.inode)) continue;
    const result<bool> held = database_holds(board, e.dirnum, e.rec);
    if (!held) {
      od_log_printf(
          "Could not read the database of directory %d: %s; no "
          "tickets handled",
          e.dirnum, dos_strerror(held.error().err).c_str());
      return step::stopped;
    }
    if (!*held) missing[e.dirnum].push_back(e.rec);
    filed.push_back(&e);
  }
  for (const auto& [dirnum, recs] : missing) {
    const std::string path = board.database_path(dirnum);
    if (const result<void> entered = enter_records(board, dirnum, recs);
        !entered) {
      od_log_printf("Could not update %s: %s; no tickets handled", path.c_str(),
                    dos_strerror(entered.error().err).c_str());
      return step::stopped;
    }
    databases.push_back(path);
  }
  for (const std::string& db : databases)
    if (!dos_sync_dir_of(db)) {
      od_log_printf(
          "Could not flush the directory of %s: %s; no tickets "
          "handled",
          db.c_str(), dos_strerror(dos_last_error()).c_str());
      return step::stopped;
    }

  for (const entry* e : filed) {
    if (!dos_delete(e->ticket) && dos_last_error() != ENOENT) {
      od_log_printf("Could not delete %s: %s; no tickets handled",
                    e->ticket.c_str(), dos_strerror(dos_last_error()).c_str());
      return step::stopped;
    }
    if (!e->temp.empty() &&
        names_file(e->source, e->source_device, e->source_inode))
      dos_delete(e->source);
  }
  for (const work_length& w : works)
    if (!restore_work_file(board, s, w)) {
      od_log_printf("Could not restore %s: %s; no tickets handled",
                    board.work_path(s.area(w.area).tag).c_str(),
                    dos_strerror(dos_last_error()).c_str());
      return step::stopped;
    }
  od_log_printf("Finishing the batch of a run that ended early: %d files",
                static_cast<int>(filed.size()));
  for (const entry* e : filed) {
    log_filed(s, *e);
    // Running a Replaces again finishes what the killed run began.
    if (!e->replaces.empty())
      remove_area_files(board, e->dirnum, e->replaces.c_str(), e->file.c_str(),
                        s.area(e->area).tag.c_str());
    tally.count(ticket_outcome::filed);
  }
  const step announced = announce(board, s, today, filed);
  if (announced == step::end_run) return announced;
  if (announced != step::done) {
    od_log_printf(
        "The announcements of the batch wait in %s for the next "
        "run; no tickets handled",
        journal_file);
    return step::stopped;
  }
  if (!dos_sync_dir(s.tick_dir) || !dos_delete(journal_file) ||
      !dos_sync_dir("")) {
    od_log_printf("Could not finish %s: %s; no tickets handled", journal_file,
                  dos_strerror(dos_last_error()).c_str());
    return step::stopped;
  }
  return step::done;
}

}  // namespace vantok::intake
