// VANTOK.INI into the area table and the global settings.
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

// [MAIN] TICKETS: LINES (also when absent) or KEYWORDS.
ticket_reading read_tickets_setting(ini_info& ini) {
  char value[16] = "LINES";
  read_ini_string(&ini, "MAIN", "TICKETS", value, 15);
  if (same_name(value, "KEYWORDS")) return ticket_reading::keywords;
  if (!same_name(value, "LINES"))
    od_log_printf(
        "VANTOK.INI: TICKETS = %s is neither LINES nor KEYWORDS; tickets are "
        "read by line number",
        value);
  return ticket_reading::lines;
}

// The [LINKS] section: every "address = password" line of it.
std::vector<link_rec> read_links(const ini_info& ini) {
  std::vector<link_rec> out;
  int32_t pos = find_ini_area(ini.text, "LINKS");
  if (pos >= ini.length) return out;
  char line[256];
  while (get_ini_line(line, 255, &pos, ini.text) != nullptr) {
    strip_string(line);
    if (line[0] == '[') break;
    char key[128], value[128];
    break_up_ini(line, key, value);
    if (key[0] != '\0') out.push_back({key, value});
  }
  return out;
}

}  // namespace

bool load_settings(const char* path) {
  sub[0] = net[0] = node[0] = tickdir[0] = na[0] = '\0';
  num_areas = 0;
  std::memset(areas, 0, sizeof areas);
  std::memset(desc, 0, sizeof desc);
  std::memset(areadir, 0, sizeof areadir);
  std::memset(area_replaces, 0, sizeof area_replaces);
  tickets = ticket_reading::lines;
  diz = false;
  links.clear();

  ini_info ini;
  if (open_ini_file(path, &ini) == nullptr) return false;

  read_ini_string(&ini, "MAIN", "SUBTYPE", sub, 8);
  read_ini_string(&ini, "MAIN", "NETNUM", net, 2);
  read_ini_string(&ini, "MAIN", "NODENUM", node, 5);
  read_ini_string(&ini, "MAIN", "TICKDIR", tickdir, 70);
  tickets = read_tickets_setting(ini);
  diz = read_ini_boolean(&ini, "MAIN", "DIZ", "NO") == 1;
  links = read_links(ini);
  read_ini_string(&ini, "AREAS", "#OFAREAS", na, 3);

  int32_t wanted = text_number(na);
  if (wanted < 0) wanted = 0;
  if (wanted > max_areas) {
    // The table has room for 25; reading further would overrun it.
    od_log_printf("VANTOK.INI names %d areas; only the first %d are used.",
                  static_cast<int>(wanted), max_areas);
    wanted = max_areas;
  }
  num_areas = static_cast<int16_t>(wanted);

  for (int n = 1; n <= num_areas; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "AREA%d", n);
    read_ini_string(&ini, "AREAS", key, areas[n - 1],
                    tickets == ticket_reading::keywords ? tag_max : 8);
    std::snprintf(key, sizeof key, "AREA%dDESC", n);
    read_ini_string(&ini, "AREAS", key, desc[n - 1], 56);
    // Reset for every area, so none inherits the previous one's number.
    char scratch[4] = "";
    std::snprintf(key, sizeof key, "AREA%dDIR", n);
    read_ini_string(&ini, "AREAS", key, scratch, 3);
    areadir[n - 1] = static_cast<int16_t>(text_number(scratch));
    std::snprintf(key, sizeof key, "AREA%dREPLACES", n);
    area_replaces[n - 1] = read_ini_boolean(&ini, "AREAS", key, "NO") == 1;
  }
  free_ini_info(&ini);
  net_num = static_cast<int16_t>(text_number(net));
  return true;
}

}  // namespace vantok
