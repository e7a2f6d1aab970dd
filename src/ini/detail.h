// Shared inside the settings library only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vantok/ini.h"

namespace vantok::ini_detail {

constexpr int line_max = 255;   // characters of a line read or formatted
constexpr int field_max = 127;  // characters of a key or a value
// A section name that still lets "\n[%s]\n" fit in a line.
constexpr size_t name_max = line_max - 4;

// The allocator installed (ini_set_memory).
const ini_memory& memory();

// The caller's text as the library uses it: up to its first line feed (a
// name or value is part of one line) and at most max characters.
std::string_view cut(const char* s, size_t max);

// Where a key stands in its section, or where it would go.
struct key_place {
  enum { no_section, missing, found } kind;
  int32_t at;   // found: start of the key's line; missing: insertion point
  int32_t end;  // found: position after that line
  char value[field_max + 1];  // found: the line's value
};
key_place find_key(const ini_info& info, std::string_view section,
                   std::string_view key);

// "%s = %s\n" with key (already cut) and value, cut to fit one line.
std::string key_line(std::string_view key, const char* value);

// "\n[%s]\n" appended at the end of the text. False when no room.
bool append_header(ini_info* info, std::string_view section);
// Replaces text[at, end) with line, after a line feed when at does not
// begin a line. False when no room; the text is then as it was.
bool put_line(ini_info* info, int32_t at, int32_t end, std::string_view line);
// Puts a key line in place: in place of the key's first line in the
// section, or directly behind the header when another section follows, or
// at the end of the text (with the header, when the section is missing).
// False when no room.
bool write_key(ini_info* info, std::string_view section, std::string_view key,
               const std::string& line);

}  // namespace vantok::ini_detail
