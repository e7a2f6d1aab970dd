// LOCAL.NET's records as a posting leaves them: where the complete ones
// end, and the record VANTOK itself left unfinished when a posting was
// killed or the power failed, which the next posting cuts off and posts
// again whole.
//
// Before each record is appended, VANTOK.PST in the main directory notes
// the file (device and inode) and the offset where the record begins, on
// the disk; once the record is on the disk too, the note moves on, and it
// goes when the posting ends. A note still there names a record that was
// never known to be whole.
#include <cstring>
#include <string>

#include "vantok/bbs.h"
#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {
namespace {

constexpr const char* note_file = "VANTOK.PST";
constexpr char note_magic[4] = {'V', 'T', 'P', '1'};
constexpr size_t note_size = 4 + 3 * 8;

void put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint64_t get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

struct posting_note {
  uint64_t device = 0, inode = 0;
  uint64_t start = 0;
};

bool read_note(posting_note& n) {
  dos_file f = dos_open(note_file, dos_read);
  char buf[note_size];
  if (!f ||
      dos_read_full(f, buf, sizeof buf) != static_cast<long>(sizeof buf) ||
      std::memcmp(buf, note_magic, sizeof note_magic) != 0)
    return false;
  n.device = get64(buf + 4);
  n.inode = get64(buf + 12);
  n.start = get64(buf + 20);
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

void cut_own_torn_record(const bbs_board& board, const std::string& lnet_path,
                         uint16_t system) {
  posting_note note;
  const bool noted = read_note(note);
  dos_status st{};
  dos_file f =
      dos_open(lnet_path, dos_readwrite | dos_regular | board.spelling());
  if (f && f.status(st)) {
    const long len = f.length();
    const long complete = complete_length(f);
    long cut = -1;
    if (noted && note.device == st.device && note.inode == st.inode &&
        static_cast<long long>(note.start) < len) {
      // The noted record was never known to be whole, so it goes with
      // whatever follows it, unless it is whole and in VANTOK's form and
      // whole records of another program came after it.
      packet_header h{};
      const long at = static_cast<long>(note.start);
      long long end = -1;
      if (read_header_at(f, at, h)) end = record_end(at, h);
      const bool others_after =
          own_header(h, system) && end > 0 && end < len && complete == len;
      if (!others_after) cut = at;
    } else if (complete >= 0 && complete < len &&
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

bool note_posting(dos_file& lnet, long start) {
  dos_status st{};
  std::string bytes(note_magic, sizeof note_magic);
  if (lnet.status(st)) {
    put64(bytes, st.device);
    put64(bytes, st.inode);
    put64(bytes, static_cast<uint64_t>(start));
    dos_status old;
    const bool fresh = !dos_status_of(note_file, old);
    dos_file f = dos_open(note_file, dos_readwrite | dos_create);
    if (f && write_all(f, bytes.data(), bytes.size()) && f.sync() &&
        f.close() && (!fresh || dos_sync_dir("")) &&
        // A LOCAL.NET made just now has its name on the disk first.
        (start > 0 || dos_sync_dir_of(lnet.host_path())))
      return true;
  }
  od_log_printf("Could not write %s: %s; the announcement waits", note_file,
                dos_strerror(dos_last_error()).c_str());
  return false;
}

void end_posting() {
  if (!drop_note())
    od_log_printf("Could not remove %s: %s", note_file,
                  dos_strerror(dos_last_error()).c_str());
}

}  // namespace vantok
