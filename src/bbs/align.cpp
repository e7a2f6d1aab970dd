// File names in the database's 12-character form NNNNNNNN.EEE.
#include <cstring>
#include <string>
#include <string_view>

#include "vantok/bbs.h"
#include "vantok/dos.h"

namespace vantok {

void align(char* name) {
  static constexpr char blank_name[] = "        .   ";
  if (name[0] == '.' || std::strpbrk(name, "\\/:<>|") != nullptr) {
    std::memcpy(name, blank_name, sizeof blank_name);
    return;
  }

  std::string_view whole(name);
  size_t dot = whole.find('.');
  std::string_view base = whole.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view()
                                                       : whole.substr(dot + 1);

  char out[13];
  // A '*' turns the rest of its part into '?'; in the base an embedded
  // blank ends the name, so it spreads as well.
  bool star = false;
  bool blank = false;
  for (size_t i = 0; i < 8; ++i) {
    char c = i < base.size() ? base[i] : ' ';
    star = star || c == '*';
    blank = blank || c == ' ';
    out[i] = star ? '?' : blank ? ' ' : c;
  }
  out[8] = '.';
  star = false;
  for (size_t i = 0; i < 3; ++i) {
    char c = i < ext.size() ? ext[i] : ' ';
    star = star || c == '*';
    out[9 + i] = star ? '?' : c;
  }
  for (size_t i = 0; i < 12; ++i) out[i] = upcase(out[i]);
  out[12] = '\0';
  std::memcpy(name, out, sizeof out);
}

std::string aligned_name(std::string_view name) {
  // The work buffer holds the whole name and at least the 13 bytes that
  // align writes.
  std::string work(name);
  if (work.size() < 12) work.resize(12, '\0');
  align(work.data());
  return std::string(work.data(), 12);
}

}  // namespace vantok
