// Storage of the run's global tables. Start-up fills them.
#include "vantok/globals.h"

#include <cstdio>

#include "vantok/dos.h"

namespace vantok {

board_kind board = board_kind::wwiv4;
bbs_config syscfg;
// Null until a table is set, which find_network checks before it indexes.
network_rec* net_networks = nullptr;
int16_t net_num_max = 0;
dir_rec* directories = nullptr;
uint16_t num_dirs = 0;
std::vector<uint32_t> dir_maxfiles;

char areas[max_areas][tag_max + 1];
char desc[max_areas][81];
int16_t areadir[max_areas];
bool areadir_given[max_areas];
int16_t num_areas = 0;
char na[4];
char tickdir[81];
char sub[81];
char net[81];
int16_t net_num = 0;
char node[81];
int32_t keep_days = 14;
int32_t settle_seconds = 30;
size_t batch_tickets = 1000;
ticket_reading tickets = ticket_reading::lines;
bool diz = false;
bool area_replaces[max_areas];
std::vector<link_rec> links;
bool remove_posted = false;

// Just large enough for what format_date writes: eight characters and a NUL.
char date[9];

// Needs nine bytes at out. Each part is cut to two digits by % 100, so the text always fits: 5
// March 2024 gives "03/05/24".
void format_date(char* out, int64_t t) {
  dos_datetime d = dos_localtime(t);
  std::snprintf(out, 9, "%02u/%02u/%02u", static_cast<unsigned>(d.month) % 100u,
                static_cast<unsigned>(d.day) % 100u,
                static_cast<unsigned>(d.year) % 100u);
}

// Takes an int, so a negative number is refused here rather than wrapping; with num_dirs 3, only 0
// to 2 are found.
const dir_rec* find_dir(int dirnum) {
  if (directories == nullptr || dirnum < 0 || dirnum >= num_dirs)
    return nullptr;
  return &directories[dirnum];
}

const network_rec* find_network(int netnum) {
  if (net_networks == nullptr || netnum < 0 || netnum >= net_num_max)
    return nullptr;
  // Points into the table itself, so it lasts only as long as that table.
  return &net_networks[netnum];
}

}  // namespace vantok
