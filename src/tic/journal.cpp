// The journal of a batch: what a batch is about to do, written before it
// does it, so that a run killed halfway can be finished by the next one.
//
// A journal is a sequence of records, each "VTJ2", the payload's length
// (32 bits), its CRC-32 and the payload, whose first byte is its kind;
// numbers are little-endian, texts a 16-bit length and their bytes, a
// file's identity its device, inode, size and modification time (64 bits
// each), the time's nanoseconds (32 bits) and whether it is recognised by
// its time (one byte). A record that is cut short or
// damaged ends the journal there. A journal of the earlier form ("VTJ1",
// files named without their size or time) is not read: what it names
// cannot be recognised.

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "intake.h"

namespace vantok::intake {
namespace {

constexpr char magic[4] = {'V', 'T', 'J', '2'};
constexpr char old_magic[4] = {'V', 'T', 'J', '1'};
constexpr char work_kind = 'W';
constexpr char entry_kind = 'F';
constexpr char duplicate_kind = 'D';
constexpr size_t frame_size = 12;
constexpr size_t max_payload = 1 << 20;

void put(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_text(std::string& s, const std::string& t) {
  const size_t n = t.size() < 0xFFFF ? t.size() : 0xFFFF;
  put(s, n, 2);
  s.append(t, 0, n);
}

void put_id(std::string& s, const file_id& id) {
  put(s, id.device, 8);
  put(s, id.inode, 8);
  put(s, static_cast<uint64_t>(id.size), 8);
  put(s, static_cast<uint64_t>(id.mtime), 8);
  put(s, static_cast<uint64_t>(id.mtime_ns), 4);
  put(s, id.timed ? 1 : 0, 1);
}

uint32_t crc_of(const char* p, size_t n) { return crc32_of(p, n); }

std::string frame(const std::string& payload) {
  std::string s(magic, sizeof magic);
  put(s, payload.size(), 4);
  put(s, crc_of(payload.data(), payload.size()), 4);
  return s + payload;
}

// Reads fields from a payload; ok turns false when one runs past its end.
struct reader {
  const std::string& b;
  size_t at = 0;
  bool ok = true;

  uint64_t num(int bytes) {
    if (b.size() - at < static_cast<size_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
      v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    at += static_cast<size_t>(bytes);
    return v;
  }
  std::string text() {
    const size_t n = static_cast<size_t>(num(2));
    if (!ok || b.size() - at < n) {
      ok = false;
      return {};
    }
    std::string t = b.substr(at, n);
    at += n;
    return t;
  }
  file_id id() {
    file_id i;
    i.device = num(8);
    i.inode = num(8);
    i.size = static_cast<int64_t>(num(8));
    i.mtime = static_cast<int64_t>(num(8));
    i.mtime_ns = static_cast<int32_t>(num(4));
    i.timed = num(1) == 1;
    return i;
  }
};

// The texts of an entry, in their order in its record.
template <class Entry>
auto entry_texts(Entry& e) {
  return std::array{&e.ticket,    &e.file,  &e.desc,      &e.source,
                    &e.destination, &e.temp, &e.announced, &e.lines,
                    &e.replaces,  &e.shown, &e.aside};
}

entry decoded_entry(reader& r, bool& ok) {
  entry e;
  const bool copied = r.num(1) == 2;
  e.replace_same = r.num(1) == 1;
  e.area = static_cast<int>(r.num(1));
  e.dirnum = static_cast<int16_t>(r.num(2));
  e.ticket_id = r.id();
  e.placed_id = r.id();
  e.source_id = r.id();
  e.aside_id = r.id();
  for (std::string* t : entry_texts(e)) *t = r.text();
  ok = r.ok && r.b.size() - r.at == sizeof e.rec && e.area < max_areas &&
       copied != e.temp.empty();
  if (ok) std::memcpy(&e.rec, r.b.data() + r.at, sizeof e.rec);
  return e;
}

duplicate decoded_duplicate(reader& r, bool& ok) {
  duplicate d;
  d.area = static_cast<int>(r.num(1));
  d.ticket_id = r.id();
  d.source_id = r.id();
  for (std::string* t : {&d.ticket, &d.source, &d.name, &d.replaces})
    *t = r.text();
  ok = r.ok && r.at == r.b.size() && d.area < max_areas;
  return d;
}

}  // namespace

std::string encode_work(const work_length& w) {
  std::string p(1, work_kind);
  put(p, static_cast<uint64_t>(w.area), 1);
  put(p, static_cast<uint64_t>(w.length), 8);
  put(p, w.device, 8);
  put(p, w.inode, 8);
  return frame(p);
}

std::string encode_entry(const entry& e) {
  std::string p(1, entry_kind);
  put(p, e.temp.empty() ? 1 : 2, 1);
  put(p, e.replace_same ? 1 : 0, 1);
  put(p, static_cast<uint64_t>(e.area), 1);
  put(p, static_cast<uint16_t>(e.dirnum), 2);
  for (const file_id* id : {&e.ticket_id, &e.placed_id, &e.source_id,
                            &e.aside_id})
    put_id(p, *id);
  for (const std::string* t : entry_texts(e))
    put_text(p, *t);
  p.append(reinterpret_cast<const char*>(&e.rec), sizeof e.rec);
  return frame(p);
}

std::string encode_duplicate(const duplicate& d) {
  std::string p(1, duplicate_kind);
  put(p, static_cast<uint64_t>(d.area), 1);
  put_id(p, d.ticket_id);
  put_id(p, d.source_id);
  for (const std::string* t : {&d.ticket, &d.source, &d.name, &d.replaces})
    put_text(p, *t);
  return frame(p);
}

bool decode_journal(const std::string& bytes, std::vector<work_length>& works,
                    entry_list& entries,
                    std::vector<duplicate>& duplicates) {
  works.clear();
  entries.clear();
  duplicates.clear();
  if (bytes.size() >= sizeof old_magic &&
      std::memcmp(bytes.data(), old_magic, sizeof old_magic) == 0)
    return false;
  std::unordered_map<std::string, size_t> at_ticket;  // index in entries
  size_t at = 0;
  while (bytes.size() - at >= frame_size &&
         std::memcmp(bytes.data() + at, magic, sizeof magic) == 0) {
    reader head{bytes, at + 4};
    const size_t n = static_cast<size_t>(head.num(4));
    const uint32_t crc = static_cast<uint32_t>(head.num(4));
    if (n == 0 || n > max_payload || bytes.size() - at - frame_size < n ||
        crc_of(bytes.data() + at + frame_size, n) != crc)
      return true;
    const std::string payload = bytes.substr(at + frame_size, n);
    at += frame_size + n;
    reader r{payload, 1};
    bool ok = false;
    switch (payload[0]) {
      case work_kind: {
        work_length w;
        w.area = static_cast<int>(r.num(1));
        w.length = static_cast<int64_t>(r.num(8));
        // The version before named the work file by its name alone.
        if (r.ok && payload.size() > 10) {
          w.device = r.num(8);
          w.inode = r.num(8);
          w.identified = true;
        }
        if (!r.ok || w.area >= max_areas) return true;
        works.push_back(w);
        continue;
      }
      case duplicate_kind: {
        duplicate d = decoded_duplicate(r, ok);
        if (!ok) return true;
        duplicates.push_back(std::move(d));
        continue;
      }
      case entry_kind:
        break;
      default:
        return true;
    }
    entry e = decoded_entry(r, ok);
    if (!ok) return true;
    // A later record of the same ticket tells what became of it.
    const auto [earlier, first] = at_ticket.emplace(e.ticket, entries.size());
    if (first)
      entries.push_back(std::move(e));
    else
      entries[earlier->second] = std::move(e);
  }
  return true;
}

}  // namespace vantok::intake
