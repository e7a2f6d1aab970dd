// The one CRC-32 of the program: tickets carry it for their file, the
// journal for its records.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>

#include "vantok/dos.h"

namespace vantok {

uint32_t crc32_of(const void* bytes, size_t n, uint32_t crc) {
  return libdeflate_crc32(crc, bytes, n);
}

}  // namespace vantok
