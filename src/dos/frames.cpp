// The records of VANTOK's own files (see vantok/frames.h).
#include "vantok/frames.h"

#include <cstring>

namespace vantok {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Puts the byte at the lowest address in the lowest place, whatever the host's byte order: 01 02
// 00 00 gives 0x0201, or 513. The cast to uint8_t keeps a byte of 0x80 or more from being
// sign-extended over the higher bits.
uint32_t get_le32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

}  // namespace

std::string framed(std::string_view magic, std::string_view payload) {
  std::string s(magic.substr(0, 4));
  put_le(s, payload.size(), 4);
  put_le(s, crc32_of(payload), 4);
  s += payload;
  return s;
}

// Stopping is final: after one bad or cut-off frame every later call returns nothing, and at_
// stays at that frame's start.
std::optional<std::string_view> frame_reader::next() {
  if (stopped_ || bytes_.size() - at_ < frame_head_size ||
      bytes_.compare(at_, 4, magic_) != 0) {
    stopped_ = true;
    return std::nullopt;
  }
  const size_t n = get_le32(bytes_.data() + at_ + 4);
  const uint32_t crc = get_le32(bytes_.data() + at_ + 8);
  // The second substr clamps to what is left, so a payload cut short shows up as a size below n.
  const std::string_view payload =
      bytes_.substr(at_ + frame_head_size).substr(0, n);
  // The length tests come first, so the checksum is computed only over a complete payload of at
  // most max_ bytes.
  if (n > max_ || payload.size() < n || crc32_of(payload) != crc) {
    stopped_ = true;
    return std::nullopt;
  }
  at_ += frame_head_size + n;
  return payload;
}

file_version version_of(std::string_view bytes, std::string_view magic) {
  if (bytes.size() < 4 || magic.size() != 4 ||
      bytes.compare(0, 3, magic.substr(0, 3)) != 0 || !is_digit(bytes[3]))
    return file_version::none;
  // With a magic ending in 3, a found digit of 2 is previous, 1 is older and 4 is newer.
  const int found = bytes[3] - '0', current = magic[3] - '0';
  return found == current       ? file_version::current
         : found == current - 1 ? file_version::previous
         : found < current      ? file_version::older
                                : file_version::newer;
}

std::string version_refusal(std::string_view file, std::string_view bytes,
                            std::string_view magic, std::string_view waits) {
  const bool newer = version_of(bytes, magic) == file_version::newer;
  std::string s(file);
  s += newer ? " was left by a later version of VANTOK ("
             : " was left by an earlier version of VANTOK (";
  s += bytes.substr(0, 4);
  s += "), whose form this one does not read: finish it with that version, "
       "or remove it; ";
  s += waits;
  return s;
}

void put_le(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_text16(std::string& s, std::string_view t) {
  // Text beyond 65535 bytes is cut, so that the 16-bit length always matches the bytes that
  // follow.
  const size_t n = t.size() < 0xFFFF ? t.size() : 0xFFFF;
  put_le(s, n, 2);
  s += t.substr(0, n);
}

// Writes 37 bytes, in the order field_reader::id() reads them; change both together.
void put_file_id(std::string& s, const file_id& id) {
  put_le(s, id.device, 8);
  put_le(s, id.inode, 8);
  put_le(s, static_cast<uint64_t>(id.size), 8);
  put_le(s, static_cast<uint64_t>(id.mtime), 8);
  put_le(s, static_cast<uint32_t>(id.mtime_ns), 4);
  put_le(s, id.timed ? 1 : 0, 1);
}

// A short read clears ok and leaves at unmoved; from then on each read fails too, so a caller can
// test ok once after several fields.
uint64_t field_reader::number(int bytes) {
  if (!ok || b.size() - at < static_cast<size_t>(bytes)) {
    ok = false;
    return 0;
  }
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  at += static_cast<size_t>(bytes);
  return v;
}

std::string field_reader::text() {
  const size_t n = static_cast<size_t>(number(2));
  if (!ok || b.size() - at < n) {
    ok = false;
    return {};
  }
  std::string t(b.substr(at, n));
  at += n;
  return t;
}

file_id field_reader::id() {
  file_id i;
  i.device = number(8);
  i.inode = number(8);
  i.size = static_cast<int64_t>(number(8));
  i.mtime = static_cast<int64_t>(number(8));
  i.mtime_ns = static_cast<int32_t>(number(4));
  i.timed = number(1) == 1;
  return i;
}

void field_reader::bytes(void* out, size_t n) {
  if (!ok || b.size() - at < n) {
    ok = false;
    // Zeroed so that the caller never sees uninitialised bytes after a failed read.
    std::memset(out, 0, n);
    return;
  }
  std::memcpy(out, b.data() + at, n);
  at += n;
}

}  // namespace vantok
