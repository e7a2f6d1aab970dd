/*
 * Lays out a throwaway WWIV 5 board in a temporary directory from a listing, lets a test change it
 * and run programs in it, and decodes the binary files found there afterwards. Nothing of the
 * board's files is cached: an edit of a JSON file reads it whole, changes it and writes it back,
 * so later calls and runs see it. VANTOK.INI is the exception, built from the board object's
 * public fields at the moment write_ini is called, so those are set first. The decoders take plain
 * bytes, usually from read, and report torn data as test failures while still returning the whole
 * records before it.
 */
#include "wwiv5_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "bbs_fixture.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

// tests/data/wwiv5-board, found from this file's place in the tree.
fs::path board_source() {
  // The first parent_path gives tests/support, the second tests. Moving this file to another depth
  // of the tree breaks the lookup.
  return fs::path(__FILE__).parent_path().parent_path() / "data" /
         "wwiv5-board";
}

// Overwrites in place, so the image keeps its length and the fixed offsets after it stay right.
// The text must fit inside the image, since replace would lengthen it otherwise. No NUL is
// written: the zero-filled image supplies it.
void put_text(std::string& image, size_t at, const std::string& text) {
  image.replace(at, text.size(), text);
}

// Low byte first: 1 is stored as 01 00.
void put_u16(std::string& image, size_t at, uint16_t v) {
  image[at] = static_cast<char>(v & 0xff);
  image[at + 1] = static_cast<char>(v >> 8);
}

// Low byte first: 34 12 reads as 0x1234. The casts keep a byte of 0x80 or more from being
// sign-extended where char is signed. Callers check beforehand that both bytes exist.
uint16_t u16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

// The low word comes first. The high word is widened before the shift, as a uint16_t would be
// promoted to int and overflow from 0x8000 up.
uint32_t u32(const std::string& b, size_t at) {
  return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}

// A NUL-terminated field's text.
std::string field(const std::string& b, size_t at, size_t width) {
  const std::string f = b.substr(at, width);
  // Without a NUL, find gives npos and the text is the full width of the field.
  return f.substr(0, f.find('\0'));
}

}  // namespace

// Keeps the order of the file, which names directories before files; the constructor relies on
// that to have a directory made before it writes into it.
std::vector<std::string> wwiv5_board_listing() {
  std::istringstream in(wwiv5_board_file("listing.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string wwiv5_board_file(const std::string& rel) {
  return read_file((board_source() / rel).string());
}

// The order of the branches matters: the JSON files copied from the test data are matched by name
// before the general .json case, which would reduce them to an empty object.
wwiv5_board::wwiv5_board() {
  // Ends in a slash like the dir it replaces in networks.json.
  const std::string net_dir = root() + "/net/";
  for (const std::string& entry : wwiv5_board_listing()) {
    if (entry.ends_with("/")) {
      fs::create_directories(path(entry));
    } else if (entry == "config.json" || entry == "data/dirs.json" ||
               entry == "data/subs.json") {
      write(entry, wwiv5_board_file(entry));
    } else if (entry == "data/networks.json") {
      // Only the network's absolute dir names the board's place.
      nlohmann::json j = nlohmann::json::parse(wwiv5_board_file(entry));
      for (auto& n : j["networks"])
        if (n["dir"] == "/srv/bbs/net/") n["dir"] = net_dir;
      write_json(entry, j);
    } else if (entry == "config.dat") {
      // Placeholder: WWIV's stale 4.30-layout copy, with only the data
      // directory (no trailing separator, as WWIV 5 writes it) and the
      // board's name filled in.
      std::string image(5660, '\0');
      // Fills bytes 204 to 207; byte 208 stays zero and ends the string.
      put_text(image, 204, "data");
      put_text(image, 772, "My WWIV BBS");
      write(entry, image);
    } else if (entry == "data/networks.dat") {
      // Placeholder: the 100-byte record WWIV still writes beside
      // networks.json, with its name, absolute dir (cut at 68) and sysnum.
      std::string image(100, '\0');
      put_text(image, 1, "vantoknet");
      // At most 68 bytes from 17 on reach byte 84, so byte 85 stays NUL and the sysnum at 86 is
      // not touched.
      put_text(image, 17, net_dir.substr(0, 68));
      put_u16(image, 86, 1);
      write(entry, image);
    } else if (entry == "data/dirs.dat") {
      // Placeholder: two 141-byte records with the database name and path
      // only; WWIV zeroes some fields of it anyway.
      std::string image(2 * 141, '\0');
      put_text(image, 41, "SYSOP");
      put_text(image, 50, "dloads/sysop/");
      // The second record starts at 141, so its name lies at 182 and its path at 191.
      put_text(image, 141 + 41, "misc");
      put_text(image, 141 + 50, "dloads/misc/");
      write(entry, image);
    } else if (entry.ends_with(".json")) {
      // Placeholders: autoval, conference, sl and wwivd settings, which no
      // ticket tool reads; an empty object keeps them JSON.
      write(entry, "{}\n");
    } else {
      // Placeholders, empty: config.ovr, archiver.dat, names.lst,
      // status.dat, subs.dat, subs.xtr, user.lst, user.qsc and the logs.
      write(entry, "");
    }
  }
}

void wwiv5_board::write(const std::string& rel,
                        const std::string& bytes) const {
  write_file(path(rel), bytes);
}

// A missing file and an empty one look alike here; a test that must tell them apart asks exists.
std::string wwiv5_board::read(const std::string& rel) const {
  return exists(rel) ? read_file(path(rel)) : "";
}

bool wwiv5_board::exists(const std::string& rel) const {
  return fs::exists(path(rel));
}

// With the error code a failure does not throw, and removing a missing file is no error.
void wwiv5_board::remove(const std::string& rel) const {
  std::error_code ec;
  fs::remove(path(rel), ec);
}

std::vector<std::string> wwiv5_board::list(const std::string& rel) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing directory sets ec and yields the end iterator, so the loop does not run. Directory
  // order is unspecified, hence the sort below.
  for (const auto& e : fs::directory_iterator(path(rel), ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> wwiv5_board::tree() const {
  std::vector<std::string> dirs, files;
  for (const auto& e : fs::recursive_directory_iterator(root())) {
    const std::string rel = fs::relative(e.path(), root()).string();
    if (e.is_directory())
      dirs.push_back(rel + "/");
    else
      files.push_back(rel);
  }
  // Sorted apart and then joined, so the result can be compared directly with wwiv5_board_listing.
  std::sort(dirs.begin(), dirs.end());
  std::sort(files.begin(), files.end());
  dirs.insert(dirs.end(), files.begin(), files.end());
  return dirs;
}

// Keyed by relative path, so snapshots taken before and after a run can be compared with ==.
// Directories are left out; tree shows those.
std::map<std::string, std::string> wwiv5_board::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root()))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root()).string()] = read_file(e.path());
  return files;
}

// A missing file reads as "", which parse rejects by throwing, so a test stops here rather than
// working on an empty document.
nlohmann::json wwiv5_board::json(const std::string& rel) const {
  return nlohmann::json::parse(read(rel));
}

void wwiv5_board::write_json(const std::string& rel,
                             const nlohmann::json& j) const {
  // The library's default object type keeps keys sorted, so a rewritten file may order them
  // differently from the copied one.
  write(rel, j.dump(4));
}

void wwiv5_board::bind_tag(int dir, const std::string& tag,
                           const std::string& net_uuid) const {
  nlohmann::json j = json("data/dirs.json");
  // at throws for a directory number that does not exist. The tag is appended without a look for
  // duplicates, so binding it twice lists it twice.
  j["dirs"].at(dir)["area_tags"].push_back(
      {{"area_tag", tag}, {"net_uuid", net_uuid}});
  write_json("data/dirs.json", j);
}

void wwiv5_board::set_dir(int dir, const std::string& key,
                          const nlohmann::json& value) const {
  nlohmann::json j = json("data/dirs.json");
  // Replaces the field's value, or adds the field when the directory has none of that name.
  j["dirs"].at(dir)[key] = value;
  write_json("data/dirs.json", j);
}

// The new network goes last, so its index is its number: on a fresh board, which has only network
// 0, the first call returns 1. Existing numbers stay valid for the subs that refer to them.
int wwiv5_board::add_network(const std::string& type, const std::string& name,
                             const std::string& dir, uint16_t sysnum,
                             const std::string& uuid,
                             const std::string& fido_address) const {
  nlohmann::json j = json("data/networks.json");
  nlohmann::json n = {
      {"type", type},
      {"name", name},
      {"dir", dir},
      {"sysnum", sysnum},
      {"settings", {{"auto_add", false}, {"auto_add_ini", ""}}},
      {"uuid", uuid}};
  // Only the backbone file name uses the upper-case form: "fsxnet" gives "FSXNET.NA", while the
  // name field keeps its case.
  std::string listed = name;
  for (char& c : listed)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!fido_address.empty())
    n["fido"] = {{"fido_address", fido_address},
                 {"nodelist_base", "NODELIST"},
                 {"backbone_filename", listed + ".NA"},
                 {"inbound_dir", "in/"},
                 {"tic_dir", "tic/"},
                 {"unknown_dir", "unknown/"},
                 {"process_tic", false}};
  j["networks"].push_back(n);
  write_json("data/networks.json", j);
  fs::create_directories(path(dir));
  return static_cast<int>(j["networks"].size()) - 1;
}

void wwiv5_board::add_sub(const std::string& name, const std::string& filename,
                          const std::string& stype, int net_num) const {
  nlohmann::json j = json("data/subs.json");
  // The copy brings along every field not set below, so the new sub has the full set of keys. It
  // needs the board's sub 1 to be there, else at throws.
  nlohmann::json sub = j["subs"].at(1);  // as WWIV writes one, then changed
  sub["name"] = name;
  sub["filename"] = filename;
  // Replaces the copied list, so the sub is carried on this one network only. json::array makes it
  // a list even with a single object in it.
  sub["nets"] = nlohmann::json::array({{{"stype", stype},
                                        {"flags", 0},
                                        {"net_num", net_num},
                                        {"host", 0},
                                        {"category", 0}}});
  j["subs"].push_back(sub);
  write_json("data/subs.json", j);
}

// add_network reads this file and so throws once it is gone.
void wwiv5_board::remove_networks() const { remove("data/networks.json"); }

// Uses the fields as they are now; after changing one, call this again, which rewrites the whole
// file.
void wwiv5_board::write_ini() const {
  // main_extra still belongs to [MAIN], and needs its own line ends.
  std::string ini = "[MAIN]\nSUBTYPE = " + subtype + "\nNETNUM = " + netnum +
                    "\nNODENUM = 1\nTICKDIR = " + tick +
                    "/\nTICKETS = KEYWORDS\nSETTLE = 0\n" + main_extra;
  if (!areas_section) {
    // With no [AREAS] header, areas_extra follows [MAIN] directly, so its lines belong there
    // unless it opens a section itself.
    write("VANTOK.INI", ini + areas_extra);
    return;
  }
  ini += "\n[AREAS]\n#OFAREAS = " + std::to_string(areas.size()) + "\n";
  for (size_t i = 0; i < areas.size(); ++i) {
    // Areas are numbered from 1: areas[0] becomes AREA1, AREA1DESC and, if it has one, AREA1DIR.
    const std::string n = "AREA" + std::to_string(i + 1);
    ini +=
        n + " = " + areas[i].tag + "\n" + n + "DESC = " + areas[i].desc + "\n";
    // 0 is a real directory (sysop_dir), so only a negative number leaves the line out.
    if (areas[i].dir >= 0)
      ini += n + "DIR = " + std::to_string(areas[i].dir) + "\n";
  }
  write("VANTOK.INI", ini + areas_extra);
}

// The file has three cases. Bytes, "data" by default, give their Size (4) and Crc and a file
// beside the ticket. An empty string gives Size 0, Crc 00000000 and an empty file. std::nullopt
// gives the same ticket text but writes no file.
void wwiv5_board::ticket(const std::string& name, const wwiv5_ticket& t,
                         const std::optional<std::string>& file_bytes) const {
  const std::string bytes = file_bytes.value_or("");
  // Eight hex digits, padded with zeros, and the NUL.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lX",
                crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                      static_cast<uInt>(bytes.size())));
  // The one address in from serves as Origin, From and Seenby.
  std::string text = "Area " + t.area + "\r\nOrigin " + t.from + "\r\nFrom " +
                     t.from + "\r\nFile " + t.file + "\r\n";
  if (!t.to.empty()) text += "To " + t.to + "\r\n";
  if (!t.lfile.empty()) text += "Lfile " + t.lfile + "\r\n";
  if (!t.desc.empty()) text += "Desc " + t.desc + "\r\n";
  for (const std::string& l : t.ldesc) text += "Ldesc " + l + "\r\n";
  if (!t.replaces.empty()) text += "Replaces " + t.replaces + "\r\n";
  text += "Size " + std::to_string(bytes.size()) + "\r\nCrc " + crc +
          "\r\nCreated by wwiv5_board\r\nSeenby " + t.from + "\r\n";
  fs::create_directories(path(tick));
  write(std::string(tick) + "/" + name, text);
  if (file_bytes) write(std::string(tick) + "/" + t.file, bytes);
}

void wwiv5_board::set_mtime(const std::string& rel, int64_t when) const {
  set_file_mtime(path(rel), when);
}

// write_ini takes the board's fields as they stand, so a test changes them before this call or
// calls write_ini again after it.
void standard(wwiv5_board& b) {
  b.bind_tag(misc_dir, "FSX_GEN");
  b.write_ini();
}

// Passes no environment, so unlike wwiv5_board::run it does not set the fixed clock or TZ.
run_result util(const std::string& root,
                const std::vector<std::string>& args) {
  return run_program(VANTOKUTIL_BIN, args, root);
}

void set_file_mtime(const std::string& host_path, int64_t when) {
  // Sets the access time too, as utime takes both.
  struct utimbuf times = {static_cast<time_t>(when), static_cast<time_t>(when)};
  EXPECT_EQ(utime(host_path.c_str(), &times), 0) << host_path;
}

int64_t wwiv5_board::mtime(const std::string& rel) const {
  struct stat st;
  EXPECT_EQ(stat(path(rel).c_str(), &st), 0) << rel;
  return st.st_mtime;
}

run_result wwiv5_board::run(
    const std::vector<std::string>& args,
    std::vector<std::pair<std::string, std::string>> env) const {
  // Both pairs go in front of the caller's, giving TZ, VANTOK_TEST_TIME, then env. env is a copy,
  // so the caller's list is unchanged.
  env.insert(env.begin(), {"VANTOK_TEST_TIME", std::to_string(fixture_time)});
  env.insert(env.begin(), {"TZ", "UTC"});
  return run_program(VANTOK_TESTBIN, args, root(), env);
}

std::vector<dir_entry> decode_dir(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 144, 0u) << "a torn database record";
  std::vector<dir_entry> recs;
  // Only whole records are decoded: 300 bytes fail the check above, yield two records and leave 12
  // bytes unread.
  for (size_t at = 0; at + 144 <= bytes.size(); at += 144) {
    dir_entry r;
    r.name = field(bytes, at, 13);
    r.description = field(bytes, at + 13, 59);
    r.file_date = field(bytes, at + 118, 9);
    r.mask = u16(bytes, at + 134);
    r.time = u32(bytes, at + 136);
    r.size = u32(bytes, at + 140);
    recs.push_back(r);
  }
  return recs;
}

std::optional<dir_entry> record(const std::string& db,
                                const std::string& aligned_name) {
  std::vector<dir_entry> recs = decode_dir(db);
  // Starts at 1 to pass over the header, and so finds nothing in an empty database. The match is
  // exact, padding included, so names go through aligned first.
  for (size_t i = 1; i < recs.size(); ++i)
    if (recs[i].name == aligned_name) return recs[i];
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> decode_ext(
    const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> entries;
  size_t at = 0;
  // An entry is a 13-byte name, a 2-byte length and the text, so one with 20 bytes of text puts
  // the next 35 bytes further on.
  while (at + 15 <= bytes.size()) {
    EXPECT_EQ(bytes[at + 12], '\0') << "an entry's name is not terminated";
    const size_t len = u16(bytes, at + 13);
    // Leaves at on the start of the torn entry, which makes the check after the loop fail.
    if (at + 15 + len > bytes.size()) break;
    entries.emplace_back(field(bytes, at, 13), bytes.substr(at + 15, len));
    at += 15 + len;
  }
  EXPECT_EQ(at, bytes.size()) << "a torn extended-description entry";
  return entries;
}

std::vector<std::string> decode_allow(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 13, 0u) << "a torn allow.dat entry";
  std::vector<std::string> names;
  // Each entry is 12 characters of aligned name and a NUL, so 26 bytes hold two names.
  for (size_t at = 0; at + 13 <= bytes.size(); at += 13) {
    EXPECT_EQ(bytes[at + 12], '\0') << "an entry is not terminated";
    names.push_back(field(bytes, at, 13));
  }
  return names;
}

std::vector<net_packet> decode_net(const std::string& bytes) {
  std::vector<net_packet> packets;
  size_t at = 0;
  while (at + 24 <= bytes.size()) {
    net_packet p;
    p.to_system = u16(bytes, at);
    p.to_user = u16(bytes, at + 2);
    p.from_system = u16(bytes, at + 4);
    p.main_type = u16(bytes, at + 8);
    p.minor_type = u16(bytes, at + 10);
    p.time = u32(bytes, at + 14);
    // The text follows the 24-byte header and a list of 2-byte system numbers, counted at offset
    // 12. With 3 systems and 100 bytes of text it starts at 30 and the next record at 130.
    const size_t start = at + 24 + 2u * u16(bytes, at + 12);
    const size_t len = u32(bytes, at + 18);
    // A record that runs past the end is not returned, and at stays on its start for the final
    // check to catch.
    if (start + len > bytes.size()) break;
    p.text = bytes.substr(start, len);
    packets.push_back(p);
    at = start + len;
  }
  EXPECT_EQ(at, bytes.size()) << "a torn local.net record";
  return packets;
}

std::string aligned(const std::string& name) {
  std::string up;
  for (char c : name)
    up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Splits at the first dot. resize pads a short part and cuts a long one, so the result has 12
  // characters in every case: "longfilename.text" gives "LONGFILE.TEX", and "README", with no dot,
  // gives "README  ." and three blanks.
  const size_t dot = up.find('.');
  std::string base = up.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : up.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return base + "." + ext;
}

}  // namespace vantok::test
