// The journal of a batch: what a batch is about to do, written before it
// does it, so that a run killed halfway can be finished by the next one.
//
// A journal is a sequence of records, each "VTJ1", the payload's length
// (32 bits), its CRC-32 and the payload; numbers are little-endian, texts a
// 16-bit length and their bytes. A record that is cut short or damaged
// ends the journal there.

#include <cstring>
#include <string>

#include "intake.h"

namespace vantok::intake {
namespace {

constexpr char magic[4] = {'V', 'T', 'J', '1'};
constexpr char work_kind = 'W';
constexpr char entry_kind = 'F';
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
};

}  // namespace

std::string encode_work(const work_length& w) {
  std::string p(1, work_kind);
  put(p, static_cast<uint64_t>(w.area), 1);
  put(p, static_cast<uint64_t>(w.length), 8);
  return frame(p);
}

std::string encode_entry(const entry& e) {
  std::string p(1, entry_kind);
  put(p, e.temp.empty() ? 1 : 2, 1);
  put(p, static_cast<uint64_t>(e.area), 1);
  put(p, static_cast<uint16_t>(e.dirnum), 2);
  put(p, e.device, 8);
  put(p, e.inode, 8);
  put(p, e.source_device, 8);
  put(p, e.source_inode, 8);
  for (const std::string* t :
       {&e.ticket, &e.file, &e.desc, &e.source, &e.destination, &e.temp,
        &e.announced, &e.lines, &e.replaces, &e.shown})
    put_text(p, *t);
  p.append(reinterpret_cast<const char*>(&e.rec), sizeof e.rec);
  return frame(p);
}

void decode_journal(const std::string& bytes, std::vector<work_length>& works,
                    std::vector<entry>& entries) {
  works.clear();
  entries.clear();
  size_t at = 0;
  while (bytes.size() - at >= frame_size &&
         std::memcmp(bytes.data() + at, magic, sizeof magic) == 0) {
    reader head{bytes, at + 4};
    const size_t n = static_cast<size_t>(head.num(4));
    const uint32_t crc = static_cast<uint32_t>(head.num(4));
    if (n == 0 || n > max_payload || bytes.size() - at - frame_size < n ||
        crc_of(bytes.data() + at + frame_size, n) != crc)
      return;
    const std::string payload = bytes.substr(at + frame_size, n);
    at += frame_size + n;
    reader r{payload, 1};
    if (payload[0] == work_kind) {
      work_length w;
      w.area = static_cast<int>(r.num(1));
      w.length = static_cast<int64_t>(r.num(8));
      if (!r.ok || w.area >= max_areas) return;
      works.push_back(w);
      continue;
    }
    if (payload[0] != entry_kind) return;
    entry e;
    const bool copied = r.num(1) == 2;
    e.area = static_cast<int>(r.num(1));
    e.dirnum = static_cast<int16_t>(r.num(2));
    e.device = r.num(8);
    e.inode = r.num(8);
    e.source_device = r.num(8);
    e.source_inode = r.num(8);
    for (std::string* t :
         {&e.ticket, &e.file, &e.desc, &e.source, &e.destination, &e.temp,
          &e.announced, &e.lines, &e.replaces, &e.shown})
      *t = r.text();
    if (!r.ok || payload.size() - r.at != sizeof e.rec || e.area >= max_areas ||
        copied == e.temp.empty())
      return;
    std::memcpy(&e.rec, payload.data() + r.at, sizeof e.rec);
    // A later record of the same ticket tells what became of it.
    bool again = false;
    for (entry& earlier : entries)
      if (earlier.ticket == e.ticket) {
        earlier = e;
        again = true;
      }
    if (!again) entries.push_back(std::move(e));
  }
}

}  // namespace vantok::intake
