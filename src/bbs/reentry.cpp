// The re-entry note (VANTOK.REN in the main directory): the files VANTOK
// filed in recent runs, with their records, so that a record another
// program's stale save overwrote (a BBS instance that loaded the database
// before VANTOK's update and wrote its copy back after it), or a database
// restored from a backup dropped, is entered again.
//
// The note is a sequence of records "VTR1" (vantok/frames.h), one per
// filed file: when it was filed (64 bits), its directory (16 bits), the
// database's path and what it was as last seen (device, inode, size,
// change time and its nanoseconds, 64 bits each), the file's 144-byte
// record, the file's DOS path and its identity. It is read a record at a
// time, never whole.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/frames.h"
#include "vantok/kit.h"
#include "vantok/run_files.h"
#include "vantok/text.h"

namespace vantok {

namespace {

constexpr std::string_view magic = "VTR1";
constexpr size_t max_payload = 64 * 1024;

const char* note_path() { return the_run_files.reentry_note.name; }

// What a database was when last seen; by default not seen, which is the
// same as nothing (its nanoseconds out of range).
struct seen {
  uint64_t device = 0, inode = 0, size = 0, ctime = 0,
           ctime_ns = ~uint64_t{0};
  bool same_as(const seen& o) const {
    return ctime_ns != ~uint64_t{0} && device == o.device &&
           inode == o.inode && size == o.size && ctime == o.ctime &&
           ctime_ns == o.ctime_ns;
  }
};

seen seen_of(const dos_status& st) {
  return {st.device, st.inode, static_cast<uint64_t>(st.size),
          static_cast<uint64_t>(st.ctime), static_cast<uint64_t>(st.ctime_ns)};
}

struct noted_file {
  int64_t filed = 0;
  int dirnum = 0;
  std::string database;
  seen database_seen;
  file_rec rec{};
  std::string path;
  file_id id;
};

std::string encoded(const noted_file& n) {
  std::string p;
  put_le(p, static_cast<uint64_t>(n.filed), 8);
  put_le(p, static_cast<uint64_t>(n.dirnum), 2);
  put_text16(p, n.database);
  for (uint64_t v : {n.database_seen.device, n.database_seen.inode,
                     n.database_seen.size, n.database_seen.ctime,
                     n.database_seen.ctime_ns})
    put_le(p, v, 8);
  p.append(reinterpret_cast<const char*>(&n.rec), sizeof n.rec);
  put_text16(p, n.path);
  put_file_id(p, n.id);
  return framed(magic, p);
}

bool decoded(std::string_view payload, noted_file& n) {
  field_reader r{payload};
  n.filed = static_cast<int64_t>(r.number(8));
  n.dirnum = static_cast<int>(r.number(2));
  n.database = r.text();
  n.database_seen.device = r.number(8);
  n.database_seen.inode = r.number(8);
  n.database_seen.size = r.number(8);
  n.database_seen.ctime = r.number(8);
  n.database_seen.ctime_ns = r.number(8);
  r.bytes(&n.rec, sizeof n.rec);
  n.path = r.text();
  n.id = r.id();
  return r.done();
}

// Reads the note's records one at a time; stops at the first that is not
// whole (what a write cut off leaves).
class note_reader {
 public:
  explicit note_reader(dos_file& f) : f_(f) {}
  bool next(noted_file& n) {
    char head[frame_head_size];
    if (dos_read_full(f_, head, sizeof head) != static_cast<long>(sizeof head))
      return false;
    uint32_t length = 0, crc = 0;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<uint32_t>(static_cast<uint8_t>(head[4 + i]))
                << (8 * i);
      crc |= static_cast<uint32_t>(static_cast<uint8_t>(head[8 + i]))
             << (8 * i);
    }
    if (std::string_view(head, 4) != magic || length > max_payload)
      return false;
    payload_.resize(length);
    if (dos_read_full(f_, payload_.data(), length) !=
            static_cast<long>(length) ||
        crc32_of(payload_) != crc)
      return false;
    return decoded(payload_, n);
  }

 private:
  dos_file& f_;
  std::string payload_;
};

// Enters n's record again when the database at place lacks it, with its
// allow entry (its extended description stays in the .ext, which a save
// of the database leaves alone).
// Whether it was entered again.
bool reenter(const database_place& place, const noted_file& n,
             const events& ev) {
  result<file_database> db = file_database::open(place);
  if (!db) {
    ev.log(db.error().text);
    return false;
  }
  const result<bool> held = db->holds(n.rec);
  if (!held) {
    ev.log(held.error().text);
    return false;
  }
  if (*held) return false;
  if (result<void> r = db->enter({n.rec}); !r) {
    ev.log(r.error().text);
    return false;
  }
  if (!place.allow.empty())
    if (result<void> r = update_allow_list(
            place.allow, place.spelling(),
            {std::string(field_text(n.rec.file_name))}, {});
        !r)
      ev.log(r.error().text);
  ev.logf("%s entered again: its record had been overwritten by "
                "another program",
                n.path.c_str());
  return true;
}

}  // namespace

void note_filed(const bbs_board& board, const std::vector<filed_file>& filed,
                int64_t now, const events& ev) {
  if (filed.empty()) return;
  std::string bytes;
  for (const filed_file& f : filed) {
    noted_file n;
    n.filed = now;
    n.dirnum = f.dirnum;
    n.database = board.database_path(f.dirnum);
    // Not seen yet: a save of another program's may have landed since the
    // records went in, so the next run reads the database once.
    n.database_seen = seen{};
    n.rec = f.rec;
    n.path = f.path;
    n.id = f.id;
    bytes += encoded(n);
  }
  dos_status old{};
  const bool fresh = !dos_status_of(note_path(), old);
  dos_file note = dos_open(note_path(), dos_readwrite | dos_create);
  const long end = note ? note.length() : -1;
  if (end >= 0 && note.seek(end, dos_seek_set) &&
      write_all(note, bytes.data(), bytes.size()) && note.sync() &&
      (!fresh || dos_sync_dir("")))
    return;
  ev.logf("Could not write %s: %s; a record of these files that "
                "another program overwrites is not entered again: make room, "
                "or give the user who runs vantok write permission on it",
                note_path(), dos_strerror(dos_last_error()).c_str());
}

void reenter_overwritten(const bbs_board& board, int hours, int64_t now,
                         const events& ev) {
  dos_file note = dos_open(note_path(), dos_read | dos_regular);
  if (!note) return;
  if (hours <= 0) {
    note.close();
    dos_delete(note_path());
    return;
  }
  dos_rewrite kept(note_path());
  if (!kept) {
    ev.logf("Could not rewrite %s: %s", note_path(),
                  dos_strerror(dos_last_error()).c_str());
    return;
  }
  // A database is read once, and only when it changed since it was seen.
  std::map<std::string, seen> now_seen;
  bool ok = true;
  note_reader reader(note);
  noted_file n;
  while (ok && reader.next(n)) {
    if (now - n.filed >= static_cast<int64_t>(hours) * 3600) continue;
    auto at = now_seen.find(n.database);
    if (at == now_seen.end()) {
      dos_status st{};
      at = now_seen
               .emplace(n.database,
                        dos_status_of(n.database, st) ? seen_of(st) : seen{})
               .first;
    }
    if (!at->second.same_as(n.database_seen)) {
      // The file still in its area, unchanged; else it is left alone.
      dos_status st{};
      if (!dos_status_of(n.path, st) || !is_file(st, n.id)) continue;
      const std::optional<database_place> place =
          database_place_of(board, n.dirnum);
      if (!place || place->path != n.database) continue;
      // Entered again, it is as unseen as a database just filed into.
      if (reenter(*place, n, ev)) at->second = seen{};
    }
    n.database_seen = at->second;
    const std::string rec = encoded(n);
    ok = write_all(kept.file(), rec.data(), rec.size());
  }
  note.close();
  if (!ok || !kept.put_in_place(dos_rewrite_replace, 0))
    ev.logf("Could not rewrite %s: %s", note_path(),
                  dos_strerror(dos_last_error()).c_str());
}

}  // namespace vantok
