// A batch of tickets as one transaction: each file goes into its area's
// directory, each area's database is rewritten once with all of the
// batch's records, all of it is flushed to disk once, and only then are the
// tickets and received files removed and the files announced. A journal
// written first lets the next run finish a batch that a kill or a power
// cut interrupted.
#include "batch.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/screen.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok::intake {
namespace {

constexpr int16_t max_records = 32767;
// Memory a batch may take for its entries, whatever the feed.
constexpr size_t max_batch_bytes = 1u << 20;
// The journal is written in pieces of about this size.
constexpr size_t journal_chunk = 64 * 1024;

bool same_file(const dos_status& st, uint64_t device, uint64_t inode) {
  return st.regular && !st.link && st.device == device && st.inode == inode;
}

void log_failure(const char* what, const std::string& path) {
  od_log_printf("%s %s: %s", what, path.c_str(),
                dos_strerror(dos_last_error()).c_str());
}

// Flushes the directory of each path once.
bool sync_dirs(const std::vector<std::string>& paths) {
  std::set<std::string> done;
  bool ok = true;
  for (const std::string& p : paths) {
    std::string_view dir(p);
    size_t cut = dir.find_last_of("\\/");
    std::string d(cut == std::string_view::npos ? "" : dir.substr(0, cut + 1));
    if (!done.insert(d).second) continue;
    if (!dos_sync_dir(d)) {
      log_failure("Could not flush the directory", d.empty() ? "." : d);
      ok = false;
    }
  }
  return ok;
}

// Copies the open received file to a temporary file beside the
// destination, flushed: its host path and identity go into e.
int copy_beside(dos_file& in, entry& e, uint32_t* crc = nullptr) {
  dos_rewrite out(e.destination);
  if (!out) return dos_last_error();
  if (int err = copy_open_file(in, &out.file(), crc); err != 0) return err;
  dos_status st{};
  const std::string temp = out.keep(&st);
  if (temp.empty()) return dos_last_error();
  std::optional<std::string> host = dos_host_path(temp);
  e.temp = host ? *host : temp;
  e.device = st.device;
  e.inode = st.inode;
  return 0;
}

// The received file's new place, given back: moved back, or the copy
// removed. False when it stays (logged); the journal then tells the next
// run.
bool undo_placement(entry& e) {
  if (!e.placed) return true;
  const bool ok = e.temp.empty() ? dos_rename(e.destination, e.source)
                                 : dos_delete(e.destination);
  if (!ok) {
    log_failure("Could not take back", e.destination);
    return false;
  }
  e.placed = false;
  return true;
}

// A filed file whose permission bits cannot be set would keep bits that are
// not the board's (as a file another user owns does): it goes back and its
// ticket is refused.
void refuse_unpermitted(entry& e, tally& tally) {
  const std::string why =
      strf("Could not set the permissions of %s: %s.", e.destination.c_str(),
           dos_strerror(dos_last_error()).c_str());
  if (undo_placement(e))
    tally.refuse(e.ticket, why);
  else
    od_log_printf("%s", why.c_str());
}

}  // namespace

bool names_file(const std::string& path, uint64_t device, uint64_t inode) {
  dos_status st;
  return dos_status_of(path, st) && same_file(st, device, inode);
}

void log_filed(const settings& s, const entry& e) {
  od_log_printf(" %-8.8s | %-12.12s | %-32.32s", s.area(e.area).tag.c_str(),
                e.file.c_str(), e.desc.c_str());
  if (!e.shown.empty())
    od_log_printf("%s is %s", e.file.c_str(), e.shown.c_str());
}

// ---- the batch ----

batch::batch(const bbs_board& board, const settings& s, const char* today,
             intake::tally& tally)
    : board_(board), settings_(s), today_(today), tally_(tally) {}
batch::~batch() = default;

bool batch::begin() {
  if (journal_) return true;
  // Created before anything is changed, so that a run killed from here on
  // leaves a journal and the next run looks for what it left.
  journal_ = dos_open(journal_file, dos_readwrite | dos_create | dos_truncate);
  if (!journal_ || !dos_sync_dir("")) {
    log_failure("Could not create", journal_file);
    return false;
  }
  return true;
}

bool batch::takes(const std::string& destination) const {
  return destinations_.count(upcase(destination)) > 0;
}

bool batch::full() const {
  return entries_.size() >= std::max<size_t>(settings_.batch_tickets, 1) ||
         bytes_ >= max_batch_bytes;
}

ticket_outcome batch::add(const std::string& ticket, const struct ticket& t,
                          ticket_plan& d, const filing& f, std::string& why) {
  const ticket_outcome keep = ticket_outcome::kept;
  if (!begin()) {
    why = strf("Could not create %s: %s.", journal_file,
               dos_strerror(dos_last_error()).c_str());
    return keep;
  }
  entry e;
  e.ticket = ticket;
  e.file = d.name;
  e.desc = f.record_desc;
  e.shown = d.shown;
  e.announced = f.keywords
                    ? (d.shown.empty() ? d.name : d.name + " (" + d.shown + ")")
                    : t.file;
  for (const std::string& l : f.lines) e.lines += l + "\n";
  e.replaces = f.replaces;
  e.area = d.area;
  e.dirnum = settings_.area(d.area).directory;
  e.source = d.file.host_path();
  // The area's directory, resolved once: a name no spelling of which is
  // there (as the plan found) keeps the spelling given.
  auto dir = dirs_.find(e.dirnum);
  if (dir == dirs_.end()) {
    const std::string dos_dir(field_text(board_.find_dir(e.dirnum)->path));
    std::optional<std::string> host =
        dos_host_path(dos_dir.empty() ? "." : dos_dir);
    dos_status st{};
    if (!host || !dos_status_of(*host, st)) {
      why = strf("Could not resolve %s: %s.", dos_dir.c_str(),
                 dos_strerror(dos_last_error()).c_str());
      return keep;
    }
    dir = dirs_.emplace(e.dirnum, area_dir{*host, st.device}).first;
  }
  std::string_view dos_dir, name;
  dos_split_last(d.destination, dos_dir, name);
  e.destination = dir->second.host;
  if (e.destination.back() != '/') e.destination += '/';
  e.destination += name;
  e.source_device = e.device = d.status.device;
  e.source_inode = e.inode = d.status.inode;

  // Room in the database, counting this batch's records.
  const database_place place = directory_database(board_, e.dirnum).value();
  auto count = counts_.find(e.dirnum);
  if (count == counts_.end()) {
    result<int> n = file_database::count_at(place);
    if (!n) {
      why = strf("Could not read %s: %s.", place.path.c_str(),
                 dos_strerror(n.error().err).c_str());
      return keep;
    }
    count = counts_.emplace(e.dirnum, *n < 0 ? max_records : *n).first;
  }
  if (count->second >= place.capacity) {
    why = strf("File database %s is full.", place.path.c_str());
    return ticket_outcome::refused;
  }

  // Within one file system the file is moved, its Crc checked by reading
  // it once; across them it is copied now, from the descriptor that was
  // checked, and its Crc taken on the way. A file another user owns (the
  // mailer's) is copied too: the copy is this user's, so its permission
  // bits are the board's.
  uint32_t crc = 0;
  if (dir->second.device != d.status.device || !d.status.mine) {
    if (int err = copy_beside(d.file, e, &crc); err != 0) {
      why = strf("Error Copying %s: %s.", e.file.c_str(),
                 dos_strerror(err).c_str());
      return keep;
    }
  } else if (f.want_crc) {
    if (int err = crc_of_open_file(d.file, crc); err != 0) {
      why = strf("Could not read %s: %s.", d.source.c_str(),
                 dos_strerror(err).c_str());
      return keep;
    }
  }
  if (f.want_crc && crc != *f.want_crc) {
    if (!e.temp.empty()) dos_delete(e.temp);
    why = strf("%s refused: Crc %08X, but %s has %08X.", ticket.c_str(),
               *f.want_crc, d.source.c_str(), crc);
    return ticket_outcome::refused;
  }
  // The area's file of the same name that this one replaces goes first,
  // with its record.
  if (d.replace_same &&
      remove_area_files(board_, e.dirnum, e.file.c_str(), "",
                        settings_.area(e.area).tag.c_str()) < 0) {
    if (!e.temp.empty()) dos_delete(e.temp);
    why = strf("%s waits: the file it replaces could not be removed.",
               ticket.c_str());
    return keep;
  }
  d.file.close();
  const uint32_t size = d.status.size > 0xFFFFFFFF
                            ? 0xFFFFFFFFu
                            : static_cast<uint32_t>(d.status.size);
  e.rec =
      new_file_record(e.file, e.desc, size, dos_time(), d.status.mtime,
                      board_.kind);
  ++count->second;
  // The entry, its texts (on the heap beyond 15 characters) and its record
  // in the rewrite.
  bytes_ += sizeof e + sizeof e.rec + e.ticket.size() + e.file.size() +
            e.desc.size() + e.source.size() + e.destination.size() +
            e.temp.size() + e.announced.size() + e.lines.size() +
            e.replaces.size() + e.shown.size() + 10 * 16;
  destinations_.insert(upcase(d.destination));
  entries_.push_back(std::move(e));
  return ticket_outcome::filed;
}

bool batch::write_journal() {
  // Written in pieces, so that its memory stays small whatever the batch.
  std::string bytes;
  auto put = [&](const std::string& record, bool last) {
    bytes += record;
    if (bytes.size() < journal_chunk && !last) return true;
    const bool ok = journal_.write(bytes.data(), bytes.size()) ==
                    static_cast<long>(bytes.size());
    bytes.clear();
    return ok;
  };
  std::set<int> seen;
  for (const entry& e : entries_) {
    if (!seen.insert(e.area).second) continue;
    dos_status st;
    work_length w{e.area, -1};
    // A work file that cannot be examined is never taken for a missing one.
    if (dos_status_of(board_.work_path(settings_.area(e.area).tag), st))
      w.length = st.size;
    else if (dos_last_error() != ENOENT)
      return false;
    if (!put(encode_work(w), false)) return false;
  }
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!put(encode_entry(entries_[i]), i + 1 == entries_.size())) return false;
  return journal_.sync() && dos_sync_dir("");
}

// Puts e's file in its area's directory under its name, never over a file
// that is there. Refusals and keeps are counted here.
void batch::place(entry& e) {
  const bool copied = !e.temp.empty();
  if (!dos_rename(copied ? e.temp : e.source, e.destination,
                  board_.spelling())) {
    const int err = dos_last_error();
    if (copied) dos_delete(e.temp);
    if (err == EEXIST) {
      tally_.refuse(e.ticket, strf("%s already exists in specified directory.",
                                   e.file.c_str()));
      return;
    }
    if (err == EXDEV && !copied) {
      // One file system after all, as the devices said, yet not one mount.
      dos_file in = dos_open(e.source, dos_read | dos_regular);
      dos_status st{};
      int cerr = 0;
      if (!in || !in.status(st))
        cerr = dos_last_error();
      else if (!same_file(st, e.source_device, e.source_inode))
        cerr = ESTALE;
      else
        cerr = copy_beside(in, e);
      if (cerr == 0) {
        const std::string again = encode_entry(e);
        appended_ = true;
        if (journal_.write(again.data(), again.size()) ==
                static_cast<long>(again.size()) &&
            journal_.sync()) {
          place(e);
          return;
        }
        cerr = dos_last_error();
        dos_delete(e.temp);
        e.temp.clear();
      }
      tally_.keep(strf("Error Copying %s: %s.", e.file.c_str(),
                       dos_strerror(cerr).c_str()));
      return;
    }
    tally_.keep(strf("Could not move %s to %s: %s.", e.source.c_str(),
                     e.destination.c_str(), dos_strerror(err).c_str()));
    return;
  }
  e.placed = true;
  if (copied) return;
  // What was moved must be the file that was checked (the name could have
  // been given to another since), and it gets the permission bits a copy
  // would have.
  dos_status st{};
  if (!dos_status_of(e.destination, st) || !same_file(st, e.device, e.inode)) {
    if (undo_placement(e))
      tally_.keep(
          strf("%s changed while it was being filed.", e.source.c_str()));
    return;
  }
  if (permissions_ == 0) permissions_ = dos_create_permissions() | 0x10000;
  const unsigned perm = permissions_ & 07777;
  if ((st.perm & 07777) != perm) {
    dos_file f = dos_open(e.destination, dos_read | dos_regular);
    if (!f || !f.set_permissions(perm)) {
      refuse_unpermitted(e, tally_);
      return;
    }
    e.needs_sync = true;
  }
}

step batch::run() {
  if (entries_.empty()) return finish();
  if (!write_journal()) {
    const int err = dos_last_error();
    od_log_printf("Could not write %s: %s", journal_file,
                  dos_strerror(err).c_str());
    for (entry& e : entries_) {
      if (!e.temp.empty()) dos_delete(e.temp);
      tally_.keep(
          strf("%s waits: the batch could not begin.", e.ticket.c_str()));
    }
    entries_.clear();
    destinations_.clear();
    return finish();
  }

  for (entry& e : entries_) place(e);

  // The files' data and their new names on the disk before any record
  // names them.
  std::vector<std::string> placed_dirs;
  for (entry& e : entries_) {
    if (!e.placed) continue;
    if (e.needs_sync) {
      dos_file f = dos_open(e.destination, dos_read | dos_regular);
      if (!f || !f.sync()) log_failure("Could not flush", e.destination);
    }
    placed_dirs.push_back(e.destination);
  }
  if (appended_ && !journal_.sync())
    log_failure("Could not flush", journal_file);
  if (!sync_dirs(placed_dirs))
    for (entry& e : entries_) {
      if (e.placed && undo_placement(e))
        tally_.keep(
            strf("%s waits: its area's directory could not be "
                 "flushed.",
                 e.ticket.c_str()));
    }

  // One rewrite per database, the batch's records in ticket order.
  std::map<int16_t, std::vector<entry*>> by_dir;
  for (entry& e : entries_)
    if (e.placed) by_dir[e.dirnum].push_back(&e);
  std::vector<std::string> databases;
  bool stuck = false;
  for (auto& [dirnum, list] : by_dir) {
    action(3);
    std::vector<file_rec> recs;
    for (const entry* e : list) recs.push_back(e->rec);
    const std::string path = board_.database_path(dirnum);
    const result<void> entered = enter_records(board_, dirnum, recs);
    const int err = entered ? 0 : entered.error().err;
    if (entered) {
      for (entry* e : list) e->entered = true;
      databases.push_back(path);
      continue;
    }
    for (entry* e : list) {
      if (!undo_placement(*e)) {
        stuck = true;
        continue;
      }
      if (err == EOVERFLOW)
        tally_.refuse(e->ticket,
                      strf("File database %s is full.", path.c_str()));
      else
        tally_.keep(strf("Could not update %s for %s: %s.", path.c_str(),
                         e->ticket.c_str(), dos_strerror(err).c_str()));
    }
  }
  if (!databases.empty()) sync_dirs(databases);

  // Only now are the tickets and received files removed, in ticket order.
  std::vector<const entry*> filed;
  std::vector<std::string> tick_paths;
  for (entry& e : entries_) {
    if (!e.entered) continue;
    if (!dos_delete(e.ticket)) {
      log_failure("Could not delete", e.ticket);
      stuck = true;
    }
    // The copy's source goes only while it is the file that was copied.
    if (!e.temp.empty() &&
        names_file(e.source, e.source_device, e.source_inode) &&
        !dos_delete(e.source)) {
      log_failure("Could not delete", e.source);
      stuck = true;
    }
    log_filed(settings_, e);
    if (!e.replaces.empty())
      remove_area_files(board_, e.dirnum, e.replaces.c_str(), e.file.c_str(),
                        settings_.area(e.area).tag.c_str());
    filed.push_back(&e);
    tick_paths.push_back(e.ticket);
    tally_.count(ticket_outcome::filed);
  }
  const step announced = announce(board_, settings_, today_, filed);
  if (announced == step::end_run) return announced;
  if (announced != step::done) stuck = true;
  if (!tick_paths.empty() && !sync_dirs(tick_paths)) stuck = true;
  entries_.clear();
  destinations_.clear();
  counts_.clear();
  bytes_ = 0;
  appended_ = false;
  // A batch left unfinished is the next run's to finish, from its journal.
  if (stuck) {
    od_log_printf(
        "The batch could not be finished; the next run finishes "
        "it from %s",
        journal_file);
    journal_.close();
    return step::stopped;
  }
  return finish();
}

step batch::finish() { return end_journal() ? step::done : step::stopped; }

bool batch::end_journal() {
  if (!journal_) return true;
  journal_.close();
  if (!dos_delete(journal_file) || !dos_sync_dir("")) {
    log_failure("Could not remove", journal_file);
    return false;
  }
  return true;
}

}  // namespace vantok::intake
