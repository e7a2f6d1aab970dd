/*
 * Builds sample boards for VANTOK: the contents of WWIV 4.x record files, WWIV 5 JSON files,
 * VANTOK.INI and tickets, and a whole directory tree made from them. The functions that compose
 * contents return strings and write nothing to disk; write_sample_bbs puts them there through a
 * tree_writer, which carries the root and the error text. It checks its options, refuses a
 * directory that already holds a board, has one of two board writers lay out directories and
 * settings, and then adds tickets and files. The pieces refer to one another by position, tag,
 * uuid and address, so a change to one of these must be made wherever it is used.
 */
#include "vantok/sample.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "vantok/dos.h"
#include "vantok/records.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// Copies the record's memory as it stands, padding included, so Rec must be a plain struct without
// pointers or strings. Callers clear the record with memset first; otherwise stray stack bytes
// would end up in the file.
template <typename Rec>
std::string image_of(const Rec& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

}  // namespace

// The system number goes in through put_u16 and the texts through set_field, not by assignment,
// for the record's memory is the file's format. Fields that are not set here stay zero from the
// memset.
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

// Records follow one another with no header or count, so a network's place in the vector is its
// record number, counted from 0, which NETNUM in VANTOK.INI refers to. An empty vector gives an
// empty file.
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

// As with the networks, the place in the vector is the record number: AREAnDIR = 2 means the third
// element. Inserting a directory before others shifts the numbers of all that follow it.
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

namespace {

// The three keys of each area; AREAnDIR only where the area names its
// directory.
std::string area_lines(const std::vector<sample_area>& areas) {
  std::string s;
  for (size_t i = 0; i < areas.size(); ++i) {
    // Keys count from 1 while the vector counts from 0: the second sample area gives AREA2 =
    // GAMES, AREA2DESC = Door games and AREA2DIR = 2.
    std::string n = std::to_string(i + 1);
    s += "AREA" + n + " = " + areas[i].tag + "\n";
    s += "AREA" + n + "DESC = " + areas[i].desc + "\n";
    if (areas[i].dir != sample_no_dir)
      s += "AREA" + n + "DIR = " + std::to_string(areas[i].dir) + "\n";
  }
  return s;
}

}  // namespace

// A short VANTOK.INI without explanations. The area lines must come last, directly in the [AREAS]
// section opened here, and #OFAREAS is taken from the same vector so that the count and the
// entries agree. Lines end in LF alone.
std::string ini_text(const std::string& tickdir, const std::string& netnum,
                     const std::string& nodenum, const std::string& subtype,
                     const std::vector<sample_area>& areas) {
  std::string s = "[MAIN]\n";
  s += "SUBTYPE = " + subtype + "\n";
  s += "NETNUM = " + netnum + "\n";
  s += "NODENUM = " + nodenum + "\n";
  s += "TICKDIR = " + tickdir + "\n";
  // The files of a test or benchmark are written just before the run.
  s += "SETTLE = 0\n\n[AREAS]\n";
  s += "#OFAREAS = " + std::to_string(areas.size()) + "\n";
  return s + area_lines(areas);
}

// An ordered_json keeps the keys in the order written here, where a plain json object would sort
// them. The strings must be UTF-8, for dump throws on anything else; that holds for the other JSON
// builders too.
std::string config_json(const std::string& datadir,
                        const std::string& tempdir_format,
                        const std::string& systemname) {
  nlohmann::ordered_json c = {{"version", 1},
                              {"config",
                               {{"systemname", systemname},
                                {"sysopname", "The Sysop"},
                                {"datadir", datadir},
                                {"tempdir_format", tempdir_format},
                                {"num_instances", 4}}}};
  return c.dump(2) + "\n";
}

std::string networks_json(const std::vector<wwiv5_network>& networks) {
  // Made an array explicitly: a default-constructed value is null, and an empty list would then be
  // written as null instead of [].
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const wwiv5_network& n : networks)
  {
    nlohmann::ordered_json j = {{"type", n.type},
                                {"name", n.name},
                                {"dir", n.dir},
                                {"sysnum", n.sysnum},
                                {"uuid", n.uuid}};
    // A network without an FTN address gets no fido object at all, rather than one with an empty
    // address.
    if (!n.fido_address.empty())
      j["fido"] = {{"fido_address", n.fido_address}, {"process_tic", false}};
    list.push_back(j);
  }
  return nlohmann::ordered_json{{"networks", list}}.dump(2) + "\n";
}

// Each tag of a directory is bound to the same network, the directory's net_uuid. A directory
// without tags is written with an empty area_tags array, and its net_uuid then appears nowhere.
std::string dirs_json(const std::vector<wwiv5_dir>& dirs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const wwiv5_dir& d : dirs) {
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (const std::string& t : d.area_tags)
      tags.push_back({{"area_tag", t}, {"net_uuid", d.net_uuid}});
    list.push_back({{"name", d.name},
                    {"filename", d.filename},
                    {"path", d.path},
                    {"mask", d.mask},
                    {"maxfiles", d.maxfiles},
                    {"area_tags", tags}});
  }
  return nlohmann::ordered_json{{"version", 1}, {"dirs", list}}.dump(2) + "\n";
}

// Each pair in nets is a sub type and the position of its network in the list given to
// networks_json, counted from 0; reordering the networks changes what the subs refer to.
std::string subs_json(const std::vector<wwiv5_sub>& subs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const wwiv5_sub& s : subs) {
    nlohmann::ordered_json nets = nlohmann::ordered_json::array();
    for (const auto& [stype, net_num] : s.nets)
      nets.push_back({{"stype", stype}, {"net_num", net_num}});
    list.push_back(
        {{"name", s.name}, {"filename", s.filename}, {"nets", nets}});
  }
  return nlohmann::ordered_json{{"version", 1}, {"subs", list}}.dump(2) + "\n";
}

std::string ticket_text(const std::string& area, const std::string& file,
                        const std::string& description) {
  return "Area " + area + "\r\nOrigin 1:234/5\r\nFrom 1:234/5\r\nFile " + file +
         "\r\nDesc " + description + "\r\nCrc 00000000\r\n";
}

uint32_t crc_of_bytes(std::string_view bytes) { return crc32_of(bytes); }

std::string keyword_ticket_text(const ticket_lines& t) {
  const dos_datetime d = dos_localtime(t.date);
  const std::string when = strf("%04d-%02d-%02d %02d:%02d:%02d", d.year,
                                d.month, d.day, d.hour, d.minute, d.second);
  std::string s = "Area " + t.area + "\r\nOrigin " + t.origin + "\r\nFrom " +
                  t.from + "\r\nFile " + t.file + "\r\nDesc " + t.desc +
                  "\r\n";
  for (const std::string& l : t.ldesc) s += "Ldesc " + l + "\r\n";
  s += "To " + t.to + "\r\n";
  // The casts make the arguments match %llu and %lld whatever the width of the fields. %08X pads
  // the Crc with zeros: 0x1A2B is written as 00001A2B.
  s += strf("Size %llu\r\nDate %lld\r\nCrc %08X\r\n",
            static_cast<unsigned long long>(t.size),
            static_cast<long long>(t.date), t.crc);
  s += "Created by " + t.program + "\r\n";
  s += strf("Path %s %lld %s %s\r\n", t.from.c_str(),
            static_cast<long long>(t.date), when.c_str(), t.program.c_str());
  s += "Seenby " + t.from + "\r\n";
  // A ticket without a password has no Pw line, rather than an empty one.
  if (!t.pw.empty()) s += "Pw " + t.pw + "\r\n";
  return s;
}

namespace {

// A sample tree's directories and files, under one root.
struct tree_writer {
  std::string prefix;  // the root with its separator, or "" for "."
  std::string& why;

  // Joins without adding a separator, so prefix must already end in one, or be empty for the
  // current directory.
  std::string path(const std::string& rel) const { return prefix + rel; }

  // Makes one directory. Callers name a parent before its children, as net before net/vantoknet.
  // On failure why is filled in, so the caller has just to return false.
  bool make_dir(const std::string& rel) {
    if (dos_make_dir(path(rel))) return true;
    why = "Cannot create the directory " + path(rel) + ": " +
          dos_strerror(dos_last_error());
    return false;
  }

  // Writes bytes as the whole file rel; text turns LF into CR LF.
  bool put(const std::string& rel, std::string_view bytes, bool text = false) {
    // An existing file of that name is emptied first. Use text for contents built with LF, such as
    // VANTOK.INI; records must go in without it, since a byte 0x0A inside a number would be taken
    // for a line end, and so must tickets, which have their CR LF already.
    std::string p = path(rel);
    dos_file f = dos_open(p, dos_readwrite | dos_create | dos_truncate |
                                 dos_as_spelled | (text ? dos_text : 0u));
    if (!f) {
      why = "Cannot create " + p + ": " + dos_strerror(dos_last_error());
      return false;
    }
    // The close is tested as well as the write, because buffered data may fail to reach the disk
    // only then. After a short write the close is not tried here.
    if (f.write(bytes.data(), bytes.size()) !=
            static_cast<long>(bytes.size()) ||
        !f.close()) {
      why = "Cannot write " + p + ": " + dos_strerror(dos_last_error());
      return false;
    }
    return true;
  }
};

// The keys of [MAIN] after TICKDIR, with their comments, alike on both
// kinds of board.
constexpr const char* common_main_keys =
    "; Days a ticket waits for its file before it is refused.\n"
    "KEEPDAYS = 14\n"
    "; Seconds a received file must be unchanged before it is filed: 30\n"
    "; for a real feed; 0 here, for the sample's files are written just "
    "now.\n"
    "SETTLE = 0\n"
    "; What becomes of an area's announcement work file once /P has "
    "posted\n"
    "; it: REMOVE takes it away, so the next /P posts only the files that\n"
    "; came since; KEEP leaves it to grow, and every /P posts it whole "
    "again.\n"
    "POSTED = REMOVE\n"
    "; How tickets are read: KEYWORDS, every line by its keyword in any\n"
    "; order, as today's networks write them, with their Size, Crc and\n"
    "; password checked; LINES, the area, file and description from lines\n"
    "; 1, 4 and 5 only (what an absent TICKETS means).\n"
    "TICKETS = KEYWORDS\n"
    "; YES: an archive's FILE_ID.DIZ describes a file whose ticket does not.\n"
    "DIZ = NO\n"
    "; The code page of tickets' texts: AUTO, UTF-8 for a ticket that is\n"
    "; well-formed UTF-8 throughout (put into the board's code page 437),\n"
    "; else 437 as it stands; UTF-8 or CP437 takes every ticket as that.\n"
    "CHARSET = AUTO\n"
    "; The uploader each filed file's record names: %o stands for the\n"
    "; ticket's Origin, %a for the area's tag.\n"
    "UPLOADER = Sysop #1\n"
    "; A command run for each received file before it is filed (exit\n"
    "; status 0 files it, any other refuses the ticket), one for each file\n"
    "; once it is filed, and the seconds either may run. No shell.\n"
    "; ACCEPT = clamscan --no-summary -\n"
    "; FILED = /usr/local/bin/list-new-file\n"
    "; HOOKTIME = 300\n";

// The [LINKS] section, with its comment.
constexpr const char* links_section =
    "\n[LINKS]\n"
    "; One line \"address = password\" per system that sends tickets.\n"
    "; With entries here, a ticket from any other system, or with another\n"
    "; password, is refused; without, tickets are not authenticated.\n"
    "; 1:234/5 = SECRET\n";

// The head of the [AREAS] section, for n areas.
std::string areas_head(size_t n) {
  // Opens the section and leaves it open: n must be the number of entries area_lines adds after
  // it. The leading line break sets the section apart from the keys of [MAIN].
  return "\n"
         "[AREAS]\n"
         "; How many areas follow, at most 999.\n"
         "#OFAREAS = " +
         std::to_string(n) + "\n";
}

// The values must fit what write_wwiv4_board creates: TICK and WORK are directories it makes, and
// NETNUM 0 with NODENUM 1 is the WWIVnet record with system number 1. The common keys have to
// stand before areas_head, or they would fall into [AREAS].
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
      "; Where the announcement work files wait for /P: a directory of\n"
      "; VANTOK's own, made when missing, for the BBS empties its temporary\n"
      "; directory. Without WORKDIR they wait in CONFIG.DAT's temporary\n"
      "; directory, and vantokutil check warns.\n"
      "WORKDIR = WORK\\\n" +
      std::string(common_main_keys) + areas_head(areas.size());
  // Comment lines may stand between #OFAREAS and the entries. The links section comes after the
  // areas because it opens a section of its own.
  s += "; For area n: its tag as the tickets give it (20 characters, any\n"
       "; case), a description (56 characters) and the WWIV directory\n"
       "; (record of DIRS.DAT, from 0) that receives its files. With\n"
       "; AREAnREPLACES = YES a ticket's Replaces removes the files it names\n"
       "; from that area.\n";
  return s + area_lines(areas) + links_section;
}

// SUBTYPE, NETNUM and NODENUM must agree with the sub, the first network and its sysnum in
// write_wwiv5_board. STRICTTO follows the common keys while [MAIN] is still open. The [AREAS]
// lines are all comments, since this board binds its tags in dirs.json.
std::string commented_wwiv5_ini() {
  return std::string(
             "; VANTOK.INI: the settings of VANTOK, the WWIV TIC file "
             "processor,\n"
             "; on a WWIV 5 board. Each setting is a line \"KEY = value\"; a\n"
             "; semicolon starts a comment. Directories end with a separator "
             "and\n"
             "; are relative to the BBS's main directory, where VANTOK runs.\n"
             "\n"
             "[MAIN]\n"
             "; Sub type (stype in data/subs.json: up to 7 characters on a "
             "WWIV\n"
             "; network, the echo tag of up to 40 on an FTN one) of the sub "
             "that\n"
             "; receives the announcements (/P).\n"
             "SUBTYPE = NEWFILE\n"
             "; Network (entry of data/networks.json, from 0) whose "
             "local.net\n"
             "; gets them; they come from this board's sysnum in it.\n"
             "NETNUM = 0\n"
             "NODENUM = 1\n"
             "; Where the mailer leaves the tickets and their files.\n"
             "TICKDIR = tick/\n"
             "; Where the announcement work files wait for /P. Without "
             "WORKDIR in\n"
             "; data/vantok/, VANTOK's own, made when missing; never in an\n"
             "; instance's temporary directory, which the BBS empties.\n"
             "; WORKDIR = work/\n") +
         common_main_keys +
         "; YES: a ticket whose To names none of this board's addresses "
         "(each\n"
         "; FTN network's fido_address) is refused, not only logged.\n"
         "STRICTTO = NO\n"
         "\n"
         "; The areas are the board's: each tag a directory of "
         "data/dirs.json\n"
         "; binds in its area_tags, for its network, announced with the\n"
         "; directory's name. An [AREAS] entry, found by its tag, adds to "
         "one:\n"
         "; [AREAS]\n"
         "; #OFAREAS = 1\n"
         "; AREA1 = UTILS\n"
         "; AREA1DESC = Utilities for DOS\n"
         "; AREA1REPLACES = YES\n"
         "; AREAnNET names the network where a tag bound for two is not\n"
         "; told apart by the tickets' To or From; AREAnDIR files a tag "
         "no\n"
         "; directory binds into the directory of that number.\n" +
         links_section;
}

// The WWIV 5 board's own files and directories (without the tick
// directory).
bool write_wwiv5_board(tree_writer& w, std::vector<sample_area>& areas) {
  // Ties the areas to their network: the same string must stand in each area directory and in the
  // fsxnet entry below, or the tags would be bound to a network that is not in the list.
  const std::string fsx_uuid = "5d1f3a0e-7c4b-4e8a-9b1d-2f6a8c0e4b71";
  std::vector<wwiv5_dir> dirs = {
      {"Sysop", "sysop", "dloads/sysop/", 0, 500, {}, ""}};
  for (size_t i = 0; i < areas.size(); ++i) {
    // The lower-case tag serves as database name and directory: UTILS gives dloads/utils/.
    // put_filed forms the same names by itself, so both must change together.
    const std::string name = downcase(areas[i].tag);
    dirs.push_back({areas[i].desc,
                    name,
                    "dloads/" + name + "/",
                    0,
                    500,
                    {areas[i].tag},
                    fsx_uuid});
    // Found by its tag: VANTOK.INI names no area.
    areas[i].dir = sample_no_dir;
  }
  // Lies outside dloads/, so the loop over dirs passes it by; its directory is made from the fixed
  // list.
  dirs.push_back({"CD-ROM", "cdrom", "cdrom/", dir_mask_cdrom, 500, {}, ""});

  // Parents stand before their children, and all of these before the loop below, which needs
  // dloads to exist.
  for (const char* d : {"data", "net", "net/vantoknet", "net/fsxnet", "dloads",
                        "cdrom", "tick"})
    if (!w.make_dir(d)) return false;
  for (const wwiv5_dir& d : dirs)
    if (d.path.starts_with("dloads/") && !w.make_dir("dloads/" + d.filename))
      return false;

  // The order counts: the sub New Files and NETNUM both name network 0, which is vantoknet. The
  // address of fsxnet is the one write_sample_bbs puts in the tickets' To lines.
  const std::vector<wwiv5_network> networks = {
      {"wwivnet", "vantoknet", "net/vantoknet/", 1,
       "0b6f2c1e-3d4a-4f5b-8c7d-9e0f1a2b3c4d", ""},
      {"fido", "fsxnet", "net/fsxnet/", 2, fsx_uuid, "21:1/101@fsxnet"}};
  const std::vector<wwiv5_sub> subs = {
      {"General", "general", {}}, {"New Files", "newfiles", {{"NEWFILE", 0}}}};
  // The chain stops at the first failure, with why already set by put. Nothing is taken away
  // again: once config.json exists, a second attempt in the same directory is refused by
  // write_sample_bbs.
  return w.put("config.json",
               config_json("data", "e/%n/temp", "Vantok Sample BBS")) &&
         w.put("data/networks.json", networks_json(networks)) &&
         w.put("data/dirs.json", dirs_json(dirs)) &&
         w.put("data/subs.json", subs_json(subs)) &&
         w.put("VANTOK.INI", commented_wwiv5_ini(), true);
}

// The bytes of a received file: a line naming it, then filler.
void fill_file(std::string& buf, const std::string& filler,
               const std::string& name, const std::string& tag) {
  // The buffer keeps the filler's length, and the heading overwrites its start, so the size stays
  // as asked for. The heading is cut when the file is shorter: 10 bytes give "Sample fil", and 0
  // bytes copy nothing. As the filler is shared, the heading is what makes one file's contents
  // differ from another's.
  buf.assign(filler);
  std::string head = "Sample file " + name + " for the area " + tag + ".\r\n";
  std::memcpy(buf.data(), head.data(), std::min(head.size(), buf.size()));
}

// Puts a file into an area as an earlier run would have filed it: the file
// in the area's directory and its record in the area's database, both as
// the board names them.
bool put_filed(tree_writer& w, bool wwiv5, const sample_area& area,
               const std::string& file, const std::string& bytes,
               const std::string& description) {
  // Both directories were made by the board writer, so this must run after it. put replaces the
  // whole database with one header and one record; a second call for the same area would lose the
  // first file's record.
  const std::string dir =
      wwiv5 ? "dloads/" + downcase(area.tag) + "/" : "FILES/" + area.tag + "/";
  // On a WWIV 5 board the file on disk has a lower-case name, while its record below keeps the
  // ticket's upper case.
  if (!w.put(dir + (wwiv5 ? downcase(file) : file), bytes)) return false;
  file_rec head, rec;
  std::memset(&head, 0, sizeof head);
  std::memset(&rec, 0, sizeof rec);
  if (wwiv5) set_field(head.file_name, "|MARKER|");
  // The first record is a header and describes no file: its file_size is set to 1 for the single
  // file record that follows it.
  put_u32(head.file_size, 1);
  put_u32(head.upload_time, 1041689107);  // a day earlier
  // The record's name has its base padded with blanks to 8 characters, so READ.ME would become
  // "READ    .ME", while SMP00001.ZIP stays as it is. The file name must contain a dot; the part
  // after the first one is the extension.
  std::string name = file.substr(0, file.find('.'));
  name.resize(8, ' ');
  name += "." + file.substr(file.find('.') + 1);
  set_field(rec.file_name, name);
  set_field(rec.description, description);
  // Must be the same day as upload_time, which is 86400 seconds before the date 1041775507 of the
  // sample tickets.
  set_field(rec.upload_date, "01/04/03");
  set_field(rec.uploader, default_uploader);
  put_u16(rec.owner_user, 1);
  put_u32(rec.upload_time, 1041689107);
  put_u32(rec.file_size, static_cast<uint32_t>(bytes.size()));
  if (wwiv5) set_field(rec.spare, "01/04/03");
  return w.put(wwiv5 ? "data/" + downcase(area.tag) + ".dir"
                     : "DATA/" + area.tag + ".DIR",
               image_of(head) + image_of(rec));
}

// The 4.x board's record files and directories (without the tick
// directory's contents).
bool write_wwiv4_board(tree_writer& w, const std::vector<sample_area>& areas) {
  // SYSOP takes record 0, so the first area is record 1, the second record 2 and so on, which are
  // the numbers sample_areas gives in dir and VANTOK.INI repeats as AREAnDIR.
  std::vector<sample_dir> dirs = {{"SYSOP", "FILES\\SYSOP\\", 0}};
  for (const sample_area& a : areas)
    dirs.push_back({a.tag, "FILES\\" + a.tag + "\\", 0});
  // Added last so that it does not shift the areas' record numbers.
  dirs.push_back({"CDROM", "CDROM\\", dir_mask_cdrom});

  for (const char* d :
       {"DATA", "NET1", "TEMP", "WORK", "TICK", "FILES", "CDROM"})
    if (!w.make_dir(d)) return false;
  // Records hold paths with backslashes, but the directories are made with forward slashes from
  // the database name, so the two must go on naming the same place. CDROM lies outside FILES and
  // was made above.
  for (const sample_dir& d : dirs)
    if (d.path.starts_with("FILES") && !w.make_dir("FILES/" + d.dbname))
      return false;

  // Record 0 is the network VANTOK.INI names with NETNUM = 0, and its system number 1 is repeated
  // there as NODENUM and in CONFIG.DAT.
  std::vector<sample_network> networks(2);
  networks[0] = {"WWIVnet", "DATA\\", 1};
  networks[1] = {"FidoNet", "NET1\\", 2};
  return w.put("CONFIG.DAT",
               config_image("DATA\\", "TEMP\\", "Vantok Sample BBS", 1)) &&
         w.put("DATA/NETWORKS.DAT", networks_image(networks)) &&
         w.put("DATA/DIRS.DAT", dirs_image(dirs)) &&
         w.put("VANTOK.INI", commented_ini(areas), true);
}

}  // namespace

// The third field is the area's directory number, one more than its index, to match the order in
// write_wwiv4_board. Past the three named areas they are made up: the fourth is AREA04, "Sample
// area 4", directory 4. An n of 0 or less gives an empty list.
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

// Returns false with the reason in why. The options are checked before anything is written; after
// a later failure, what was already made stays on disk.
bool write_sample_bbs(const std::string& dir, const sample_options& options,
                      std::string& why) {
  // At least one area is needed, since the tickets are dealt out by a remainder of the number of
  // areas, which would divide by zero.
  if (options.areas < 1 || options.areas > 25) {
    why = "A sample BBS has 1 to 25 areas, not " +
          std::to_string(options.areas) + ".";
    return false;
  }
  // Five digits are what the names SMP00001 to SMP99999 have room for; ticket 100000 would get a
  // base name of nine characters.
  if (options.tickets < 0 || options.tickets > 99999) {
    why = "A sample BBS has 0 to 99999 tickets, not " +
          std::to_string(options.tickets) + ".";
    return false;
  }
  // The writer holds a reference to why, so a failure inside it reaches the caller without being
  // passed on.
  tree_writer w{dir, why};
  // Adds a separator where dir lacks one: "out" becomes "out/". An empty dir leaves the prefix
  // empty, which means the current directory, and then no root is made.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') w.prefix += '/';
  if (!dir.empty() && !dos_make_dir(dir)) {
    why = "Cannot create the directory " + dir + ": " +
          dos_strerror(dos_last_error());
    return false;
  }
  // Both kinds of board are looked for, whichever is to be written, so that a 4.x and a WWIV 5
  // board never get mixed in one directory.
  for (const char* config : {"CONFIG.DAT", "config.json"})
    if (exist(w.path(config))) {
      why = w.path(config) +
            " already exists; a sample BBS is written only into a directory "
            "without one.";
      return false;
    }

  // Not const, because the WWIV 5 writer clears the directory numbers in it. The loop below uses
  // the tags, which stay as they are.
  std::vector<sample_area> areas = sample_areas(options.areas);
  const std::string tick = options.wwiv5 ? "tick/" : "TICK/";
  if (!(options.wwiv5 ? write_wwiv5_board(w, areas)
                      : write_wwiv4_board(w, areas)))
    return false;

  std::string filler;
  filler.reserve(options.file_size);
  static const char line[] = "VANTOK sample data, nothing of value.\r\n";
  // sizeof counts the closing NUL, hence the minus 1. The last piece is cut so the length comes
  // out exact: for 100 bytes the 39-byte line goes in twice, then its first 22 bytes.
  while (filler.size() < options.file_size)
    filler.append(line,
                  std::min(sizeof line - 1, options.file_size - filler.size()));
  std::string bytes;
  const int n = options.tickets;
  const bool faults = options.faults;
  for (int i = 1; i <= n; ++i) {
    std::string base = strf("SMP%05d", i);
    std::string file = base + ".ZIP";
    // Areas take turns: with three of them, tickets 1, 2 and 3 go to UTILS, GAMES and TEXTS, and
    // ticket 4 to UTILS again.
    const sample_area& area = areas[(i - 1) % areas.size()];
    // The faults take the last five tickets, one kind each, so no ticket has two. With five
    // tickets, 5 is unknown, 4 missing, 3 damaged, 2 a duplicate and 1 renamed; with two, 2 is
    // unknown and 1 missing.
    const bool unknown = faults && i == n;
    const bool missing = faults && n >= 2 && i == n - 1;
    const bool damaged = faults && n >= 3 && i == n - 2;
    const bool duplicate = faults && n >= 4 && i == n - 3;
    // Arrived while a file of its name waited, so the mailer saved it
    // under another: its ticket's Size and Crc find it.
    const bool renamed = faults && n >= 5 && i == n - 4;
    ticket_lines t;
    t.area = unknown ? "NOSUCH" : area.tag;
    t.file = file;
    t.desc = unknown     ? "A file for an area this BBS does not carry"
             : missing   ? "A file that never arrived"
             : damaged   ? "A file damaged on its way"
             : duplicate ? "A file this BBS has already"
                         : strf("Sample file %d for %s", i, area.tag.c_str());
    // The first file has more to say than its record's line: it gets an
    // extended description.
    if (faults && i == 1)
      t.ldesc = {"The first sample file, with more to say than its record's",
                 "one line holds: an extended description."};
    // From the hub, to this board, in the network the tags are bound for.
    t.origin = t.from = options.wwiv5 ? "21:1/100" : "1:234/5";
    // On a WWIV 5 board this must equal the fido_address of the fsxnet entry, or the ticket would
    // name another system.
    t.to = options.wwiv5 ? "21:1/101@fsxnet" : "1:234/1";
    t.date = 1041775507;  // 5 January 2003
    // The file's bytes must be ready before Size and Crc are taken from them. This is done for the
    // missing file too, so its ticket looks like any good one.
    fill_file(bytes, filler, file, t.area);
    t.size = bytes.size();
    // Flipping one bit makes the Crc certain to differ from the file's, while the Size still fits:
    // 12345678 becomes 12355678.
    t.crc = crc_of_bytes(bytes) ^ (damaged ? 0x00010000u : 0u);
    if (!w.put(tick + base + ".TIC", keyword_ticket_text(t))) return false;
    // The ticket is already written; leaving out the file is the whole of this fault.
    if (missing) continue;
    // The renamed file lands as, for example, SMP00001.ZIP.1, while its ticket still says
    // SMP00001.ZIP.
    if (!w.put(tick + file + (renamed ? ".1" : ""), bytes)) return false;
    // The duplicate is in the tick directory as well as in its area, with the same bytes in both.
    // Its area is a real one, for the unknown area belongs to another ticket.
    if (duplicate && !put_filed(w, options.wwiv5, area, file, bytes, t.desc))
      return false;
  }
  return true;
}

}  // namespace vantok
