/*
 * Lays out a small board on disk and runs the program in it. The constructor writes the
 * directories, the board's own configuration and VANTOK.INI; a test may then change the public
 * fields, but they reach the INI file only through another write_ini. After ticket has put work in
 * the tick directory and run has started the program, read, list and snapshot show what became of
 * the tree. Relative names are resolved under the temporary root.
 */
#include "bbs_fixture.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace vantok::test {

bbs_fixture::bbs_fixture(board_kind kind) : kind(kind) {
  if (kind == board_kind::wwiv5) {
    for (const char* d :
         {"data", "net", "fsx", "tick", "files/one", "files/two", "cdrom"})
      fs::create_directories(path(d));
    write("config.json", config_json("data", "e/%n/temp", "Test BBS"));
    write("data/networks.json",
          networks_json(
              {{"wwivnet", "vantoknet", "net/", 1, "uuid-vantoknet", ""},
               {"fido", "fsxnet", "fsx/", 2, "uuid-fsxnet", ""}}));
    write(
        "data/dirs.json",
        dirs_json({{"One", "one", "files/one/", 0, 500, {"ONE"}, "uuid-fsxnet"},
                   {"Two", "two", "files/two/", 0, 500, {"TWO"}, "uuid-fsxnet"},
                   {"Disc", "cd", "cdrom/", 0x40, 500, {}, ""}}));
    write("data/subs.json",
          subs_json({{"General", "general", {}},
                     {"New Files", "newfiles", {{"NEWFILE", 0}}},
                     {"Fsx Files", "fsxfiles", {{"FSXFILE", 1}}}}));
    // These fields replace the 4.x defaults from the header and must be set before write_ini,
    // which reads them.
    areas[0].dir = sample_no_dir;
    subtype = "NEWFILE";
    tick = "tick";
    write_ini();
    return;
  }
  for (const char* d :
       {"DATA", "NET1", "TEMP", "TICK", "FILES/ONE", "FILES/TWO", "CDROM"})
    fs::create_directories(path(d));
  write("CONFIG.DAT", config_image("DATA\\", "TEMP\\", "Test BBS", 1));
  write("DATA/NETWORKS.DAT",
        networks_image({{"WWIVnet", "DATA\\", 1}, {"FidoNet", "NET1\\", 2}}));
  // The records hold DOS paths with backslashes, while the directories made above use the host's
  // slashes. Their order gives the numbers that areas refers to: ONE is 0, TWO 1, CD 2.
  write("DATA/DIRS.DAT", dirs_image({{"ONE", "FILES\\ONE\\", 0},
                                     {"TWO", "FILES\\TWO\\", 0},
                                     {"CD", "CDROM\\", 0x40}}));
  write_ini();
}

void bbs_fixture::write(const std::string& rel,
                        const std::string& bytes) const {
  write_file(path(rel), bytes);
}

std::string bbs_fixture::read(const std::string& rel) const {
  // A missing file reads as empty; use exists where the difference matters.
  if (!exists(rel)) return "";
  return read_file(path(rel));
}

bool bbs_fixture::exists(const std::string& rel) const {
  return fs::exists(path(rel));
}

void bbs_fixture::remove(const std::string& rel) const {
  std::error_code ec;
  // The error code is dropped, so removing a file that is not there does not throw.
  fs::remove(path(rel), ec);
}

std::map<std::string, std::string> bbs_fixture::snapshot() const {
  std::map<std::string, std::string> files;
  // Only regular files are recorded, so an empty directory that appears or goes does not change
  // the snapshot.
  for (const auto& e : fs::recursive_directory_iterator(root()))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root()).string()] = read_file(e.path());
  return files;
}

std::vector<std::string> bbs_fixture::list(const std::string& rel) const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path(rel)))
    names.push_back(e.path().filename().string());
  // The iterator gives names in no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

void bbs_fixture::write_ini() const {
  std::string ini = ini_text(tick + (kind == board_kind::wwiv5 ? "/" : "\\"),
                             netnum, "1", subtype, areas);
  // The fixture's tickets are written for the line reader (their Crc is
  // none); a WWIV 5 board reads by keyword unless told otherwise.
  const bool reading_given = main_extra.find("TICKETS") != std::string::npos;
  // 7 is the length of "[MAIN]\n", so the extra lines go directly below that heading, which
  // ini_text has to supply. Each line in main_extra needs its own line end.
  ini.insert(ini.find("[MAIN]\n") + 7,
             kind == board_kind::wwiv5 && !reading_given
                 ? "TICKETS = LINES\n" + main_extra
                 : main_extra);
  // Placed at the very end, so that areas_extra can continue [AREAS] or open a new section.
  write("VANTOK.INI", ini + areas_extra);
}

void bbs_fixture::ticket(const std::string& name, const std::string& area,
                         const std::string& file,
                         const std::string& description,
                         const char* file_bytes) const {
  write(tick + "/" + name, ticket_text(area, file, description));
  // A null pointer leaves a ticket without its file. The bytes are a C string and stop at the
  // first NUL; use write for binary content.
  if (file_bytes) write(tick + "/" + file, file_bytes);
}

run_result bbs_fixture::run(
    const std::vector<std::string>& args,
    std::vector<std::pair<std::string, std::string>> env) const {
  // Both settings go in front of the caller's, giving TZ, VANTOK_TEST_TIME, then env.
  env.insert(env.begin(), {"VANTOK_TEST_TIME", std::to_string(fixture_time)});
  env.insert(env.begin(), {"TZ", "UTC"});
  return run_program(VANTOK_TESTBIN, args, root(), env);
}

run_result bbs_fixture::run_release(
    const std::vector<std::string>& args) const {
  // No fixed time is passed here, so the log does not carry the times that log_entry expects.
  return run_program(VANTOK_BIN, args, root());
}

std::string log_entry(const std::string& text) {
  // 14:05:07 is fixture_time in UTC; the two have to change together, along with the date in
  // log_opening.
  return "> 14:05:07  " + text + "\r\n";
}

std::string log_opening() {
  return "\r\n----------  Sun 05 Jan 103, VANTOK v1.0\r\n" +
         log_entry("VANTOK Beginning Operations");
}

}  // namespace vantok::test
