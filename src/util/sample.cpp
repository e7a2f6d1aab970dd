#include "vantok/sample.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vantok/dos.h"
#include "vantok/records.h"
#include "vantok/text.h"

namespace vantok {
namespace {

template <typename Rec>
std::string image_of(const Rec& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

}  // namespace

std::string config_image(const std::string& data_dir,
                         const std::string& temp_dir,
                         const std::string& system_name,
                         uint16_t system_number) {
  bbs_config c;
  std::memset(&c, 0, sizeof c);
  set_field(c.data_dir, data_dir);
  set_field(c.temp_dir, temp_dir);
  set_field(c.system_name, system_name);
  put_u16(c.system_number, system_number);
  return image_of(c);
}

std::string networks_image(const std::vector<sample_network>& networks) {
  std::string out;
  for (const sample_network& n : networks) {
    network_rec r;
    std::memset(&r, 0, sizeof r);
    set_field(r.name, n.name);
    set_field(r.data_dir, n.data_dir);
    put_u16(r.system_number, n.system_number);
    out += image_of(r);
  }
  return out;
}

std::string dirs_image(const std::vector<sample_dir>& dirs) {
  std::string out;
  for (const sample_dir& d : dirs) {
    dir_rec r;
    std::memset(&r, 0, sizeof r);
    set_field(r.dbname, d.dbname);
    set_field(r.path, d.path);
    put_u16(r.mask, d.mask);
    out += image_of(r);
  }
  return out;
}

std::string ini_text(const std::string& tickdir, const std::string& netnum,
                     const std::string& nodenum, const std::string& subtype,
                     const std::vector<sample_area>& areas) {
  std::string s = "[MAIN]\n";
  s += "SUBTYPE = " + subtype + "\n";
  s += "NETNUM = " + netnum + "\n";
  s += "NODENUM = " + nodenum + "\n";
  s += "TICKDIR = " + tickdir + "\n\n[AREAS]\n";
  s += "#OFAREAS = " + std::to_string(areas.size()) + "\n";
  for (size_t i = 0; i < areas.size(); ++i) {
    std::string n = std::to_string(i + 1);
    s += "AREA" + n + " = " + areas[i].tag + "\n";
    s += "AREA" + n + "DESC = " + areas[i].desc + "\n";
    s += "AREA" + n + "DIR = " + std::to_string(areas[i].dir) + "\n";
  }
  return s;
}

std::string ticket_text(const std::string& area, const std::string& file,
                        const std::string& description) {
  return "Area " + area + "\r\nOrigin 1:234/5\r\nFrom 1:234/5\r\nFile " + file +
         "\r\nDesc " + description + "\r\nCrc 00000000\r\n";
}

namespace {

// A sample tree's directories and files, under one root.
struct tree_writer {
  std::string prefix;  // the root with its separator, or "" for "."
  std::string& why;

  std::string path(const std::string& rel) const { return prefix + rel; }

  bool make_dir(const std::string& rel) {
    if (dos_make_dir(path(rel))) return true;
    why = "Cannot create the directory " + path(rel) + ": " +
          dos_strerror(dos_last_error());
    return false;
  }

  // Writes bytes as the whole file rel; text turns LF into CR LF.
  bool put(const std::string& rel, std::string_view bytes, bool text = false) {
    std::string p = path(rel);
    dos_file f = dos_open(p, dos_readwrite | dos_create | dos_truncate |
                                 dos_as_spelled | (text ? dos_text : 0u));
    if (!f) {
      why = "Cannot create " + p + ": " + dos_strerror(dos_last_error());
      return false;
    }
    if (f.write(bytes.data(), bytes.size()) !=
            static_cast<long>(bytes.size()) ||
        !f.close()) {
      why = "Cannot write " + p + ": " + dos_strerror(dos_last_error());
      return false;
    }
    return true;
  }
};

std::string commented_ini(const std::vector<sample_area>& areas) {
  std::string s =
      "; VANTOK.INI: the settings of VANTOK, the WWIV TIC file processor.\n"
      "; Each setting is a line \"KEY = value\"; a semicolon starts a "
      "comment.\n"
      "; Directories end with a backslash; these are relative to the BBS's\n"
      "; main directory, where VANTOK runs.\n"
      "\n"
      "[MAIN]\n"
      "; Sub type of the message sub that receives the announcements (/P).\n"
      "SUBTYPE = 7\n"
      "; Network (record of NETWORKS.DAT, from 0) whose LOCAL.NET gets "
      "them.\n"
      "NETNUM = 0\n"
      "; This BBS's node number in that network.\n"
      "NODENUM = 1\n"
      "; Where the mailer leaves the tickets and their files.\n"
      "TICKDIR = TICK\\\n"
      "; What becomes of an area's announcement work file once /P has "
      "posted\n"
      "; it: REMOVE takes it away, so the next /P posts only the files that\n"
      "; came since; KEEP leaves it to grow, and every /P posts it whole "
      "again.\n"
      "POSTED = REMOVE\n"
      "\n"
      "[AREAS]\n"
      "; How many areas follow, at most 25.\n";
  s += "#OFAREAS = " + std::to_string(areas.size()) + "\n";
  s += "; For area n: its tag as the tickets give it (8 characters, case\n"
       "; counts), a description (56 characters) and the WWIV directory\n"
       "; (record of DIRS.DAT, from 0) that receives its files.\n";
  for (size_t i = 0; i < areas.size(); ++i) {
    std::string n = std::to_string(i + 1);
    s += "AREA" + n + " = " + areas[i].tag + "\n";
    s += "AREA" + n + "DESC = " + areas[i].desc + "\n";
    s += "AREA" + n + "DIR = " + std::to_string(areas[i].dir) + "\n";
  }
  return s;
}

// The bytes of a received file: a line naming it, then filler.
void fill_file(std::string& buf, const std::string& filler,
               const std::string& name, const std::string& tag) {
  buf.assign(filler);
  std::string head = "Sample file " + name + " for the area " + tag + ".\r\n";
  std::memcpy(buf.data(), head.data(), std::min(head.size(), buf.size()));
}

}  // namespace

std::vector<sample_area> sample_areas(int n) {
  static const sample_area named[3] = {{"UTILS", "Utilities for DOS", 1},
                                       {"GAMES", "Door games", 2},
                                       {"TEXTS", "Text files and e-zines", 3}};
  std::vector<sample_area> out;
  for (int i = 0; i < n; ++i) {
    if (i < 3) {
      out.push_back(named[i]);
    } else {
      out.push_back(
          {strf("AREA%02d", i + 1), strf("Sample area %d", i + 1), i + 1});
    }
  }
  return out;
}

bool write_sample_bbs(const std::string& dir, const sample_options& options,
                      std::string& why) {
  if (options.areas < 1 || options.areas > 25) {
    why = "A sample BBS has 1 to 25 areas, not " +
          std::to_string(options.areas) + ".";
    return false;
  }
  if (options.tickets < 0 || options.tickets > 99999) {
    why = "A sample BBS has 0 to 99999 tickets, not " +
          std::to_string(options.tickets) + ".";
    return false;
  }
  tree_writer w{dir, why};
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') w.prefix += '/';
  if (!dir.empty() && !dos_make_dir(dir)) {
    why = "Cannot create the directory " + dir + ": " +
          dos_strerror(dos_last_error());
    return false;
  }
  if (exist(w.path("CONFIG.DAT"))) {
    why = w.path("CONFIG.DAT") +
          " already exists; a sample BBS is written only into a directory "
          "without one.";
    return false;
  }

  std::vector<sample_area> areas = sample_areas(options.areas);
  std::vector<sample_dir> dirs = {{"SYSOP", "FILES\\SYSOP\\", 0}};
  for (const sample_area& a : areas)
    dirs.push_back({a.tag, "FILES\\" + a.tag + "\\", 0});
  dirs.push_back({"CDROM", "CDROM\\", dir_mask_cdrom});

  for (const char* d : {"DATA", "NET1", "TEMP", "TICK", "FILES", "CDROM"})
    if (!w.make_dir(d)) return false;
  for (const sample_dir& d : dirs)
    if (d.path.starts_with("FILES") && !w.make_dir("FILES/" + d.dbname))
      return false;

  std::vector<sample_network> networks(2);
  networks[0] = {"WWIVnet", "DATA\\", 1};
  networks[1] = {"FidoNet", "NET1\\", 2};
  if (!w.put("CONFIG.DAT",
             config_image("DATA\\", "TEMP\\", "Vantok Sample BBS", 1)) ||
      !w.put("DATA/NETWORKS.DAT", networks_image(networks)) ||
      !w.put("DATA/DIRS.DAT", dirs_image(dirs)) ||
      !w.put("VANTOK.INI", commented_ini(areas), true))
    return false;

  std::string filler;
  filler.reserve(options.file_size);
  static const char line[] = "VANTOK sample data, nothing of value.\r\n";
  while (filler.size() < options.file_size)
    filler.append(line,
                  std::min(sizeof line - 1, options.file_size - filler.size()));
  std::string bytes;
  bool faults = options.faults && options.tickets >= 2;
  for (int i = 1; i <= options.tickets; ++i) {
    std::string base = strf("SMP%05d", i);
    std::string file = base + ".ZIP";
    const sample_area& area = areas[(i - 1) % areas.size()];
    bool unknown = faults && i == options.tickets;
    bool missing = faults && i == options.tickets - 1;
    std::string tag = unknown ? "NOSUCH" : area.tag;
    std::string description =
        unknown   ? "A file for an area this BBS does not carry"
        : missing ? "A file that never arrived"
                  : strf("Sample file %d for %s", i, area.tag.c_str());
    if (!w.put("TICK/" + base + ".TIC", ticket_text(tag, file, description)))
      return false;
    if (missing) continue;
    fill_file(bytes, filler, file, tag);
    if (!w.put("TICK/" + file, bytes)) return false;
  }
  return true;
}

}  // namespace vantok
