// VANTOK.INI into the area table and the global settings.
#include <cstdio>
#include <cstring>

#include "vantok/globals.h"
#include "vantok/ini.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/text.h"

namespace vantok {

bool load_settings(const char* path) {
  sub[0] = net[0] = node[0] = tickdir[0] = na[0] = '\0';
  num_areas = 0;
  std::memset(areas, 0, sizeof areas);
  std::memset(desc, 0, sizeof desc);
  std::memset(areadir, 0, sizeof areadir);
  std::memset(areadir_given, 0, sizeof areadir_given);

  ini_info ini;
  if (open_ini_file(path, &ini) == nullptr) return false;

  read_ini_string(&ini, "MAIN", "SUBTYPE", sub, 8);
  read_ini_string(&ini, "MAIN", "NETNUM", net, 2);
  read_ini_string(&ini, "MAIN", "NODENUM", node, 5);
  read_ini_string(&ini, "MAIN", "TICKDIR", tickdir, 70);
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
    read_ini_string(&ini, "AREAS", key, areas[n - 1], 8);
    std::snprintf(key, sizeof key, "AREA%dDESC", n);
    read_ini_string(&ini, "AREAS", key, desc[n - 1], 56);
    // Reset for every area, so none inherits the previous one's number.
    char scratch[4] = "";
    std::snprintf(key, sizeof key, "AREA%dDIR", n);
    read_ini_string(&ini, "AREAS", key, scratch, 3);
    areadir[n - 1] = static_cast<int16_t>(text_number(scratch));
    areadir_given[n - 1] = scratch[0] != '\0';
  }
  free_ini_info(&ini);
  net_num = static_cast<int16_t>(text_number(net));
  return true;
}

}  // namespace vantok
