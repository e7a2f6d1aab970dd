// The roll-forward of a batch, the same for one just placed and for one
// read back from the journal a killed run left: the tickets and received
// files of the filed entries removed, their Replaces honoured, the
// duplicates dropped, the work files announced to and the journal ended.
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "hooks.h"
#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"

namespace vantok::intake {
namespace {

// The work file back to its length before the batch (none: it goes), so
// that the batch's lines come again, whole and once; only while it is the
// file the journal names and no longer than the batch's lines make it
// (what they add as the journal tells it; for a journal of the version
// before, lines: those of its entries filed into the area). A work file
// the batch made is its own while it has the identity the journal gave it
// (the version before gave none); one the batch made without telling the
// journal holds nothing yet. Another is left as it is, logged. False when
// it cannot be examined or cut back.
bool restore_work_file(const bbs_board& board, const settings& s,
                       const work_length& w, size_t lines, bool phased,
                       const events& ev) {
  const area_setting& a = s.area(w.area);
  const std::string path = board.work_path(a.tag, a.work_network);
  dos_status st;
  if (!dos_status_of(path, st)) return dos_last_error() == ENOENT;
  const bool made = w.length < 0;
  if (!made && st.size <= w.length) return true;
  const int64_t added =
      w.added ? *w.added : phased ? 0 : static_cast<int64_t>(lines);
  bool ours = false;
  if (made) {
    const int64_t end =
        added == 0
            ? 0
            : static_cast<int64_t>(
                  work_heading(s, w.area, "00/00/00").size()) + added;
    // Empty, it holds nothing of anyone's (made, and killed before its
    // lines).
    ours = st.size == 0 ||
           (st.size <= end &&
            (w.made_known
                 ? st.device == w.made_device && st.inode == w.made_inode
                 : !phased));
  } else {
    // One that ended inside an entry got a line end first.
    ours = (!w.identified || (st.device == w.device && st.inode == w.inode)) &&
           st.size <= w.length + (added > 0 ? 2 : 0) + added;
  }
  if (!ours) {
    ev.logf(
        "%s is not the work file the batch added to, or holds more than its "
        "lines (it was changed since): it is left as it is",
        path.c_str());
    return true;
  }
  if (made) return dos_delete(path) && dos_sync_dir_of(path);
  dos_file f = dos_open(path, dos_readwrite);
  return f && f.truncate(static_cast<long>(w.length)) && f.sync() && f.close();
}

// What removing a ticket the journal names found.
enum class ticket_removal { removed, gone, not_ours, failed };

// What deleting the ticket at path while it was the one the journal took
// found. One gone already is done with; one of that name that is another
// (delivered since) stays for the walk, logged.
ticket_removal removal_of(file_look look, const std::string& path,
                          const events& ev) {
  switch (look) {
    case file_look::same:
      return ticket_removal::removed;
    case file_look::none:
      return ticket_removal::gone;
    case file_look::failed:
      return ticket_removal::failed;
    case file_look::other:
      break;
  }
  ev.logf(
      "%s is not the ticket the batch took (it changed or was delivered "
      "again since): it stays, for the next ticket walk",
      path.c_str());
  return ticket_removal::not_ours;
}

// Removes the ticket at path if it is still the one id recognises, as
// removal_of() tells. failed leaves the cause in dos_last_error() for the
// caller to log.
ticket_removal remove_ticket(const std::string& path, const file_id& id,
                             const events& ev) {
  return removal_of(dos_delete_same(path, id), path, ev);
}

// Deletes the file at path while it is the one id recognises; true when
// it is gone or another file (left alone) has the name.
bool delete_if_same(const std::string& path, const file_id& id) {
  return dos_delete_same(path, id) != file_look::failed;
}

// Deletes the tickets of the entered entries, several at once, while each
// is the one the batch took; the results in the entries' order.
std::vector<deletion> delete_entered_tickets(const entry_list& entries) {
  std::vector<named_file> tickets;
  for (const entry& e : entries)
    if (e.entered()) tickets.push_back({e.ticket, e.ticket_id});
  return dos_delete_all_same(tickets);
}

// Deletes the file set aside for e once e is filed, while it is the one
// that was set aside; logged as its removal from the area. False when it
// stays (logged): the journal, kept, has the next run delete it.
bool remove_aside(const settings& s, const entry& e, const events& ev) {
  if (!e.replaces_file) return true;
  switch (dos_delete_same(e.aside, e.aside_id)) {
    case file_look::same:
      ev.logf("%s removed from the area %s, to be replaced", e.file.c_str(),
              s.area(e.area).tag.c_str());
      return true;
    case file_look::failed:
      log_failure(ev, "Could not delete", e.aside);
      return false;
    case file_look::other:
    case file_look::none:
      return true;
  }
  return false;
}

}  // namespace

void log_filed(const settings& s, const entry& e, const events& ev) {
  ev.logf(" %-8.8s | %-12.12s | %-32.32s", s.area(e.area).tag.c_str(),
          e.file.c_str(), e.desc.c_str());
  if (!e.shown.empty()) ev.logf("%s is %s", e.file.c_str(), e.shown.c_str());
  size_t uncut = 0;
  if (get_u16(e.rec.file_mask) & file_mask_extended) {
    const size_t kept = extended_text(e, &uncut).size();
    if (kept < uncut)
      ev.logf(
          "The extended description of %s is cut to %zu of its %zu bytes, "
          "at the end of a line: WWIV keeps none of 10,000 bytes or more",
          e.file.c_str(), kept, uncut);
  }
}

// Finishes a duplicate the journal names: its Replaces, then its ticket,
// then its received file, each while it is the one the journal names.
// False when the roll-forward stops at its ticket (logged).
bool batch::drop(const duplicate& d) {
  const area_setting& area = settings_.area(d.area);
  if (!d.replaces.empty()) aliases_.forget(area.directory);
  if (!d.replaces.empty()) {
    result<int> gone = remove_area_files(board_, area.directory,
                                         d.replaces.c_str(), d.name.c_str(),
                                         area.tag.c_str(), events_);
    if (!gone) {
      events_.log(gone.error().text);
      if (rules_->leftovers_keep_journal) stuck_ = true;
    }
  }
  const char* same = "(same name and CRC)";
  switch (remove_ticket(d.ticket, d.ticket_id, events_)) {
    case ticket_removal::failed: {
      const int err = dos_last_error();
      if (rules_->stops_at_failure) {
        log_failure(events_, "Could not delete", d.ticket, err, rules_->then);
        return false;
      }
      // Kept, it is the walk's again: the journal need not stay for it.
      tally_.settle(d.ticket,
                    kept(strf("Duplicate %s for the area %s %s: could not "
                              "delete %s: %s.",
                              d.name.c_str(), area.tag.c_str(), same,
                              d.ticket.c_str(), dos_strerror(err).c_str())));
      return true;
    }
    case ticket_removal::not_ours:
      // Its file may be the new ticket's: the walk decides both.
      return true;
    case ticket_removal::removed:
    case ticket_removal::gone:
      break;
  }
  if (!delete_if_same(d.source, d.source_id)) {
    const bool kept_for_next = rules_->leftovers_keep_journal;
    events_.logf(
        "Duplicate %s for the area %s %s: %s removed; could not delete %s: "
        "%s.%s",
        d.name.c_str(), area.tag.c_str(), same, d.ticket.c_str(),
        d.source.c_str(), dos_strerror(dos_last_error()).c_str(),
        kept_for_next ? " The next run deletes it." : "");
    if (kept_for_next) stuck_ = true;
    ++tally_.failed;
  } else {
    events_.logf("Duplicate %s for the area %s %s: %s and the file removed.",
                 d.name.c_str(), area.tag.c_str(), same, d.ticket.c_str());
  }
  tally_.settle(d.ticket, {ticket_outcome::duplicate, ""});
  return true;
}

bool batch::fails() {
  stuck_ = true;
  return rules_->stops_at_failure;
}

bool batch::clear_entered() {
  // The files moved into place may not have reached the disk with their
  // data (a later run cannot know); they do before their tickets go.
  for (const auto& [device, ok] : flush_moved_data(entries_, events_, rules_->then))
    if (!ok && fails()) return false;
  const std::vector<deletion> ticket_deletions =
      durable_ ? delete_entered_tickets(entries_) : std::vector<deletion>{};
  size_t next = 0;
  int files = 0;
  for (const entry& e : entries_) {
    if (!e.entered() || !durable_) continue;
    ++files;
    const deletion& ticket = ticket_deletions[next++];
    if (removal_of(ticket.look, e.ticket, events_) == ticket_removal::failed) {
      log_failure(events_, "Could not delete", e.ticket, ticket.err, rules_->then);
      if (fails()) return false;
      continue;
    }
    // A copy's received file goes too, while it is the file copied.
    if (e.how == placing::copied && !delete_if_same(e.source, e.source_id) &&
        rules_->leftovers_keep_journal) {
      log_failure(events_, "Could not delete", e.source);
      stuck_ = true;
    }
  }
  // The work files lose what the batch had added, so that its lines come
  // again, whole and once.
  std::vector<size_t> lines(static_cast<size_t>(settings_.area_count()) + 1);
  for (const entry& e : entries_)
    if (e.entered()) lines[e.area] += entry_lines(e).size();
  for (const work_length& w : works_)
    if (!restore_work_file(board_, settings_, w, lines[w.area], phased_,
                           events_)) {
      events_.logf("Could not restore %s: %s%s",
                    board_
                        .work_path(settings_.area(w.area).tag,
                                   settings_.area(w.area).work_network)
                        .c_str(),
                    dos_strerror(dos_last_error()).c_str(), rules_->then);
      if (fails()) return false;
    }
  if (rules_->tells_finishing)
    events_.logf("Finishing the batch of a run that ended early: %d files",
                  files);
  return true;
}

step batch::roll_forward() {
  if (!clear_entered()) return step::stopped;
  // The filed names join the allow list before a Replaces of the batch
  // takes one of them out again.
  if (!allow_filed() && fails()) return step::stopped;
  std::vector<const entry*> filed;
  std::vector<std::string> tick_paths, area_paths;
  for (entry& e : entries_) {
    if (!e.entered()) {
      // Given back: on the disk before the journal that tells of it goes.
      if (e.phase != entry_phase::intended) {
        area_paths.push_back(e.destination);
        tick_paths.push_back(e.ticket);
      }
      continue;
    }
    if (!durable_) {
      // Its record may not be on the disk: it is the next run's to finish.
      tally_.settle(e.ticket, {ticket_outcome::kept, "", true});
      continue;
    }
    log_filed(settings_, e, events_);
    aliases_.filed(e.ticket);
    // What stays of what it replaces keeps the journal by the rules: run
    // again, a Replaces finishes what a killed run began.
    if (!remove_aside(settings_, e, events_) && rules_->leftovers_keep_journal)
      stuck_ = true;
    if (!e.replaces.empty()) aliases_.forget(e.dirnum);
    if (!e.replaces.empty()) {
      result<int> gone =
          remove_area_files(board_, e.dirnum, e.replaces.c_str(),
                            e.file.c_str(), settings_.area(e.area).tag.c_str(),
                            events_);
      if (!gone) {
        events_.log(gone.error().text);
        if (rules_->leftovers_keep_journal) stuck_ = true;
      }
    }
    filed.push_back(&e);
    tick_paths.push_back(e.ticket);
    // The files it replaced are gone on the disk before the journal is.
    if (e.replaces_file || !e.replaces.empty())
      area_paths.push_back(e.destination);
    tally_.settle(e.ticket, {ticket_outcome::filed, ""});
    tally_.record.filed(settings_.area(e.area).tag,
                        e.placed_id.size < 0 ? 0 : e.placed_id.size);
  }
  for (const duplicate& d : duplicates_) {
    if (!drop(d)) return step::stopped;
    tick_paths.push_back(d.ticket);
  }
  if (!durable_) stuck_ = true;
  if (durable_ && settings_.reentry_hours > 0) note_entries(board_, filed, events_);
  const step announced =
      durable_ ? announce(
                     board_, settings_, today_, filed,
                     [this](const std::string& r) { return note(r); }, events_)
               : step::done;
  if (announced == step::end_run) return announced;
  // While the journal stays, so that a run killed among them has the next
  // run, which rolls the batch forward again, run them all again.
  if (durable_)
    for (const entry* e : filed) filed_hook(settings_, *e, events_);
  const bool areas_flushed =
      area_paths.empty() || sync_dirs(area_paths, events_);
  return end(announced, areas_flushed, tick_paths);
}

bool batch::allow_filed() {
  const std::string path = board_.allow_path();
  if (path.empty()) return true;
  std::vector<std::string> names;
  for (const entry& e : entries_)
    if (e.entered()) names.emplace_back(field_text(e.rec.file_name));
  if (names.empty()) return true;
  const result<void> r = update_allow_list(path, board_.spelling(), names, {});
  if (r) return true;
  events_.logf("%s%s", r.error().text.c_str(), rules_->then);
  return false;
}

void batch::clear() {
  entries_.clear();
  duplicates_.clear();
  destinations_.clear();
  room_.clear();
  works_.clear();
  bytes_ = 0;
  appended_ = false;
}

step batch::end(step announced, bool areas_flushed,
                const std::vector<std::string>& tick_paths) {
  clear();
  // What is not on the disk yet, or not announced, leaves the journal; a
  // run that stops at a failure says which, and ends here.
  const char* waiting = !areas_flushed              ? "The batch waits"
                        : announced != step::done ? "The announcements of "
                                                    "the batch wait"
                                                  : nullptr;
  if (waiting != nullptr && fails()) {
    events_.logf("%s in %s for the next run%s", waiting, journal_file,
                  rules_->then);
    return step::stopped;
  }
  if (rules_->stops_at_failure) {
    // Every removal of the batch on the disk before its journal goes.
    const bool temps_gone = sync_dirs(temp_paths_, events_);
    temp_paths_.clear();
    if (!temps_gone || !dos_sync_dir(settings_.tick_dir) ||
        !dos_delete(journal_file) || !dos_sync_dir("")) {
      events_.logf("Could not finish %s: %s%s", journal_file,
                    dos_strerror(dos_last_error()).c_str(), rules_->then);
      return step::stopped;
    }
    return step::done;
  }
  if (!tick_paths.empty() && !sync_dirs(tick_paths, events_)) stuck_ = true;
  // A batch left unfinished is the next run's to finish, from its journal.
  if (stuck_ || !sync_dirs(temp_paths_, events_)) {
    temp_paths_.clear();
    events_.logf(
        "The batch could not be finished; the next run finishes "
        "it from %s",
        journal_file);
    journal_.close();
    return step::stopped;
  }
  return finish();
}

step batch::finish() {
  const bool temps_gone = sync_dirs(temp_paths_, events_) && !temps_left_;
  temp_paths_.clear();
  temps_left_ = false;
  if (!temps_gone) {
    events_.logf("The next run looks for what the batch left, from %s",
                 journal_file);
    journal_.close();
    return step::stopped;
  }
  return end_journal() ? step::done : step::stopped;
}

void batch::drop_temp(const std::string& temp) {
  if (dos_delete(temp)) return;
  events_.logf("Could not delete %s: %s. The next run deletes it.",
               temp.c_str(), dos_strerror(dos_last_error()).c_str());
  temps_left_ = true;
}

bool batch::end_journal() {
  if (!journal_) return true;
  journal_.close();
  if (!dos_delete(journal_file) || !dos_sync_dir("")) {
    log_failure(events_, "Could not remove", journal_file);
    return false;
  }
  return true;
}

}  // namespace vantok::intake
