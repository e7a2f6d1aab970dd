// Small text helpers shared by every layer: numbers from texts, UTF-8,
// printf into a std::string, text from outside made inert.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vantok {

// The number a text holds: leading white space skipped, an optional sign,
// then decimal digits up to the first other character; 0 without digits.
// Saturates at the limits of a 32-bit signed number.
inline int32_t text_number(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = (*s++ == '-');
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > 2147483648LL) v = 2147483648LL;  // saturate; keep scanning
  }
  if (neg) return v >= 2147483648LL ? INT32_MIN : static_cast<int32_t>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Text from outside (a ticket, a name found in the tick directory) as it
// may be logged or shown: a tab becomes a blank, every other control
// character (bytes 0 to 31 and 127; ESC, which begins every terminal
// sequence, among them) a '?'. One byte for one; nothing else changes.
inline std::string inert_text(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t')
      ch = ' ';
    else if (c < 32 || c == 127)
      ch = '?';
  }
  return out;
}

// Appends the UTF-8 form of a character of the Basic Multilingual Plane.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// vprintf into a std::string; ap is consumed. Most texts fit the buffer on
// the stack and are formatted once.
inline std::string vstrf(const char* format, va_list ap) {
  va_list again;
  va_copy(again, ap);
  char buf[256];
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  std::string out;
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
    out.assign(buf, static_cast<size_t>(n));
  } else if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, format, again);
  }
  va_end(again);
  return out;
}

// printf into a std::string, with the format checked at compile time.
inline std::string strf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
inline std::string strf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = vstrf(format, ap);
  va_end(ap);
  return out;
}

}  // namespace vantok
