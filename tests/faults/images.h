// The byte images the fault tests build and read, written here by hand
// (little-endian fields, the records as an upload, a posting and a work
// file have them at the fixtures' clock), with nothing of the program's
// own code; and the small path helpers of their trees.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bbs_fixture.h"

namespace vantok::test::faults {

inline void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint16_t get16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}
inline void put_text(std::string& s, size_t at, const std::string& text) {
  std::memcpy(&s[at], text.data(), text.size());
}

inline std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

inline const std::string today = "01/05/03";  // the fixtures' clock

// A 144-byte .DIR record of a file as an upload enters it.
inline std::string file_record(const std::string& aligned,
                               const std::string& desc, uint32_t size) {
  std::string r(144, '\0');
  put_text(r, 0, aligned);
  put_text(r, 13, desc.substr(0, 58));
  put_text(r, 72, today);
  put_text(r, 81, "Sysop #1");
  put16(r, 132, 1);
  put32(r, 136, static_cast<uint32_t>(fixture_time));
  put32(r, 140, size);
  return r;
}

// A database image with the header's count and newest time.
inline std::string database(const std::vector<std::string>& records,
                            uint32_t time) {
  std::string out(144, '\0');
  put32(out, 136, time);
  put32(out, 140, static_cast<uint32_t>(records.size()));
  for (const std::string& r : records) out += r;
  return out;
}

// One LOCAL.NET record of an announcement.
inline std::string packet(const std::string& tag, const std::string& body) {
  std::string text =
      "New Files From " + tag + ". " + today + std::string(1, '\0') +
      "VANTOK v1.0 \r\n" + today + "\r\n" + body +
      "\r\n--- \r\n\0031VANTOK \0037v1.0 \0032(\0031Test BBS\0032)";
  std::string h(24, '\0');
  put16(h, 0, 1);
  put16(h, 4, 1);
  put16(h, 8, 5);
  put16(h, 10, 7);
  put32(h, 14, static_cast<uint32_t>(fixture_time));
  put32(h, 18, static_cast<uint32_t>(text.size()));
  return h + text;
}

// The first form of a record, which a run that ends because the work file
// cannot be opened leaves: its header counts the title, sender and date.
inline std::string first_form(const std::string& tag) {
  std::string text = "New Files From " + tag + ". " + today +
                     std::string(1, '\0') + "VANTOK v1.0 \r\n" + today + "\r\n";
  std::string h = packet(tag, "").substr(0, 24);
  put32(h, 18, static_cast<uint32_t>(text.size()));
  return h + text;
}

// A work file's heading, and one file's entry in it.
inline std::string heading(const std::string& tag, const std::string& desc) {
  return "\0032The following files arrived at " + today + ".\r\n\r\n" +
         "\0037[ AREA: \0031" + tag + " \0037- \0031" + desc +
         " \0037]\r\n\r\n";
}
inline std::string announcement(const std::string& file,
                                const std::string& desc) {
  return "\0037FILENAME   : \0031" + file + "\r\n" + "\0037DESCRITION : \0031" +
         desc + "\r\n";
}

// n bytes that differ from those of another seed.
inline std::string filler(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 61);
  return s;
}

// The last component of a path ('/' or '\' separated; a directory's
// trailing '/' aside).
inline std::string base_name(std::string path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a tree's entry lies directly in dir/.
inline bool directly_in(const std::string& rel, const std::string& dir) {
  return rel.size() > dir.size() + 1 &&
         rel.compare(0, dir.size() + 1, dir + "/") == 0 &&
         rel.find('/', dir.size() + 1) == std::string::npos;
}

}  // namespace vantok::test::faults
