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
// Memory a batch may take for its entries, whatever the feed: with the
// program's own and the list of a large tick directory, a run stays within
// 8 MiB. Each batch costs a journal, a rewrite of each database and their
// flushes, so batches are as large as that allows.
constexpr size_t max_batch_bytes = 9u << 18;  // 2.25 MiB
// The journal is written in pieces of about this size.
constexpr size_t journal_chunk = 64 * 1024;

void log_failure(const char* what, const std::string& path, int err,
                 const char* then = "") {
  od_log_printf("%s %s: %s%s", what, path.c_str(), dos_strerror(err).c_str(),
                then);
}

void log_failure(const char* what, const std::string& path,
                 const char* then = "") {
  log_failure(what, path, dos_last_error(), then);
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

// Flushes, once per file system, the data of the entries' files that were
// moved into place (not copied), placed by this run or entered by the one
// a journal tells of: each file system flushed, and whether it could be
// (a failure logged, then added). Every file moved onto one that could not
// may have lost its data.
std::map<uint64_t, bool> flush_moved_data(const entry_list& entries,
                                          const char* then = "") {
  std::map<uint64_t, std::string> dirs;  // a directory of each file system
  for (const entry& e : entries)
    if ((e.placed || e.entered) && e.temp.empty() &&
        !dirs.count(e.placed_id.device))
      dirs[e.placed_id.device] =
          e.destination.substr(0, e.destination.find_last_of('/') + 1);
  std::map<uint64_t, bool> flushed;
  for (const auto& [device, dir] : dirs) {
    flushed[device] = dos_sync_file_system(dir);
    if (!flushed[device])
      log_failure("Could not flush the file system of", dir, then);
  }
  return flushed;
}

// Copies the open received file (of status from) beside e's destination
// (copy_beside): the copy's host path and identity go into e.
int copy_for(dos_file& in, const dos_status& from, entry& e,
             uint32_t* crc = nullptr) {
  file_copy copy;
  if (int err = copy_beside(in, from, e.destination, copy, crc); err != 0)
    return err;
  e.temp = std::move(copy.temp);
  e.placed_id = id_of(copy.status, false);
  return 0;
}

// The area's file that e replaces, back under its name from where it was
// set aside. False when it stays aside (logged); the journal then tells the
// next run.
bool bring_back_aside(entry& e) {
  if (!e.set_aside) return true;
  if (!dos_rename(e.aside, e.destination)) {
    log_failure("Could not take back", e.aside);
    return false;
  }
  e.set_aside = false;
  return true;
}

// The received file's new place, given back: moved back, or the copy
// removed, and the file it replaces back in its place. False when one
// stays (logged); the journal then tells the next run.
bool undo_placement(entry& e) {
  if (e.placed) {
    const bool ok = e.temp.empty() ? dos_rename(e.destination, e.source)
                                   : dos_delete(e.destination);
    if (!ok) {
      log_failure("Could not take back", e.destination);
      return false;
    }
    e.placed = false;
  }
  return bring_back_aside(e);
}

// What a resumed batch adds to each failure it logs: it stops there.
constexpr const char* not_handled = "; no tickets handled";

// Whether bytes are a beginning of what the batch writes to a work file
// (expected), where the byte at each masked place may be any, and a zero
// may stand for any byte (a sector a power cut never wrote).
bool written_by_batch(std::string_view bytes, std::string_view expected,
                      size_t masked_from = 0, size_t masked = 0) {
  if (bytes.size() > expected.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != expected[i] && bytes[i] != '\0' &&
        !(i >= masked_from && i < masked_from + masked))
      return false;
  return true;
}

// The work file back to its length before the batch, so that the batch's
// lines (lines: those of its entries filed into the area) come again,
// whole and once; only while it is the file the journal names and what it
// holds beyond that length is what the batch adds (one the batch made:
// its heading, of any date, and the lines). Another is left as it is,
// logged. False when it cannot be examined or restored.
bool restore_work_file(const bbs_board& board, const settings& s,
                       const work_length& w, const std::string& lines) {
  const std::string path = board.work_path(s.area(w.area).tag);
  dos_status st;
  if (!dos_status_of(path, st)) return dos_last_error() == ENOENT;
  const bool made = w.length < 0;
  if (!made && st.size <= w.length) return true;
  bool ours = !made && (!w.identified ||
                        (st.device == w.device && st.inode == w.inode));
  dos_file f = dos_open(path, dos_readwrite);
  if (!f) return false;
  if (ours || made) {
    const int64_t from = made ? 0 : w.length;
    std::string tail(static_cast<size_t>(st.size - from), '\0');
    if (!f.seek(static_cast<long>(from), dos_seek_set) ||
        dos_read_full(f, tail.data(), tail.size()) !=
            static_cast<long>(tail.size()))
      return false;
    if (made) {
      // The date of the run that made it is the one thing not known here.
      constexpr size_t date_at = sizeof "\0032The following files arrived at " - 1;
      ours = written_by_batch(tail, work_heading(s, w.area, "00/00/00") + lines,
                              date_at, 8);
    } else {
      // A work file that ended inside an entry got a line end first.
      ours = written_by_batch(tail, lines) ||
             written_by_batch(tail, "\r\n" + lines);
    }
  }
  if (!ours) {
    od_log_printf(
        "%s is not the work file the batch added to, or holds more than its "
        "lines (it was changed since): it is left as it is",
        path.c_str());
    return true;
  }
  if (made) {
    f.close();
    return dos_delete(path) && dos_sync_dir_of(path);
  }
  return f.truncate(static_cast<long>(w.length)) && f.sync() && f.close();
}

}  // namespace

namespace {

// What removing a ticket the journal names found.
enum class ticket_removal { removed, gone, not_ours, failed };

// What deleting the ticket at path while it was the one the journal took
// found. One gone already is done with; one of that name that is another
// (delivered since) stays for the walk, logged.
ticket_removal removal_of(file_look look, const std::string& path) {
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
  od_log_printf(
      "%s is not the ticket the batch took (it changed or was delivered "
      "again since): it stays, for the next ticket walk",
      path.c_str());
  return ticket_removal::not_ours;
}

// Removes the ticket at path if it is still the one id recognises, as
// removal_of() tells. failed leaves the cause in dos_last_error() for the
// caller to log.
ticket_removal remove_ticket(const std::string& path, const file_id& id) {
  return removal_of(dos_delete_same(path, id), path);
}

// Deletes the file at path while it is the one id recognises; true when
// it is gone or another file (left alone) has the name.
bool delete_if_same(const std::string& path, const file_id& id) {
  return dos_delete_same(path, id) != file_look::failed;
}

// Finishes the removal of a filed entry's ticket, given what deleting it
// found: its received file goes too when it was copied (while that is the
// file that was copied). False when one stays (logged). Resumed, a
// received file that stays is no failure.
bool received_gone(const entry& e, const deletion& ticket, bool resumed) {
  if (removal_of(ticket.look, e.ticket) == ticket_removal::failed) {
    log_failure("Could not delete", e.ticket, ticket.err,
                resumed ? not_handled : "");
    return false;
  }
  if (!e.temp.empty() && !delete_if_same(e.source, e.source_id) && !resumed) {
    log_failure("Could not delete", e.source);
    return false;
  }
  return true;
}

// Deletes the tickets of the entered entries, several at once, while each
// is the one the batch took; the results in the entries' order.
std::vector<deletion> delete_entered_tickets(const entry_list& entries) {
  std::vector<named_file> tickets;
  for (const entry& e : entries)
    if (e.entered) tickets.push_back({e.ticket, e.ticket_id});
  return dos_delete_all_same(tickets);
}

// Deletes the file set aside for e once e is filed, while it is the one
// that was set aside; logged as its removal from the area. False when it
// stays (logged): the journal, kept, has the next run delete it.
bool remove_aside(const settings& s, const entry& e) {
  if (e.aside.empty()) return true;
  switch (dos_delete_same(e.aside, e.aside_id)) {
    case file_look::same:
      od_log_printf("%s removed from the area %s, to be replaced",
                    e.file.c_str(), s.area(e.area).tag.c_str());
      return true;
    case file_look::failed:
      log_failure("Could not delete", e.aside);
      return false;
    case file_look::other:
    case file_look::none:
      return true;
  }
  return false;
}

}  // namespace

void log_filed(const settings& s, const entry& e) {
  od_log_printf(" %-8.8s | %-12.12s | %-32.32s", s.area(e.area).tag.c_str(),
                e.file.c_str(), e.desc.c_str());
  if (!e.shown.empty())
    od_log_printf("%s is %s", e.file.c_str(), e.shown.c_str());
  size_t uncut = 0;
  if (get_u16(e.rec.file_mask) & file_mask_extended) {
    const size_t kept = extended_text(e, &uncut).size();
    if (kept < uncut)
      od_log_printf(
          "The extended description of %s is cut to %zu of its %zu bytes, "
          "at the end of a line: WWIV keeps none of 10,000 bytes or more",
          e.file.c_str(), kept, uncut);
  }
}

// ---- the batch ----

batch::batch(const bbs_board& board, const settings& s, const char* today,
             intake::tally& tally)
    : board_(board), settings_(s), today_(today), tally_(tally), room_(board) {}
batch::~batch() = default;

result<void> batch::begin() {
  if (journal_) return {};
  // Created before anything is changed, so that a run killed from here on
  // leaves a journal and the next run looks for what it left.
  journal_ = dos_open(journal_file, dos_readwrite | dos_create | dos_truncate);
  if (journal_ && dos_sync_dir("")) return {};
  const int err = dos_last_error();
  if (journal_) {
    // Empty, it tells the next run nothing; the next ticket tries again.
    journal_.close();
    dos_delete(journal_file);
  }
  return failure{err, strf("Could not create %s: %s.", journal_file,
                           dos_strerror(err).c_str())};
}

bool batch::takes(const std::string& destination) const {
  return destinations_.count(name_hash(destination)) > 0;
}

bool batch::full() const {
  return entries_.size() + duplicates_.size() >=
             std::max<size_t>(settings_.batch_tickets, 1) ||
         bytes_ >= max_batch_bytes;
}

namespace {

verdict kept(std::string why) { return {ticket_outcome::kept, std::move(why)}; }
verdict refused(std::string why) {
  return {ticket_outcome::refused, std::move(why)};
}
// Taken into the batch so far: the next step may go on. It bears the
// outcome the ticket gets once the batch is filed, but nothing counts it
// until then.
const verdict taken_into_batch{ticket_outcome::filed, ""};

// The lines that describe the file: the ticket's description (Desc, or the
// Ldesc lines), else a ZIP's FILE_ID.DIZ when DIZ = YES, else "No
// description". The first goes to the database. A failure when the ZIP
// cannot be read.
result<std::vector<std::string>> description_lines(const ticket& t, bool diz,
                                                   const std::string& source) {
  if (!t.desc.empty()) {
    // Made from the Ldesc lines, it is announced as those lines.
    std::string joined;
    for (const std::string& l : t.ldesc)
      if (!l.empty()) joined += (joined.empty() ? "" : " ") + l;
    std::vector<std::string> lines;
    if (t.desc != joined) lines.push_back(t.desc);
    for (const std::string& l : t.ldesc) lines.push_back(l);
    if (lines[0].empty()) lines.erase(lines.begin());
    return lines;
  }
  if (diz) {
    result<std::vector<std::string>> lines = diz_lines(source);
    if (!lines) return lines.take_error();
    if (!lines->empty()) return std::move(*lines);
  }
  return std::vector<std::string>{"No description"};
}

// The entry of a planned ticket as it is described: in the database, in
// the announcement (read by keyword, the database's description is shown
// as it is known) and its Replaces; its name is the batch's to give.
result<entry> described(const settings& s, const struct ticket& t,
                        const ticket_plan& d) {
  const bool keywords = s.reading == ticket_reading::keywords;
  std::vector<std::string> lines = {t.desc};
  entry e;
  e.desc = t.desc;
  if (keywords) {
    result<std::vector<std::string>> read = description_lines(t, s.diz, d.source);
    if (!read) return read.take_error();
    lines = std::move(*read);
    if (e.desc.empty()) e.desc = lines[0];
    bnw(&progress_window(), e.desc.c_str(), 10, 6);
  }
  for (const std::string& l : lines) e.lines += l + "\n";
  if (d.replaces) e.replaces = t.replaces;
  return e;
}

// What a text takes on the heap: nothing within the string itself (up to
// 15 characters), else its room with the allocator's header, in 16s.
size_t heap_of(const std::string& s) {
  return s.capacity() <= 15 ? 0 : (s.capacity() + 1 + 8 + 15) / 16 * 16;
}

// The entry with its texts, its record in the rewrite and its
// destination's hash.
size_t bytes_of(const entry& e) {
  size_t n = sizeof e + sizeof e.rec + 48;
  for (const std::string* t :
       {&e.ticket, &e.file, &e.desc, &e.source, &e.destination, &e.temp,
        &e.announced, &e.lines, &e.replaces, &e.shown, &e.aside})
    n += heap_of(*t);
  return n;
}

}  // namespace

result<const batch::area_dir*> batch::area_directory(int16_t dirnum) {
  // Resolved once: a name no spelling of which is there (as the plan
  // found) keeps the spelling given.
  auto dir = dirs_.find(dirnum);
  if (dir != dirs_.end()) return &dir->second;
  const std::string dos_dir(field_text(board_.find_dir(dirnum)->path));
  std::optional<std::string> host =
      dos_host_path(dos_dir.empty() ? "." : dos_dir);
  dos_status st{};
  if (!host || !dos_status_of(*host, st)) {
    const int err = dos_last_error();
    return failure{err, strf("Could not resolve %s: %s.", dos_dir.c_str(),
                             dos_strerror(err).c_str())};
  }
  return &dirs_.emplace(dirnum, area_dir{*host, st.device}).first->second;
}

verdict database_room::check(int16_t dirnum) {
  const database_place place = directory_database(board_, dirnum).value();
  auto count = counts_.find(dirnum);
  if (count == counts_.end()) {
    result<int> n = file_database::count_at(place);
    if (!n)
      return kept(n.error().err == database_count_disagrees
                      ? n.error().text + "."
                      : strf("Could not read %s: %s.", place.path.c_str(),
                             dos_strerror(n.error().err).c_str()));
    count = counts_.emplace(dirnum, *n < 0 ? max_records : *n).first;
  }
  if (count->second >= place.capacity)
    return refused(strf("File database %s is full.", place.path.c_str()));
  // Room: the plan stands.
  return {ticket_outcome::filed, ""};
}

verdict batch::take_file(entry& e, const area_dir& dir, ticket_plan& d,
                         std::optional<uint32_t> want_crc) {
  // Within one file system the file is moved, its Crc checked by reading
  // it once; across them it is copied now, from the descriptor that was
  // checked, and its Crc taken on the way. A file another user owns (the
  // mailer's) is copied too: the copy is this user's, so its permission
  // bits are the board's. So is one whose name another user could give to
  // something else between the check and the move.
  uint32_t crc = 0;
  if (dir.device != d.status.device || !d.status.mine || d.copy_only) {
    if (int err = copy_for(d.file, d.status, e, &crc); err != 0)
      return kept(strf("Error Copying %s: %s.", e.file.c_str(),
                       dos_strerror(err).c_str()));
    temp_paths_.push_back(e.temp);
  } else if (want_crc) {
    if (int err = crc_of_open_file(d.file, crc); err != 0)
      return kept(strf("Could not read %s: %s.", d.source.c_str(),
                       dos_strerror(err).c_str()));
  }
  if (want_crc || !e.temp.empty()) d.crc = crc;
  if (want_crc && crc != *want_crc) {
    if (!e.temp.empty()) drop_temp(e.temp);
    return refused(strf("%s refused: Crc %08X, but %s has %08X.",
                        e.ticket.c_str(), *want_crc, d.source.c_str(), crc));
  }
  // The area's file of the same name that this one replaces is set aside
  // when the batch places this one, and goes once the batch is finished.
  if (d.replace_same) {
    aliases_.forget(e.dirnum);
    e.replace_same = true;
    dos_status st{};
    if (dos_status_of(e.destination, st)) {
      std::string_view dir, name;
      dos_split_last(e.destination, dir, name);
      e.aside = std::string(dir) + "." + std::string(name) + ".old";
      e.aside_id = id_of(st, true);
    } else if (dos_last_error() != ENOENT) {
      const int err = dos_last_error();
      if (!e.temp.empty()) drop_temp(e.temp);
      return kept(strf("%s waits: the file it replaces could not be "
                       "examined: %s.",
                       e.ticket.c_str(), dos_strerror(err).c_str()));
    }
  }
  return taken_into_batch;
}

result<file_id> batch::ticket_identity(const std::string& ticket,
                                       const dos_status* status) {
  dos_status st{};
  if (status == nullptr) {
    if (!dos_status_of(ticket, st)) {
      const int err = dos_last_error();
      return failure{err, strf("Could not examine %s: %s.", ticket.c_str(),
                               dos_strerror(err).c_str())};
    }
    status = &st;
  }
  return id_of(*status, true);
}

verdict batch::add(const std::string& ticket, const dos_status* ticket_status,
                   const struct ticket& t, ticket_plan& d) {
  result<entry> described_entry = described(settings_, t, d);
  if (!described_entry)
    return kept(strf("Could not read %s: %s.", d.source.c_str(),
                     dos_strerror(described_entry.error().err).c_str()));
  entry e = std::move(*described_entry);
  const result<file_id> ticket_id = ticket_identity(ticket, ticket_status);
  if (!ticket_id) return kept(ticket_id.error().text);
  if (const result<void> begun = begin(); !begun)
    return kept(begun.error().text);
  e.ticket = ticket;
  e.ticket_id = *ticket_id;
  // Logged and announced as the board holds it: in lower case on WWIV 5,
  // in capitals on 4.x.
  e.file = board_.wwiv5() ? board_.file_name(d.name) : upcase(d.name);
  e.shown = d.shown;
  e.announced = settings_.reading == ticket_reading::keywords && !d.shown.empty()
                    ? e.file + " (" + d.shown + ")"
                    : e.file;
  e.area = d.area;
  e.dirnum = settings_.area(d.area).directory;
  e.source = d.file.host_path();
  result<const area_dir*> dir = area_directory(e.dirnum);
  if (!dir) return kept(dir.error().text);
  std::string_view dos_dir, name;
  dos_split_last(d.destination, dos_dir, name);
  e.destination = (*dir)->host;
  if (e.destination.back() != '/') e.destination += '/';
  e.destination += name;
  e.placed_id = id_of(d.status, false);
  e.source_id = id_of(d.status, true);

  if (verdict room = room_.check(e.dirnum);
      room.outcome != taken_into_batch.outcome)
    return room;
  // Read by keyword, its Crc is checked on the way.
  std::optional<uint32_t> want_crc;
  if (settings_.reading == ticket_reading::keywords) want_crc = t.crc;
  if (verdict took = take_file(e, **dir, d, want_crc);
      took.outcome != taken_into_batch.outcome)
    return took;
  d.file.close();
  if (d.alias > 0) aliases_.taking(e.dirnum, t.file, d.alias, d.crc, ticket);
  const uint32_t size = d.status.size > 0xFFFFFFFF
                            ? 0xFFFFFFFFu
                            : static_cast<uint32_t>(d.status.size);
  e.rec = new_file_record(e.file, e.desc, size, dos_time(), d.status.mtime,
                          board_.kind);
  // More to say than the record's line: the record names its extended
  // description.
  if (!extended_text(e).empty())
    put_u16(e.rec.file_mask,
            get_u16(e.rec.file_mask) | file_mask_extended);
  room_.take(e.dirnum);
  bytes_ += bytes_of(e);
  destinations_.insert(name_hash(d.destination));
  entries_.push_back(std::move(e));
  return taken_into_batch;
}

bool batch::write_journal() {
  // Written in pieces, so that its memory stays small whatever the batch.
  std::string bytes;
  auto put = [&](const std::string& record) {
    bytes += record;
    if (bytes.size() < journal_chunk) return true;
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
    w.identified = true;
    // A work file that cannot be examined is never taken for a missing one.
    if (dos_status_of(board_.work_path(settings_.area(e.area).tag), st)) {
      w.length = st.size;
      w.device = st.device;
      w.inode = st.inode;
    } else if (dos_last_error() != ENOENT)
      return false;
    if (!put(encode_work(w))) return false;
  }
  for (const entry& e : entries_)
    if (!put(encode_entry(e))) return false;
  for (const duplicate& d : duplicates_)
    if (!put(encode_duplicate(d))) return false;
  // Its name is on the disk since begin(); its flush puts its length there.
  return (bytes.empty() || journal_.write(bytes.data(), bytes.size()) ==
                               static_cast<long>(bytes.size())) &&
         journal_.sync();
}

// Puts e's file in its area's directory under its name, never over a file
// that is there. Refusals and keeps are counted here.
void batch::place(entry& e) {
  const bool copied = !e.temp.empty();
  // The file it replaces makes way, while it is the one the plan found.
  if (!e.aside.empty()) {
    const file_look look = look_for(e.destination, e.aside_id);
    if (look != file_look::same || !dos_rename(e.destination, e.aside)) {
      // Changed since the plan looked: its cause is that.
      const int err = look == file_look::same || look == file_look::failed
                          ? dos_last_error()
                          : ESTALE;
      if (copied) drop_temp(e.temp);
      tally_.settle(e.ticket,
                    kept(strf("%s waits: the file it replaces could not be "
                              "set aside as %s: %s.",
                              e.ticket.c_str(), e.aside.c_str(),
                              dos_strerror(err == 0 ? ESTALE : err).c_str())));
      return;
    }
    e.set_aside = true;
    e.touched = true;
  }
  if (!dos_rename(copied ? e.temp : e.source, e.destination,
                  board_.spelling())) {
    const int err = dos_last_error();
    if (copied) drop_temp(e.temp);
    if (!bring_back_aside(e)) return;
    if (err == EEXIST) {
      tally_.settle(e.ticket,
                    refused(strf("%s already exists in specified directory.",
                                 e.file.c_str())));
      return;
    }
    if (err == EXDEV && !copied) {
      // One file system after all, as the devices said, yet not one mount.
      dos_file in = dos_open(e.source, dos_read | dos_regular);
      dos_status st{};
      int cerr = 0;
      if (!in || !in.status(st))
        cerr = dos_last_error();
      else if (!is_file(st, e.source_id))
        cerr = ESTALE;
      else
        cerr = copy_for(in, st, e);
      if (cerr == 0) {
        temp_paths_.push_back(e.temp);
        const std::string again = encode_entry(e);
        appended_ = true;
        if (journal_.write(again.data(), again.size()) ==
                static_cast<long>(again.size()) &&
            journal_.sync()) {
          place(e);
          return;
        }
        cerr = dos_last_error();
        drop_temp(e.temp);
        e.temp.clear();
      }
      tally_.settle(e.ticket, kept(strf("Error Copying %s: %s.", e.file.c_str(),
                                        dos_strerror(cerr).c_str())));
      return;
    }
    tally_.settle(e.ticket,
                  kept(strf("Could not move %s to %s: %s.", e.source.c_str(),
                            e.destination.c_str(), dos_strerror(err).c_str())));
    return;
  }
  e.placed = true;
  e.touched = true;
  if (copied) return;
  // What was moved must be the file that was checked (the name could have
  // been given to another since), and it gets the permission bits a copy
  // would have.
  dos_status st{};
  if (!dos_status_of(e.destination, st) || !is_file(st, e.placed_id)) {
    if (undo_placement(e))
      tally_.settle(e.ticket, kept(strf("%s changed while it was being filed.",
                                        e.source.c_str())));
    return;
  }
  if (permissions_ == 0) permissions_ = dos_create_permissions() | 0x10000;
  const unsigned perm = permissions_ & 07777;
  if ((st.perm & 07777) != perm) {
    // Changed on the descriptor, once it shows the very file moved.
    dos_file f = dos_open(e.destination, dos_read | dos_regular);
    dos_status opened{};
    if (f && f.status(opened) && !is_file(opened, e.placed_id)) {
      f.close();
      if (undo_placement(e))
        tally_.settle(e.ticket, kept(strf("%s changed while it was being "
                                          "filed.",
                                          e.source.c_str())));
      return;
    }
    if (!f || !f.set_permissions(perm)) {
      // Bits that are not the board's (as on a file another user owns)
      // are never left on a filed file: it goes back, its ticket refused.
      const std::string why =
          strf("Could not set the permissions of %s: %s.",
               e.destination.c_str(), dos_strerror(dos_last_error()).c_str());
      if (undo_placement(e))
        tally_.settle(e.ticket, refused(why));
      else
        od_log_printf("%s", why.c_str());
      return;
    }
  }
}

step batch::run() {
  const step ran = file_all();
  aliases_.batch_ended();
  return ran;
}

step batch::file_all() {
  if (entries_.empty() && duplicates_.empty()) return finish();
  if (!write_journal()) {
    const int err = dos_last_error();
    od_log_printf("Could not write %s: %s", journal_file,
                  dos_strerror(err).c_str());
    auto waits = [&](const std::string& ticket) {
      tally_.settle(ticket, kept(strf("%s waits: the batch could not begin.",
                                      ticket.c_str())));
    };
    for (entry& e : entries_) {
      if (!e.temp.empty()) drop_temp(e.temp);
      waits(e.ticket);
    }
    for (const duplicate& d : duplicates_) waits(d.ticket);
    entries_.clear();
    duplicates_.clear();
    destinations_.clear();
    return finish();
  }

  bool stuck = false;
  for (entry& e : entries_) {
    place(e);
    // The file it replaces could not be put back where it was.
    if (!e.placed && e.set_aside) stuck = true;
  }
  flush_placed();
  bool durable = true;
  if (!enter_placed(durable)) stuck = true;
  return commit(finishing::fresh, {}, stuck, durable);
}

void batch::flush_placed() {
  // The files' data and their new names on the disk before any record
  // names them. A moved file's data may still be only in memory (as the
  // mailer left it): one flush of each file system that received moved
  // files puts all of them there, with their permission bits, for far less
  // than a flush of each file. A copy was flushed when it was made.
  const std::map<uint64_t, bool> flushed = flush_moved_data(entries_);
  for (entry& e : entries_)
    if (e.placed && e.temp.empty() && !flushed.at(e.placed_id.device) &&
        undo_placement(e))
      tally_.settle(e.ticket,
                    kept(strf("%s waits: its file's data could not be "
                              "flushed.",
                              e.ticket.c_str())));
  // That flush put the new names and permission bits there too; only the
  // directories that received copies (each flushed as it was made) are
  // flushed one by one.
  std::vector<std::string> placed_dirs;
  for (entry& e : entries_) {
    if (!e.placed) continue;
    const auto fs = flushed.find(e.placed_id.device);
    if (fs != flushed.end() && fs->second) continue;
    placed_dirs.push_back(e.destination);
  }
  if (appended_ && !journal_.sync())
    log_failure("Could not flush", journal_file);
  if (!sync_dirs(placed_dirs))
    for (entry& e : entries_) {
      if (e.placed && undo_placement(e))
        tally_.settle(e.ticket,
                      kept(strf("%s waits: its area's directory could not be "
                                "flushed.",
                                e.ticket.c_str())));
    }
}

bool batch::enter_placed(bool& durable) {
  // One rewrite per database, the batch's records in ticket order; the
  // records of the files they replace leave in the same rewrite.
  std::map<int16_t, std::vector<entry*>> by_dir;
  for (entry& e : entries_)
    if (e.placed) by_dir[e.dirnum].push_back(&e);
  std::vector<std::string> databases;
  bool stuck = false;
  for (auto& [dirnum, list] : by_dir) {
    action(3);
    std::vector<file_rec> recs;
    std::vector<std::string> names, gone;
    for (const entry* e : list) {
      recs.push_back(e->rec);
      names.emplace_back(field_text(e->rec.file_name));
      if (e->replace_same) gone.push_back(aligned_name(e->file));
    }
    // The extended descriptions first, so that no record names one that is
    // not there; an older entry of one of the names (a replaced file's
    // among them) goes.
    std::string path = board_.extended_path(dirnum);
    result<void> entered = describe_entries(
        board_, dirnum, std::vector<const entry*>(list.begin(), list.end()),
        names);
    const bool described = static_cast<bool>(entered);
    if (described) {
      path = board_.database_path(dirnum);
      entered = enter_records(board_, dirnum, recs, gone);
    }
    const int err = entered ? 0 : entered.error().err;
    if (entered) {
      for (entry* e : list) e->entered = true;
      databases.push_back(path);
      continue;
    }
    // Taken back: the extended descriptions with their files.
    if (described)
      if (result<void> r = update_extended(board_.extended_path(dirnum),
                                           board_.spelling(), {}, names);
          !r)
        od_log_write(r.error().text.c_str());
    for (entry* e : list) {
      if (!undo_placement(*e)) {
        stuck = true;
        continue;
      }
      tally_.settle(
          e->ticket,
          err == EOVERFLOW
              ? refused(strf("File database %s is full.", path.c_str()))
              : kept(strf("Could not update %s for %s: %s.", path.c_str(),
                          e->ticket.c_str(), dos_strerror(err).c_str())));
    }
  }
  // Until the records are on the disk, the tickets are all that tells of
  // their files.
  durable = databases.empty() || sync_dirs(databases);
  return !stuck;
}

// Finishes a duplicate the journal names: its Replaces, then its ticket,
// then its received file, each while it is the one the journal names.
// Resumed, false when the ticket could not be removed (logged): the batch
// stops there. Else what of it stays (logged) makes the batch stuck: its
// journal has the next run finish it.
bool batch::drop(const duplicate& d, bool resumed, bool& stuck) {
  const area_setting& area = settings_.area(d.area);
  if (!d.replaces.empty()) aliases_.forget(area.directory);
  if (!d.replaces.empty() &&
      remove_area_files(board_, area.directory, d.replaces.c_str(),
                        d.name.c_str(), area.tag.c_str()) < 0 &&
      !resumed)
    stuck = true;
  const char* same = "(same name and CRC)";
  switch (remove_ticket(d.ticket, d.ticket_id)) {
    case ticket_removal::failed: {
      const int err = dos_last_error();
      if (resumed) {
        log_failure("Could not delete", d.ticket, not_handled);
        return false;
      }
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
    od_log_printf(
        "Duplicate %s for the area %s %s: %s removed; could not delete %s: "
        "%s.%s",
        d.name.c_str(), area.tag.c_str(), same, d.ticket.c_str(),
        d.source.c_str(), dos_strerror(dos_last_error()).c_str(),
        resumed ? "" : " The next run deletes it.");
    if (!resumed) stuck = true;
    ++tally_.failed;
  } else {
    od_log_printf(
        "Duplicate %s for the area %s %s: %s and the file removed.",
        d.name.c_str(), area.tag.c_str(), same, d.ticket.c_str());
  }
  tally_.settle(d.ticket, {ticket_outcome::duplicate, ""});
  return true;
}

verdict batch::add_duplicate(const std::string& ticket,
                             const dos_status* ticket_status,
                             const struct ticket& t, ticket_plan& p) {
  p.file.close();
  const result<file_id> ticket_id = ticket_identity(ticket, ticket_status);
  if (!ticket_id) return kept(ticket_id.error().text);
  // The received file as it is now: the plan checked its name and CRC.
  dos_status st{};
  if (!dos_status_of(p.source, st)) {
    const int err = dos_last_error();
    return kept(strf("Could not examine %s: %s.", p.source.c_str(),
                     dos_strerror(err).c_str()));
  }
  if (const result<void> begun = begin(); !begun)
    return kept(begun.error().text);
  duplicate d;
  d.ticket = ticket;
  d.ticket_id = *ticket_id;
  d.source = p.source;
  d.source_id = id_of(st, true);
  d.name = p.name;
  if (p.replaces) d.replaces = t.replaces;
  d.area = p.area;
  bytes_ += sizeof d + d.ticket.size() + d.source.size() + d.name.size() +
            d.replaces.size();
  duplicates_.push_back(std::move(d));
  return taken_into_batch;
}

step batch::commit(finishing how, const std::vector<work_length>& works,
                   bool stuck, bool durable) {
  const bool resumed = how == finishing::resumed;
  if (resumed && !clear_for_resumed(works)) return step::stopped;
  // The filed names join the allow list before a Replaces of the batch
  // takes one of them out again.
  if (!allow_filed(resumed)) {
    if (resumed) return step::stopped;
    stuck = true;
  }
  // Only now are the tickets and received files removed: the tickets
  // first, all at once, then what each entry's filing leaves, in ticket
  // order.
  const std::vector<deletion> ticket_deletions =
      durable && !resumed ? delete_entered_tickets(entries_)
                          : std::vector<deletion>{};
  size_t next_deletion = 0;
  std::vector<const entry*> filed;
  std::vector<std::string> tick_paths, area_paths;
  for (entry& e : entries_) {
    if (!e.entered) {
      // Given back: on the disk before the journal that tells of it goes.
      if (e.touched) {
        area_paths.push_back(e.destination);
        tick_paths.push_back(e.ticket);
      }
      continue;
    }
    if (!durable) {
      // Its record may not be on the disk: it is the next run's to finish.
      tally_.settle(e.ticket, {ticket_outcome::kept, "", true});
      continue;
    }
    if (!resumed && !received_gone(e, ticket_deletions[next_deletion++], false))
      stuck = true;
    log_filed(settings_, e);
    aliases_.filed(e.ticket);
    // What stays of what it replaces keeps the journal: resumed, running a
    // Replaces again finishes what the killed run began.
    if (!remove_aside(settings_, e) && !resumed) stuck = true;
    if (!e.replaces.empty()) aliases_.forget(e.dirnum);
    if (!e.replaces.empty() &&
        remove_area_files(board_, e.dirnum, e.replaces.c_str(), e.file.c_str(),
                          settings_.area(e.area).tag.c_str()) < 0 &&
        !resumed)
      stuck = true;
    filed.push_back(&e);
    tick_paths.push_back(e.ticket);
    // The files it replaced are gone on the disk before the journal is.
    if (!e.aside.empty() || !e.replaces.empty())
      area_paths.push_back(e.destination);
    tally_.settle(e.ticket, {ticket_outcome::filed, ""});
  }
  for (const duplicate& d : duplicates_) {
    if (!drop(d, resumed, stuck)) return step::stopped;
    tick_paths.push_back(d.ticket);
  }
  if (!durable) stuck = true;
  const step announced = durable ? announce(board_, settings_, today_, filed)
                                 : step::done;
  if (announced == step::end_run) return announced;
  const bool areas_flushed = area_paths.empty() || sync_dirs(area_paths);
  if (resumed) {
    if (!areas_flushed) {
      entries_.clear();
      duplicates_.clear();
      od_log_printf("The batch waits in %s for the next run%s", journal_file,
                    not_handled);
      return step::stopped;
    }
    return end_resumed(announced);
  }
  if (announced != step::done || !areas_flushed) stuck = true;
  if (!tick_paths.empty() && !sync_dirs(tick_paths)) stuck = true;
  return end_fresh(stuck);
}

bool batch::allow_filed(bool resumed) {
  const std::string path = board_.allow_path();
  if (path.empty()) return true;
  std::vector<std::string> names;
  for (const entry& e : entries_)
    if (e.entered) names.emplace_back(field_text(e.rec.file_name));
  if (names.empty()) return true;
  const result<void> r = update_allow_list(path, board_.spelling(), names, {});
  if (r) return true;
  od_log_printf("%s%s", r.error().text.c_str(), resumed ? not_handled : "");
  return false;
}

bool batch::clear_for_resumed(const std::vector<work_length>& works) {
  // Every ticket and received file goes before anything is announced
  // again, and the work files lose what the batch had added.
  // The files a killed run moved may not have reached the disk with their
  // data; they do before their tickets go.
  for (const auto& [device, ok] : flush_moved_data(entries_, not_handled))
    if (!ok) return false;
  const std::vector<deletion> ticket_deletions =
      delete_entered_tickets(entries_);
  int files = 0;
  for (const entry& e : entries_) {
    if (!e.entered) continue;
    if (!received_gone(e, ticket_deletions[files], true)) return false;
    ++files;
  }
  std::vector<std::string> lines(max_areas);
  for (const entry& e : entries_)
    if (e.entered) lines[e.area] += entry_lines(e);
  for (const work_length& w : works)
    if (!restore_work_file(board_, settings_, w, lines[w.area])) {
      od_log_printf("Could not restore %s: %s%s",
                    board_.work_path(settings_.area(w.area).tag).c_str(),
                    dos_strerror(dos_last_error()).c_str(), not_handled);
      return false;
    }
  od_log_printf("Finishing the batch of a run that ended early: %d files",
                files);
  return true;
}

step batch::end_resumed(step announced) {
  entries_.clear();
  duplicates_.clear();
  if (announced != step::done) {
    od_log_printf(
        "The announcements of the batch wait in %s for the next "
        "run%s",
        journal_file, not_handled);
    return step::stopped;
  }
  const bool temps_gone = sync_dirs(temp_paths_);
  temp_paths_.clear();
  if (!temps_gone || !dos_sync_dir(settings_.tick_dir) ||
      !dos_delete(journal_file) || !dos_sync_dir("")) {
    od_log_printf("Could not finish %s: %s%s", journal_file,
                  dos_strerror(dos_last_error()).c_str(), not_handled);
    return step::stopped;
  }
  return step::done;
}

step batch::end_fresh(bool stuck) {
  entries_.clear();
  duplicates_.clear();
  destinations_.clear();
  room_.clear();
  bytes_ = 0;
  appended_ = false;
  // A batch left unfinished is the next run's to finish, from its journal.
  if (stuck || !sync_dirs(temp_paths_)) {
    temp_paths_.clear();
    od_log_printf(
        "The batch could not be finished; the next run finishes "
        "it from %s",
        journal_file);
    journal_.close();
    return step::stopped;
  }
  return finish();
}

step batch::finish() {
  const bool temps_gone = sync_dirs(temp_paths_) && !temps_left_;
  temp_paths_.clear();
  temps_left_ = false;
  if (!temps_gone) {
    od_log_printf("The next run looks for what the batch left, from %s",
                  journal_file);
    journal_.close();
    return step::stopped;
  }
  return end_journal() ? step::done : step::stopped;
}

void batch::drop_temp(const std::string& temp) {
  if (dos_delete(temp)) return;
  od_log_printf("Could not delete %s: %s. The next run deletes it.",
                temp.c_str(), dos_strerror(dos_last_error()).c_str());
  temps_left_ = true;
}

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
