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
//
// The note is one record "VTP4" (vantok/frames.h): its state, LOCAL.NET's
// device and inode and the record's offset (64 bits each), the record's
// header (its 24 bytes), and the work file's path (a text, empty for none)
// and identity. The version before, "VTP3", is read: the same fields
// without a frame, the work file as its device, size and modification time
// (seconds, nanoseconds; 64 bits each), its path's length (16 bits) and the
// path. Any other bytes (a note of this version cut short or damaged)
// name nothing, and the note only goes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/frames.h"
#include "vantok/text.h"

namespace vantok {
namespace {

constexpr std::string_view note_magic = "VTP4";
constexpr char writing = 'W';  // the record is being appended
constexpr char whole = 'D';    // the record is on the disk
// Where the path of a note of the version before begins.
constexpr size_t v3_path = 4 + 1 + 3 * 8 + sizeof(packet_header) + 4 * 8 + 2;

struct posting_note {
  char state = 0;
  uint64_t device = 0, inode = 0;
  uint64_t start = 0;
  char header[sizeof(packet_header)] = {};
  posted_work work;  // its path "" when none is to be removed
};

std::string encoded_note(const posting_note& n) {
  std::string p(1, n.state);
  put_le(p, n.device, 8);
  put_le(p, n.inode, 8);
  put_le(p, n.start, 8);
  p.append(n.header, sizeof n.header);
  put_text16(p, n.work.path);
  put_file_id(p, n.work.id);
  return framed(note_magic, p);
}

// A note of this version; nothing is named when it is not whole.
posting_note decoded_note(std::string_view bytes) {
  posting_note n;
  frame_reader records(bytes, note_magic);
  const auto payload = records.next();
  if (!payload) return n;
  field_reader r{*payload};
  n.state = static_cast<char>(r.number(1));
  n.device = r.number(8);
  n.inode = r.number(8);
  n.start = r.number(8);
  r.bytes(n.header, sizeof n.header);
  n.work.path = r.text();
  n.work.id = r.id();
  return r.done() ? n : posting_note{};
}

// A note of the version before, as that version read it: its work file
// only when its path is there whole.
posting_note decoded_v3_note(std::string_view bytes) {
  posting_note n;
  if (bytes.size() < v3_path) return n;
  field_reader r{bytes, 4};
  n.state = static_cast<char>(r.number(1));
  n.device = r.number(8);
  n.inode = r.number(8);
  n.start = r.number(8);
  r.bytes(n.header, sizeof n.header);
  file_id id;
  id.device = r.number(8);
  id.size = static_cast<int64_t>(r.number(8));
  id.mtime = static_cast<int64_t>(r.number(8));
  id.mtime_ns = static_cast<int32_t>(r.number(8));
  id.timed = true;
  const size_t path_length = static_cast<size_t>(r.number(2));
  if (path_length == 0 || bytes.size() - v3_path < path_length) return n;
  n.work.path = std::string(bytes.substr(v3_path, path_length));
  n.work.id = id;
  return n;
}

// What VANTOK.PST holds.
enum class note_found {
  none,     // no note
  read,     // a note; one that names nothing only goes
  refused,  // of a version not read: left as it is
};

// n gets what the note names; refusal the log line of one refused.
note_found read_note(const char* note_file, posting_note& n,
                     std::string* refusal = nullptr) {
  n = posting_note{};
  dos_file f = dos_open(note_file, dos_read | dos_regular);
  if (!f) return note_found::none;
  std::string bytes;
  if (!dos_read_rest(f, bytes)) return note_found::read;
  switch (version_of(bytes, note_magic)) {
    case file_version::current:
      n = decoded_note(bytes);
      break;
    case file_version::previous:
      n = decoded_v3_note(bytes);
      break;
    case file_version::older:
    case file_version::newer:
      if (refusal != nullptr)
        *refusal = version_refusal(note_file, bytes, note_magic,
                                   "no announcements posted");
      return note_found::refused;
    case file_version::none:
      break;
  }
  return note_found::read;
}

// A record header as VANTOK writes it (an announcement, or an email to a
// user): to and from this system, no list.
bool own_header(const packet_header& h, uint16_t system) {
  const uint16_t type = get_u16(h.main_type);
  return (type == 2 || type == 5 || type == 26) &&
         get_u16(h.list_length) == 0 &&
         get_u16(h.to_system) == system && get_u16(h.from_system) == system &&
         get_u16(h.method) == 0;
}

bool drop_note(const char* note_file) {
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
long noted_cut(const char* note_file, const posting_note& note, dos_file& f,
               const dos_status& st, long len, long complete,
               const std::string& lnet_path, const events& ev) {
  if (note.device != st.device || note.inode != st.inode) {
    ev.logf(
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
    ev.logf(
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

bool cut_own_torn_record(const char* note_file, const std::string& lnet_path,
                         uint16_t system, unsigned spelling, const events& ev) {
  posting_note note;
  std::string refusal;
  const note_found found = read_note(note_file, note, &refusal);
  if (found == note_found::refused) {
    ev.log(refusal);
    return false;
  }
  const bool noted = found == note_found::read;
  dos_status st{};
  dos_file f = dos_open(lnet_path, dos_readwrite | dos_regular | spelling);
  if (f && f.status(st)) {
    const long len = f.length();
    const long complete = complete_length(f);
    long cut = -1;
    if (note.state == writing) {
      // The noted record was never known to be whole: it goes with
      // whatever follows it, while it is the record noted.
      cut = noted_cut(note_file, note, f, st, len, complete, lnet_path, ev);
    } else if (note.state != whole && complete >= 0 && complete < len &&
               len - complete >= static_cast<long>(sizeof(packet_header))) {
      // A torn record without a note: VANTOK's when its header is.
      packet_header h{};
      if (read_header_at(f, complete, h) && own_header(h, system))
        cut = complete;
    }
    if (cut >= 0) {
      if (f.truncate(cut) && f.sync())
        ev.logf(
            "Cut off the unfinished announcement an earlier run "
            "left at the end of %s (%ld bytes); it is posted again",
            lnet_path.c_str(), len - cut);
      else
        ev.logf("Could not cut %s back to %ld bytes: %s", lnet_path.c_str(),
                cut, dos_strerror(dos_last_error()).c_str());
    }
  }
  if (noted && !drop_note(note_file))
    ev.logf("Could not remove %s: %s", note_file,
            dos_strerror(dos_last_error()).c_str());
  return true;
}

result<void> note_posting(const char* note_file, dos_file& lnet, long start,
                          const packet_header& header, bool written,
                          const posted_work* work) {
  dos_status st{};
  if (lnet.status(st)) {
    posting_note n;
    n.state = written ? whole : writing;
    n.device = st.device;
    n.inode = st.inode;
    n.start = static_cast<uint64_t>(start);
    std::memcpy(n.header, &header, sizeof header);
    if (work != nullptr && work->path.size() <= 0xFFFF) n.work = *work;
    const std::string bytes = encoded_note(n);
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

void finish_earlier_posting(const char* note_file, const events& ev) {
  posting_note note;
  // A record not known to be whole waits for the posting's cut, and a
  // note refused for the posting's refusal.
  if (read_note(note_file, note) != note_found::read || note.state != whole ||
      note.work.path.empty())
    return;
  const std::string& work = note.work.path;
  dos_status st;
  if (!dos_status_of(work, st)) {
    if (dos_last_error() != ENOENT) {
      ev.logf(
          "Could not examine %s: %s; it was posted by an earlier run and is "
          "removed by a later one",
          work.c_str(), dos_strerror(dos_last_error()).c_str());
      return;
    }
  } else if (!is_file(st, note.work.id)) {
    ev.logf(
        "%s names %s as posted, but that file was changed since: it is "
        "left, and posted",
        note_file, work.c_str());
  } else if (!dos_delete(work) || !dos_sync_dir_of(work)) {
    ev.logf(
        "Could not remove %s: %s; it was posted by an earlier run and is "
        "removed by a later one",
        work.c_str(), dos_strerror(dos_last_error()).c_str());
    return;
  } else {
    ev.logf(
        "Removed %s: an earlier run posted it and stopped before "
        "it went",
        work.c_str());
  }
  if (!drop_note(note_file))
    ev.logf("Could not remove %s: %s", note_file,
            dos_strerror(dos_last_error()).c_str());
}

result<void> end_posting(const char* note_file) {
  if (drop_note(note_file)) return {};
  const int err = dos_last_error();
  return failure{err, strf("Could not remove %s: %s", note_file,
                           dos_strerror(err).c_str())};
}

}  // namespace vantok
