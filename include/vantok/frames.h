// The records of VANTOK's own files that a run reads back after a kill:
// the journal VANTOK.JNL ("VTJ2"), the posting note VANTOK.PST and the post
// times VANTOK.TIM.
//
// A file is a sequence of records, each its kind's magic (four bytes, the
// last its version digit: "VTP4"), the payload's length (32 bits), the
// payload's CRC-32 (32 bits) and the payload. Numbers are little-endian,
// written byte by byte; a text is a 16-bit length and its bytes; a file's
// identity (file_id) its device, inode, size and modification time (64 bits
// each), the time's nanoseconds (32 bits) and whether it is recognised by
// its time (one byte). A record cut short or damaged, or bytes that are not
// a record of the kind, end the read there: that is what a write stopped
// by a kill or a power cut leaves.
//
// Which version is read: a file of the version this VANTOK writes is read,
// and so is one of the version before, which the next write replaces by
// one of this version. A file of any other version, older or newer (a
// later VANTOK's), is refused: it is left as it is, what it covers waits,
// and the log names the file, the version and the fix (version_refusal).
// The journal is the one exception: its version before ("VTJ1") named its
// files without their size or time, so it is refused by its own line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantok/dos.h"

namespace vantok {

constexpr size_t frame_head_size = 12;  // magic, length, CRC

// The record of that magic holding payload.
std::string framed(std::string_view magic, std::string_view payload);

// Reads the records of one magic from the start of bytes, in their order.
class frame_reader {
 public:
  frame_reader(std::string_view bytes, std::string_view magic,
               size_t max_payload = size_t{1} << 20)
      : bytes_(bytes), magic_(magic), max_(max_payload) {}
  // The next record's payload; nothing when the bytes end there or what
  // follows is not a whole, undamaged record of the magic (and then
  // nothing after it either).
  std::optional<std::string_view> next();
  // Where the records read so far end.
  size_t end() const { return at_; }

 private:
  std::string_view bytes_, magic_;
  size_t max_;
  size_t at_ = 0;
  bool stopped_ = false;
};

// What the first four bytes of a file say of its version, against magic,
// the one this VANTOK writes: none when they are not one of the kind's.
enum class file_version { current, previous, older, newer, none };
file_version version_of(std::string_view bytes, std::string_view magic);
// The log line refusing a file whose bytes begin with a magic of another
// version (older or newer) than magic: what the file is, and the fix.
// waits says what is not done meanwhile ("no announcements posted").
std::string version_refusal(std::string_view file, std::string_view bytes,
                            std::string_view magic, std::string_view waits);

// Fields of a payload.
void put_le(std::string& s, uint64_t v, int bytes);
void put_text16(std::string& s, std::string_view t);  // cut to 0xFFFF bytes
void put_file_id(std::string& s, const file_id& id);

// Reads the fields of a payload in their order; ok turns false when one
// runs past its end (that field and the later ones read as zero or empty).
struct field_reader {
  std::string_view b;
  size_t at = 0;
  bool ok = true;

  uint64_t number(int bytes);
  std::string text();
  file_id id();
  // n bytes into out.
  void bytes(void* out, size_t n);
  // Whether every field was there and nothing follows them.
  bool done() const { return ok && at == b.size(); }
};

}  // namespace vantok
