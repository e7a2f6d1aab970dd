// Byte images of a BBS's files, and a complete sample BBS: used by the
// tests' fixtures, the companion tool's "sample" command and the
// benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantok {

// CONFIG.DAT: 5660 bytes with the four fields the program reads.
std::string config_image(const std::string& data_dir,
                         const std::string& temp_dir,
                         const std::string& system_name,
                         uint16_t system_number);

struct sample_network {
  std::string name;
  std::string data_dir;
  uint16_t system_number = 0;
};
// NETWORKS.DAT: 100 bytes per network.
std::string networks_image(const std::vector<sample_network>& networks);

struct sample_dir {
  std::string dbname;
  std::string path;
  uint16_t mask = 0;
};
// DIRS.DAT: 141 bytes per directory.
std::string dirs_image(const std::vector<sample_dir>& dirs);

struct sample_area {
  std::string tag;
  std::string desc;
  int dir = 0;
};
// VANTOK.INI text (LF line ends) for the settings and areas.
std::string ini_text(const std::string& tickdir, const std::string& netnum,
                     const std::string& nodenum, const std::string& subtype,
                     const std::vector<sample_area>& areas);

// A ticket naming area, file and description on lines 1, 4 and 5, with the
// usual keywords between, CR LF line ends.
std::string ticket_text(const std::string& area, const std::string& file,
                        const std::string& description);

}  // namespace vantok
