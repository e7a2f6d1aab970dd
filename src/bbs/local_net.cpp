// LOCAL.NET's records as a posting leaves them: where the complete ones
// end, and the record VANTOK itself left unfinished when a posting was
// killed or the power failed, which the next posting cuts off and posts
// again whole.
//
// Before each record is appended, VANTOK.PST in the main directory notes
// the file (device and inode), the offset where the record begins and the
// record's header, on the disk; once the record is on the disk too, the
// note says so before the work file may go, and it goes when the posting
// ends. A note still there that is not so marked names a record that was
// never known to be whole: it is cut off only while the file is that file
// and holds that header at that offset. A note so marked that names a work
// file (POSTED = REMOVE) tells the next run to remove that file, while it
// is the file posted, before any ticket can add to it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {
namespace {

constexpr const char* note_file = "VANTOK.PST";
constexpr char note_magic[4] = {'V', 'T', 'P', '3'};
// The form before work files were named: read, never written.
constexpr char old_note_magic[4] = {'V', 'T', 'P', '2'};
constexpr char writing = 'W';  // the record is being appended
constexpr char whole = 'D';    // the record is on the disk
// Magic, state, device, inode, offset, header; then the work file's
// device, size, modification time (seconds, nanoseconds), the length of
// its path and the path.
constexpr size_t old_note_size = 4 + 1 + 3 * 8 + sizeof(packet_header);
constexpr size_t note_size = old_note_size + 4 * 8 + 2;

void put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint64_t get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

struct posting_note {
  char state = 0;
  uint64_t device = 0, inode = 0;
  uint64_t start = 0;
  char header[sizeof(packet_header)] = {};
  posted_work work;  // its path "" when none is to be removed
};

// Whether a note is there (of any form: one of an earlier version names
// nothing that can be recognised, and only goes); n gets it when it is of
// this form or the one before.
bool read_note(posting_note& n) {
  dos_file f = dos_open(note_file, dos_read | dos_regular);
  if (!f) return false;
  char buf[note_size];
  n = posting_note{};
  const long got = dos_read_full(f, buf, sizeof buf);
  const bool old = got >= static_cast<long>(old_note_size) &&
                   std::memcmp(buf, old_note_magic, 4) == 0;
  const bool current = got == static_cast<long>(note_size) &&
                       std::memcmp(buf, note_magic, 4) == 0;
  if (!old && !current) return true;
  n.state = buf[4];
  n.device = get64(buf + 5);
  n.inode = get64(buf + 13);
  n.start = get64(buf + 21);
  std::memcpy(n.header, buf + 29, sizeof n.header);
  if (!current) return true;
  const char* w = buf + old_note_size;
  const size_t path_length = static_cast<uint8_t>(w[32]) |
                             static_cast<size_t>(static_cast<uint8_t>(w[33])) << 8;
  std::string path(path_length, '\0');
  if (path_length == 0 ||
      dos_read_full(f, path.data(), path_length) !=
          static_cast<long>(path_length))
    return true;
  n.work.path = std::move(path);
  n.work.id.device = get64(w);
  n.work.id.size = static_cast<int64_t>(get64(w + 8));
  n.work.id.mtime = static_cast<int64_t>(get64(w + 16));
  n.work.id.mtime_ns = static_cast<int32_t>(get64(w + 24));
  n.work.id.timed = true;
  return true;
}

// A record header as VANTOK writes it: to and from this system, no list.
bool own_header(const packet_header& h, uint16_t system) {
  const uint16_t type = get_u16(h.main_type);
  return (type == 5 || type == 26) && get_u16(h.list_length) == 0 &&
         get_u16(h.to_system) == system && get_u16(h.from_system) == system &&
         get_u16(h.method) == 0;
}

bool drop_note() {
  dos_status st;
  if (!dos_status_of(note_file, st)) return true;
  return dos_delete(note_file) && dos_sync_dir("");
}

// Reads the record header at offset pos of f.
bool read_header_at(dos_file& f, long pos, packet_header& h) {
  return f.seek(pos, dos_seek_set) &&
         dos_read_full(f, &h, sizeof h) == static_cast<long>(sizeof h);
}

// Where the record whose header h is at offset pos ends.
long long record_end(long pos, const packet_header& h) {
  return pos + static_cast<long long>(sizeof h) + 2LL * get_u16(h.list_length) +
         get_u32(h.text_length);
}

}  // namespace

long complete_length(dos_file& f) {
  const long len = f.length();
  if (len < 0) return -1;
  long pos = 0;
  while (len - pos >= static_cast<long>(sizeof(packet_header))) {
    packet_header h;
    if (!read_header_at(f, pos, h)) return -1;
    long long next = record_end(pos, h);
    if (next > len) break;
    pos = static_cast<long>(next);
  }
  return pos;
}

namespace {

// Where the noted record is to be cut off f (of status st, len bytes, its
// complete records ending at complete): its offset while f is the noted
// file and holds the noted header there, unless that record is whole and
// whole records of another program follow it; else -1, and when f is not
// what the note names, why is logged.
long noted_cut(const posting_note& note, dos_file& f, const dos_status& st,
               long len, long complete, const std::string& lnet_path) {
  if (note.device != st.device || note.inode != st.inode) {
    od_log_printf(
        "%s names a record of another file than %s (it was replaced "
        "since): nothing is cut off it",
        note_file, lnet_path.c_str());
    return -1;
  }
  const long long at = static_cast<long long>(note.start);
  if (at == len) return -1;  // nothing of the record was written
  // As much of the header as the file holds there must be the noted one;
  // a power cut may have left zeros in its place (its sector never
  // reached the disk).
  char there[sizeof(packet_header)] = {};
  const size_t n = at < len ? static_cast<size_t>(std::min<long long>(
                                  len - at, sizeof there))
                            : 0;
  bool noted_header = n > 0 && f.seek(static_cast<long>(at), dos_seek_set) &&
                      dos_read_full(f, there, n) == static_cast<long>(n);
  for (size_t i = 0; noted_header && i < n; ++i)
    noted_header = there[i] == note.header[i] || there[i] == 0;
  if (!noted_header) {
    od_log_printf(
        "%s names a record at offset %lld of %s that is not there (the "
        "file was changed since): nothing is cut off it",
        note_file, at, lnet_path.c_str());
    return -1;
  }
  packet_header h;
  std::memcpy(&h, note.header, sizeof h);
  const long long end = record_end(static_cast<long>(at), h);
  const bool others_after = end < len && complete == len;
  return others_after ? -1 : static_cast<long>(at);
}

}  // namespace

void cut_own_torn_record(const std::string& lnet_path, uint16_t system,
                         unsigned spelling) {
  posting_note note;
  const bool noted = read_note(note);
  dos_status st{};
  dos_file f = dos_open(lnet_path, dos_readwrite | dos_regular | spelling);
  if (f && f.status(st)) {
    const long len = f.length();
    const long complete = complete_length(f);
    long cut = -1;
    if (note.state == writing) {
      // The noted record was never known to be whole: it goes with
      // whatever follows it, while it is the record noted.
      cut = noted_cut(note, f, st, len, complete, lnet_path);
    } else if (note.state != whole && complete >= 0 && complete < len &&
               len - complete >= static_cast<long>(sizeof(packet_header))) {
      // A torn record without a note: VANTOK's when its header is.
      packet_header h{};
      if (read_header_at(f, complete, h) && own_header(h, system))
        cut = complete;
    }
    if (cut >= 0) {
      if (f.truncate(cut) && f.sync())
        od_log_printf(
            "Cut off the unfinished announcement an earlier run "
            "left at the end of %s (%ld bytes); it is posted again",
            lnet_path.c_str(), len - cut);
      else
        od_log_printf("Could not cut %s back to %ld bytes: %s",
                      lnet_path.c_str(), cut,
                      dos_strerror(dos_last_error()).c_str());
    }
  }
  if (noted && !drop_note())
    od_log_printf("Could not remove %s: %s", note_file,
                  dos_strerror(dos_last_error()).c_str());
}

result<void> note_posting(dos_file& lnet, long start,
                          const packet_header& header, bool written,
                          const posted_work* work) {
  dos_status st{};
  std::string bytes(note_magic, sizeof note_magic);
  if (lnet.status(st)) {
    bytes += written ? whole : writing;
    put64(bytes, st.device);
    put64(bytes, st.inode);
    put64(bytes, static_cast<uint64_t>(start));
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    const std::string path = work != nullptr && work->path.size() <= 0xFFFF
                                 ? work->path
                                 : std::string();
    put64(bytes, path.empty() ? 0 : work->id.device);
    put64(bytes, path.empty() ? 0 : static_cast<uint64_t>(work->id.size));
    put64(bytes, path.empty() ? 0 : static_cast<uint64_t>(work->id.mtime));
    put64(bytes, path.empty() ? 0 : static_cast<uint64_t>(work->id.mtime_ns));
    bytes += static_cast<char>(path.size() & 0xFF);
    bytes += static_cast<char>(path.size() >> 8);
    bytes += path;
    dos_status old;
    const bool fresh = !dos_status_of(note_file, old);
    dos_file f = dos_open(note_file, dos_readwrite | dos_create);
    if (f && write_all(f, bytes.data(), bytes.size()) && f.sync() &&
        f.close() && (!fresh || dos_sync_dir("")) &&
        // A LOCAL.NET made just now has its name on the disk first.
        (written || start > 0 || dos_sync_dir_of(lnet.host_path())))
      return {};
  }
  const int err = dos_last_error();
  return failure{err, strf("Could not write %s: %s; the announcement waits",
                           note_file, dos_strerror(err).c_str())};
}

void finish_earlier_posting() {
  posting_note note;
  if (!read_note(note) || note.state != whole || note.work.path.empty())
    return;  // a record not known to be whole waits for the posting's cut
  const std::string& work = note.work.path;
  dos_status st;
  if (!dos_status_of(work, st)) {
    if (dos_last_error() != ENOENT) {
      od_log_printf(
          "Could not examine %s: %s; it was posted by an earlier run and is "
          "removed by a later one",
          work.c_str(), dos_strerror(dos_last_error()).c_str());
      return;
    }
  } else if (!is_file(st, note.work.id)) {
    od_log_printf(
        "%s names %s as posted, but that file was changed since: it is "
        "left, and posted",
        note_file, work.c_str());
  } else if (!dos_delete(work) || !dos_sync_dir_of(work)) {
    od_log_printf(
        "Could not remove %s: %s; it was posted by an earlier run and is "
        "removed by a later one",
        work.c_str(), dos_strerror(dos_last_error()).c_str());
    return;
  } else {
    od_log_printf("Removed %s: an earlier run posted it and stopped before "
                  "it went",
                  work.c_str());
  }
  if (!drop_note())
    od_log_printf("Could not remove %s: %s", note_file,
                  dos_strerror(dos_last_error()).c_str());
}

result<void> end_posting() {
  if (drop_note()) return {};
  const int err = dos_last_error();
  return failure{err, strf("Could not remove %s: %s", note_file,
                           dos_strerror(err).c_str())};
}

}  // namespace vantok
