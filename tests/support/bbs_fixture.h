// A BBS main directory in a fresh temporary directory, written from the
// sample images, and runs of the program in it.
//
// Layout of a 4.x board: CONFIG.DAT, VANTOK.INI; DATA\ (NETWORKS.DAT,
// DIRS.DAT, the .DIR databases, LOCAL.NET of network 0); NET1\ (LOCAL.NET
// of network 1); TEMP\ (work files); TICK\ (tickets); FILES\ONE\,
// FILES\TWO\, CDROM\.
//
// Layout of a WWIV 5 board: config.json, VANTOK.INI; data/ (networks.json,
// dirs.json, subs.json, the .dir databases); net/ (local.net of network 0,
// vantoknet, sysnum 1); fsx/ (network 1, fsxnet, sysnum 2); tick/;
// files/one/, files/two/, cdrom/; no e/1/temp/ (the work files wait in
// data/vantok/, which a run makes). Directory 0 (one) binds
// the area tag ONE, 1 (two) TWO; the sub type NEWFILE is carried on
// network 0, FSXFILE on network 1.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "process.h"
#include "tempdir.h"
#include "vantok/board.h"
#include "vantok/sample.h"

namespace vantok::test {

// 5 January 2003, 14:05:07 UTC: the clock of every fixture run.
constexpr int64_t fixture_time = 1041775507;

class bbs_fixture {
 public:
  // Writes the standard tree of a board of that kind; it goes with the
  // object.
  explicit bbs_fixture(board_kind kind = board_kind::wwiv4);
  bbs_fixture(const bbs_fixture&) = delete;
  bbs_fixture& operator=(const bbs_fixture&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return dir_.file(rel); }

  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void remove(const std::string& rel) const;
  // Every file of the tree (relative path) with its bytes.
  std::map<std::string, std::string> snapshot() const;
  // Names in a directory (relative), sorted.
  std::vector<std::string> list(const std::string& rel) const;

  const board_kind kind;
  // The standard areas: ONE (dir 0), TWO (dir 1), CD (dir 2, a CD-ROM); on
  // a WWIV 5 board ONE names no directory and is filed by its tag.
  std::vector<sample_area> areas = {
      {"ONE", "First area", 0}, {"TWO", "Second area", 1}, {"CD", "Disc", 2}};
  std::string netnum = "0";
  std::string subtype = "7";  // NEWFILE on a WWIV 5 board
  std::string tick = "TICK";  // the tick directory: tick on a WWIV 5 board
  // Lines added to [MAIN] ("TICKETS = KEYWORDS\n"), and text after the
  // [AREAS] section (further AREAn keys, a [LINKS] section).
  std::string main_extra, areas_extra;
  // Rewrites VANTOK.INI from areas, netnum, subtype and the extras.
  void write_ini() const;
  // A ticket and, unless file_bytes is null, its file in the tick
  // directory.
  void ticket(const std::string& name, const std::string& area,
              const std::string& file, const std::string& description,
              const char* file_bytes = "data") const;

  // Runs the test build of the program in root with the fixed clock.
  run_result run(
      const std::vector<std::string>& args = {},
      std::vector<std::pair<std::string, std::string>> env = {}) const;
  // The release build, without hooks.
  run_result run_release(const std::vector<std::string>& args = {}) const;

 private:
  TempDir dir_;
};

// The log text of one entry at the fixture's time: "> 14:05:07  text\r\n".
std::string log_entry(const std::string& text);
// The log's header and start entry at the fixture's time.
std::string log_opening();

}  // namespace vantok::test
