// The protocol of a batch, and its journal: what a batch is about to do
// and how far it came, written before it goes on, so that a run killed (or
// the power cut) anywhere is finished by the next one.
//
// Each entry (a ticket whose file is filed) passes the phases below. The
// records of one phase are written together for the whole batch, with one
// flush of the journal, never one per entry. The duplicates go with the
// commit. What the journal shows when the run ends early decides what the
// next run does: resume.cpp reads each entry's phase back from the journal
// and the disk, then runs the roll-forward (finish.cpp), which is the very
// one the run that placed the batch runs once its entries are entered;
// only how a failure ends it differs (roll_rules):
//
// phase     done before its records are      a kill there       the next run
//           written                          leaves
// --------  -------------------------------  -----------------  ----------------------------
// (none)    nothing: the journal is made     an empty journal,  nothing to finish; the
//           empty, its name flushed          or none            tickets wait for the walk
// intended  the intents flushed: each work   files set aside,   each file found in place by
//           file's length and identity (W),  copies made, files its identity gets its record
//           each entry (F) and duplicate     placed (their data (entered once); a file set
//           (D), then the version (V)        maybe in memory    aside whose successor never
//                                            only), databases   came goes back; temporary
//                                            maybe rewritten    copies are swept; what is
//                                                               not in place waits, its
//                                                               ticket kept
// placed    P(placed): the files placed,     the same, each     as for intended: the files it
//           their data and new names         file it names on   names are in place
//           flushed                          the disk
// entered   P(entered) then C, in one        tickets, received  rolled forward, never back:
// (commit)  flush: every record it names     and replaced files each entry it names is filed
//           and its extended description     partly removed     (its record is not looked for
//           flushed                                             again): its ticket and
//                                                               received file go, its
//                                                               Replaces run again, the
//                                                               duplicates dropped, and it
//                                                               is announced again
// announcing A: the bytes the lines add to   work files partly  as for entered; each work
//           each area's work file, flushed   written            file is first cut back to its
//           before any is written; M: a work                    length in W while it is the
//           file made (its identity),                           file W (or M, for one the
//           flushed before its lines                            batch made) names and no
//                                                               longer than A allows; one
//                                                               made and still empty goes;
//                                                               any other is left, logged
// done      the journal removed and its      nothing            nothing
//           directory flushed
//
// A journal left by the version before (its intents alone: no V, P, C, A
// or M records) is one whose entries are all intended: it is finished by
// that row, from what the disk holds; its work files are cut back while
// they are no longer than the lines of its entries in place make them.
//
// A journal is a sequence of records, each "VTJ2", the payload's length
// (32 bits), its CRC-32 and the payload, whose first byte is its kind;
// numbers are little-endian, texts a 16-bit length and their bytes, a
// file's identity its device, inode, size and modification time (64 bits
// each), the time's nanoseconds (32 bits) and whether it is recognised by
// its time (one byte). The version (V) is one byte, 3. A phase record (P)
// is its phase (one byte: 1 placed, 2 entered), a count (32 bits) and the
// places of that many entries among the entries in the order of their
// first records (32 bits each); a commit (C) has nothing more; A is a count
// (16 bits) of areas (8 bits each) with the bytes added (64 bits); M an
// area, the device and the inode (64 bits each). An area is named by its
// key, a text (the tag, and @network for an area of one network), in the
// records w, f, d, a and m, which are W, F, D, A and M with that text in
// place of the area's number (8 bits); the version before wrote the
// numbers, which are read as the AREAn of VANTOK.INI they were. A record
// that is cut short or damaged ends the journal there. A journal of the
// earlier form ("VTJ1", files named without their size or time) is not
// read: what it names cannot be recognised.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "intake.h"
#include "vantok/frames.h"

namespace vantok::intake {
namespace {

constexpr std::string_view magic = "VTJ2";
constexpr char work_kind = 'W';
constexpr char entry_kind = 'F';
constexpr char duplicate_kind = 'D';
constexpr char phase_kind = 'P';
constexpr char commit_kind = 'C';
constexpr char version_kind = 'V';
constexpr char adds_kind = 'A';
constexpr char made_kind = 'M';
// The same records naming their area by its key (a text) in place of its
// number among the areas.
constexpr char keyed_work_kind = 'w';
constexpr char keyed_entry_kind = 'f';
constexpr char keyed_duplicate_kind = 'd';
constexpr char keyed_adds_kind = 'a';
constexpr char keyed_made_kind = 'm';
constexpr size_t max_payload = 1 << 20;

// The texts of an entry, in their order in its record.
template <class Entry>
auto entry_texts(Entry& e) {
  return std::array{&e.ticket,    &e.file,  &e.desc,      &e.source,
                    &e.destination, &e.temp, &e.announced, &e.lines,
                    &e.replaces,  &e.shown, &e.aside};
}

// The area a record names: by key, or by its number among the AREAn of
// VANTOK.INI in a record of the version before; s.area_count() when s has
// no such area.
int area_read(field_reader& r, bool keyed, const settings& s) {
  int area = -1;
  if (keyed) {
    area = s.area_of_key(r.text());
  } else {
    const uint64_t n = r.number(1);
    if (n < s.numbered_tags.size()) area = s.area_of_key(s.numbered_tags[n]);
  }
  return area < 0 ? s.area_count() : area;
}

void put_area(std::string& p, const settings& s, int area) {
  put_text16(p, area_key(s.area(area)));
}

entry decoded_entry(field_reader& r, bool keyed, const settings& s,
                    bool& ok) {
  entry e;
  const bool copied = r.number(1) == 2;
  e.replace_same = r.number(1) == 1;
  e.area = area_read(r, keyed, s);
  e.dirnum = static_cast<int16_t>(r.number(2));
  e.ticket_id = r.id();
  e.placed_id = r.id();
  e.source_id = r.id();
  e.aside_id = r.id();
  for (std::string* t : entry_texts(e)) *t = r.text();
  ok = r.ok && r.b.size() - r.at == sizeof e.rec && copied != e.temp.empty();
  e.how = copied ? placing::copied : placing::moved;
  e.replaces_file = !e.aside.empty();
  if (ok) std::memcpy(&e.rec, r.b.data() + r.at, sizeof e.rec);
  return e;
}

duplicate decoded_duplicate(field_reader& r, bool keyed, const settings& s,
                            bool& ok) {
  duplicate d;
  d.area = area_read(r, keyed, s);
  d.ticket_id = r.id();
  d.source_id = r.id();
  for (std::string* t : {&d.ticket, &d.source, &d.name, &d.replaces})
    *t = r.text();
  ok = r.ok && r.at == r.b.size();
  return d;
}

}  // namespace

std::string encode_work(const settings& s, const work_length& w) {
  std::string p(1, keyed_work_kind);
  put_area(p, s, w.area);
  put_le(p, static_cast<uint64_t>(w.length), 8);
  put_le(p, w.device, 8);
  put_le(p, w.inode, 8);
  return framed(magic, p);
}

std::string encode_entry(const settings& s, const entry& e) {
  std::string p(1, keyed_entry_kind);
  put_le(p, e.how == placing::copied ? 2 : 1, 1);
  put_le(p, e.replace_same ? 1 : 0, 1);
  put_area(p, s, e.area);
  put_le(p, static_cast<uint16_t>(e.dirnum), 2);
  for (const file_id* id : {&e.ticket_id, &e.placed_id, &e.source_id,
                            &e.aside_id})
    put_file_id(p, *id);
  for (const std::string* t : entry_texts(e))
    put_text16(p, *t);
  p.append(reinterpret_cast<const char*>(&e.rec), sizeof e.rec);
  return framed(magic, p);
}

std::string encode_duplicate(const settings& s, const duplicate& d) {
  std::string p(1, keyed_duplicate_kind);
  put_area(p, s, d.area);
  put_file_id(p, d.ticket_id);
  put_file_id(p, d.source_id);
  for (const std::string* t : {&d.ticket, &d.source, &d.name, &d.replaces})
    put_text16(p, *t);
  return framed(magic, p);
}

std::string encode_phase(entry_phase p, const std::vector<uint32_t>& entries) {
  std::string b(1, phase_kind);
  put_le(b, static_cast<uint64_t>(p), 1);
  put_le(b, entries.size(), 4);
  for (uint32_t i : entries) put_le(b, i, 4);
  return framed(magic, b);
}

std::string encode_commit() {
  return framed(magic, std::string_view(&commit_kind, 1));
}

std::string encode_version() {
  std::string b(1, version_kind);
  put_le(b, 3, 1);
  return framed(magic, b);
}

std::string encode_adds(const settings& s,
                        const std::vector<std::pair<int, int64_t>>& adds) {
  std::string b(1, keyed_adds_kind);
  put_le(b, adds.size(), 2);
  for (const auto& [area, bytes] : adds) {
    put_area(b, s, area);
    put_le(b, static_cast<uint64_t>(bytes), 8);
  }
  return framed(magic, b);
}

std::string encode_made(const settings& s, int area, const dos_status& st) {
  std::string b(1, keyed_made_kind);
  put_area(b, s, area);
  put_le(b, st.device, 8);
  put_le(b, st.inode, 8);
  return framed(magic, b);
}

bool decode_journal(const std::string& bytes, const settings& s,
                    std::vector<work_length>& works,
                    entry_list& entries, std::vector<duplicate>& duplicates,
                    journal_state& state) {
  state = journal_state{};
  works.clear();
  entries.clear();
  duplicates.clear();
  // The earlier form named its files without their size or time: what it
  // names cannot be recognised.
  if (version_of(bytes, magic) == file_version::previous) return false;
  std::unordered_map<std::string, size_t> at_ticket;  // index in entries
  // The work file of an area the journal names.
  auto work_of = [&](int area) -> work_length* {
    for (work_length& w : works)
      if (w.area == area) return &w;
    return nullptr;
  };
  frame_reader records(bytes, magic, max_payload);
  for (;;) {
    state.read_to = records.end();
    const std::optional<std::string_view> next = records.next();
    // The journal writes no empty record: one ends the read as damage does.
    if (!next || next->empty()) return true;
    const std::string_view payload = *next;
    field_reader r{payload, 1};
    bool ok = false;
    const char kind = payload[0];
    const bool keyed = kind >= 'a' && kind <= 'z';
    switch (kind) {
      case work_kind:
      case keyed_work_kind: {
        work_length w;
        w.area = area_read(r, keyed, s);
        w.length = static_cast<int64_t>(r.number(8));
        // The version before named the work file by its name alone.
        if (r.ok && r.at < payload.size()) {
          w.device = r.number(8);
          w.inode = r.number(8);
          w.identified = true;
        }
        if (!r.ok) return true;
        works.push_back(w);
        continue;
      }
      case duplicate_kind:
      case keyed_duplicate_kind: {
        duplicate d = decoded_duplicate(r, keyed, s, ok);
        if (!ok) return true;
        duplicates.push_back(std::move(d));
        continue;
      }
      case phase_kind: {
        const uint64_t p = r.number(1);
        const uint64_t n = r.number(4);
        if (!r.ok || p < 1 || p > 2 || payload.size() - r.at != 4 * n)
          return true;
        for (uint64_t i = 0; i < n; ++i) {
          const uint64_t at_entry = r.number(4);
          if (at_entry >= entries.size()) return true;
          entry_phase& was = entries[at_entry].journalled;
          was = std::max(was, static_cast<entry_phase>(p));
        }
        continue;
      }
      case commit_kind:
        if (payload.size() != 1) return true;
        state.committed = true;
        continue;
      case version_kind:
        if (payload.size() != 2) return true;
        state.phased = true;
        continue;
      case adds_kind:
      case keyed_adds_kind: {
        const uint64_t n = r.number(2);
        if (!r.ok || (!keyed && payload.size() - r.at != 9 * n)) return true;
        for (uint64_t i = 0; i < n && r.ok; ++i) {
          const int area = area_read(r, keyed, s);
          const auto added = static_cast<int64_t>(r.number(8));
          if (!r.ok) return true;
          if (work_length* w = work_of(area)) w->added = added;
        }
        if (r.at != payload.size()) return true;
        continue;
      }
      case made_kind:
      case keyed_made_kind: {
        const int area = area_read(r, keyed, s);
        const uint64_t device = r.number(8), inode = r.number(8);
        if (!r.ok || r.at != payload.size()) return true;
        if (work_length* w = work_of(area)) {
          w->made_known = true;
          w->made_device = device;
          w->made_inode = inode;
        }
        continue;
      }
      case entry_kind:
      case keyed_entry_kind:
        break;
      default:
        return true;
    }
    entry e = decoded_entry(r, keyed, s, ok);
    if (!ok) return true;
    // A later record of the same ticket tells what became of it.
    const auto [earlier, first] = at_ticket.emplace(e.ticket, entries.size());
    if (first) {
      entries.push_back(std::move(e));
    } else {
      e.journalled = entries[earlier->second].journalled;
      entries[earlier->second] = std::move(e);
    }
  }
}

}  // namespace vantok::intake
