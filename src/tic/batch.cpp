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

#include "hooks.h"
#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok::intake {

// Memory a batch may take for its entries, whatever the feed: with the
// program's own and the list of a large tick directory, a run stays within
// 8 MiB. Each batch costs a journal, a rewrite of each database and their
// flushes, so batches are as large as that allows.
constexpr size_t max_batch_bytes = 9u << 18;  // 2.25 MiB
// The journal is written in pieces of about this size.
constexpr size_t journal_chunk = 64 * 1024;

void log_failure(const events& ev, const char* what, const std::string& path,
                 int err, const char* then) {
  ev.logf("%s %s: %s%s", what, path.c_str(), dos_strerror(err).c_str(), then);
}

void log_failure(const events& ev, const char* what, const std::string& path,
                 const char* then) {
  log_failure(ev, what, path, dos_last_error(), then);
}

bool sync_dirs(const std::vector<std::string>& paths, const events& ev) {
  std::set<std::string> done;
  bool ok = true;
  for (const std::string& p : paths) {
    std::string_view dir(p);
    size_t cut = dir.find_last_of("\\/");
    std::string d(cut == std::string_view::npos ? "" : dir.substr(0, cut + 1));
    if (!done.insert(d).second) continue;
    if (!dos_sync_dir(d)) {
      log_failure(ev, "Could not flush the directory", d.empty() ? "." : d);
      ok = false;
    }
  }
  return ok;
}

verdict kept(std::string why) { return {ticket_outcome::kept, std::move(why)}; }
verdict refused(std::string why) {
  return {ticket_outcome::refused, std::move(why)};
}

// ---- the batch ----

batch::batch(const bbs_board& board, const settings& s, const char* today,
             intake::tally& tally, const events& ev)
    : board_(board),
      settings_(s),
      today_(today),
      tally_(tally),
      events_(ev),
      room_(board) {}
batch::~batch() = default;

result<void> batch::begin() {
  if (journal_) return {};
  // Created before anything is changed, so that a run killed from here on
  // leaves a journal and the next run looks for what it left.
  journal_torn_ = false;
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

// The lines that describe the file: the ticket's description (Desc, or the
// Ldesc lines), else an archive's FILE_ID.DIZ when DIZ = YES, else "No
// description". The first goes to the database. A failure when the
// archive's file cannot be read.
result<std::vector<std::string>> description_lines(const ticket& t,
                                                   const settings& s,
                                                   const std::string& source,
                                                   const events& ev) {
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
  if (s.diz) {
    result<std::vector<std::string>> lines = diz_lines(source, ev);
    if (!lines) return lines.take_error();
    // Its code page is the archive's, decided for all its lines at once.
    std::string text;
    for (const std::string& l : *lines) text += l + "\n";
    if (ticket_is_utf8(text, s.charset))
      for (std::string& l : *lines) l = board_text(l, true);
    if (!lines->empty()) return std::move(*lines);
  }
  return std::vector<std::string>{"No description"};
}

// The entry of a planned ticket as it is described: in the database, in
// the announcement (read by keyword, the database's description is shown
// as it is known) and its Replaces; its name is the batch's to give.
result<entry> described(const settings& s, const struct ticket& t,
                        const ticket_plan& d, const events& ev) {
  const bool keywords = s.reading == ticket_reading::keywords;
  std::vector<std::string> lines = {t.desc};
  entry e;
  e.desc = t.desc;
  if (keywords) {
    result<std::vector<std::string>> read = description_lines(t, s, d.source, ev);
    if (!read) return read.take_error();
    lines = std::move(*read);
    if (e.desc.empty()) e.desc = lines[0];
    ev.tell({.kind = event_kind::described, .desc = e.desc});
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
    // Negative: past the most its kind counts, so full.
    count = counts_.emplace(dirnum, *n < 0 ? place.capacity : *n).first;
  }
  if (count->second >= place.capacity)
    return mendable(
        refused(strf("File database %s is full.", place.path.c_str())),
        mend_kind::database_full, place.path);
  // Room: the plan stands.
  return {ticket_outcome::filed, ""};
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
  result<entry> described_entry = described(settings_, t, d, events_);
  if (!described_entry)
    return kept(strf("Could not read %s: %s.", d.source.c_str(),
                     dos_strerror(described_entry.error().err).c_str()));
  entry e = std::move(*described_entry);
  const result<file_id> ticket_id = ticket_identity(ticket, ticket_status);
  if (!ticket_id) return kept(ticket_id.error().text);
  if (const result<void> begun = begin(); !begun)
    return mendable(kept(begun.error().text), mend_kind::write, journal_file,
                    begun.error().err);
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
      room.outcome != taken_into_batch().outcome)
    return room;
  if (verdict accepted = accept_file(settings_, ticket, t, d);
      accepted.outcome != taken_into_batch().outcome)
    return accepted;
  // Read by keyword, its Crc is checked on the way.
  std::optional<uint32_t> want_crc;
  if (settings_.reading == ticket_reading::keywords) want_crc = t.crc;
  if (verdict took = take_file(e, **dir, d, want_crc);
      took.outcome != taken_into_batch().outcome)
    return took;
  d.file.close();
  if (!d.arrived_as.empty())
    events_.logf("%s named in %s arrived as %s; its Size and Crc match.",
                 t.file.c_str(), ticket.c_str(), d.source.c_str());
  if (d.alias > 0) aliases_.taking(e.dirnum, t.file, d.alias, d.crc, ticket);
  const uint32_t size = d.status.size > 0xFFFFFFFF
                            ? 0xFFFFFFFFu
                            : static_cast<uint32_t>(d.status.size);
  e.rec = new_file_record(e.file, e.desc, size, dos_time(), d.status.mtime,
                          board_.kind,
                          uploader_of(settings_, t, settings_.area(d.area).tag));
  // More to say than the record's line: the record names its extended
  // description.
  if (!extended_text(e).empty())
    put_u16(e.rec.file_mask,
            get_u16(e.rec.file_mask) | file_mask_extended);
  room_.take(e.dirnum);
  bytes_ += bytes_of(e);
  destinations_.insert(name_hash(d.destination));
  entries_.push_back(std::move(e));
  return taken_into_batch();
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
    work_length w;
    w.area = e.area;
    w.length = -1;
    w.identified = true;
    // A work file that cannot be examined is never taken for a missing one.
    const area_setting& a = settings_.area(e.area);
    if (dos_status_of(board_.work_path(a.tag, a.work_network), st)) {
      w.length = st.size;
      w.device = st.device;
      w.inode = st.inode;
    } else if (dos_last_error() != ENOENT)
      return false;
    if (!put(encode_work(settings_, w))) return false;
  }
  for (const entry& e : entries_)
    if (!put(encode_entry(settings_, e))) return false;
  for (const duplicate& d : duplicates_)
    if (!put(encode_duplicate(settings_, d))) return false;
  // Last, so that the version before, which stops at a kind it does not
  // know, still reads every intent.
  if (!put(encode_version())) return false;
  // Its name is on the disk since begin(); its flush puts its length there.
  return (bytes.empty() || journal_.write(bytes.data(), bytes.size()) ==
                               static_cast<long>(bytes.size())) &&
         journal_.sync();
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
    events_.logf("Could not write %s: %s", journal_file,
                 dos_strerror(err).c_str());
    auto waits = [&](const std::string& ticket) {
      tally_.settle(ticket, kept(strf("%s waits: the batch could not begin.",
                                      ticket.c_str())));
    };
    for (entry& e : entries_) {
      if (e.how == placing::copied) drop_temp(e.temp);
      waits(e.ticket);
    }
    for (const duplicate& d : duplicates_) waits(d.ticket);
    entries_.clear();
    duplicates_.clear();
    destinations_.clear();
    return finish();
  }

  rules_ = &by_placing_run;
  works_.clear();
  stuck_ = false;
  for (entry& e : entries_) {
    place(e);
    // The file it replaces could not be put back where it was.
    if (e.phase == entry_phase::aside) stuck_ = true;
  }
  flush_placed();
  journal_phase(entry_phase::placed);
  durable_ = true;
  if (!enter_placed(durable_)) stuck_ = true;
  if (durable_) journal_phase(entry_phase::entered);
  // From here on as a later run goes on from the journal.
  return roll_forward();
}

void batch::journal_phase(entry_phase p) {
  std::vector<uint32_t> reached;
  uint32_t at = 0;
  for (const entry& e : entries_) {
    if (e.phase == p) reached.push_back(at);
    ++at;
  }
  if (p == entry_phase::placed && reached.empty()) return;
  std::string records = encode_phase(p, reached);
  if (p == entry_phase::entered) records += encode_commit();
  // What the disk holds decides a recovery whatever the journal tells, so a
  // record that could not be written only leaves it the row before; the
  // batch goes on as it would without it.
  note(records);
}

bool batch::note(const std::string& records) {
  if (journal_torn_) return false;
  const long end = journal_.tell();
  if (end >= 0 && journal_.write(records.data(), records.size()) ==
                      static_cast<long>(records.size()))
    return journal_.sync();
  // (A failure's cause stays the write's while the cut succeeds.)
  journal_torn_ = end < 0 || !journal_.truncate(end) ||
                  !journal_.seek(end, dos_seek_set);
  return false;
}

bool batch::enter_placed(bool& durable) {
  // One rewrite per database, the batch's records in ticket order; the
  // records of the files they replace leave in the same rewrite.
  std::map<int16_t, std::vector<entry*>> by_dir;
  for (entry& e : entries_)
    if (e.phase == entry_phase::placed) by_dir[e.dirnum].push_back(&e);
  std::vector<std::string> databases;
  bool stuck = false;
  for (auto& [dirnum, list] : by_dir) {
    events_.tell({.kind = event_kind::updating, .number = dirnum});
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
      for (entry* e : list) e->phase = entry_phase::entered;
      databases.push_back(path);
      continue;
    }
    // Taken back: the extended descriptions with their files.
    if (described)
      if (result<void> r = update_extended(board_.extended_path(dirnum),
                                           board_.spelling(), {}, names);
          !r)
        events_.log(r.error().text);
    for (entry* e : list) {
      if (!undo_placement(*e, events_)) {
        stuck = true;
        continue;
      }
      tally_.settle(
          e->ticket,
          err == EOVERFLOW
              ? mendable(
                    refused(strf("File database %s is full.", path.c_str())),
                    mend_kind::database_full, path)
              : mendable(kept(strf("Could not update %s for %s: %s.",
                                   path.c_str(), e->ticket.c_str(),
                                   dos_strerror(err).c_str())),
                         mend_kind::write, path, err));
    }
  }
  // Until the records are on the disk, the tickets are all that tells of
  // their files.
  durable = databases.empty() || sync_dirs(databases, events_);
  return !stuck;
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
    return mendable(kept(begun.error().text), mend_kind::write, journal_file,
                    begun.error().err);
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
  return taken_into_batch();
}

}  // namespace vantok::intake
