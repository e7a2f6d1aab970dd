// VANTOK.INI into the area table and the global settings.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vantok/dos.h"
#include "vantok/globals.h"
#include "vantok/ini.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// A count of [MAIN]: the default when the key is missing or empty, never
// below 0.
int32_t setting_number(ini_info* ini, const char* key, int32_t fallback) {
  char text[12] = "";
  read_ini_string(ini, "MAIN", key, text, 10);
  if (text[0] == '\0') return fallback;
  int32_t v = text_number(text);
  return v < 0 ? 0 : v;
}

// [MAIN] TICKETS: LINES (also when absent) or KEYWORDS.
ticket_reading read_tickets_setting(ini_info& ini,
                                    std::vector<std::string>& out) {
  char value[16] = "LINES";
  read_ini_string(&ini, "MAIN", "TICKETS", value, 15);
  if (same_name(value, "KEYWORDS")) return ticket_reading::keywords;
  if (!same_name(value, "LINES"))
    out.push_back(
        strf("VANTOK.INI: TICKETS = %s is neither LINES nor KEYWORDS; "
             "tickets are read by line number, set TICKETS in [MAIN] to one "
             "of them.",
             value));
  return ticket_reading::lines;
}

// A YES or NO key, NO when absent; anything else reads as NO.
bool read_yes(ini_info& ini, const char* section, const char* key,
              std::vector<std::string>& out) {
  const int16_t v = read_ini_boolean(&ini, section, key, "NO");
  if (v < 0)
    out.push_back(
        strf("VANTOK.INI: %s in [%s] is neither YES nor NO; it "
             "reads as NO.",
             key, section));
  return v == 1;
}

// The lines of the settings that make a run file nothing or file into the
// wrong place, once the keys are read.
void area_findings(const std::vector<setting_line>& area_keys,
                   const char* posted, std::vector<std::string>& out) {
  if (num_areas <= 0)
    out.push_back(
        "VANTOK.INI: no areas ([AREAS] #OFAREAS is missing or 0); every "
        "ticket is renamed to .BAD, set #OFAREAS and the AREAn keys.");
  for (int n = 1; n <= num_areas; ++n) {
    const std::string key = strf("AREA%dDIR", n);
    bool number = false;
    for (const setting_line& l : area_keys)
      if (same_name(l.key.c_str(), key.c_str())) {
        const char* v = l.value.c_str();
        while (*v == ' ' || *v == '\t') ++v;
        if (*v == '+' || *v == '-') ++v;
        number = *v >= '0' && *v <= '9';
        break;
      }
    // A WWIV 5 board files an area without one by its area tag.
    const bool by_tag = board == board_kind::wwiv5 && !areadir_given[n - 1];
    if (!number && !by_tag)
      out.push_back(
          strf("VANTOK.INI: %s is missing or holds no number; the "
               "files of the area %s go into directory 0, set %s "
               "in [AREAS].",
               key.c_str(), areas[n - 1], key.c_str()));
  }
  if (posted[0] != '\0' && !same_name(posted, "KEEP") &&
      !same_name(posted, "REMOVE"))
    out.push_back(
        strf("VANTOK.INI: POSTED = %s is neither KEEP nor REMOVE; "
             "work files are kept, set POSTED in [MAIN] to one of "
             "them.",
             posted));
}

}  // namespace

bool load_settings(const char* path, bool dry_run,
                   std::vector<std::string>* findings) {
  sub[0] = net[0] = node[0] = tickdir[0] = na[0] = '\0';
  num_areas = 0;
  remove_posted = false;
  keep_days = 14;
  settle_seconds = 30;
  std::memset(areas, 0, sizeof areas);
  std::memset(desc, 0, sizeof desc);
  std::memset(areadir, 0, sizeof areadir);
  std::memset(areadir_given, 0, sizeof areadir_given);
  std::memset(area_replaces, 0, sizeof area_replaces);
  tickets = ticket_reading::lines;
  diz = false;
  links.clear();

  std::vector<std::string> scratch;
  std::vector<std::string>& out = findings ? *findings : scratch;
  const bool missing = !exist(path);
  if (missing && dry_run) {
    // A dry run creates nothing: the settings are those of an empty file.
    out.push_back(
        strf("%s: not found; a run creates it empty and files "
             "nothing, write one (vantokutil sample writes a full "
             "example).",
             path));
    return true;
  }

  ini_info ini;
  if (open_ini_file(path, &ini) == nullptr) return false;
  if (missing)
    out.push_back(
        strf("%s: not found; it was created empty, so nothing is "
             "filed, write one (vantokutil sample writes a full "
             "example).",
             path));
  // Taken before the reads, which insert the defaults of missing keys.
  const std::vector<setting_line> main_keys = section_keys(ini.text, "MAIN");
  const std::vector<setting_line> area_keys = section_keys(ini.text, "AREAS");

  char posted[7] = "";
  read_ini_string(&ini, "MAIN", "SUBTYPE", sub, 8);
  read_ini_string(&ini, "MAIN", "NETNUM", net, 2);
  read_ini_string(&ini, "MAIN", "NODENUM", node, 5);
  read_ini_string(&ini, "MAIN", "TICKDIR", tickdir, 70);
  read_ini_string(&ini, "MAIN", "POSTED", posted, 6);
  remove_posted = same_name(posted, "REMOVE");
  keep_days = setting_number(&ini, "KEEPDAYS", 14);
  settle_seconds = setting_number(&ini, "SETTLE", 30);
  tickets = read_tickets_setting(ini, out);
  diz = read_yes(ini, "MAIN", "DIZ", out);
  for (const setting_line& l : section_keys(ini.text, "LINKS"))
    links.push_back({l.key, l.value});
  read_ini_string(&ini, "AREAS", "#OFAREAS", na, 3);

  int32_t wanted = text_number(na);
  if (wanted < 0) wanted = 0;
  if (wanted > max_areas) {
    // The table has room for 25; reading further would overrun it.
    od_log_printf("VANTOK.INI names %d areas; only the first %d are used.",
                  static_cast<int>(wanted), max_areas);
  }
  num_areas = static_cast<int16_t>(std::min<int32_t>(wanted, max_areas));

  for (int n = 1; n <= num_areas; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "AREA%d", n);
    read_ini_string(&ini, "AREAS", key, areas[n - 1],
                    tickets == ticket_reading::keywords ? tag_max : 8);
    std::snprintf(key, sizeof key, "AREA%dDESC", n);
    read_ini_string(&ini, "AREAS", key, desc[n - 1], 56);
    // Reset for every area, so none inherits the previous one's number.
    char number[4] = "";
    std::snprintf(key, sizeof key, "AREA%dDIR", n);
    read_ini_string(&ini, "AREAS", key, number, 3);
    areadir[n - 1] = static_cast<int16_t>(text_number(number));
    areadir_given[n - 1] = number[0] != '\0';
    std::snprintf(key, sizeof key, "AREA%dREPLACES", n);
    area_replaces[n - 1] = read_yes(ini, "AREAS", key, out);
  }
  free_ini_info(&ini);
  net_num = static_cast<int16_t>(text_number(net));

  if (!missing) {
    std::vector<std::string> keys =
        key_findings(main_keys, area_keys, static_cast<int>(wanted));
    out.insert(out.end(), keys.begin(), keys.end());
    area_findings(area_keys, posted, out);
  }
  return true;
}

}  // namespace vantok
