// Numbers, booleans, and one-shot reads and writes of a named file.
#include <cstring>
#include <string>

#include "detail.h"
#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/text.h"

namespace vantok {

using namespace ini_detail;

namespace {

// Reads and writes settings as numbers and yes/no values, and wraps single accesses to a named
// file in opening, saving and freeing it. Reads work on the text in ini_info; a missing key is
// inserted with its default when there is room, which marks the record changed. get_ini_value
// saves the file on that mark alone. Booleans pass through a text buffer that starts out holding
// the default.
std::string number_line(std::string_view key, int32_t value) {
  return strf("%.*s = %ld\n", static_cast<int>(key.size()), key.data(),
              static_cast<long>(value));
}

// The boolean a text stands for, compared in capitals: 1, 0 or -1.
int16_t boolean_of(char* work) {
  for (char* c = work; *c != '\0'; ++c) *c = upcase(*c);
  std::string_view v(work);
  if (v == "YES" || v == "TRUE" || v == "1") return 1;
  if (v == "NO" || v == "FALSE" || v == "0") return 0;
  return -1;
}

// A work buffer for a boolean: the default, cut to 51 characters.
constexpr size_t boolean_work = 52;
constexpr int boolean_max = 50;
void boolean_default(char (&work)[boolean_work], const char* def) {
  std::strncpy(work, def, boolean_work - 1);
  work[boolean_work - 1] = '\0';
}

}  // namespace

int16_t set_ini_number(ini_info* info, const char* section, const char* key,
                       int32_t value) {
  // The number needs no cutting: 127 key characters, 3 for " = ", 11 for -2147483648 and the line
  // feed make 142, below line_max.
  std::string_view k = cut(key, field_max);
  return write_key(info, cut(section, name_max), k, number_line(k, value));
}

int32_t read_ini_number(ini_info* info, const char* section, const char* key,
                        int32_t def) {
  if (info->text == nullptr) return -1;
  std::string_view sec = cut(section, name_max);
  std::string_view k = cut(key, field_max);
  key_place place = find_key(*info, sec, k);
  switch (place.kind) {
    case key_place::found:
      return text_number(place.value);
    case key_place::missing:
      info->changed = 1;
      // The result is dropped: def is returned even when the line found no room.
      set_ini_number(info, section, key, def);
      return def;
    case key_place::no_section:
      break;
  }
  // An empty section name gets no header; its key line goes to the end of the text.
  if (!sec.empty() && !append_header(info, sec)) return -1;
  if (!put_line(info, info->length, info->length, number_line(k, def)))
    return -1;
  info->changed = 1;
  return def;
}

// value holds the default on entry and needs max + 1 bytes, as a found value is ended at
// value[max]. A result of 1 means the file was opened, not that the key was there.
int16_t get_ini_value(const char* path, const char* section, const char* key,
                      char* value, int max) {
  ini_info info;
  if (open_ini_file(path, &info) == nullptr) return -1;
  read_ini_string(&info, section, key, value, max);
  // Only a read that inserted its default touches the file.
  if (info.changed != 0) write_ini_file(&info);
  free_ini_info(&info);
  return 1;
}

int16_t put_ini_value(const char* path, const char* section, const char* key,
                      const char* value) {
  ini_info info;
  if (open_ini_file(path, &info) == nullptr) return -1;
  set_ini_string(&info, section, key, value);
  write_ini_file(&info);
  free_ini_info(&info);
  return 1;
}

int16_t read_ini_boolean(ini_info* info, const char* section, const char* key,
                         const char* def) {
  char work[boolean_work];
  boolean_default(work, def);
  // An empty value, or a record without text, leaves the default in work for boolean_of to judge.
  read_ini_string(info, section, key, work, boolean_max);
  return boolean_of(work);
}

int16_t get_ini_boolean(const char* path, const char* section, const char* key,
                        const char* def) {
  char work[boolean_work];
  boolean_default(work, def);
  get_ini_value(path, section, key, work, boolean_max);
  return boolean_of(work);
}

}  // namespace vantok
