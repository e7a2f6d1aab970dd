// A board file written in place: how VANTOK updates the files a running
// WWIV 5 BBS reads and writes back by their paths (a .dir, a .ext, the
// allow list). A rename over such a file loses a save that opened the old
// one, so the new image is written over the file itself, under the lock
// WWIV takes for each of its reads and writes.
//
// What the write overwrites is noted first, in VANTOK.BIM in the main
// directory, and flushed: records "VTB1" (vantok/frames.h), a head ('H':
// the file's path, its device and inode, where the write begins, the old
// and the new length, the new bytes' CRC-32), the old bytes from where the
// write begins ('O': their offset and the bytes, in pieces), then an end
// ('E': the number of pieces). A note without its end was cut off before
// anything was written over: it only goes. A whole note at start-up is a
// write a kill or a power cut stopped: a file that holds the new image
// whole is finished and kept; any other is put back as it was.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/frames.h"
#include "vantok/kit.h"
#include "vantok/run_files.h"
#include "vantok/text.h"

namespace vantok {

using bbs_detail::update_failure;

namespace {

constexpr std::string_view magic = "VTB1";
constexpr size_t piece = 64 * 1024;

const char* note_path() { return the_run_files.before_image.name; }

struct note_head {
  std::string path;
  uint64_t device = 0, inode = 0;
  uint64_t from = 0, old_length = 0, new_length = 0;
  uint32_t new_crc = 0;
  unsigned spelling = 0;
};

// The CRC of f's bytes [from, to): nothing when they cannot all be read.
std::optional<uint32_t> crc_between(dos_file& f, uint64_t from, uint64_t to) {
  if (!f.seek(static_cast<long>(from), dos_seek_set)) return std::nullopt;
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(piece);
  uint32_t crc = 0;
  for (uint64_t at = from; at < to;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece, to - at));
    const long got = dos_read_full(f, buf.get(), want);
    if (got != static_cast<long>(want)) return std::nullopt;
    crc = crc32_of(buf.get(), want, crc);
    at += want;
  }
  return crc;
}

// Where a and b first differ (their common length when one is the other's
// start); -1 when they cannot be read.
long first_difference(dos_file& a, dos_file& b) {
  if (!a.seek(0, dos_seek_set) || !b.seek(0, dos_seek_set)) return -1;
  std::unique_ptr<char[]> x = std::make_unique<char[]>(piece);
  std::unique_ptr<char[]> y = std::make_unique<char[]>(piece);
  long at = 0;
  for (;;) {
    const long n = dos_read_full(a, x.get(), piece);
    const long m = dos_read_full(b, y.get(), piece);
    if (n < 0 || m < 0) return -1;
    const long both = std::min(n, m);
    for (long i = 0; i < both; ++i)
      if (x[i] != y[i]) return at + i;
    at += both;
    if (n != m || n < static_cast<long>(piece)) return at;
  }
}

bool drop_note() {
  dos_status st;
  if (!dos_status_of(note_path(), st)) return true;
  return dos_delete(note_path());
}

// Notes the head and the old bytes [from, old end) of target, on the disk.
bool write_note(const note_head& h, dos_file& target) {
  dos_status old;
  const bool fresh = !dos_status_of(note_path(), old);
  dos_file note = dos_open(note_path(), dos_readwrite | dos_create);
  if (!note || !note.truncate(0)) return false;
  std::string p = "H";
  put_text16(p, h.path);
  for (uint64_t v : {h.device, h.inode, h.from, h.old_length, h.new_length})
    put_le(p, v, 8);
  put_le(p, h.new_crc, 4);
  put_le(p, h.spelling, 1);
  std::string rec = framed(magic, p);
  if (!write_all(note, rec.data(), rec.size())) return false;
  if (!target.seek(static_cast<long>(h.from), dos_seek_set)) return false;
  std::string buf(piece, '\0');
  uint64_t pieces = 0;
  for (uint64_t at = h.from; at < h.old_length; ++pieces) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(piece, h.old_length - at));
    if (dos_read_full(target, buf.data(), want) != static_cast<long>(want))
      return false;
    std::string o = "O";
    put_le(o, at, 8);
    o.append(buf.data(), want);
    rec = framed(magic, o);
    if (!write_all(note, rec.data(), rec.size())) return false;
    at += want;
  }
  std::string e = "E";
  put_le(e, pieces, 8);
  rec = framed(magic, e);
  return write_all(note, rec.data(), rec.size()) && note.sync() &&
         note.close() && (!fresh || dos_sync_dir(""));
}

// The note's head and pieces; whether it is whole (its end read).
bool parse_note(std::string_view bytes, note_head& h,
                std::vector<std::pair<uint64_t, std::string_view>>& pieces) {
  frame_reader records(bytes, magic, piece + 64);
  while (std::optional<std::string_view> payload = records.next()) {
    field_reader r{*payload};
    const char kind = static_cast<char>(r.number(1));
    if (kind == 'H') {
      h.path = r.text();
      h.device = r.number(8);
      h.inode = r.number(8);
      h.from = r.number(8);
      h.old_length = r.number(8);
      h.new_length = r.number(8);
      h.new_crc = static_cast<uint32_t>(r.number(4));
      h.spelling = static_cast<unsigned>(r.number(1)) & dos_as_spelled;
      if (!r.done()) return false;
    } else if (kind == 'O' && payload->size() >= 9) {
      pieces.emplace_back(r.number(8), payload->substr(9));
    } else if (kind == 'E') {
      return r.number(8) == pieces.size() && r.done() && !h.path.empty();
    } else {
      return false;
    }
  }
  return false;
}

// The old bytes written back into f and its old length, on the disk.
bool put_back(dos_file& f, const note_head& h,
              const std::vector<std::pair<uint64_t, std::string_view>>& pieces) {
  for (const auto& [at, old] : pieces)
    if (!f.seek(static_cast<long>(at), dos_seek_set) ||
        !write_all(f, old.data(), old.size()))
      return false;
  return f.truncate(static_cast<long>(h.old_length)) && f.sync();
}

}  // namespace

result<void> write_in_place(dos_file& target, const std::string& path,
                            unsigned spelling, dos_file& image) {
  const long old_length = target.length();
  const long new_length = image.length();
  dos_status st{};
  if (old_length < 0 || new_length < 0 || !target.status(st))
    return update_failure(path, dos_last_error());
  const long from = first_difference(target, image);
  if (from < 0) return update_failure(path, dos_last_error());
  if (from == old_length && from == new_length) return {};
  note_head h{path,
              st.device,
              st.inode,
              static_cast<uint64_t>(from),
              static_cast<uint64_t>(old_length),
              static_cast<uint64_t>(new_length),
              0,
              spelling};
  const std::optional<uint32_t> crc =
      crc_between(image, h.from, h.new_length);
  if (!crc) return update_failure(path, dos_last_error());
  h.new_crc = *crc;
  const bool noted = write_note(h, target);
  const int note_err = dos_last_error();
  const long noted_length = target.length();
  if (noted_length < 0) {
    const int err = dos_last_error();
    drop_note();
    return update_failure(path, err);
  }
  // Another program cut the file by its path, without the lock (as WWIV's
  // save of the allow list does): its own image follows once it has the
  // lock, and this one is made again from that.
  if (noted_length != old_length) {
    drop_note();
    return failure{in_place_cut,
                   strf("Could not update %s: another program is writing it",
                        path.c_str())};
  }
  if (!noted) {
    drop_note();
    return failure{note_err,
                   strf("Could not write %s: %s; %s is left as it was",
                        note_path(), dos_strerror(note_err).c_str(),
                        path.c_str())};
  }
  // From here a stop is undone or finished by the next run from the note.
  bool ok = image.seek(from, dos_seek_set) && target.seek(from, dos_seek_set);
  std::unique_ptr<char[]> buf = std::make_unique<char[]>(piece);
  for (long at = from; ok && at < new_length;) {
    const size_t want =
        static_cast<size_t>(std::min<long>(piece, new_length - at));
    ok = dos_read_full(image, buf.get(), want) == static_cast<long>(want) &&
         write_all(target, buf.get(), want);
    at += static_cast<long>(want);
  }
  ok = ok && (new_length >= old_length || target.truncate(new_length)) &&
       target.sync();
  // A length that cannot be had says nothing of another program: the
  // update failed, and what it wrote is put back.
  const long written_length = ok ? target.length() : -1;
  if (written_length < 0) ok = false;
  if (ok && written_length != new_length) {
    // Cut by its path meanwhile: that program's image follows.
    drop_note();
    return failure{in_place_cut,
                   strf("Could not update %s: another program is writing it",
                        path.c_str())};
  }
  if (!ok) {
    // Put back at once what the note holds; else the next run does.
    const int err = dos_last_error();
    dos_file again = dos_open(note_path(), dos_read | dos_regular);
    std::string bytes;
    note_head noted;
    std::vector<std::pair<uint64_t, std::string_view>> pieces;
    if (again && dos_read_rest(again, bytes) &&
        parse_note(bytes, noted, pieces) && put_back(target, noted, pieces))
      drop_note();
    return update_failure(path, err);
  }
  // The file holds the new image whole on the disk: a note that a power
  // cut brings back finds it so and keeps it.
  drop_note();
  return {};
}

dos_file bbs_detail::open_for_update(const std::string& path,
                                     unsigned spelling) {
  if (!written_in_place(spelling))
    return dos_open(path, dos_read | dos_regular | spelling);
  dos_file f = dos_open(path, dos_readwrite | dos_regular | spelling);
  if (f && !f.lock()) return dos_file();
  return f;
}

result<void> bbs_detail::put_update(dos_file& in, dos_rewrite& out,
                                    const std::string& path, unsigned spelling,
                                    unsigned how) {
  if (in && written_in_place(spelling)) {
    result<void> r = write_in_place(in, path, spelling, out.file());
    out.discard();
    in.unlock();
    return r;
  }
  in.close();
  if (!out.put_in_place(how, spelling))
    return update_failure(path, dos_last_error());
  return {};
}

void restore_before_image(const events& ev) {
  dos_file note = dos_open(note_path(), dos_read | dos_regular);
  if (!note) return;
  std::string bytes;
  if (!dos_read_rest(note, bytes)) {
    ev.logf("Could not read %s: %s; it is read again by the next run",
                  note_path(), dos_strerror(dos_last_error()).c_str());
    return;
  }
  note.close();
  const file_version v = version_of(bytes, magic);
  if (v == file_version::older || v == file_version::newer) {
    ev.log(version_refusal(note_path(), bytes, magic,
                           "the file it names is left as it is"));
    return;
  }
  note_head h;
  std::vector<std::pair<uint64_t, std::string_view>> pieces;
  const bool whole = parse_note(bytes, h, pieces);
  if (whole) {
    dos_file f = dos_open(h.path, dos_readwrite | dos_regular | h.spelling);
    dos_status st{};
    if (!f || !f.lock() || !f.status(st)) {
      if (dos_last_error() != ENOENT) {
        ev.logf("Could not open %s: %s; %s waits to put it back as it "
                      "was before a run was stopped writing it",
                      h.path.c_str(), dos_strerror(dos_last_error()).c_str(),
                      note_path());
        return;
      }
    } else if (st.device != h.device || st.inode != h.inode) {
      ev.logf("%s is no longer the file a stopped run was writing: it "
                    "is left as it is",
                    h.path.c_str());
    } else if (f.length() == static_cast<long>(h.new_length) &&
               crc_between(f, h.from, h.new_length) == h.new_crc) {
      // Finished before the stop: kept.
    } else {
      if (!put_back(f, h, pieces)) {
        ev.logf("Could not put back %s: %s; %s waits to put it back as "
                      "it was before a run was stopped writing it",
                      h.path.c_str(), dos_strerror(dos_last_error()).c_str(),
                      note_path());
        return;
      }
      ev.logf("%s was put back as it was before a run was stopped "
                    "writing it",
                    h.path.c_str());
    }
  }
  if (!drop_note())
    ev.logf("Could not remove %s: %s", note_path(),
                  dos_strerror(dos_last_error()).c_str());
}

void remove_own_temporaries(const std::string& dir,
                            std::vector<std::string>& removed,
                            const events& ev) {
  std::vector<dos_found> found;
  if (!dos_find(dir + "*", dos_attr_hidden, found)) return;
  for (const dos_found& f : found) {
    if (!dos_is_temp(f.name)) continue;
    if (dos_delete(dir + f.name))
      removed.push_back(dir + f.name);
    else
      ev.logf("Could not delete %s%s: %s", dir.c_str(), f.name.c_str(),
              dos_strerror(dos_last_error()).c_str());
  }
}

}  // namespace vantok
