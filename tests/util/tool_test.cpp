// vantokutil as a sysop runs it: its command line, the listings of damaged
// files, the set-up check with one planted fault per finding, hatching a
// file that a real vantok run then files, and the sample BBS processed by
// vantok.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "bbs_fixture.h"
#include "test_text.h"
#include "vantok/dos.h"
#include "vantok/listing.h"
#include "vantok/records.h"
#include "vantok/sample.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

// The child runs with cwd as its current directory, so relative names such as MISCOUNT.DIR, and
// the board that check examines when no --bbs is given, are looked up there. A non-zero exit is a
// result for the caller to compare and does not fail the test by itself.
run_result util(const std::vector<std::string>& args, const std::string& cwd) {
  return run_program(VANTOKUTIL_BIN, args, cwd);
}

// The check's output without the closing lines that say where each area
// files.
std::string without_areas(const std::string& output) {
  // Works line by line: at is the start of the current line and end is one past its newline, so
  // kept lines are copied with their newlines. For "Area X\n1 problem found.\n" the first line
  // ends at 7 and is dropped, and the second, 7 to 24, is kept.
  std::string out;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    // A last line without a newline ends at the end of the text. Without this case end would be
    // npos + 1, which is 0, and the loop would start over for ever.
    end = end == std::string::npos ? output.size() : end + 1;
    // The space after Area belongs to the pattern, so a line that merely begins with a longer word
    // is kept. compare stops at the end of the string, so a line shorter than five characters is
    // no trouble.
    if (output.compare(at, 5, "Area ") != 0) out += output.substr(at, end - at);
    at = end;
  }
  return out;
}

// Runs each command line in one empty directory and compares the exit status and a piece of the
// message. The table fixes the convention scripts rely on: 0 for help, 2 for a command line that
// makes no sense, 1 for a sensible one that cannot be carried out, such as a missing NONE.DIR.
TEST(VantokUtil, CommandLine) {
  TempDir dir;
  struct row {
    std::vector<std::string> args;
    int status;
    // A fragment that may stand anywhere in the output, so the rest of a help text can change
    // without touching the table.
    const char* says;
  };
  const row rows[] = {
      {{}, 2, "vantokutil: a command is needed."},
      {{"--help"}, 0, "Usage: vantokutil COMMAND"},
      {{"frob"}, 2, "vantokutil: unknown command \"frob\"."},
      {{"sample", "--help"}, 0, "Usage: vantokutil sample"},
      {{"dir", "--help"}, 0, "Usage: vantokutil dir FILE.DIR"},
      {{"net", "--help"}, 0, "Usage: vantokutil net LOCAL.NET"},
      {{"check", "--help"}, 0, "Usage: vantokutil check"},
      {{"hatch", "--help"}, 0, "Usage: vantokutil hatch TICKDIR"},
      {{"retry", "--help"}, 0, "Usage: vantokutil retry [--dry-run]"},
      {{"retry", "--all"}, 2, "unknown option --all."},
      {{"sample"}, 2, "sample needs a directory."},
      {{"sample", "--areas", "0", "X"}, 2, "--areas takes a number up to 25"},
      {{"sample", "--tickets", "many", "X"}, 2, "--tickets takes a number"},
      {{"sample", "--bogus", "X"}, 2, "unknown option --bogus."},
      {{"sample", "X", "Y"}, 2, "one directory only."},
      {{"dir"}, 2, "dir needs one file name."},
      {{"net", "A", "B"}, 2, "net needs one file name."},
      {{"check", "X"}, 2, "check takes only --json and --bbs DIR."},
      {{"check", "--bbs"}, 2, "--bbs needs the BBS's main directory."},
      {{"check", "--bbs", "C:\\BBS"},
       1,
       "vantokutil: cannot change to the BBS directory C:\\BBS: No such "
       "file or directory; drive C: is not mapped; set VANTOK_DRIVE_C"},
      {{"hatch", "TICK", "ONE"}, 2, "hatch needs TICKDIR, AREA, FILE and"},
      {{"dir", "NONE.DIR"},
       1,
       "vantokutil: Cannot open NONE.DIR: No such file or directory."},
  };
  for (const row& r : rows) {
    run_result res = util(r.args, dir.path());
    // The trace names the command word alone, so rows of the same command share it; the output
    // printed with a failure tells them apart.
    SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0]);
    EXPECT_EQ(res.status, r.status) << res.output;
    EXPECT_TRUE(has(res.output, r.says)) << res.output;
  }
  // Nothing was written by any of them.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Both listings must still print what they can make out, then name the damage and exit with 1, so
// that a script notices. The whole output is compared, not a fragment.
TEST(VantokUtil, ListingsOfDamagedFilesExitOne) {
  TempDir dir;
  file_rec h;
  // Zeroes the other fields too; the listing then shows the newest upload as none, and the
  // expected text does not depend on what was on the stack.
  std::memset(&h, 0, sizeof h);
  // In the header record this field carries the number of files. The file is the 144-byte header
  // and nothing more, so a count of 3 contradicts the 0 records that follow.
  put_u32(h.file_size, 3);  // three counted, none there
  write_file(dir.file("MISCOUNT.DIR"),
             std::string(reinterpret_cast<const char*>(&h), sizeof h));
  // Four bytes short of the 24-byte header, so the listing has to stop inside the very first
  // record, at offset 0.
  write_file(dir.file("LOCAL.NET"), std::string(20, '\0'));

  run_result db = util({"dir", "MISCOUNT.DIR"}, dir.path());
  EXPECT_EQ(db.status, 1);
  EXPECT_EQ(db.output,
            "MISCOUNT.DIR:\nHeader: 3 files, newest upload none\n"
            "Warning: the header counts 3 files, but the file's 144 bytes "
            "hold 0 after the header.\n");
  run_result net = util({"net", "LOCAL.NET"}, dir.path());
  EXPECT_EQ(net.status, 1);
  EXPECT_EQ(net.output,
            "LOCAL.NET:\nRecord 1 at offset 0: the file ends inside its "
            "header (20 of 24 bytes).\n");
}

// A fresh sample BBS for the check.
struct sample_tree {
  // Owns the directory, so each sample_tree is a board of its own and a fault planted in one
  // cannot reach the next.
  TempDir dir;
  sample_tree() {
    std::string why;
    // An ASSERT macro returns from the function it stands in, which a constructor does not allow,
    // so a failed write is recorded here and the test goes on.
    EXPECT_TRUE(write_sample_bbs(dir.path(), sample_options{}, why)) << why;
  }
  std::string file(const std::string& rel) const { return dir.file(rel); }
  // VANTOK.INI with these areas, keeping the sample's WORKDIR.
  void ini(std::vector<sample_area> areas, const std::string& netnum = "0",
           const std::string& tickdir = "TICK\\") const {
    // Replaces the whole file, so whatever else the sample's own VANTOK.INI set is gone
    // afterwards. WORKDIR is put in right after the [MAIN] line, which places it in that section
    // whatever ini_text writes next.
    write_file(file("VANTOK.INI"),
               replace_all(ini_text(tickdir, netnum, "1", "7", areas),
                           "[MAIN]\n", "[MAIN]\nWORKDIR = WORK\\\n"));
  }
  void cut(const std::string& rel, size_t n) const {
    // resize_file would also lengthen a file, filling it with zeros, so n must be below the
    // present size. The rows cut NETWORKS.DAT from 200 bytes to 150 and DIRS.DAT from 705 to 695.
    fs::resize_file(file(rel), n);
  }
};

// Each row starts from a sound sample BBS, breaks one thing and expects exactly one finding. A
// plant that causes a second finding fails its row, so a new plant has to leave everything else
// consistent.
TEST(VantokUtil, CheckFindsEachPlantedFault) {
  using plant = std::function<void(const sample_tree&)>;
  // Makes a plant that changes one of the three sample areas and rewrites VANTOK.INI. The index
  // counts from 0 while the messages count from 1: with_area(1, ...) gives the finding about
  // AREA2.
  auto with_area = [](int i, std::function<void(sample_area&)> change) {
    // Captures by copy, because the plant runs long after with_area has returned and its
    // parameters are gone.
    return [=](const sample_tree& t) {
      std::vector<sample_area> a = sample_areas(3);
      change(a[i]);
      t.ini(a);
    };
  };
  struct row {
    const char* fault;
    plant plant_it;
    // The start of the first output line. The wording after it, often the advice, is left open.
    const char* finding;
  };
  // The numbers in the findings follow from the cuts: 150 bytes hold one 100-byte network record
  // and 50 bytes over; 695 bytes hold four 141-byte directory records, 564 bytes, and 131 over.
  const row rows[] = {
      {"CONFIG.DAT missing", [](auto& t) { fs::remove(t.file("CONFIG.DAT")); },
       "CONFIG.DAT: not found; run vantokutil check in the BBS's main "
       "directory."},
      {"CONFIG.DAT short", [](auto& t) { t.cut("CONFIG.DAT", 1000); },
       "CONFIG.DAT: only 1000 of its 5660 bytes;"},
      {"NETWORKS.DAT missing",
       [](auto& t) { fs::remove(t.file("DATA/NETWORKS.DAT")); },
       "DATA\\NETWORKS.DAT: not found; vantok stops with errorlevel 1"},
      {"NETWORKS.DAT short", [](auto& t) { t.cut("DATA/NETWORKS.DAT", 150); },
       "DATA\\NETWORKS.DAT: 150 bytes are not a whole number of 100-byte "
       "records; the last 50 bytes are ignored"},
      {"DIRS.DAT missing", [](auto& t) { fs::remove(t.file("DATA/DIRS.DAT")); },
       "DATA\\DIRS.DAT: not found;"},
      {"DIRS.DAT short", [](auto& t) { t.cut("DATA/DIRS.DAT", 695); },
       "DATA\\DIRS.DAT: 695 bytes are not a whole number of 141-byte "
       "records; the last 131 bytes are ignored"},
      {"unmapped drive",
       [](auto& t) {
         // The data directory stays DATA\, so the other files are still found and the unmapped Q:
         // is the one thing left to report.
         write_file(t.file("CONFIG.DAT"),
                    config_image("DATA\\", "Q:\\TEMP\\", "Sample", 1));
       },
       "CONFIG.DAT: the temporary directory Q:\\TEMP\\ is on drive Q:, which "
       "is not mapped; set VANTOK_DRIVE_Q"},
      {"temporary directory missing",
       [](auto& t) { fs::remove_all(t.file("TEMP")); },
       "CONFIG.DAT: the temporary directory TEMP\\ does not exist;"},
      {"tick directory missing",
       [](auto& t) { fs::remove_all(t.file("TICK")); },
       "VANTOK.INI: the tick directory (TICKDIR) TICK\\ does not exist; "
       "create it, or correct [MAIN] TICKDIR."},
      {"tick directory without backslash",
       [](auto& t) { t.ini(sample_areas(3), "0", "TICK"); },
       "VANTOK.INI: the tick directory (TICKDIR) TICK does not end with a "
       "backslash"},
      {"VANTOK.INI missing", [](auto& t) { fs::remove(t.file("VANTOK.INI")); },
       "VANTOK.INI: not there, or empty; without [MAIN] TICKDIR"},
      {"no areas", [](auto& t) { t.ini({}); },
       "VANTOK.INI: no areas ([AREAS] #OFAREAS is missing or 0)"},
      {"area without tag", with_area(1, [](auto& a) { a.tag = ""; }),
       "VANTOK.INI: AREA2 has no tag; set AREA2 = <tag> in [AREAS]"},
      {"tag too long", with_area(0, [](auto& a) { a.tag = "UTILITIES"; }),
       "VANTOK.INI: AREA1 = UTILITIES is longer than 8 characters; vantok "
       "keeps UTILITIE"},
      {"duplicate tag", with_area(2, [](auto& a) { a.tag = "UTILS"; }),
       "VANTOK.INI: AREA3 has the tag UTILS of AREA1 too; only AREA3 "
       "receives its files"},
      {"directory number out of range",
       with_area(1, [](auto& a) { a.dir = 9; }),
       "VANTOK.INI: AREA2DIR = 9 selects no directory; DATA\\DIRS.DAT holds "
       "5 (0 to 4)"},
      {"CD-ROM directory", with_area(0, [](auto& a) { a.dir = 4; }),
       "VANTOK.INI: AREA1DIR = 4 is the CD-ROM directory CDROM;"},
      {"network number out of range",
       [](auto& t) { t.ini(sample_areas(3), "5"); },
       "VANTOK.INI: NETNUM = 5 selects no network; DATA\\NETWORKS.DAT holds 2 "
       "(0 to 1)"},
      {"network directory missing",
       [](auto& t) {
         // NETNUM has to select network 1 as well; the directory removed next is then that of the
         // network in use, and the finding names network 1.
         t.ini(sample_areas(3), "1");
         fs::remove_all(t.file("NET1"));
       },
       "DATA\\NETWORKS.DAT: the data directory of network 1 (FidoNet) NET1\\ "
       "does not exist"},
      {"area directory missing",
       [](auto& t) { fs::remove_all(t.file("FILES/GAMES")); },
       "DATA\\DIRS.DAT: the path of directory 2 (GAMES), the directory of "
       "area GAMES, FILES\\GAMES\\ does not exist; create it, or correct"},
      {"ticket that reading by line number would misread",
       [](auto& t) {
         // With this VANTOK.INI tickets are read by line number, and the finding depends on that:
         // it warns of a ticket which that way of reading would misread.
         t.ini(sample_areas(3));
         write_file(t.file("TICK/ODD.TIC"),
                    "Created by X\r\nArea UTILS\r\nOrigin 1:2/3\r\nTo 1:2/4\r\n"
                    "File A.ZIP\r\nDesc d\r\n");
       },
       "TICK\\ODD.TIC: line 1 is no Area line, line 4 is no File line, line "
       "5 is no Desc line; TICKETS = LINES would misread it, set [MAIN] "
       "TICKETS = KEYWORDS in VANTOK.INI."},
      {"DIZ while reading by line number",
       [](auto& t) {
         // Built by hand because sample_tree::ini has no parameter for DIZ. WORKDIR must then be
         // added here too, to keep the sample's work directory.
         std::string ini = ini_text("TICK\\", "0", "1", "7", sample_areas(3));
         // The 7 is the length of "[MAIN]" and its newline; the section line is replaced by itself
         // and two keys.
         ini.replace(ini.find("[MAIN]\n"), 7,
                     "[MAIN]\nDIZ = YES\nWORKDIR = WORK\\\n");
         write_file(t.file("VANTOK.INI"), ini);
       },
       "VANTOK.INI: DIZ and AREAnREPLACES take effect only when tickets are "
       "read by keyword; set [MAIN] TICKETS = KEYWORDS."},
      // Root may write it all the same; another user is told the command
      // that mends it.
      {"area directory read-only",
       [](auto& t) { chmod(t.file("FILES/TEXTS").c_str(), 0555); },
       geteuid() == 0 ? "DATA\\DIRS.DAT: the path of directory 3 (TEXTS), the "
                        "directory of area TEXTS, FILES\\TEXTS\\ is read-only"
                      : "FILES\\TEXTS\\: "},
  };
  {
    // The unbroken tree comes first: it must pass with no finding at all, which shows that
    // whatever the rows below report comes from their plant.
    sample_tree clean;
    run_result res = util({"check"}, clean.dir.path());
    EXPECT_EQ(res.status, 0) << res.output;
    EXPECT_EQ(res.output,
              "All is well: 3 areas, 5 directories, 2 networks, tick "
              "directory TICK\\. Tickets are not authenticated: [LINKS] in "
              "VANTOK.INI has no entries.\n"
              "Area UTILS    files into directory 1 (UTILS), FILES\\UTILS\\\n"
              "Area GAMES    files into directory 2 (GAMES), FILES\\GAMES\\\n"
              "Area TEXTS    files into directory 3 (TEXTS), FILES\\TEXTS\\\n");
    // More than 25 areas are no fault.
    std::vector<sample_area> a;
    // The sample writer refuses more than 25 areas, but a VANTOK.INI may hold more. All thirty
    // file into directory 1, so sharing a directory is no finding either.
    for (int i = 1; i <= 30; ++i)
      a.push_back({"A" + std::to_string(i), "Area", 1});
    clean.ini(a);
    res = util({"check"}, clean.dir.path());
    EXPECT_EQ(res.status, 0) << res.output;
    EXPECT_TRUE(res.output.starts_with("All is well: 30 areas,"))
        << res.output;
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.fault);
    // A new tree for each row; the plants delete files and directories and could not be undone in
    // place.
    sample_tree t;
    r.plant_it(t);
    // Taken after the planting, which may itself change the directory. The time of a directory
    // moves when an entry in it is created, removed or renamed, so a log or temporary file left by
    // the check would show.
    auto before = fs::last_write_time(t.dir.path());
    run_result res = util({"check"}, t.dir.path());
    EXPECT_EQ(res.status, 1);
    // The one finding, then the count: nothing else is wrong.
    size_t lf = res.output.find('\n');
    EXPECT_TRUE(res.output.starts_with(r.finding)) << res.output;
    // The area lines must go first, since how many of them are printed depends on the areas the
    // planted fault leaves usable.
    EXPECT_EQ(without_areas(res.output.substr(lf + 1)), "1 problem found.\n")
        << res.output;
    // The check writes nothing, VANTOK.INI included.
    EXPECT_EQ(fs::last_write_time(t.dir.path()), before);
    EXPECT_FALSE(fs::exists(t.file("VANTOK.LOG")));
  }
}

// The same scheme as the test above for a board described by JSON files: a sound tree first, then
// one plant per row with a single finding. Here letter case counts as well, as WWIV opens its
// files by their lower-case names.
TEST(VantokUtil, CheckFindsTheFaultsOfAWwiv5Board) {
  // Fills a directory the caller owns. The tree is written by the same function as the DOS sample;
  // the wwiv5 option alone decides which layout comes out.
  auto wwiv5_tree = [](const TempDir& dir) {
    std::string why;
    sample_options o;
    o.wwiv5 = true;
    EXPECT_TRUE(write_sample_bbs(dir.path(), o, why)) << why;
  };
  auto set_subtype = [](const TempDir& dir, const std::string& subtype) {
    std::string ini = read_file(dir.file("VANTOK.INI"));
    size_t at = ini.find("SUBTYPE = NEWFILE");
    // The 17 is the length of "SUBTYPE = NEWFILE". If the sample stops writing that exact text,
    // find returns npos and replace throws, so a plant cannot silently do nothing.
    ini.replace(at, 17, "SUBTYPE = " + subtype);
    write_file(dir.file("VANTOK.INI"), ini);
  };
  struct row {
    const char* fault;
    std::function<void(const TempDir&)> plant;
    const char* finding;
  };
  const row rows[] = {
      {"config.json broken",
       [](auto& d) { write_file(d.file("config.json"), "{"); },
       "config.json is not JSON: parse error at line 1, column 2"},
      {"a dirs.json field missing",
       [](auto& d) {
         // Well-formed JSON, unlike the row before, so the parser is content and the complaint
         // must come from looking for the fields. It names the exact place, dirs[0].mask.
         write_file(d.file("data/dirs.json"),
                    R"({"dirs": [{"filename": "x", "path": "x/"}]})");
       },
       "data/dirs.json: the field dirs[0].mask is missing."},
      {"sub type of no sub", [&](auto& d) { set_subtype(d, "OTHER"); },
       "VANTOK.INI: SUBTYPE = OTHER is the sub type of no sub of network 0 "
       "(vantoknet) in data/subs.json;"},
      {"LOCAL.NET in upper case",
       [](auto& d) { write_file(d.file("net/vantoknet/LOCAL.NET"), ""); },
       "net/vantoknet/LOCAL.NET: the local inbound packet file of network 0 "
       "is named LOCAL.NET, but WWIV opens only local.net"},
      {"a database in upper case",
       [](auto& d) { write_file(d.file("data/TEXTS.DIR"), ""); },
       "data/TEXTS.DIR: the database of directory 3 is named TEXTS.DIR, but "
       "WWIV opens only texts.dir"},
      {"an area tag bound twice",
       [](auto& d) {
         // Splits one entry in two: the inserted text gives the GAMES entry the tag utils, closes
         // it and opens another object for GAMES. Directory 2 then holds both tags, and GAMES
         // stays bound, so nothing else is reported.
         std::string j = read_file(d.file("data/dirs.json"));
         size_t at = j.find("\"area_tag\": \"GAMES\"");
         // In lower case on purpose: the finding says UTILS is bound to directories 1 and 2, so
         // tags are compared without regard to case.
         j.insert(at, "\"area_tag\": \"utils\"}, {");
         write_file(d.file("data/dirs.json"), j);
       },
       "data/dirs.json: the area tag UTILS is bound to directories 1 and 2;"},
  };
  {
    // A sound WWIV 5 tree must pass before the faults mean anything. The area lines show the names
    // and paths as that board writes them, in lower case and with forward slashes.
    TempDir clean;
    wwiv5_tree(clean);
    run_result res = util({"check"}, clean.path());
    EXPECT_EQ(res.status, 0) << res.output;
    EXPECT_EQ(res.output,
              "All is well: a WWIV 5 board, 3 areas, 5 directories, 2 "
              "networks, tick directory tick/. Tickets are not "
              "authenticated: [LINKS] in VANTOK.INI has no entries.\n"
              "Area UTILS    files into directory 1 (utils), dloads/utils/\n"
              "Area GAMES    files into directory 2 (games), dloads/games/\n"
              "Area TEXTS    files into directory 3 (texts), dloads/texts/\n");
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.fault);
    TempDir t;
    wwiv5_tree(t);
    // Runs after the tree is complete, since the plants edit or add to files that wwiv5_tree has
    // written.
    r.plant(t);
    run_result res = util({"check"}, t.path());
    EXPECT_EQ(res.status, 1);
    size_t lf = res.output.find('\n');
    EXPECT_TRUE(res.output.starts_with(r.finding)) << res.output;
    EXPECT_EQ(without_areas(res.output.substr(lf + 1)), "1 problem found.\n")
        << res.output;
  }
}

// Settings that cannot be meant: vantok logs each once and goes on, and
// check reports the same line.
TEST(VantokUtil, SettingsThatCannotBeMeantAreLoggedAndChecked) {
  // Each row edits the fixture's VANTOK.INI, then one ticket for the area ONE is put through a
  // real run. The log and the check must give the same findings, word for word.
  struct row {
    const char* what;
    // Applied in order, each to the result of the one before, and each to the first place where
    // its from text occurs.
    std::vector<std::pair<std::string, std::string>> edits;  // from, to
    // The complete list, not a selection: the number of findings in the log is compared with its
    // size. An empty list therefore says that the settings are accepted without remark.
    std::vector<std::string> lines;
    bool files;  // the ticket in TICK is filed all the same
  };
  // Serves as an anchor: a row replaces it by itself plus another line to add a key to [MAIN], or
  // by something else to spoil the key itself.
  const std::string tick_dir = "TICKDIR = TICK\\\n";
  const row rows[] = {
      {"misspelt key in [MAIN]",
       {{tick_dir, tick_dir + "TICKDIRR = TICK\\\n"}},
       {"VANTOK.INI: unknown key TICKDIRR in [MAIN]; did you mean TICKDIR?"},
       true},
      {"misspelt key in [AREAS]",
       {{"AREA2DIR", "AREA2DRI"}},
       {"VANTOK.INI: unknown key AREA2DRI in [AREAS]; did you mean AREA2DIR?",
        "VANTOK.INI: AREA2DIR is missing or holds no number; the files of "
        "the area TWO go into directory 0, set AREA2DIR in [AREAS]."},
       true},
      {"misspelt [MAIN]: none of its keys is read",
       // The tick directory stays in [MAIN]: without one the run stops.
       {{"[MAIN]", "[MAIN]\nTICKDIR = TICK\\\n\n[MIAN]"}},
       {"VANTOK.INI: unknown section [MIAN]; did you mean [MAIN]?"},
       false},
      {"misspelt [LINKS]: tickets are not authenticated",
       {{"[AREAS]", "[LINK]\n1:2/3 = SECRET\n\n[AREAS]"}},
       {"VANTOK.INI: unknown section [LINK]; did you mean [LINKS]?"},
       true},
      {"section far from any",
       {{"[AREAS]", "[COLOURS]\nBACK = 1\n\n[AREAS]"}},
       {"VANTOK.INI: unknown section [COLOURS]; it is not read."},
       true},
      {"key far from any",
       {{tick_dir, tick_dir + "COLOUR = 3\n"}},
       {"VANTOK.INI: unknown key COLOUR in [MAIN]; it is not read."},
       true},
      {"key in the other section",
       {{"#OFAREAS", "NODENUM = 1\n#OFAREAS"}},
       {"VANTOK.INI: NODENUM stands in [AREAS], where it is not read; move "
        "it to [MAIN]."},
       true},
      {"misspelt area count",
       {{"#OFAREAS", "#OFAREA"}},
       {"VANTOK.INI: unknown key #OFAREA in [AREAS]; did you mean #OFAREAS?",
        "VANTOK.INI: no areas ([AREAS] #OFAREAS is missing or 0); every "
        "ticket is renamed to .BAD, set #OFAREAS and the AREAn keys."},
       false},
      {"area beyond the count",
       {{"#OFAREAS = 3", "#OFAREAS = 2"}},
       {"VANTOK.INI: AREA3 is not used, as [AREAS] #OFAREAS is 2; raise "
        "#OFAREAS to use it."},
       true},
      {"tick directory without its backslash",
       {{tick_dir, "TICKDIR = TICK\n"}},
       {"VANTOK.INI: the tick directory (TICKDIR) TICK does not end with a "
        "backslash, so file names would be joined to its last part; write it "
        "as TICK\\."},
       false},
      {"POSTED neither KEEP nor REMOVE",
       {{tick_dir, tick_dir + "POSTED = DELETE\n"}},
       {"VANTOK.INI: POSTED = DELETE is neither KEEP nor REMOVE; work files "
        "are kept, set POSTED in [MAIN] to one of them."},
       true},
      {"TICKETS neither LINES nor KEYWORDS",
       {{tick_dir, tick_dir + "TICKETS = WORDS\n"}},
       {"VANTOK.INI: TICKETS = WORDS is neither LINES nor KEYWORDS; tickets "
        "are read by line number, set TICKETS in [MAIN] to one of them."},
       true},
      {"DIZ and AREAnREPLACES neither YES nor NO",
       {{tick_dir, tick_dir + "DIZ = maybe\n"},
        {"AREA1DIR", "AREA1REPLACES = sometimes\nAREA1DIR"}},
       {"VANTOK.INI: DIZ in [MAIN] is neither YES nor NO; it reads as NO.",
        "VANTOK.INI: AREA1REPLACES in [AREAS] is neither YES nor NO; it reads "
        "as NO."},
       true},
      {"CHARSET none of its three",
       {{tick_dir, tick_dir + "CHARSET = latin1\n"}},
       {"VANTOK.INI: CHARSET = latin1 is none of AUTO, UTF-8 and CP437; a "
        "ticket's texts are taken as UTF-8 when they are well-formed UTF-8, "
        "else as CP437, set CHARSET in [MAIN] to one of them."},
       true},
      {"keys in another case are known",
       {{tick_dir,
         "tickdir = TICK\\\nPosted = remove\ntickets = lines\nDiz = no\n"
         "charset = utf-8\nuploader = %o\n"},
        {"AREA1DESC", "AREA1REPLACES = NO\nArea1Desc"}},
       {},
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new board for each row, as the run writes a log and may move or rename the ticket.
    bbs_fixture bbs;
    std::string ini = bbs.read("VANTOK.INI");
    for (const auto& [from, to] : r.edits) {
      size_t at = ini.find(from);
      // A row whose text is no longer in the fixture's VANTOK.INI would test nothing, and replace
      // would throw at npos, so the test stops here and names the text.
      ASSERT_NE(at, std::string::npos) << from;
      ini.replace(at, from.size(), to);
    }
    bbs.write("VANTOK.INI", ini);
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "A file");

    run_result run = bbs.run();
    // A setting that cannot be meant does not stop the run: the status is 0 even in the rows where
    // the ticket is not filed. The files flag below tells those apart.
    EXPECT_EQ(run.status, 0) << run.output;
    std::string log = bbs.read("VANTOK.LOG");
    // The closing entry has to be the last thing in the log, which shows that the run went through
    // to its regular end after logging the finding.
    EXPECT_TRUE(log.ends_with(log_entry("VANTOK Shutting Down"))) << log;
    EXPECT_EQ(bbs.exists("FILES/ONE/A.ZIP"), r.files);
    // Runs on the board as the run left it. Its exit status is not compared, because the last row
    // has no findings in VANTOK.INI while the others do.
    std::string check = util({"check"}, bbs.root()).output;
    size_t findings = 0;
    // Counts log entries that begin with VANTOK.INI. The two spaces in front are those before an
    // entry's text, and ++at steps past a match so that the next search finds a new one. A line
    // logged twice makes the count too high and fails.
    for (size_t at = 0;
         (at = log.find("  VANTOK.INI: ", at)) != std::string::npos; ++at)
      ++findings;
    EXPECT_EQ(findings, r.lines.size()) << log;
    for (const std::string& l : r.lines) {
      // The same string is looked for twice: as a log entry, and as the end of an output line of
      // the check, newline included. Changing the wording in one program and not the other fails
      // here.
      EXPECT_TRUE(has(log, log_entry(l))) << log;
      EXPECT_TRUE(has(check, l + "\n")) << check;
    }
  }

  // Without VANTOK.INI the run refuses to start and says why, as check
  // does.
  bbs_fixture bare;
  bare.remove("VANTOK.INI");
  // Unlike the settings above, this one ends the run with status 1. Going on would mean taking the
  // files of the main directory for received ones.
  ASSERT_EQ(bare.run().status, 1);
  const std::string why =
      "VANTOK.INI: not there, or empty; without [MAIN] TICKDIR the tick "
      "directory would be the main directory, where every file would be "
      "taken for a received file, so nothing is filed; write VANTOK.INI "
      "with TICKDIR set to the mailer's inbound (vantokutil sample writes a "
      "full example).";
  // The whole log is compared: the opening, the reason and the exit, with nothing in between, so
  // no ticket was looked at.
  EXPECT_EQ(bare.read("VANTOK.LOG"),
            log_opening() + log_entry(why) +
                log_entry("Exiting VANTOK with errorlevel 1"));
  EXPECT_TRUE(has(util({"check"}, bare.root()).output, why + "\n"));
}

// Follows one file all the way: hatch copies it into the tick directory and writes its ticket,
// then a run of vantok reads that ticket, files the copy, adds a record to ONE.DIR and logs it.
TEST(VantokUtil, HatchedFileIsFiledByVantok) {
  bbs_fixture bbs;
  TempDir src;
  // Nine bytes whose CRC-32 is the well-known check value CBF43926, so the Size and Crc lines of
  // the ticket can be written out below instead of being computed.
  write_file(src.file("NEWFILE.ZIP"), "123456789");
  run_result h = util(
      {"hatch", bbs.path("TICK"), "ONE", src.file("NEWFILE.ZIP"), "A new file"},
      src.path());
  ASSERT_EQ(h.status, 0) << h.output;
  // The source is copied under its own name, and the ticket takes the same name with .TIC.
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"NEWFILE.TIC", "NEWFILE.ZIP"}));
  // Every line a current processor writes; File and Desc on lines 4 and 5.
  const std::string ticket = bbs.read("TICK/NEWFILE.TIC");
  EXPECT_TRUE(ticket.starts_with(
      "Area ONE\r\nOrigin 0:0/0\r\nFrom 0:0/0\r\nFile NEWFILE.ZIP\r\n"
      "Desc A new file\r\nTo 0:0/0\r\nSize 9\r\nDate "))
      << ticket;
  // Picks up again after the date and stops at Path, which is followed by another value that
  // varies.
  EXPECT_TRUE(has(ticket,
                  "\r\nCrc CBF43926\r\nCreated by vantokutil hatch\r\n"
                  "Path 0:0/0 "))
      << ticket;
  EXPECT_TRUE(ticket.ends_with(" vantokutil hatch\r\nSeenby 0:0/0\r\n"))
      << ticket;

  run_result run = bbs.run();
  EXPECT_EQ(run.status, 0) << run.output;
  // After filing, neither the ticket nor the received copy may remain, or the next run would meet
  // them again.
  EXPECT_TRUE(bbs.list("TICK").empty());
  EXPECT_EQ(bbs.read("FILES/ONE/NEWFILE.ZIP"), "123456789");
  std::string db = bbs.read("DATA/ONE.DIR");
  // Two records of 144 bytes: the header and the one new file.
  ASSERT_EQ(db.size(), 288u);
  EXPECT_TRUE(has(dir_listing(db),
                  "    1  NEWFILE .ZIP           9  01/05/03  Sysop #1    "
                  "          A new file\n"))
      << dir_listing(db);
  // The log line is a table row. Each column is padded and also cut to its width by the %-8.8s
  // style of format, so ONE gets five spaces. The result is 59 characters, well within the buffer.
  char line[100];
  std::snprintf(line, sizeof line, " %-8.8s | %-12.12s | %-32.32s", "ONE",
                "NEWFILE.ZIP", "A new file");
  EXPECT_EQ(bbs.read("VANTOK.LOG"), log_opening() + log_entry(line) +
                                        log_entry("Processed 1 files") +
                                        log_entry("Filed 1, kept 0, refused "
                                                  "0, duplicates 0") +
                                        log_entry("VANTOK Shutting Down"));
}

// In a BBS's main directory hatch writes only under the run's lock: while
// a run holds it, nothing is written.
TEST(VantokUtil, HatchWaitsForNoRun) {
  // Takes the place of a run by holding its lock in the test itself, tries to hatch, then lets go
  // and tries again.
  bbs_fixture bbs;
  TempDir src;
  write_file(src.file("NEWFILE.ZIP"), "123456789");
  dos_lock run = dos_try_lock(bbs.path("VANTOK.LCK"));
  // Without the lock the first hatch would be allowed and the test would prove nothing, so it
  // stops here.
  ASSERT_TRUE(run.held());
  // TICK is given relative to the board's root, which is also the current directory: that is how
  // hatch comes to stand in a BBS's main directory.
  run_result h =
      util({"hatch", "TICK", "ONE", src.file("NEWFILE.ZIP"), "A new file"},
           bbs.root());
  // A status of its own, distinct from 1 and 2, so a script can tell a board that is busy from a
  // command that is wrong and simply try later.
  EXPECT_EQ(h.status, 4) << h.output;
  EXPECT_EQ(
      h.errors,
      "vantokutil: VANTOK.LCK is held by a run of VANTOK; nothing done\n");
  EXPECT_TRUE(bbs.list("TICK").empty());
  // The same command succeeds once the lock is gone, which shows that the lock alone caused the
  // refusal.
  run.release();
  h = util({"hatch", "TICK", "ONE", src.file("NEWFILE.ZIP"), "A new file"},
           bbs.root());
  EXPECT_EQ(h.status, 0) << h.output;
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"NEWFILE.TIC", "NEWFILE.ZIP"}));
}

TEST(VantokUtil, HatchedPasswordPassesTheLinkCheck) {
  bbs_fixture bbs;
  // These members are text for VANTOK.INI and reach the file through write_ini, so they must be
  // set before that call. areas_extra begins with a section line of its own, which ends [AREAS]
  // and opens [LINKS].
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.areas_extra = "\n[LINKS]\n1:2/3 = SECRET\n";
  bbs.write_ini();
  TempDir src;
  write_file(src.file("GOOD.ZIP"), "good");
  write_file(src.file("BAD.ZIP"), "bad");
  // The password is given in lower case while [LINKS] has it in upper case; the file must be
  // accepted all the same, so the comparison ignores case.
  ASSERT_EQ(util({"hatch", bbs.path("TICK"), "ONE", src.file("GOOD.ZIP"), "g",
                  "--from", "1:2/3", "--pw", "secret"},
                 src.path())
                .status,
            0);
  // Claims the same link but gives no password. Hatching still succeeds, as it is vantok that
  // judges the link. The option stands before the file names here and after them above; both
  // orders are accepted.
  ASSERT_EQ(util({"hatch", "--from", "1:2/3", bbs.path("TICK"), "ONE",
                  src.file("BAD.ZIP"), "b"},
                 src.path())
                .status,
            0);
  // The password is written as it was typed. Without --pw the ticket has no Pw line at all, not an
  // empty one.
  EXPECT_TRUE(has(bbs.read("TICK/GOOD.TIC"), "\r\nPw secret\r\n"));
  EXPECT_FALSE(has(bbs.read("TICK/BAD.TIC"), "Pw"));
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.read("FILES/ONE/GOOD.ZIP"), "good");
  // A refused ticket is renamed to .BAD and its file stays beside it, so the sysop can correct the
  // matter and retry.
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"BAD.BAD", "BAD.ZIP"}));
  EXPECT_TRUE(has(bbs.read("VANTOK.LOG"),
                  "TICK\\BAD.TIC refused: wrong password for the link 1:2/3"));
}

// Hatch has to refuse up front what a run would later reject, and leave the tick directory as it
// was. Status 2 marks an argument that can never work, 1 a file that is missing or in the way.
TEST(VantokUtil, HatchRefusesWhatVantokCouldNotFile) {
  bbs_fixture bbs;
  TempDir src;
  // MISSING.ZIP is left out on purpose for the row that cannot open its source. The other files
  // exist, so their refusals must come from the name or the text, not from a failed open.
  for (const char* n : {"GOOD.ZIP", " LEAD.ZIP", "CON", "vantok.ini",
                        "OLD.TIC", "ONE.ZIP"})
    write_file(src.file(n), "x");
  // An earlier file waiting under the name that the last row wants.
  bbs.write("TICK/ONE.ZIP", "earlier");
  struct row {
    std::string area, file, description;
    int status;
    const char* says;
  };
  // The limits are tried just outside: an empty tag and one of 61 characters against a range of 1
  // to 60. A space is refused as well, though ONE TWO is short enough.
  const row rows[] = {
      {"", "GOOD.ZIP", "d", 2, "The area tag \"\" must be 1 to 60 characters"},
      {std::string(61, 'T'), "GOOD.ZIP", "d", 2, "must be 1 to 60 characters"},
      {"ONE TWO", "GOOD.ZIP", "d", 2, "must be 1 to 60 characters"},
      {"ONE", "GOOD.ZIP", "", 2, "The description must be one line"},
      {"ONE", "GOOD.ZIP", "two\nlines", 2, "The description must be one line"},
      {"ONE", " LEAD.ZIP", "d", 2, "cannot stand on a ticket's File line"},
      {"ONE", "CON", "d", 2, "CON is a DOS device name; vantok would refuse"},
      {"ONE", "vantok.ini", "d", 2, "names a file of the BBS or of VANTOK"},
      {"ONE", "OLD.TIC", "d", 2, "would be taken for a ticket"},
      {"ONE", "MISSING.ZIP", "d", 1, "Cannot open"},
      {"ONE", "ONE.ZIP", "d", 1, "(remove the earlier copy first)."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file + " " + r.area);
    // The source is given with its full path, yet names such as CON and OLD.TIC are refused: it is
    // the last part that is judged, as that is the name the file would get.
    run_result res = util(
        {"hatch", bbs.path("TICK"), r.area, src.file(r.file), r.description},
        src.path());
    EXPECT_EQ(res.status, r.status) << res.output;
    EXPECT_TRUE(has(res.output, r.says)) << res.output;
    // Looked at after every row, so a refusal that first copied the file or began a ticket is
    // caught at the row that did it.
    EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{"ONE.ZIP"});
  }
  EXPECT_EQ(bbs.read("TICK/ONE.ZIP"), "earlier");

  // A ticket name in use gives the next free one.
  bbs.write("TICK/GOOD.TIC", "someone else's");
  run_result res =
      util({"hatch", bbs.path("TICK"), "ONE", src.file("GOOD.ZIP"), "Good"},
           src.path());
  EXPECT_EQ(res.status, 0) << res.output;
  // The name in use belongs to another ticket and is left alone. The new ticket is HATCH001.TIC
  // while its File line still says GOOD.ZIP; the two names need not match.
  EXPECT_EQ(bbs.read("TICK/GOOD.TIC"), "someone else's");
  EXPECT_TRUE(has(bbs.read("TICK/HATCH001.TIC"), "File GOOD.ZIP\r\n"));
}

// Tags and names as a run reading by keyword takes them, and a file hatched
// under a name taken in the tick directory the way binkd names it there:
// each filed under its ticket's name, found by its Crc.
TEST(VantokUtil, HatchLongTagsLongNamesAndTakenNames) {
  bbs_fixture bbs;
  // At 20 characters the tag is beyond the 8 that reading by line number keeps, hence TICKETS =
  // KEYWORDS below. It files into directory 1, the one the area TWO uses.
  bbs.areas.push_back({"RETRO_GAMES_AND_MORE", "Long tag", 1});
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.write_ini();
  // Occupies the plain name and the first postfixed one, so the hatch that asks for postfix has to
  // go on to NEWFILE.ZIP.2. Neither file has a ticket.
  bbs.write("TICK/NEWFILE.ZIP", "waits for no ticket");
  bbs.write("TICK/NEWFILE.ZIP.1", "waits as well");
  TempDir src;
  write_file(src.file("enigma-bbs-0.3.zip"), "long named");
  fs::create_directories(src.file("a"));
  fs::create_directories(src.file("b"));
  // Two sources with the same name and different contents. If a run paired a ticket with the wrong
  // copy, the contents compared at the end would be exchanged or wrong.
  write_file(src.file("a/NEWFILE.ZIP"), "for ONE");
  write_file(src.file("b/NEWFILE.ZIP"), "for TWO");
  // The two ways of renaming: postfix appends a number to the whole name, extension puts a digit
  // in place of the last character, so NEWFILE.ZIP becomes NEWFILE.ZI0.
  struct {
    std::vector<std::string> args;
    const char* copy;  // where the hatched file lies
  } hatches[] = {
      {{"RETRO_GAMES_AND_MORE", src.file("enigma-bbs-0.3.zip"), "Long"},
       "enigma-bbs-0.3.zip"},
      {{"ONE", src.file("a/NEWFILE.ZIP"), "One", "--rename", "postfix"},
       "NEWFILE.ZIP.2"},
      {{"TWO", src.file("b/NEWFILE.ZIP"), "Two", "--rename", "extension"},
       "NEWFILE.ZI0"},
  };
  for (const auto& h : hatches) {
    // The tick directory goes in front of the row's arguments here because its path is known only
    // once the fixture exists.
    std::vector<std::string> args = {"hatch", bbs.path("TICK")};
    args.insert(args.end(), h.args.begin(), h.args.end());
    run_result r = util(args, src.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r.output, bbs.path("TICK") + "/" + h.copy)) << r.output;
  }
  // Without --rename a taken name is still refused. This has to come before the run, while the
  // earlier copies are certain to be in the tick directory.
  EXPECT_TRUE(has(util({"hatch", bbs.path("TICK"), "ONE",
                        src.file("a/NEWFILE.ZIP"), "Again"},
                       src.path())
                      .output,
                  "(remove the earlier copy first)."));
  ASSERT_EQ(bbs.run().status, 0) << bbs.read("VANTOK.LOG");
  // Filed under the name on the ticket, not under NEWFILE.ZIP.2 or NEWFILE.ZI0, where the copies
  // lay.
  EXPECT_EQ(bbs.read("FILES/ONE/NEWFILE.ZIP"), "for ONE");
  EXPECT_EQ(bbs.read("FILES/TWO/NEWFILE.ZIP"), "for TWO");
  // The DOS board takes names of eight and three characters, so the long name is filed as
  // ENIGMA~1.ZIP.
  EXPECT_EQ(bbs.read("FILES/TWO/ENIGMA~1.ZIP"), "long named");
  // The two files that no ticket describes are neither filed nor removed, although one has exactly
  // the name that two of the tickets give.
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"NEWFILE.ZIP", "NEWFILE.ZIP.1"}));
}

TEST(SampleBbs, ProcessedByVantok) {
  TempDir dir;
  std::string why;
  ASSERT_TRUE(write_sample_bbs(dir.path(), sample_options{}, why)) << why;
  // The zone and the clock are fixed, because dates such as 01/05/03 in the titles are compared as
  // text below.
  run_result run = run_program(
      VANTOK_TESTBIN, {"/P"}, dir.path(),
      {{"TZ", "UTC"}, {"VANTOK_TEST_TIME", std::to_string(fixture_time)}});
  EXPECT_EQ(run.status, 0) << run.output;

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.file("TICK")))
    left.push_back(e.path().filename().string());
  // A directory is read in no particular order, so the names are sorted before the list is
  // compared.
  std::sort(left.begin(), left.end());
  // Of eight tickets three leave something behind: 6 has a wrong Crc and 8 an unknown area, both
  // renamed to .BAD with their files kept; 7 keeps its .TIC, since its file has not come yet.
  EXPECT_EQ(left, (std::vector<std::string>{"SMP00006.BAD", "SMP00006.ZIP",
                                            "SMP00007.TIC", "SMP00008.BAD",
                                            "SMP00008.ZIP"}));

  std::string log = read_file(dir.file("VANTOK.LOG"));
  for (const char* entry :
       {"Duplicate SMP00005.ZIP for the area GAMES (same name and CRC): "
        "TICK\\SMP00005.TIC and the file removed.",
        "SMP00007.ZIP was not received with TICK\\SMP00007.TIC. Kept for a "
        "later run.",
        "Unknown Area in TICK\\SMP00008.TIC. Renamed to TICK\\SMP00008.BAD. "
        "Add the area to [AREAS] in VANTOK.INI, or bind its tag to a "
        "directory, then run vantokutil retry.",
        "SMP00004.ZIP named in TICK\\SMP00004.TIC arrived as "
        "TICK\\SMP00004.ZIP.1; its Size and Crc match.",
        "Processed 8 files"})
    EXPECT_TRUE(has(log, log_entry(entry))) << log;
  // Matched up to the word Crc; the values that follow in the entry are not compared.
  EXPECT_TRUE(has(log, "  TICK\\SMP00006.TIC refused: Crc ")) << log;

  // GAMES held the duplicate already.
  for (auto [db, count] : {std::pair{"UTILS", 2}, {"GAMES", 2}, {"TEXTS", 1}}) {
    std::string bytes = read_file(dir.file(std::string("DATA/") + db + ".DIR"));
    // The header takes one record too, so UTILS with two files is 3 times 144, or 432 bytes, and
    // TEXTS with one file is 288. A duplicate that was recorded again would make GAMES longer.
    EXPECT_EQ(bytes.size(), 144u * (count + 1)) << db;
    EXPECT_FALSE(dir_has_warning(bytes)) << db;
  }
  // This file arrived as SMP00004.ZIP.1 and must be filed under the name from its ticket, at its
  // full size.
  EXPECT_EQ(read_file(dir.file("FILES/UTILS/SMP00004.ZIP")).size(), 1024u);
  bool complete = false;
  std::string net =
      net_listing(read_file(dir.file("DATA/LOCAL.NET")), &complete);
  // Set by net_listing; a packet file that broke off inside a record would not count as complete,
  // even if the records before it looked right.
  EXPECT_TRUE(complete);
  EXPECT_TRUE(has(net, "3 records in ")) << net;
  EXPECT_TRUE(has(net, "  title       : New Files From GAMES. 01/05/03\n"));
}

// The WWIV 5 counterpart of the test above, run by the same program with the same clock. What
// differs is where things lie, the lower-case names and what the databases and packets carry.
TEST(SampleBbs, Wwiv5ProcessedByVantok) {
  TempDir dir;
  std::string why;
  sample_options o;
  o.wwiv5 = true;
  ASSERT_TRUE(write_sample_bbs(dir.path(), o, why)) << why;
  run_result run = run_program(
      VANTOK_TESTBIN, {"/P"}, dir.path(),
      {{"TZ", "UTC"}, {"VANTOK_TEST_TIME", std::to_string(fixture_time)}});
  EXPECT_EQ(run.status, 0) << run.output;

  std::string log = read_file(dir.file("VANTOK.LOG"));
  EXPECT_TRUE(has(log, log_entry("Duplicate SMP00005.ZIP for the area GAMES "
                                 "(same name and CRC): tick/SMP00005.TIC and "
                                 "the file removed.")))
      << log;
  // Every area by its tag, with no [AREAS] in VANTOK.INI; GAMES held the
  // duplicate already.
  for (auto [db, count] : {std::pair{"utils", 2}, {"games", 2}, {"texts", 1}}) {
    // Lower case throughout, as the board opens these files by exactly such names on a system that
    // tells cases apart.
    std::string bytes = read_file(dir.file(std::string("data/") + db + ".dir"));
    EXPECT_EQ(bytes.size(), 144u * (count + 1)) << db;
    EXPECT_TRUE(has(dir_listing(bytes), ", marker |MARKER|\n")) << db;
  }
  // The filed name is in lower case too, though the ticket names SMP00004.ZIP.
  EXPECT_EQ(read_file(dir.file("dloads/utils/smp00004.zip")).size(), 1024u);
  bool complete = false;
  std::string net =
      net_listing(read_file(dir.file("net/vantoknet/local.net")), &complete);
  EXPECT_TRUE(complete);
  EXPECT_TRUE(has(net, "3 records in ")) << net;
  // On this board a post is addressed by a sub type in words, so the listing must show NEWFILE
  // beside the numeric main and minor type.
  EXPECT_TRUE(has(net, "  main type   : 26      minor type: 0\n"));
  EXPECT_TRUE(has(net,
                  "  sub type    : NEWFILE\n"
                  "  title       : New Files From GAMES. 01/05/03\n"));
  // Nor is a tree ever written over a WWIV 5 board.
  EXPECT_FALSE(write_sample_bbs(dir.path(), o, why));
  EXPECT_TRUE(has(why, "config.json already exists")) << why;
}

TEST(SampleBbs, WriterOptionsAndRefusal) {
  TempDir dir;
  std::string why;
  // In order: 10 areas, 25 tickets, files of 4096 bytes, and no planted faults. The counts below
  // confirm each of them.
  sample_options big{10, 25, 4096, false};
  ASSERT_TRUE(write_sample_bbs(dir.file("BIG"), big, why)) << why;
  int tickets = 0, files = 0;
  for (const auto& e : fs::directory_iterator(dir.file("BIG/TICK"))) {
    // Extensions are compared in upper case, as the DOS layout writes them; a ticket in another
    // case would be missed and the count would come out short.
    if (e.path().extension() == ".TIC") ++tickets;
    if (e.path().extension() == ".ZIP") {
      ++files;
      EXPECT_EQ(e.file_size(), 4096u);
    }
  }
  EXPECT_EQ(tickets, 25);
  EXPECT_EQ(files, 25);  // no faults asked for
  // One 141-byte record per directory: two more than the 10 areas, just as the default sample has
  // 5 directories for 3 areas.
  EXPECT_EQ(fs::file_size(dir.file("BIG/DATA/DIRS.DAT")), 141u * 12);
  EXPECT_TRUE(fs::is_directory(dir.file("BIG/FILES/AREA10")));
  EXPECT_EQ(util({"check"}, dir.file("BIG")).status, 0);

  // A tree is never written over a BBS.
  std::string config = read_file(dir.file("BIG/CONFIG.DAT"));
  EXPECT_FALSE(write_sample_bbs(dir.file("BIG"), sample_options{}, why));
  EXPECT_TRUE(has(why, "CONFIG.DAT already exists")) << why;
  EXPECT_EQ(read_file(dir.file("BIG/CONFIG.DAT")), config);

  // The values just outside the range 1 to 25. The refusal must come before anything is created,
  // so the directory itself may not exist afterwards.
  for (int areas : {0, 26}) {
    sample_options o;
    o.areas = areas;
    EXPECT_FALSE(write_sample_bbs(dir.file("BAD"), o, why));
    EXPECT_FALSE(fs::exists(dir.file("BAD")));
  }
}

}  // namespace
}  // namespace vantok::test
