// Settings that cannot be meant: keys VANTOK does not know, areas it does
// not use, directories it cannot use. vantok logs these at start-up and
// vantokutil check reports them, from the one list of known keys.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/run.h"
#include "vantok/text.h"

namespace vantok {

// Every key VANTOK reads from [MAIN] and [AREAS]. In an area's keys, %d
// stands for the area's number (1, 2, ...). A key that is not here is
// reported as unknown.
// [LINKS] holds addresses as its keys: any key is known there.
const setting_key known_keys[] = {
    {"MAIN", "SUBTYPE"},    {"MAIN", "NETNUM"},
    {"MAIN", "NODENUM"},    {"MAIN", "TICKDIR"},
    {"MAIN", "POSTED"},     {"MAIN", "TICKETS"},
    {"MAIN", "DIZ"},        {"AREAS", "#OFAREAS"},
    {"AREAS", "AREA%d"},    {"AREAS", "AREA%dDESC"},
    {"AREAS", "AREA%dDIR"}, {"AREAS", "AREA%dREPLACES"},
    {"MAIN", "KEEPDAYS"},   {"MAIN", "SETTLE"},
    {"MAIN", "WORKDIR"},    {"AREAS", "AREA%dNET"},
    {"MAIN", "AUTOADD"},
    {"MAIN", "CHARSET"},    {"MAIN", "UPLOADER"},
    {"MAIN", "STRICTTO"},   {"MAIN", "ADDRESS"},
    {"MAIN", "LIVEWAIT"},   {"MAIN", "REENTRY"},
    {"MAIN", "ACCEPT"},     {"MAIN", "FILED"},
    {"MAIN", "HOOKTIME"},   {"AREAS", "AREA%dACCEPT"},
    {"AREAS", "AREA%dFILED"},
};

std::span<const setting_key> known_setting_keys() { return known_keys; }

namespace {

// The area number that key gives in place of the pattern's %d (digits
// without a leading zero); 0 when the key does not have the pattern's form.
// A pattern without %d gives 1 for its own key.
int pattern_number(std::string_view pattern, std::string_view key) {
  size_t at = pattern.find("%d");
  if (at == std::string_view::npos) return same_name(pattern, key) ? 1 : 0;
  std::string_view head = pattern.substr(0, at), tail = pattern.substr(at + 2);
  if (key.size() <= head.size() + tail.size() ||
      !same_name(key.substr(0, head.size()), head) ||
      !same_name(key.substr(key.size() - tail.size()), tail))
    return 0;
  std::string_view digits =
      key.substr(head.size(), key.size() - head.size() - tail.size());
  if (digits.size() > 4 || digits[0] == '0') return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The known key of section that key is, and the area number it carries
// (1 for a key without one); nullptr when it is none.
const setting_key* known_key(const char* section, std::string_view key,
                             int& number) {
  for (const setting_key& k : known_keys) {
    if (!same_name(k.section, section)) continue;
    number = pattern_number(k.name, key);
    if (number > 0) return &k;
  }
  return nullptr;
}

// Edits between a and b, letters folded, a swap of neighbours counting as
// one.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1,
                                     std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = upcase(a[i - 1]) == upcase(b[j - 1]) ? 0 : 1;
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && upcase(a[i - 1]) == upcase(b[j - 2]) &&
          upcase(a[i - 2]) == upcase(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The one known key of section near key, or "" when none is, or two are
// equally near. An area's keys are tried with the number the key holds.
std::string near_key(const char* section, std::string_view key) {
  std::string number;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto first = std::find_if(key.begin(), key.end(), digit);
  number.assign(first, std::find_if_not(first, key.end(), digit));
  std::string best;
  size_t best_d = 3;
  bool tie = false;
  for (const setting_key& k : known_keys) {
    if (!same_name(k.section, section)) continue;
    std::string name = k.name;
    size_t at = name.find("%d");
    if (at != std::string::npos) {
      if (number.empty()) continue;
      name.replace(at, 2, number);
    }
    size_t d = distance(key, name);
    if (d > 2 || 3 * d > name.size()) continue;
    if (d < best_d) {
      best = name;
      best_d = d;
      tie = false;
    } else if (d == best_d && name != best) {
      tie = true;
    }
  }
  return tie ? "" : best;
}

}  // namespace

std::vector<std::string> section_findings(const char* text) {
  // The sections VANTOK reads: those of the known keys, [LINKS],
  // [FILEECHOS], [ACCEPT] and [FILED], whose keys are addresses, network
  // names and area tags.
  static constexpr const char* known_sections[] = {
      "MAIN", "AREAS", "LINKS", "FILEECHOS", "ACCEPT", "FILED"};
  std::vector<std::string> out;
  if (text == nullptr) return out;
  int32_t pos = 0;
  char line[256];
  while (get_ini_line(line, 255, &pos, text) != nullptr) {
    strip_string(line);
    const char* end = std::strchr(line, ']');
    if (line[0] != '[' || end == nullptr) continue;
    const std::string name(line + 1, static_cast<size_t>(end - line - 1));
    std::string best;
    size_t best_d = 3;
    bool known = false, tie = false;
    for (const char* k : known_sections) {
      known = known || same_name(name, k);
      const size_t d = distance(name, k);
      if (d > 2 || 3 * d > std::strlen(k)) continue;
      if (d < best_d) {
        best = k;
        best_d = d;
        tie = false;
      } else if (d == best_d) {
        tie = true;
      }
    }
    if (known) continue;
    out.push_back(
        best.empty() || tie
            ? strf("VANTOK.INI: unknown section [%s]; it is not read.",
                   name.c_str())
            : strf("VANTOK.INI: unknown section [%s]; did you mean [%s]?",
                   name.c_str(), best.c_str()));
  }
  return out;
}

std::vector<setting_line> section_keys(const char* text, const char* section) {
  std::vector<setting_line> out;
  if (text == nullptr) return out;
  int32_t pos = find_ini_area(text, section);
  char line[256], key[128], value[128];
  while (get_ini_line(line, 255, &pos, text) != nullptr) {
    strip_string(line);
    if (line[0] == '[') break;
    break_up_ini(line, key, value);
    if (key[0] != '\0') out.push_back({key, value});
  }
  return out;
}

std::vector<std::string> key_findings(
    const std::vector<setting_line>& main_keys,
    const std::vector<setting_line>& area_keys, int wanted_areas) {
  std::vector<std::string> out;
  const struct {
    const char* name;
    const char* other;
    const std::vector<setting_line>& keys;
  } sections[] = {{"MAIN", "AREAS", main_keys}, {"AREAS", "MAIN", area_keys}};
  std::vector<int> unused;
  for (const auto& s : sections) {
    for (const setting_line& l : s.keys) {
      int n = 0;
      if (const setting_key* k = known_key(s.name, l.key, n)) {
        if (std::strstr(k->name, "%d") && n > wanted_areas &&
            std::find(unused.begin(), unused.end(), n) == unused.end())
          unused.push_back(n);
        continue;
      }
      if (known_key(s.other, l.key, n)) {
        out.push_back(
            strf("VANTOK.INI: %s stands in [%s], where it is not "
                 "read; move it to [%s].",
                 l.key.c_str(), s.name, s.other));
        continue;
      }
      std::string near = near_key(s.name, l.key);
      out.push_back(
          near.empty()
              ? strf("VANTOK.INI: unknown key %s in [%s]; it is not read.",
                     l.key.c_str(), s.name)
              : strf("VANTOK.INI: unknown key %s in [%s]; did you mean %s?",
                     l.key.c_str(), s.name, near.c_str()));
    }
  }
  // Without any area, the line that says so covers them all.
  if (wanted_areas > 0)
    for (int n : unused)
      out.push_back(
          strf("VANTOK.INI: AREA%d is not used, as [AREAS] #OFAREAS "
               "is %d; raise #OFAREAS to use it.",
               n, wanted_areas));
  return out;
}

std::string drive_note(const std::string& path) {
  if (char letter = dos_unmapped_drive(path))
    return strf(
        "drive %c: is not mapped; set VANTOK_DRIVE_%c to the Linux "
        "directory that holds drive %c:",
        letter, letter, letter);
  const std::string host = dos_drive_host(path);
  if (host.empty()) return "";
  return strf("on drive %c: that is %s (VANTOK_DRIVE_%c)", upcase(path[0]),
              host.c_str(), upcase(path[0]));
}

std::string dir_finding(const std::string& file, const std::string& what,
                        const std::string& dir, const std::string& fix) {
  if (char letter = dos_unmapped_drive(dir))
    return strf(
        "%s: %s %s is on drive %c:, which is not mapped; set "
        "VANTOK_DRIVE_%c to the Linux directory that holds drive %c:.",
        file.c_str(), what.c_str(), dir.c_str(), letter, letter, letter);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
    return strf(
        "%s: %s %s does not end with a backslash, so file names would be "
        "joined to its last part; write it as %s\\.",
        file.c_str(), what.c_str(), dir.c_str(), dir.c_str());
  std::string_view bare = dir;
  while (!bare.empty() && (bare.back() == '\\' || bare.back() == '/'))
    bare.remove_suffix(1);
  std::vector<dos_found> found;
  if (bare.empty() || (bare.size() == 2 && bare[1] == ':')) return "";
  if (dos_find(bare, dos_attr_directory | dos_attr_hidden, found) &&
      found.size() == 1 && (found[0].attrib & dos_attr_directory))
    return "";
  const std::string note = drive_note(dir);
  return strf("%s: %s %s%s%s%s does not exist; %s.", file.c_str(),
              what.c_str(), dir.c_str(), note.empty() ? "" : " (",
              note.c_str(), note.empty() ? "" : ")", fix.c_str());
}

std::string mend_sentence(mend_kind mend, const std::string& path, int err) {
  finding f;
  f.path = path;
  f.err = err;
  switch (mend) {
    case mend_kind::none:
      return "";
    case mend_kind::write:
      // What the sysop can mend: permissions, or a directory missing.
      if (err != EACCES && err != EPERM && err != EROFS && err != ENOENT)
        return "";
      f.code = finding_code::may_not_write;
      break;
    case mend_kind::database_full:
      f.code = finding_code::database_full;
      break;
    case mend_kind::unknown_area:
      f.code = finding_code::unknown_area;
      break;
    case mend_kind::link:
      f.code = finding_code::not_a_link;
      break;
  }
  return finding_text(f, finding_reader::log);
}

}  // namespace vantok
