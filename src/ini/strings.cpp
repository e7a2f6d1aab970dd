// String reads of keys in sections, and the insertion of the defaults.
#include <cstring>
#include <string>

#include "detail.h"
#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/text.h"

namespace vantok {
namespace ini_detail {

std::string_view cut(const char* s, size_t max) {
  std::string_view v(s);
  v = v.substr(0, v.find('\n'));
  return v.substr(0, max);
}

key_place find_key(const ini_info& info, std::string_view section,
                   std::string_view key) {
  key_place place{};
  int32_t p = section.empty()
                  ? info.length
                  : find_ini_area(info.text, std::string(section).c_str());
  if (p >= info.length) {
    place.kind = key_place::no_section;
    return place;
  }
  char line[line_max + 1];
  char k[field_max + 1];
  int32_t pos = p;
  for (;;) {
    int32_t start = pos;
    if (get_ini_line(line, line_max, &pos, info.text) == nullptr) {
      place.kind = key_place::missing;
      place.at = info.length;
      return place;
    }
    strip_string(line);
    if (line[0] == '[') {
      // The section's end: a new key becomes its first line.
      place.kind = key_place::missing;
      place.at = p;
      return place;
    }
    break_up_ini(line, k, place.value);
    if (same_name(k, key)) {
      place.kind = key_place::found;
      place.at = start;
      place.end = pos;
      return place;
    }
  }
}

std::string key_line(std::string_view key, const char* value) {
  std::string_view v = cut(value, field_max);
  // key, " = ", value and the line feed within one line.
  v = v.substr(0, static_cast<size_t>(line_max) - 4 - key.size());
  return strf("%.*s = %.*s\n", static_cast<int>(key.size()), key.data(),
              static_cast<int>(v.size()), v.data());
}

namespace {

// One growth (2000 bytes) always makes room for a line of 256 characters.
bool make_room(ini_info* info, int32_t n) {
  return info->length + n < info->allocated ||
         increase_ini_allocation(info) != nullptr;
}

}  // namespace

bool append_header(ini_info* info, std::string_view section) {
  std::string header =
      strf("\n[%.*s]\n", static_cast<int>(section.size()), section.data());
  int32_t n = static_cast<int32_t>(header.size());
  if (!make_room(info, n)) return false;
  std::memcpy(info->text + info->length, header.data(), header.size() + 1);
  info->length += n;
  return true;
}

bool put_line(ini_info* info, int32_t at, int32_t end, std::string_view line) {
  // A text that does not end with a line feed: the new line still has to
  // start a line of its own.
  int32_t lf = at > 0 && info->text[at - 1] != '\n' ? 1 : 0;
  int32_t n = static_cast<int32_t>(line.size()) + lf;
  int32_t grow = n - (end - at);
  // Room first, so that a replaced line survives when none can be made.
  if (!make_room(info, grow)) return false;
  char* t = info->text;
  std::memmove(t + at + n, t + end,
               static_cast<size_t>(info->length - end + 1));
  if (lf != 0) t[at] = '\n';
  std::memcpy(t + at + lf, line.data(), line.size());
  info->length += grow;
  return true;
}

bool write_key(ini_info* info, std::string_view section, std::string_view key,
               const std::string& line) {
  if (info->text == nullptr) return false;
  key_place place = find_key(*info, section, key);
  if (place.kind == key_place::no_section) {
    if (!section.empty() && !append_header(info, section)) return false;
    if (!put_line(info, info->length, info->length, line)) return false;
  } else {
    int32_t end = place.kind == key_place::found ? place.end : place.at;
    if (!put_line(info, place.at, end, line)) return false;
  }
  info->changed = 1;
  return true;
}

}  // namespace ini_detail

using namespace ini_detail;

ini_read read_ini_string(ini_info* info, const char* section, const char* key,
                         char* value, int max) {
  if (info->text == nullptr) return ini_read::no_room;
  std::string_view sec = cut(section, name_max);
  std::string_view k = cut(key, field_max);
  key_place place = find_key(*info, sec, k);
  switch (place.kind) {
    case key_place::found:
      if (place.value[0] != '\0' && max >= 0) {
        std::strncpy(value, place.value, static_cast<size_t>(max));
        value[max] = '\0';
      }
      return ini_read::found;
    case key_place::missing:
      // The default is inserted as any key line; without room the read
      // still tells that the key was missing, and the buffer keeps it.
      write_key(info, sec, k, key_line(k, value));
      return ini_read::key_added;
    case key_place::no_section:
      break;
  }
  if (!sec.empty() && !append_header(info, sec)) return ini_read::no_room;
  if (!put_line(info, info->length, info->length, key_line(k, value)))
    return ini_read::no_room;
  info->changed = 1;
  return ini_read::section_added;
}

}  // namespace vantok
