// The one CRC-32 of the program: tickets carry it for their file, the
// journal for its records.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vantok/dos.h"

namespace vantok {

uint32_t crc32_of(const void* bytes, size_t n, uint32_t crc) {
  const auto* p = static_cast<const Bytef*>(bytes);
  uLong c = crc;
  // zlib takes at most 4 GiB at a time.
  while (n > 0) {
    const size_t part = std::min<size_t>(n, 1u << 30);
    c = crc32(c, p, static_cast<uInt>(part));
    p += part;
    n -= part;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace vantok
