// Little-endian numbers and bounded texts inside fixed-layout byte images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantok {

inline uint16_t get_u16(const uint8_t (&b)[2]) {
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t get_u32(const uint8_t (&b)[4]) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}
inline void put_u16(uint8_t (&b)[2], uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(uint8_t (&b)[4], uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The text of a NUL-terminated field, never read past the field's end.
template <size_t N>
std::string_view field_text(const char (&f)[N]) {
  return std::string_view(f, strnlen(f, N));
}

// Copies text into a field, cut to N - 1 characters, the rest NUL.
template <size_t N>
void set_field(char (&f)[N], std::string_view text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memset(f, 0, N);
  std::memcpy(f, text.data(), n);
}

// Copies a C text into a buffer of cap + 1 bytes, cut to cap characters.
inline void copy_text(char* dst, size_t cap, std::string_view src) {
  size_t n = src.size() < cap ? src.size() : cap;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace vantok
