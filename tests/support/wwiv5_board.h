// The WWIV 5 board of tests/data/wwiv5-board, as WWIV 5.9's own tools lay
// it out before anything else ran, in a fresh temporary directory; what a
// sysop adds to it (area tags, networks, VANTOK.INI, tickets); runs of the
// program in it; and decoders of the files WWIV reads, written here from
// the formats, not taken from the program.
//
// The board (see tests/data/wwiv5-board/listing.txt): config.json with
// datadir "data" and tempdir_format "e/%n/temp" (no e/ exists); data/ with
// dirs.json (0 "Sysop", filename SYSOP, dloads/sysop/; 1 "Miscellaneous",
// filename misc, dloads/misc/; no area tags), networks.json (0 vantoknet,
// wwivnet, dir net/, sysnum 1), subs.json (0 General; 1 VANTOK
// Announcements, sub type VANTOK on network 0); no .dir database, no
// allow.dat, no local.net.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "tempdir.h"

namespace vantok::test {

// vantoknet's uuid, as the board's networks.json has it.
inline constexpr const char* vantoknet_uuid =
    "5d1f3a0e-7c2b-4e8a-9f10-0a1b2c3d4e5f";
// The board's directories, by their number in dirs.json.
inline constexpr int sysop_dir = 0;  // dloads/sysop/, data/SYSOP.dir
inline constexpr int misc_dir = 1;   // dloads/misc/, data/misc.dir

// An area of VANTOK.INI.
struct wwiv5_area {
  std::string tag;
  std::string desc;
  int dir = -1;  // AREAnDIR; -1: none, the area is filed by its tag
};

// A keyword ticket: {"FOO.ZIP", "A description"}, further lines added with
// the with_ calls. Size and Crc are those of the file's bytes given to
// wwiv5_board::ticket.
struct wwiv5_ticket {
  wwiv5_ticket(std::string file, std::string desc = "")
      : file(std::move(file)), desc(std::move(desc)) {}
  std::string area = "FSX_GEN";
  std::string file;
  std::string desc;                // no Desc line when empty
  std::vector<std::string> ldesc;  // one Ldesc line each
  std::string lfile;               // an Lfile line when not empty
  std::string replaces;            // a Replaces line when not empty
  std::string from = "1:234/5";
  std::string to;  // a To line when not empty
  wwiv5_ticket& with_area(std::string v) {
    area = std::move(v);
    return *this;
  }
  wwiv5_ticket& with_ldesc(std::vector<std::string> v) {
    ldesc = std::move(v);
    return *this;
  }
  wwiv5_ticket& with_lfile(std::string v) {
    lfile = std::move(v);
    return *this;
  }
  wwiv5_ticket& with_from(std::string v) {
    from = std::move(v);
    return *this;
  }
  wwiv5_ticket& with_to(std::string v) {
    to = std::move(v);
    return *this;
  }
  wwiv5_ticket& with_replaces(std::string v) {
    replaces = std::move(v);
    return *this;
  }
};

class wwiv5_board {
 public:
  // Every directory and file of the listing. config.json and the three
  // JSON files of data/ are WWIV's own (networks.json's dir pointed at this
  // board's net/); the other files are placeholders, see the .cpp.
  wwiv5_board();
  wwiv5_board(const wwiv5_board&) = delete;
  wwiv5_board& operator=(const wwiv5_board&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return dir_.file(rel); }
  void write(const std::string& rel, const std::string& bytes) const;
  // The file's bytes; "" when it is missing.
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void remove(const std::string& rel) const;
  // Names in a directory (relative), sorted; none when it is missing.
  std::vector<std::string> list(const std::string& rel) const;
  // Every directory (with a trailing '/') and file below root, relative,
  // sorted as listing.txt is: the directories first.
  std::vector<std::string> tree() const;
  // Every file (relative path) with its bytes.
  std::map<std::string, std::string> snapshot() const;

  // JSON files of the board, read and written as WWIV does (4 blanks).
  nlohmann::json json(const std::string& rel) const;
  void write_json(const std::string& rel, const nlohmann::json& j) const;

  // What the sysop adds in WWIV's editor. An area tag on directory dir
  // (its number in dirs.json) for the network of net_uuid:
  // {"area_tag": tag, "net_uuid": net_uuid} appended to its area_tags.
  void bind_tag(int dir, const std::string& tag,
                const std::string& net_uuid = vantoknet_uuid) const;
  // A field of directory dir in dirs.json ("maxfiles", "mask", ...).
  void set_dir(int dir, const std::string& key,
               const nlohmann::json& value) const;
  // A network appended to networks.json (its dir, relative, made): its
  // number.
  // An FTN network given fido_address gets the fido object WWIV's network
  // editor writes, with that address.
  int add_network(const std::string& type, const std::string& name,
                  const std::string& dir, uint16_t sysnum,
                  const std::string& uuid,
                  const std::string& fido_address = "") const;
  // A sub appended to subs.json carrying sub type stype on network net_num.
  void add_sub(const std::string& name, const std::string& filename,
               const std::string& stype, int net_num) const;
  // A new board: no networks set up, no data/networks.json.
  void remove_networks() const;

  // VANTOK.INI, written by write_ini: [MAIN] SUBTYPE, NETNUM, NODENUM = 1,
  // TICKDIR = tick/, TICKETS = KEYWORDS, SETTLE = 0, then main_extra;
  // [AREAS] #OFAREAS and the areas, then areas_extra (lines ending "\n").
  std::string subtype = "VANTOK";
  std::string netnum = "0";
  std::string main_extra, areas_extra;
  std::vector<wwiv5_area> areas = {{"FSX_GEN", "General files", -1}};
  bool areas_section = true;  // false: no [AREAS] at all
  void write_ini() const;

  // The tick directory tick/ (made when missing) and a ticket in it, with
  // the file of t.file holding file_bytes beside it unless there are none.
  static constexpr const char* tick = "tick";
  void ticket(const std::string& name, const wwiv5_ticket& t,
              const std::optional<std::string>& file_bytes = "data") const;
  // Sets a file's modification time (seconds since 1970).
  void set_mtime(const std::string& rel, int64_t when) const;
  // A file's modification time.
  int64_t mtime(const std::string& rel) const;

  // The test build of vantok in root, with the fixed clock of
  // bbs_fixture (fixture_time, TZ=UTC).
  run_result run(
      const std::vector<std::string>& args = {},
      std::vector<std::pair<std::string, std::string>> env = {}) const;

 private:
  TempDir dir_;
};

// The board as most cases want it: FSX_GEN bound to Miscellaneous and
// VANTOK.INI written.
void standard(wwiv5_board& b);

// The companion tool run with args in root, a board's main directory.
run_result util(const std::string& root, const std::vector<std::string>& args);

// Sets a host file's modification time (seconds since 1970).
void set_file_mtime(const std::string& host_path, int64_t when);

// The lines of tests/data/wwiv5-board/listing.txt.
std::vector<std::string> wwiv5_board_listing();
// A file of tests/data/wwiv5-board, by its relative path.
std::string wwiv5_board_file(const std::string& rel);

// One record of a .dir database (144 bytes), decoded.
struct dir_entry {
  std::string name;         // aligned "FOO     .ZIP"
  std::string description;  // up to its NUL
  std::string file_date;    // the field after the uploader (WWIV 5)
  uint16_t mask = 0;        // file_mask; 0x0800: an extended description
  uint32_t time = 0;        // upload time; in the header the newest upload
  uint32_t size = 0;        // in the header: the count
};
// Every record of a database, the header first; a remainder of less than a
// record fails the test.
std::vector<dir_entry> decode_dir(const std::string& bytes);
// The record named aligned_name in a database (the header passed over);
// none when it is not there.
std::optional<dir_entry> record(const std::string& db,
                                const std::string& aligned_name);
// The entries of an extended-description file (.ext): aligned name to
// text, in file order; a torn entry fails the test.
std::vector<std::pair<std::string, std::string>> decode_ext(
    const std::string& bytes);
// The names of allow.dat, in file order; a torn entry fails the test.
std::vector<std::string> decode_allow(const std::string& bytes);
// One record of local.net.
struct net_packet {
  uint16_t to_system = 0, to_user = 0, from_system = 0, main_type = 0,
           minor_type = 0;
  uint32_t time = 0;
  std::string text;  // after the header and its list of systems
};
// The head of the text of the sysop's email of refused and kept tickets
// (main_type 2): its title, sender and date line.
inline std::string sysop_mail_head(const std::string& date) {
  return std::string("VANTOK: tickets for you to mend") + '\0' +
         "VANTOK v1.0 \r\n" + date + "\r\n";
}

// Every record of local.net; a torn one fails the test.
std::vector<net_packet> decode_net(const std::string& bytes);
// The aligned 8.3 form of a name: "foo.zip" gives "FOO     .ZIP".
std::string aligned(const std::string& name);

}  // namespace vantok::test
