// Boolean reads.
#include <cstring>
#include <optional>
#include <string>

#include "detail.h"
#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/text.h"

namespace vantok {

namespace {

// The boolean a text stands for, compared in capitals; nothing for a text
// that is neither.
std::optional<bool> boolean_of(char* work) {
  for (char* c = work; *c != '\0'; ++c) *c = upcase(*c);
  std::string_view v(work);
  if (v == "YES" || v == "TRUE" || v == "1") return true;
  if (v == "NO" || v == "FALSE" || v == "0") return false;
  return std::nullopt;
}

// A work buffer for a boolean: the default, cut to 51 characters.
constexpr size_t boolean_work = 52;
constexpr int boolean_max = 50;
void boolean_default(char (&work)[boolean_work], const char* def) {
  std::strncpy(work, def, boolean_work - 1);
  work[boolean_work - 1] = '\0';
}

}  // namespace

std::optional<bool> read_ini_boolean(ini_info* info, const char* section,
                                     const char* key, const char* def) {
  char work[boolean_work];
  boolean_default(work, def);
  read_ini_string(info, section, key, work, boolean_max);
  return boolean_of(work);
}

}  // namespace vantok
