#include "walk.h"

#include <sys/mount.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "bbs_fixture.h"
#include "images.h"
#include "tempdir.h"
#include "test_text.h"
#include "vantok/sample.h"
#include "wwiv5_board.h"
#include "archive_file.h"

namespace fs = std::filesystem;

namespace vantok::test::walk {
namespace {

using namespace faults;

// A NUL-terminated text field.
std::string text_at(const std::string& s, size_t at, size_t width) {
  std::string f = s.substr(at, width);
  return f.substr(0, f.find('\0'));
}

constexpr size_t rec = 144;

// The name on disk of an aligned name: the padding dropped.
std::string unaligned(const std::string& a) {
  std::string base = a.substr(0, 8), ext = a.size() > 9 ? a.substr(9) : "";
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') == std::string::npos
                ? 0
                : ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

// An announcement entry: its FILENAME line, then the description lines.
std::string entry_text(const std::vector<std::string>& lines) {
  std::string text = "\0037FILENAME   : \0031" + lines.at(0) + "\r\n";
  for (size_t i = 1; i < lines.size(); ++i)
    text += (i == 1 ? "\0037DESCRITION : \0031" : "             ") + lines[i] +
            "\r\n";
  return text;
}

// ---- the main road: a 4.x board read by line number ----

const std::string dup_original = "the sysop's own DUP.ZIP";

std::string full_dir() {
  std::vector<std::string> records;
  records.reserve(32767);
  for (int i = 0; i < 32767; ++i) {
    char name[13];
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    records.push_back(file_record(aligned(name), "Filler", 1));
  }
  return database(records, 998u);
}

// The BBS (run in BBS/ of a fresh directory; OUTSIDE/ lies beside it):
//   areas ONE (FILES/ONE, database with two records and their files), TWO
//   (FILES/TWO, database with the sysop's own DUP.ZIP), THREE (FILES/THREE,
//   no database yet), CD (CDROM/, a CD-ROM directory) and FULL (FILES/FULL,
//   a database of 32767 records); LOCAL.NET with one earlier record;
//   TEMP/ONE.TMP from an earlier run;
//   TICK/T01.TIC .. T12.TIC: seven files for ONE, TWO and THREE (one of
//   30000 bytes: two copy blocks, one of exactly one block, one empty), an
//   existing destination (DUP.ZIP), an unknown area, a file not received,
//   one for the CD-ROM area and one for the full database.
road make_main_road() {
  road r;
  r.name = "main";
  r.tick = "TICK";
  r.local_net = "DATA/LOCAL.NET";
  r.data = "DATA";
  r.work_dirs = {"TEMP"};
  r.areas = {
      {"ONE", "First area", "FILES/ONE", "DATA/ONE.DIR"},
      {"TWO", "Second area", "FILES/TWO", "DATA/TWO.DIR"},
      {"THREE", "Third area", "FILES/THREE", "DATA/THREE.DIR"},
      {"CD", "Disc area", "CDROM", "DATA/CD.DIR", false},
      {"FULL", "Full area", "FILES/FULL", "DATA/FULL.DIR", false},
  };
  const uint16_t masks[] = {0, 0, 0, 0x40, 0};
  struct t {
    const char *name, *area, *file, *desc;
    std::optional<std::string> bytes;
    std::set<std::string> outcomes;
  };
  // A file not received is kept, a CD-ROM area refuses before anything
  // is copied, an existing destination or a full database keeps or
  // refuses its ticket.
  const std::vector<t> tickets = {
      {"T01", "ONE", "a1.zip", "First file", filler(30000, 'a'), {"filed"}},
      {"T02", "TWO", "b1.zip", "Second file", filler(700, 'b'), {"filed"}},
      {"T03", "ONE", "a2.zip", "Third file", filler(64, 'c'), {"filed"}},
      {"T04", "TWO", "dup.zip", "Already there", filler(90, 'd'),
       {"kept", "refused"}},
      {"T05", "NOPE", "x.zip", "Unknown area", filler(10, 'e'), {"refused"}},
      {"T06", "THREE", "c1.zip", "Sixth file", filler(5000, 'f'), {"filed"}},
      {"T07", "ONE", "gone.zip", "Never received", std::nullopt, {"kept"}},
      {"T08", "CD", "disc.zip", "For the disc", filler(40, 'g'), {"refused"}},
      {"T09", "FULL", "more.zip", "No room", filler(50, 'h'),
       {"kept", "refused"}},
      {"T10", "THREE", "c2.zip", "Tenth file", filler(1, 'i'), {"filed"}},
      {"T11", "TWO", "b2.zip", "Empty file", std::string(), {"filed"}},
      {"T12", "ONE", "a3.zip", "One block", filler(25000, 'j'), {"filed"}},
  };
  tree& b = r.bbs;
  b["CONFIG.DAT"] = config_image("DATA\\", "TEMP\\", "Test BBS", 1);
  b["DATA/NETWORKS.DAT"] = networks_image({{"WWIVnet", "DATA\\", 1}});
  std::vector<sample_dir> dirs;
  std::vector<sample_area> ini_areas;
  for (size_t i = 0; i < r.areas.size(); ++i) {
    std::string dos_dir = r.areas[i].dir;
    std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
    dirs.push_back({r.areas[i].tag, dos_dir + "\\", masks[i]});
    ini_areas.push_back(
        {r.areas[i].tag, r.areas[i].desc, static_cast<int>(i)});
    b[r.areas[i].dir + "/"] = "";
  }
  b["DATA/DIRS.DAT"] = dirs_image(dirs);
  b["VANTOK.INI"] = ini_text("TICK\\", "0", "1", "7", ini_areas);
  b["DATA/ONE.DIR"] = database({file_record("OLD     .ZIP", "From before", 11),
                                file_record("OLDER   .ARJ", "Older still", 22)},
                               1000000000u);
  b["FILES/ONE/OLD.ZIP"] = filler(11, 'k');
  b["FILES/ONE/OLDER.ARJ"] = filler(22, 'l');
  b["DATA/TWO.DIR"] =
      database({file_record("DUP     .ZIP", "The sysop's own",
                            static_cast<uint32_t>(dup_original.size()))},
               999u);
  b["FILES/TWO/DUP.ZIP"] = dup_original;
  b["DATA/FULL.DIR"] = full_dir();
  b["DATA/LOCAL.NET"] = packet("EARLIER", "earlier body\r\n");
  const std::string old_entry = announcement("old.zip", "From before");
  b["TEMP/ONE.TMP"] = heading("ONE", "First area") + old_entry;
  r.earlier_entries["ONE"] = {old_entry};
  for (const t& k : tickets) {
    ticket_def d;
    d.name = k.name;
    d.area = k.area;
    d.file = k.file;
    d.bytes = k.bytes;
    if (d.area != "NOPE") d.filed_as = upper(k.file);
    d.desc = k.desc;
    d.lines = {upper(k.file), k.desc};
    d.outcomes = k.outcomes;
    b["TICK/" + d.name + ".TIC"] = ticket_text(k.area, k.file, k.desc);
    if (k.bytes) b["TICK/" + d.file] = *k.bytes;
    r.tickets.push_back(d);
  }
  return r;
}

// ---- the keyword feed, on a 4.x board and on a WWIV 5 one ----

uint32_t crc_of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uInt>(bytes.size())));
}

// ---- the journal ----

// The frames of a journal: each record's kind and payload, up to the first
// one torn or damaged (at: where that one begins).
struct frame_view {
  size_t at, end;
  std::string payload;
};
std::vector<frame_view> frames_of(const std::string& b, size_t& at) {
  std::vector<frame_view> out;
  at = 0;
  while (b.size() - at >= 12 && b.compare(at, 4, "VTJ2") == 0) {
    const uint32_t n = get32(b, at + 4);
    if (n == 0 || b.size() - at - 12 < n ||
        crc_of(b.substr(at + 12, n)) != get32(b, at + 8))
      break;
    out.push_back({at, at + 12 + n, b.substr(at + 12, n)});
    at += 12 + n;
  }
  return out;
}

// The ticket's name in the walk ("T01") from its DOS path.
std::string ticket_name(const std::string& path) {
  std::string n = path.substr(path.find_last_of("\\/") + 1);
  return n.substr(0, n.rfind('.'));
}

struct keyword_ticket {
  std::string area, file, desc, replaces;
  std::string bytes;
  bool wrong_crc = false;
};

std::string keyword_text(const keyword_ticket& k) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X",
                crc_of(k.bytes) ^ (k.wrong_crc ? 1u : 0u));
  std::string s = "Area " + k.area + "\r\nOrigin 1:234/5\r\nFrom 1:234/5\r\n" +
                  "File " + k.file + "\r\n";
  if (!k.desc.empty()) s += "Desc " + k.desc + "\r\n";
  if (!k.replaces.empty()) s += "Replaces " + k.replaces + "\r\n";
  return s + "Size " + std::to_string(k.bytes.size()) + "\r\nCrc " + crc +
         "\r\nCreated by the walk\r\nSeenby 1:234/5\r\n";
}

// The feed's areas: UTILS (Replaces allowed) holds OLDUTIL1.ZIP,
// OLDUTIL2.ZIP, SAME.ZIP, ENIGMA~1.ZIP (the alias of an earlier long name)
// and README.TXT, each with its record; GAMES is empty, with no database
// yet. The tickets:
//   K01 newutil.zip, Replaces OLDUTIL*.ZIP: filed, both old files go;
//   K02 game.zip without a Desc: described by its FILE_ID.DIZ;
//   K03 enigma-bbs-0.3.zip: ENIGMA~1.ZIP holds another file, so ENIGMA~2;
//   K04 same.zip, as the area holds it: a duplicate;
//   K05 enigma-bbs-0.2.zip, as ENIGMA~1.ZIP holds it: a duplicate;
//   K06 readme.txt, Replaces README.TXT: the same name, other contents;
//   K07 bad.zip whose Crc is wrong: refused.
struct feed {
  std::vector<std::pair<std::string, std::string>> utils_files;  // capitals
  std::vector<std::string> utils_records;
};

feed keyword_feed(road& r, bool wwiv5) {
  auto disk = [&](const std::string& n) { return wwiv5 ? lower(n) : n; };
  feed f;
  const std::string enigma1 = filler(800, 'm'), same = filler(300, 'n');
  f.utils_files = {{"OLDUTIL1.ZIP", filler(11, 'o')},
                   {"OLDUTIL2.ZIP", filler(12, 'p')},
                   {"SAME.ZIP", same},
                   {"ENIGMA~1.ZIP", enigma1},
                   {"README.TXT", filler(40, 'q')}};
  for (const auto& [name, bytes] : f.utils_files)
    f.utils_records.push_back(file_record(aligned(name), "Earlier " + name,
                                          static_cast<uint32_t>(bytes.size())));
  const std::string game = zip_of(
      {{"GAME.EXE", filler(2000, 'r')},
       {"FILE_ID.DIZ", "Space game\r\nfor two players\r\n"}});
  struct k {
    const char* name;
    keyword_ticket t;
    std::string filed_as, desc;
    std::vector<std::string> lines, replaces;
    std::set<std::string> outcomes;
  };
  const std::vector<k> ks = {
      {"K01",
       {"UTILS", "newutil.zip", "New utility", "OLDUTIL*.ZIP",
        filler(3000, 's')},
       "NEWUTIL.ZIP",
       "New utility",
       {"NEWUTIL.ZIP", "New utility"},
       {"OLDUTIL1.ZIP", "OLDUTIL2.ZIP"},
       {"filed"}},
      {"K02",
       {"games", "game.zip", "", "", game},
       "GAME.ZIP",
       "Space game",
       {"GAME.ZIP", "Space game", "for two players"},
       {},
       {"filed"}},
      {"K03",
       {"UTILS", "enigma-bbs-0.3.zip", "Enigma BBS", "", filler(900, 't')},
       "ENIGMA~2.ZIP",
       "Enigma BBS",
       {"ENIGMA~2.ZIP (enigma-bbs-0.3.zip)", "Enigma BBS"},
       {},
       {"filed"}},
      {"K04",
       {"UTILS", "same.zip", "The same again", "", same},
       "SAME.ZIP",
       "",
       {},
       {},
       {"duplicate"}},
      {"K05",
       {"Utils", "enigma-bbs-0.2.zip", "The older one", "", enigma1},
       "ENIGMA~1.ZIP",
       "",
       {},
       {},
       {"duplicate"}},
      {"K06",
       {"UTILS", "readme.txt", "New readme", "README.TXT", filler(50, 'u')},
       "README.TXT",
       "New readme",
       {"README.TXT", "New readme"},
       {},
       {"filed"}},
      {"K07",
       {"GAMES", "bad.zip", "Damaged", "", filler(60, 'v'), true},
       "BAD.ZIP",
       "",
       {},
       {},
       {"refused"}},
  };
  for (const k& x : ks) {
    ticket_def d;
    d.name = x.name;
    d.area = upper(x.t.area);
    d.file = x.t.file;
    d.bytes = x.t.bytes;
    d.filed_as = disk(x.filed_as);
    d.desc = x.desc;
    d.lines = x.lines;
    // Announced under the name the board holds, a long name beside it as
    // the ticket gives it.
    if (wwiv5 && !d.lines.empty()) {
      std::string& l = d.lines[0];
      const size_t blank = l.find(' ');
      l = lower(l.substr(0, blank)) +
          (blank == std::string::npos ? "" : l.substr(blank));
    }
    for (const std::string& gone : x.replaces) d.replaces.push_back(disk(gone));
    d.outcomes = x.outcomes;
    r.bbs[r.tick + "/" + d.name + ".TIC"] = keyword_text(x.t);
    r.bbs[r.tick + "/" + d.file] = x.t.bytes;
    r.tickets.push_back(d);
  }
  return f;
}

road make_keyword_road() {
  road r;
  r.name = "keywords";
  r.tick = "TICK";
  r.local_net = "DATA/LOCAL.NET";
  r.data = "DATA";
  r.work_dirs = {"TEMP"};
  r.remove_posted = true;
  r.areas = {{"UTILS", "Utilities", "FILES/UTILS", "DATA/UTILS.DIR"},
             {"GAMES", "Games", "FILES/GAMES", "DATA/GAMES.DIR"}};
  tree& b = r.bbs;
  b["CONFIG.DAT"] = config_image("DATA\\", "TEMP\\", "Test BBS", 1);
  b["DATA/NETWORKS.DAT"] = networks_image({{"WWIVnet", "DATA\\", 1}});
  b["DATA/DIRS.DAT"] =
      dirs_image({{"UTILS", "FILES\\UTILS\\", 0}, {"GAMES", "FILES\\GAMES\\", 0}});
  b["VANTOK.INI"] =
      "[MAIN]\nSUBTYPE = 7\nNETNUM = 0\nNODENUM = 1\nTICKDIR = TICK\\\n"
      "SETTLE = 0\nTICKETS = KEYWORDS\nDIZ = YES\nPOSTED = REMOVE\n\n"
      "[AREAS]\n#OFAREAS = 2\nAREA1 = UTILS\nAREA1DESC = Utilities\n"
      "AREA1DIR = 0\nAREA1REPLACES = YES\nAREA2 = GAMES\nAREA2DESC = Games\n"
      "AREA2DIR = 1\n";
  b["FILES/UTILS/"] = b["FILES/GAMES/"] = b["TEMP/"] = b["TICK/"] = "";
  b["DATA/LOCAL.NET"] = packet("EARLIER", "earlier body\r\n");
  const std::string old_entry = announcement("OLD.ZIP", "From before");
  b["TEMP/UTILS.TMP"] = heading("UTILS", "Utilities") + old_entry;
  r.earlier_entries["UTILS"] = {old_entry};
  const feed f = keyword_feed(r, false);
  for (const auto& [name, bytes] : f.utils_files)
    b["FILES/UTILS/" + name] = bytes;
  b["DATA/UTILS.DIR"] = database(f.utils_records, 1000000000u);
  return r;
}

road make_crossfs_road() {
  road r = make_keyword_road();
  r.name = "crossfs";
  r.tick_mounted = true;
  return r;
}

// The WWIV 5 board of tests/data/wwiv5-board, as its tools made it, with
// what the sysop adds: the areas UTILS (filed by its tag, bound to
// directory 1, misc) and GAMES (AREA2DIR = 0, sysop) and VANTOK.INI. The
// work files go to data/vantok/, made by the run.
road make_wwiv5_road() {
  road r;
  r.name = "wwiv5";
  r.wwiv5 = true;
  r.tick = "tick";
  r.local_net = "net/local.net";
  r.data = "data";
  r.work_dirs = {"data/vantok"};
  r.remove_posted = true;
  r.subtype = "VANTOK";
  r.areas = {{"UTILS", "Utilities", "dloads/misc", "data/misc.dir"},
             {"GAMES", "Games", "dloads/sysop", "data/SYSOP.dir"}};
  wwiv5_board board;
  board.bind_tag(misc_dir, "UTILS");
  board.areas = {{"UTILS", "Utilities", -1}, {"GAMES", "Games", sysop_dir}};
  board.main_extra = "DIZ = YES\nPOSTED = REMOVE\n";
  board.areas_extra = "AREA1REPLACES = YES\n";
  board.write_ini();
  fs::create_directories(board.path(r.tick));
  for (const std::string& entry : board.tree())
    if (entry.ends_with("/")) r.bbs[entry] = "";
  for (auto& [rel, bytes] : board.snapshot())
    r.bbs[rel] = rel.ends_with(".json")
                     ? replace_all(bytes, board.root(), "@BOARD@")
                     : bytes;
  const feed f = keyword_feed(r, true);
  for (const auto& [name, bytes] : f.utils_files)
    r.bbs["dloads/misc/" + lower(name)] = bytes;
  std::string db = database(f.utils_records, 1000000000u);
  db.replace(0, 8, "|MARKER|");
  r.bbs["data/misc.dir"] = db;
  return r;
}

// ---- decoders ----

struct db_record {
  std::string name;  // aligned
  std::string desc;
  uint32_t size;
  std::string bytes;
};
// A database image: whole when it is a header and the records it counts,
// nothing more.
bool decode_db(const std::string& image, std::vector<db_record>& out,
               std::string& why) {
  out.clear();
  if (image.size() < rec || image.size() % rec != 0) {
    why = std::to_string(image.size()) + " bytes, not whole records";
    return false;
  }
  uint32_t count = get32(image, 140);
  if (count != image.size() / rec - 1) {
    why = "the header counts " + std::to_string(count) + " records of " +
          std::to_string(image.size() / rec - 1);
    return false;
  }
  for (size_t at = rec; at < image.size(); at += rec)
    out.push_back({text_at(image, at, 13), text_at(image, at + 13, 59),
                   get32(image, at + 140), image.substr(at, rec)});
  return true;
}

struct net_record {
  std::string tag;   // from the title
  std::string body;  // the work file it carries ("" for a first form)
};
// LOCAL.NET from offset at: whole records only, each an area's
// announcement.
bool decode_net(const road& r, const std::string& net, size_t at,
                std::vector<net_record>& out, std::string& why) {
  while (at < net.size()) {
    if (net.size() - at < 24) {
      why = "ends inside a header at " + std::to_string(at);
      return false;
    }
    uint64_t len = 24 + 2ull * get16(net, at + 12) + get32(net, at + 18);
    if (len > net.size() - at) {
      why = "the record at " + std::to_string(at) +
            " counts more bytes than follow";
      return false;
    }
    std::string text =
        net.substr(at + 24 + 2 * get16(net, at + 12), get32(net, at + 18));
    const std::string lead = r.wwiv5 ? r.subtype + std::string(1, '\0') : "";
    const std::string title_lead = lead + "New Files From ";
    std::string tag;
    const size_t end = text.find('\0', lead.size());
    const std::string title =
        end == std::string::npos ? "" : text.substr(0, end);
    if (title.rfind(title_lead, 0) == 0 && title.ends_with(". " + today))
      tag = title.substr(title_lead.size(),
                         title.size() - title_lead.size() - 10);
    const std::string head = title + std::string(1, '\0') +
                             "VANTOK v1.0 \r\n" + today + "\r\n";
    const std::string tail =
        "\r\n--- \r\n\0031VANTOK \0037v1.0 \0032(\0031" +
        std::string(r.wwiv5 ? "My WWIV BBS" : "Test BBS") + "\0032)";
    const uint16_t main_type = get16(net, at + 8);
    // The sysop's mail of the refused tickets, whole: no announcement, and
    // at least once (a run stopped before its log tells it mails again).
    if (main_type == 2 && get16(net, at + 2) == 1 &&
        text.starts_with(sysop_mail_head(today))) {
      at += static_cast<size_t>(len);
      continue;
    }
    bool known = false;
    for (const area_def& a : r.areas) known = known || a.tag == tag;
    // A run that cannot open a work file ends after the record's first
    // form: title, sender and date, counted by its header.
    const bool first = text == head;
    const bool whole = text.size() >= head.size() + tail.size() &&
                       text.rfind(head, 0) == 0 && text.ends_with(tail);
    if (!known || !(first || whole) || main_type != (r.wwiv5 ? 26 : 5)) {
      why =
          "the record at " + std::to_string(at) + " is no area's announcement";
      return false;
    }
    out.push_back(
        {tag, first ? "" : text.substr(head.size(),
                                       text.size() - head.size() - tail.size())});
    at += static_cast<size_t>(len);
  }
  return true;
}

// A work file's text: its heading, then whole entries (each a FILENAME
// line, a DESCRITION line and indented further lines), given as their
// texts.
bool decode_work(const std::string& text, const area_def& a,
                 std::vector<std::string>& entries, std::string& why) {
  entries.clear();
  const std::string h = heading(a.tag, a.desc);
  if (text.rfind(h, 0) != 0) {
    why = "does not begin with its heading";
    return false;
  }
  size_t at = h.size();
  const std::string f = "\0037FILENAME   : \0031",
                    d = "\0037DESCRITION : \0031", more = "             ";
  auto line_end = [&](size_t from) {
    size_t eol = text.find("\r\n", from);
    return eol == std::string::npos ? eol : eol + 2;
  };
  while (at < text.size()) {
    const size_t start = at;
    size_t eol = line_end(at);
    size_t eol2 = eol == std::string::npos ? eol : line_end(eol);
    if (text.compare(at, f.size(), f) != 0 || eol2 == std::string::npos ||
        text.compare(eol, d.size(), d) != 0) {
      why = "torn entry at " + std::to_string(at);
      return false;
    }
    at = eol2;
    while (at < text.size() && text.compare(at, more.size(), more) == 0) {
      size_t next = line_end(at);
      if (next == std::string::npos) {
        why = "torn entry at " + std::to_string(start);
        return false;
      }
      at = next;
    }
    entries.push_back(text.substr(start, at - start));
  }
  return true;
}

// The entries of one directory of the tree whose names equal name without
// regard to case.
std::vector<std::string> entries_named(const tree& t, const std::string& dir,
                                       const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [rel, bytes] : t)
    if (directly_in(rel, dir) && rel.back() != '/' &&
        upper(base_name(rel)) == upper(name))
      out.push_back(rel);
  return out;
}

// ---- laying a road out ----

// A tmpfs mounted over a directory for the life of the object.
class tmpfs_mount {
 public:
  explicit tmpfs_mount(const std::string& dir) {
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") == 0) dir_ = dir;
  }
  ~tmpfs_mount() {
    if (!dir_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  tmpfs_mount(const tmpfs_mount&) = delete;
  tmpfs_mount& operator=(const tmpfs_mount&) = delete;
  bool ok() const { return !dir_.empty(); }

 private:
  std::string dir_;
};

// The road's board in root (made), its tick directory mounted first when
// it is to be one of its own (the mount goes with the object returned).
std::unique_ptr<tmpfs_mount> lay(const road& r, const std::string& root) {
  std::unique_ptr<tmpfs_mount> m;
  fs::create_directories(root);
  if (r.tick_mounted) {
    m = std::make_unique<tmpfs_mount>(root + "/" + r.tick);
    EXPECT_TRUE(m->ok()) << "cannot mount a tmpfs on " << r.tick;
  }
  tree t = r.bbs;
  for (auto& [rel, bytes] : t)
    if (rel.ends_with(".json")) bytes = replace_all(bytes, "@BOARD@", root);
  materialize(t, root);
  return m;
}

tree taken(const road& r, const std::string& root) {
  tree t = snapshot(root);
  if (r.wwiv5)
    for (auto& [rel, bytes] : t)
      if (rel.ends_with(".json")) bytes = replace_all(bytes, root, "@BOARD@");
  return t;
}

}  // namespace

const road& main_road() {
  static const road r = make_main_road();
  return r;
}
const road& keyword_road() {
  static const road r = make_keyword_road();
  return r;
}
const road& crossfs_road() {
  static const road r = make_crossfs_road();
  return r;
}
const road& wwiv5_road() {
  static const road r = make_wwiv5_road();
  return r;
}
const std::vector<const road*>& roads() {
  static const std::vector<const road*> all = {&main_road(), &keyword_road(),
                                               &wwiv5_road(), &crossfs_road()};
  return all;
}
const road& road_named(const std::string& name) {
  if (name == "keywords") return keyword_road();
  if (name == "wwiv5") return wwiv5_road();
  if (name == "crossfs") return crossfs_road();
  return main_road();
}

bool can_lay(const road& r) { return !r.tick_mounted || ::geteuid() == 0; }

const tree& outside() {
  static const tree t = {
      {"KEEP.TXT", "not the BBS's"}, {"SUB/", ""}, {"SUB/ONE.ZIP", "also not"}};
  return t;
}

const char* name_of(strike s) {
  switch (s) {
    case strike::fail:
      return "fail";
    case strike::kill:
      return "kill";
    case strike::power:
      return "power";
    case strike::flush:
      return "flush";
  }
  return "?";
}

std::vector<std::pair<std::string, std::string>> hooks(const plan& p) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"TZ", "UTC"}, {"VANTOK_TEST_TIME", std::to_string(fixture_time)}};
  // The test build takes the batch size from here.
  if (p.batch > 0)
    env.push_back({"VANTOK_TEST_BATCH", std::to_string(p.batch)});
  if (p.k > 0) {
    std::string at = std::to_string(p.k) + ":" + std::to_string(p.kinds);
    switch (p.how) {
      case strike::fail:
        env.push_back({"VANTOK_TEST_FAIL_AT", at});
        break;
      case strike::kill:
        env.push_back({"VANTOK_TEST_KILL_AT", at});
        break;
      case strike::power:
        env.push_back(
            {"VANTOK_TEST_POWER_AT", at + ":" + std::to_string(p.seed)});
        break;
      case strike::flush:
        env.push_back({"VANTOK_TEST_FLUSH_FAIL_FROM",
                       std::to_string(p.k) + ":" + std::to_string(p.seed)});
        break;
    }
  }
  return env;
}

const std::vector<call>& trace(const road& r, int batch) {
  static std::mutex m;
  static std::map<std::pair<std::string, int>, std::vector<call>> traces;
  std::lock_guard<std::mutex> lock(m);
  auto it = traces.find({r.name, batch});
  if (it != traces.end()) return it->second;
  TempDir dir, out;
  std::vector<call> calls;
  {
    auto mount = lay(r, dir.file("BBS"));
    plan p;
    p.batch = batch;
    auto env = hooks(p);
    env.push_back({"VANTOK_TEST_TRACE", out.file("trace")});
    run_result res = run_program(VANTOK_TESTBIN, {"/P"}, dir.file("BBS"), env);
    EXPECT_EQ(res.status, 0) << "ordinary run failed: " << res.output;
    calls = faults::read_trace(out.file("trace"));
  }
  return traces[{r.name, batch}] = calls;
}

// The length of the area field at at of a record of kind k: one byte (the
// area's number) in W, F, D, A and M, a text (its key) in w, f, d, a, m.
size_t area_width(const std::string& p, size_t at) {
  return std::islower(static_cast<unsigned char>(p[0])) ? 2 + get16(p, at) : 1;
}

journal_view read_journal(const std::string& bytes) {
  journal_view j;
  size_t end = 0;
  constexpr size_t id = 37;  // a file's identity
  for (const frame_view& f : frames_of(bytes, end)) {
    const std::string& p = f.payload;
    auto text_from = [&](size_t at) {
      return p.size() < at + 2 ? std::string()
                               : p.substr(at + 2, get16(p, at));
    };
    switch (std::toupper(static_cast<unsigned char>(p[0]))) {
      case 'F': {
        const size_t area = area_width(p, 3);
        const std::string t = ticket_name(text_from(5 + area + 4 * id));
        if (std::find(j.entries.begin(), j.entries.end(), t) ==
            j.entries.end()) {
          j.entries.push_back(t);
          j.phases.push_back(0);
        }
        break;
      }
      case 'D':
        j.duplicates.push_back(
            ticket_name(text_from(1 + area_width(p, 1) + 2 * id)));
        break;
      case 'P':
        for (uint32_t i = 0; i < get32(p, 2); ++i) {
          const uint32_t at = get32(p, 6 + 4 * i);
          if (at < j.phases.size())
            j.phases[at] = std::max(j.phases[at], static_cast<int>(p[1]));
        }
        break;
      case 'C':
        j.committed = true;
        break;
    }
  }
  return j;
}

std::string old_form(const std::string& bytes,
                     const std::vector<std::string>& tags) {
  size_t end = 0;
  std::string out;
  for (const frame_view& f : frames_of(bytes, end)) {
    std::string p = f.payload;
    if (std::string_view("VPCAMam").find(p[0]) != std::string::npos) continue;
    // The version before named an area by its number among the AREAn.
    if (std::string_view("wfd").find(p[0]) != std::string::npos) {
      const size_t at = p[0] == 'f' ? 3 : 1;
      const std::string key = p.substr(at + 2, get16(p, at));
      size_t n = 0;
      while (n < tags.size() && key != tags[n] &&
             !key.starts_with(tags[n] + "@"))
        ++n;
      p = std::string(1, static_cast<char>(std::toupper(p[0]))) +
          p.substr(1, at - 1) + std::string(1, static_cast<char>(n)) +
          p.substr(at + 2 + key.size());
    }
    std::string frame = "VTJ2" + std::string(8, '\0') + p;
    put32(frame, 4, static_cast<uint32_t>(p.size()));
    put32(frame, 8, crc_of(p));
    out += frame;
  }
  return out + bytes.substr(end);
}

std::string row_of(const std::optional<std::string>& journal) {
  if (!journal) return "none";
  const journal_view j = read_journal(*journal);
  if (j.committed) return "committed";
  if (std::count_if(j.phases.begin(), j.phases.end(),
                    [](int p) { return p >= 1; }) > 0)
    return "placed";
  return j.entries.empty() && j.duplicates.empty() ? "empty" : "intended";
}

result run(const road& r, const plan& p) {
  TempDir dir;
  const std::string root = dir.file("BBS"), out = dir.file("OUTSIDE");
  result res;
  res.how = p.how;
  {
    auto mount = lay(r, root);
    faults::materialize(outside(), out);
    res.struck = run_program(VANTOK_TESTBIN, {"/P"}, root, hooks(p));
    if (std::ifstream log(root + "/VANTOK.LOG", std::ios::binary | std::ios::ate);
        log)
      res.log_before_next = static_cast<size_t>(log.tellg());
    if (std::ifstream in(root + "/VANTOK.JNL", std::ios::binary); in) {
      res.journal.emplace(std::istreambuf_iterator<char>(in),
                          std::istreambuf_iterator<char>());
      in.close();
      if (p.old_journal)
      {
        std::vector<std::string> tags;
        for (const area_def& a : r.areas) tags.push_back(a.tag);
        faults::materialize({{"VANTOK.JNL", old_form(*res.journal, tags)}},
                            root);
      }
    }
    plan ordinary;
    ordinary.batch = p.batch;
    res.next = run_program(VANTOK_TESTBIN, {"/P"}, root, hooks(ordinary));
    res.after = taken(r, root);
    res.after_out = faults::snapshot(out);
  }
  return res;
}

std::vector<violation> check(const road& r, const result& res,
                             std::map<std::string, std::string>* outcomes) {
  std::vector<violation> bad;
  auto say = [&](const char* kind, const std::string& what) {
    bad.push_back({kind, what});
  };
  const tree& before = r.bbs;
  const tree& after = res.after;
  auto get = [&](const tree& t, const std::string& rel) -> const std::string* {
    auto it = t.find(rel);
    return it == t.end() ? nullptr : &it->second;
  };
  auto area_of = [&](const std::string& tag) {
    for (size_t i = 0; i < r.areas.size(); ++i)
      if (r.areas[i].tag == tag) return static_cast<int>(i);
    return -1;
  };

  if (res.next.status != 0)
    say("status", "the ordinary run after it ended with " +
                      std::to_string(res.next.status) + ": " +
                      res.next.output);

  // The names of each area that may change: what its tickets file or
  // replace (in capitals).
  std::map<int, std::set<std::string>> changing;
  for (const ticket_def& k : r.tickets) {
    const int a = area_of(k.area);
    if (a < 0) continue;
    if (!k.filed_as.empty()) changing[a].insert(upper(k.filed_as));
    for (const std::string& g : k.replaces) changing[a].insert(upper(g));
  }

  // Databases of the areas that take files: whole, each record once, each
  // with its file and each file with its record; the earlier records kept
  // in their order, but for those a ticket may replace.
  std::map<int, std::vector<db_record>> dbs, dbs_before;
  for (int a = 0; a < static_cast<int>(r.areas.size()); ++a) {
    const area_def& area = r.areas[a];
    const std::string* now = get(after, area.db);
    const std::string* old = get(before, area.db);
    std::string why;
    if (old) decode_db(*old, dbs_before[a], why);
    if (!area.takes_files) {
      // Nothing can be added to these: the old image, or for a database
      // that was missing none or a bare header.
      bool same = old ? now && *now == *old
                      : !now || *now == database({}, 0) || now->empty();
      if (!same) say("record", area.db + ": changed");
      continue;
    }
    // A database made by the run may be left empty: it is read as one
    // without records.
    if (!now || (!old && now->empty())) {
      if (old) say("record", area.db + ": lost");
      continue;
    }
    std::vector<db_record>& recs = dbs[a];
    if (!decode_db(*now, recs, why)) {
      say("record", area.db + ": " + why);
      continue;
    }
    std::vector<std::string> was_left, now_old;
    std::set<std::string> now_bytes, was_bytes;
    for (const db_record& d : recs) now_bytes.insert(d.bytes);
    for (const db_record& d : dbs_before[a]) {
      was_bytes.insert(d.bytes);
      if (now_bytes.count(d.bytes))
        was_left.push_back(d.bytes);
      else if (!changing[a].count(upper(unaligned(d.name))))
        say("record", area.db + ": the earlier record of " + d.name + " lost");
    }
    bool in_old = false, order = true;
    for (const db_record& d : recs) {
      if (was_bytes.count(d.bytes)) {
        now_old.push_back(d.bytes);
        in_old = true;
      } else if (in_old) {
        order = false;
      }
    }
    if (!order || now_old != was_left)
      say("record", area.db + ": the earlier records are not kept in order");
    std::set<std::string> seen;
    for (const db_record& d : recs) {
      if (!seen.insert(d.name).second)
        say("record", area.db + ": " + d.name + " recorded twice");
      auto files = entries_named(after, area.dir, unaligned(d.name));
      if (files.empty())
        say("record", area.db + ": " + d.name + " recorded, no such file");
      else if (get(after, files[0])->size() != d.size)
        say("record", area.db + ": " + d.name + " recorded with another size");
    }
    for (const auto& [path, bytes] : after) {
      if (!directly_in(path, area.dir) || path.back() == '/' ||
          base_name(path)[0] == '.')
        continue;
      if (!seen.count(aligned(base_name(path))))
        say("record", path + ": in the area without a record");
    }
  }

  // Work files: heading and whole entries, none twice.
  std::map<std::string, std::vector<std::string>> in_work;  // by tag
  for (const area_def& a : r.areas) {
    std::vector<std::string> found;
    for (const std::string& dir : r.work_dirs)
      for (const std::string& p : entries_named(after, dir, a.tag + ".TMP"))
        found.push_back(p);
    std::string old;
    for (const std::string& dir : r.work_dirs)
      for (const std::string& p : entries_named(before, dir, a.tag + ".TMP"))
        old = p;
    if (found.empty()) {
      if (!old.empty() && !r.remove_posted) say("work", old + ": lost");
      continue;
    }
    if (found.size() > 1) say("work", a.tag + ": more than one work file");
    std::string why;
    if (!decode_work(*get(after, found[0]), a, in_work[a.tag], why))
      say("work", found[0] + ": " + why);
  }

  // LOCAL.NET: the earlier records, then whole announcements.
  const std::string* net = get(after, r.local_net);
  const std::string* earlier_net = get(before, r.local_net);
  const std::string earlier = earlier_net ? *earlier_net : "";
  std::vector<net_record> posted;
  std::map<std::string, std::vector<std::string>> in_net;  // by tag
  std::string why;
  if ((net ? *net : "").compare(0, earlier.size(), earlier) != 0) {
    say("net", r.local_net + ": the earlier records changed");
  } else if (net && !decode_net(r, *net, earlier.size(), posted, why)) {
    say("net", r.local_net + ": " + why);
  } else {
    for (const net_record& n : posted) {
      if (n.body.empty()) continue;
      std::vector<std::string> entries;
      if (!decode_work(n.body, r.areas[area_of(n.tag)], entries, why))
        say("net", r.local_net + ": the announcement of " + n.tag + " " + why);
      auto& all = in_net[n.tag];
      all.insert(all.end(), entries.begin(), entries.end());
    }
  }
  // An entry is announced once in its area's work file at most, and,
  // posted once, once in all of its records and the work file together;
  // else at least once in a record.
  // An entry that must be announced: how often it is (a torn one aside).
  auto announced = [&](const std::string& tag, const std::string& entry,
                       const std::string& who) {
    const auto& w = in_work[tag];
    const auto& n = in_net[tag];
    const long in_w = std::count(w.begin(), w.end(), entry);
    const long in_n = std::count(n.begin(), n.end(), entry);
    if (in_w > 1) say("work", who + ": announced twice in its work file");
    if (r.remove_posted && in_w + in_n > 1)
      say("net", who + ": announced " + std::to_string(in_w + in_n) +
                     " times, not once");
    if (!r.remove_posted && in_n == 0 && in_w > 0)
      say("net", who + ": announced in no record");
    return in_w + in_n;
  };
  auto never_announced = [&](const std::string& tag,
                             const std::string& entry) {
    const auto& w = in_work[tag];
    const auto& n = in_net[tag];
    return std::count(w.begin(), w.end(), entry) +
           std::count(n.begin(), n.end(), entry);
  };
  for (const auto& [tag, entries] : r.earlier_entries)
    for (const std::string& e : entries)
      if (announced(tag, e, "the earlier entry of " + tag) == 0)
        say("work", "the earlier entry of " + tag + ": lost");

  // Every ticket filed, kept, refused or a duplicate; never half.
  std::map<std::string, std::string> states;
  for (const ticket_def& k : r.tickets) {
    const std::string tic = r.tick + "/" + k.name + ".TIC",
                      badp = r.tick + "/" + k.name + ".BAD",
                      src = r.tick + "/" + k.file;
    const std::string& text = before.at(tic);
    const int a = area_of(k.area);
    const std::string* t = get(after, tic);
    const std::string* b = get(after, badp);
    const std::string* s = get(after, src);
    const bool source_kept = !k.bytes || (s && *s == *k.bytes);
    const bool source_gone = k.bytes && !s;
    // Its name in the area and its records as before; or filed: its file
    // whole, with one record, and what it replaces gone.
    bool as_before = true, filed_there = false, replaced = true,
         unreplaced = true;
    if (a >= 0 && !k.filed_as.empty()) {
      const area_def& area = r.areas[a];
      const std::string path = area.dir + "/" + k.filed_as;
      auto named = [&](const std::vector<db_record>& recs,
                       const std::string& name) {
        std::vector<std::string> out;
        for (const db_record& d : recs)
          if (d.name == aligned(name)) out.push_back(d.bytes);
        return out;
      };
      const auto recs_now = named(dbs[a], k.filed_as);
      const auto recs_was = named(dbs_before[a], k.filed_as);
      const std::string* was = get(before, path);
      const std::string* is = get(after, path);
      as_before = entries_named(after, area.dir, k.filed_as) ==
                      entries_named(before, area.dir, k.filed_as) &&
                  (!was || (is && *is == *was)) &&
                  (!area.takes_files || recs_now == recs_was);
      const std::string* f = get(after, path);
      filed_there = k.bytes && f && *f == *k.bytes &&
                    entries_named(after, area.dir, k.filed_as).size() == 1 &&
                    recs_now.size() == 1 &&
                    get32(recs_now[0], 140) == k.bytes->size() &&
                    text_at(recs_now[0], 13, 59) == k.desc;
      for (const std::string& g : k.replaces) {
        const std::string gp = area.dir + "/" + g;
        const bool gone = entries_named(after, area.dir, g).empty() &&
                          named(dbs[a], g).empty();
        const bool there = get(after, gp) && get(before, gp) &&
                           *get(after, gp) == *get(before, gp) &&
                           named(dbs[a], g) == named(dbs_before[a], g);
        replaced = replaced && gone;
        unreplaced = unreplaced && there;
      }
    }
    const bool filed = !t && !b && source_gone && filed_there && replaced;
    const bool kept = t && *t == text && !b && source_kept && as_before &&
                      unreplaced;
    const bool refused = !t && b && *b == text && source_kept && as_before &&
                         unreplaced;
    const bool duplicate = !t && !b && source_gone && as_before && unreplaced;
    const std::string state = filed       ? "filed"
                              : kept      ? "kept"
                              : refused   ? "refused"
                              : duplicate ? "duplicate"
                                          : "neither";
    states[k.name] = state;
    if (outcomes) (*outcomes)[k.name] = state;
    const bool may = state == "kept" || state == "refused" ||
                     k.outcomes.count(state) > 0;
    if (!may) {
      std::string detail =
          std::string(t ? "ticket there" : "ticket gone") +
          (b ? ", .BAD there" : "") +
          (k.bytes ? (s ? (source_kept ? ", file kept" : ", file changed")
                        : ", file gone")
                   : "") +
          (filed_there ? ", in the area" : "") +
          (!as_before && !filed_there ? ", the area's file or record changed"
                                      : "") +
          (!k.replaces.empty()
               ? (replaced     ? ", replaced files gone"
                  : unreplaced ? ", replaced files there"
                               : ", replaced files half gone")
               : "");
      say("outcome", k.name + " (" + k.file + "): " +
                         (state == "neither"
                              ? "neither filed, kept, refused nor a "
                                "duplicate"
                              : state + ", which it cannot be") +
                         ": " + detail);
    }
    if (a >= 0 && !k.lines.empty()) {
      const std::string who = k.name + " (" + k.file + ")";
      const std::string entry = entry_text(k.lines);
      if (filed && announced(k.area, entry, who) == 0)
        say("work", who + ": filed, not announced");
      if (!filed && never_announced(k.area, entry) > 0)
        say("work", who + ": announced, not filed");
    }
  }

  // What the next run made of the journal is the protocol's row for what
  // it showed. No journal, or one without entries: nothing to finish.
  // Committed: every entry it names entered is filed and every duplicate
  // dropped. After a kill or a power cut (nothing failed, nothing given
  // back), every entry it names placed is in place, and the files the next
  // run finishes are exactly those: the committed ones, else the placed
  // ones; from intents alone, at most the entries it names. A journal the
  // next run stops at, or refuses, is no row's.
  {
    const std::string* log = get(after, "VANTOK.LOG");
    const std::string next_log =
        log && res.log_before_next <= log->size()
            ? log->substr(res.log_before_next)
            : std::string();
    const std::string said = "Finishing the batch of a run that ended early: ";
    const size_t at = next_log.find(said);
    const long finished =
        at == std::string::npos ? -1
                                : std::atol(next_log.c_str() + at + said.size());
    const std::string row = row_of(res.journal);
    auto next_finished = [&] {
      return finished < 0 ? std::string("the next run finished no batch")
                          : "the next run finished " + std::to_string(finished);
    };
    for (const char* stop : {"no tickets handled", "earlier version"})
      if (const size_t s = next_log.find(stop); s != std::string::npos) {
        const size_t line = next_log.rfind('\n', s) + 1;  // npos + 1 is 0
        say("phase", "the journal (" + row + "): the next run stopped: " +
                         next_log.substr(line, next_log.find('\n', s) - line));
      }
    if (!res.journal) {
      if (finished >= 0) say("phase", "no journal, yet " + next_finished());
    } else {
      const journal_view j = read_journal(*res.journal);
      const bool sudden = res.how == strike::kill || res.how == strike::power;
      long entered = 0, placed = 0;
      for (size_t i = 0; i < j.entries.size(); ++i) {
        if (j.phases[i] == 2) ++entered;
        if (j.phases[i] >= 1) ++placed;
        if (!(j.committed && j.phases[i] == 2) && !(sudden && j.phases[i] >= 1))
          continue;
        if (states[j.entries[i]] != "filed")
          say("phase", j.entries[i] + ": " + states[j.entries[i]] +
                           ", yet the journal (" + row + ") had it " +
                           (j.phases[i] == 2 ? "entered" : "placed"));
      }
      if (j.committed)
        for (const std::string& d : j.duplicates)
          if (states[d] != "duplicate")
            say("phase", d + ": " + states[d] +
                             ", yet the committed journal had it a duplicate");
      const long names = static_cast<long>(j.entries.size());
      const long least = j.committed ? entered : sudden ? placed : 0;
      const long most = !sudden                 ? names
                        : j.committed           ? entered
                        : row == "placed"       ? placed
                                                : names;
      if (finished < 0 || finished < least || finished > most)
        say("phase", "the journal (" + row + ") named " +
                         std::to_string(names) + " files, " +
                         std::to_string(least) + " to " + std::to_string(most) +
                         " of them to finish; " + next_finished());
    }
  }

  // Hidden files: none left anywhere.
  for (const auto& [rel, bytes] : after)
    if (base_name(rel)[0] == '.') say("temp", rel + ": hidden file left");

  // What must not change, and no new file where the program writes none.
  auto in_work_dir = [&](const std::string& rel) {
    for (const std::string& d : r.work_dirs)
      if (directly_in(rel, d)) return true;
    return false;
  };
  auto area_file = [&](const std::string& rel, bool& may_change) {
    for (int a = 0; a < static_cast<int>(r.areas.size()); ++a)
      if (directly_in(rel, r.areas[a].dir)) {
        may_change = changing[a].count(upper(base_name(rel))) > 0;
        return a;
      }
    return -1;
  };
  std::set<std::string> databases;
  for (const area_def& a : r.areas) databases.insert(a.db);
  for (const auto& [rel, bytes] : before) {
    bool may_change = false;
    const bool program_writes = directly_in(rel, r.tick) || in_work_dir(rel) ||
                                rel == r.local_net || databases.count(rel) ||
                                (area_file(rel, may_change) >= 0 && may_change);
    if (program_writes || rel.back() == '/') continue;
    const std::string* now = get(after, rel);
    if (!now || *now != bytes) say("changed", rel + ": changed");
  }
  const std::string net_dir = r.local_net.substr(0, r.local_net.rfind('/'));
  std::set<std::string> dirs;
  for (const auto& [rel, bytes] : before)
    for (size_t cut = rel.find('/'); cut != std::string::npos;
         cut = rel.find('/', cut + 1))
      dirs.insert(rel.substr(0, cut + 1));
  for (const auto& [rel, bytes] : after) {
    if (before.count(rel) || dirs.count(rel) || base_name(rel)[0] == '.')
      continue;
    if (rel.back() == '/') {
      // The work directory of a WWIV 5 board is made when missing.
      bool work = false;
      for (const std::string& d : r.work_dirs) work = work || rel == d + "/";
      if (!work) say("changed", rel + ": a new directory");
      continue;
    }
    bool place = rel == "VANTOK.LOG" || rel == "VANTOK.LCK" ||
                 rel == "VANTOK.TIM" || rel == "VANTOK.REN" ||
                 rel == "VANTOK.BIM" || rel == "VANTOK.STA" ||
                 directly_in(rel, r.tick) ||
                 in_work_dir(rel) || directly_in(rel, r.data) ||
                 directly_in(rel, net_dir);
    bool may_change = false;
    const int a = area_file(rel, may_change);
    if (a >= 0) {
      place = true;
      if (!r.areas[a].takes_files)
        say("record", rel + ": in an area that takes none");
    }
    if (!place) say("changed", rel + ": written where the program writes none");
  }
  if (res.after_out != outside()) say("changed", "OUTSIDE: changed");
  return bad;
}

}  // namespace vantok::test::walk
