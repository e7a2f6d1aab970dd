// Byte images of a BBS's files, and a complete sample BBS: used by the
// tests' fixtures, the companion tool's "sample" command and the
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
  int dir = 0;  // sample_no_dir: no AREAnDIR line
};
// An area without AREAnDIR: a WWIV 5 board files it by its area tag.
constexpr int sample_no_dir = -1;
// VANTOK.INI text (LF line ends) for the settings and areas, with SETTLE = 0
// (the files of a test are written just before its run).
std::string ini_text(const std::string& tickdir, const std::string& netnum,
                     const std::string& nodenum, const std::string& subtype,
                     const std::vector<sample_area>& areas);

// A WWIV 5 board's files, as its configuration program writes them.
// config.json: the data directory, the temporary directory of each
// instance (%n for its number) and the board's name.
std::string config_json(const std::string& datadir,
                        const std::string& tempdir_format,
                        const std::string& systemname);
struct wwiv5_network {
  std::string type;  // "wwivnet", "fido", ...
  std::string name;
  std::string dir;  // ends with "/"
  uint16_t sysnum = 0;
  std::string uuid;
  std::string fido_address;  // an FTN network's: this board's address
};
// data/networks.json.
std::string networks_json(const std::vector<wwiv5_network>& networks);
struct wwiv5_dir {
  std::string name;      // shown to users
  std::string filename;  // the database's base name
  std::string path;      // ends with "/"
  uint16_t mask = 0;
  uint32_t maxfiles = 500;
  std::vector<std::string> area_tags;  // bound to net_uuid
  std::string net_uuid;
};
// data/dirs.json.
std::string dirs_json(const std::vector<wwiv5_dir>& dirs);
struct wwiv5_sub {
  std::string name;
  std::string filename;
  // The networks the sub is bound to: sub type and network number.
  std::vector<std::pair<std::string, int>> nets;
};
// data/subs.json.
std::string subs_json(const std::vector<wwiv5_sub>& subs);

// A ticket naming area, file and description on lines 1, 4 and 5, with the
// usual keywords between, CR LF line ends.
std::string ticket_text(const std::string& area, const std::string& file,
                        const std::string& description);

// A ticket as today's processors write it, every line by keyword; File and
// Desc stand on lines 4 and 5, so reading by line number takes it too.
struct ticket_lines {
  std::string area, file, desc;
  std::vector<std::string> ldesc;  // an Ldesc line each, after Desc
  uint64_t size = 0;
  uint32_t crc = 0;  // CRC-32 of the file
  int64_t date = 0;  // the file's time, seconds since 1970
  std::string origin = "0:0/0", from = "0:0/0", to = "0:0/0";
  std::string pw;  // written only when not empty
  std::string program = "vantokutil";
};
std::string keyword_ticket_text(const ticket_lines& t);
// The CRC-32 of bytes (that of ZIP and zlib).
uint32_t crc_of_bytes(std::string_view bytes);

// The shape of a sample BBS.
struct sample_options {
  int areas = 3;            // areas in VANTOK.INI, 1 to 25
  int tickets = 8;          // tickets in TICK\, at least 0
  size_t file_size = 1024;  // bytes of each received file
  // Whether the last tickets are faulty: the last names an unknown area,
  // the one before it a file that was not received, the one before that a
  // damaged file (its Crc does not match), the one before that a
  // duplicate of a file that the area holds already, with its record, and
  // the one before that a file the mailer saved under another name (FILE.1,
  // its name having been taken), which its Size and Crc find. Each needs
  // that many tickets.
  bool faults = true;
  // A WWIV 5 board instead of a 4.x one.
  bool wwiv5 = false;
};

// The area tags of a sample BBS with n areas: UTILS, GAMES, TEXTS, then
// AREA04, AREA05 ...
std::vector<sample_area> sample_areas(int n);

// Writes a complete sample BBS into dir (a DOS path; created when missing,
// its parent must exist):
//   CONFIG.DAT    data dir DATA, temp dir TEMP, "Vantok Sample BBS", 1
//   VANTOK.INI    the areas, each filing into its own directory, commented;
//                 WORKDIR = WORK\ for the announcement work files
//   DATA          NETWORKS.DAT (WWIVnet in DATA, FidoNet in NET1),
//                 DIRS.DAT (SYSOP, one per area under FILES, CDROM as a
//                 CD-ROM directory)
//   NET1, TEMP, WORK, FILES/<tag>, CDROM
//   TICK          SMP00001.TIC ... with SMP00001.ZIP ..., round the areas,
//                 read by keyword (TICKETS = KEYWORDS)
// With options.wwiv5, a WWIV 5 board instead, in WWIV 5's lower case:
//   config.json   data dir data, temp dir e/%n/temp, "Vantok Sample BBS"
//   VANTOK.INI    SUBTYPE NEWFILE; the areas, filed by their area tags
//                 but the third, which names its directory
//   data          networks.json (vantoknet in net/vantoknet/, fsxnet in
//                 net/fsxnet/), dirs.json (sysop, one per area under
//                 dloads/ binding its tag, cdrom), subs.json (a local
//                 sub and the announcement sub of type NEWFILE)
//   net/..., dloads/<tag>, cdrom (no e/1/temp: the work files wait in
//                 data/vantok/, which the run makes)
//   tick          the tickets and their files, as for a 4.x board
// Every path inside is relative, so the tree works wherever it lies; run
// vantok in dir. Refuses a dir that already holds a CONFIG.DAT or a
// config.json. False with why naming the file and the cause when something
// cannot be written.
bool write_sample_bbs(const std::string& dir, const sample_options& options,
                      std::string& why);

}  // namespace vantok
