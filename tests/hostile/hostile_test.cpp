// The real program on hostile input: tickets, settings and BBS record files
// from the corpus in data/ or made here (the large ones). Each case must
// end with a defined exit code, write nothing outside the tick, area, data
// and temporary directories and the log, and say what it refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../faults/fault_tree.h"
#include "bbs_fixture.h"
#include "tempdir.h"
#include "vantok/ini.h"
#include "vantok/sample.h"

namespace vantok::test {
namespace {

using faults::tree;

// Reads the file from the source tree through VANTOK_SOURCE_DIR, so the corpus need not be copied
// beside the test binary.
std::string corpus(const std::string& name) {
  return read_file(std::string(VANTOK_SOURCE_DIR) + "/tests/hostile/data/" +
                   name);
}

// The last value is the directory number, a zero-based position in the DIRS.DAT that base_tree()
// writes. Keep the two in the same order.
std::vector<sample_area> standard_areas() {
  return {
      {"ONE", "First area", 0}, {"TWO", "Second area", 1}, {"CD", "Disc", 2}};
}
std::string standard_ini() {
  return ini_text("TICK\\", "0", "1", "7", standard_areas());
}

// The BBS lies in BBS/ of the test's directory, beside files a path could
// climb to: OUTSIDE/x and x.
tree base_tree() {
  // Keys are paths relative to the test's temporary directory. A key ending in a slash stands for
  // a directory, and its value stays empty.
  tree t;
  // From BBS/TICK, the name ..\..\x leads exactly here, so a run that followed it would change or
  // remove this file and fail the comparison of the trees.
  t["x"] = "outside, one level up";
  t["OUTSIDE/x"] = "outside, beside the BBS";
  t["BBS/CONFIG.DAT"] = config_image("DATA\\", "TEMP\\", "Test BBS", 1);
  // With a single record, network 0 is the only one there is, which puts the -1 and 12 of the
  // network number cases out of range.
  t["BBS/DATA/NETWORKS.DAT"] = networks_image({{"WWIVnet", "DATA\\", 1}});
  t["BBS/DATA/DIRS.DAT"] = dirs_image({{"ONE", "FILES\\ONE\\", 0},
                                       {"TWO", "FILES\\TWO\\", 0},
                                       {"CD", "CDROM\\", 0x40}});
  t["BBS/VANTOK.INI"] = standard_ini();
  for (const char* d : {"BBS/TICK/", "BBS/TEMP/", "BBS/FILES/ONE/",
                        "BBS/FILES/TWO/", "BBS/CDROM/"})
    t[d] = "";
  // Gives names that end in x, such as C:x, something to hit should their leading part be dropped.
  t["BBS/TICK/x"] = "a file named x in the tick directory";
  return t;
}

// Also serves the settings and record file cases: it gives the run a valid ticket to work on, so
// that the outcome depends on the damaged file alone.
void good_ticket(tree& t) {
  t["BBS/TICK/GOOD.TIC"] = ticket_text("ONE", "good.zip", "A good file");
  t["BBS/TICK/good.zip"] = "good bytes";
}

// One row of the table. setup changes the base tree in memory before anything reaches the disk,
// and empty args mean a run without arguments.
struct hostile_case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<void(tree&)> setup;
  std::vector<std::string> args;
  std::string said;  // what the log or console must hold
};

// A failure names the case by what it runs and expects, not by its bytes.
void PrintTo(const hostile_case& c, std::ostream* os) {
  *os << c.name << ": vantok";
  for (const std::string& a : c.args) *os << ' ' << a;
  *os << ", expecting " << testing::PrintToString(c.said);
}

// The standard settings, made up to exactly size bytes with comment lines.
std::string padded_ini(size_t size) {
  // Needs a size greater than the standard settings' length; otherwise room below would be zero or
  // wrap around.
  std::string ini = standard_ini();
  while (ini.size() + 80 < size) ini += "; " + std::string(77, 'p') + "\n";
  // Each line added above is 80 bytes (2 + 77 + 1), and the strict comparison leaves room between
  // 1 and 80. A room of 1 takes a bare line feed; a room of 80 takes a semicolon, 78 fillers and a
  // line feed.
  size_t room = size - ini.size();
  ini +=
      room == 1 ? std::string("\n") : ";" + std::string(room - 2, 'p') + "\n";
  return ini;
}

// Both values are text so that a case can pass what no valid setting holds, such as -5 or 99999,
// unchanged into the file.
std::string ini_with(const std::string& netnum, const std::string& dir) {
  std::string ini = "[MAIN]\nSUBTYPE = 7\nNETNUM = " + netnum +
                    "\nNODENUM = 1\nTICKDIR = TICK\\\nSETTLE = 0\n\n[AREAS]\n#OFAREAS = 1\n"
                    "AREA1 = ONE\nAREA1DESC = First area\nAREA1DIR = " +
                    dir + "\n";
  return ini;
}

const std::vector<hostile_case>& cases() {
  // Built on the first call, so the table is ready whenever the parameter generator asks for it,
  // whatever the order of static initialization.
  static const std::vector<hostile_case> c = {
      // Tickets.
      {"TicketWithNulBytes",
       [](tree& t) {
         t["BBS/TICK/NUL.TIC"] = corpus("NUL.TIC");
         t["BBS/TICK/nul.zip"] = "n";
       },
       {},
       "Unknown Area in TICK\\NUL.TIC. Renamed to TICK\\NUL.BAD."},
      {"TicketLineOfOneMegabyte",
       [](tree& t) {
         // The area name alone is 1,048,576 characters. The fillers x and y bring the ticket to
         // five lines, so that it is not a short ticket as well.
         t["BBS/TICK/HUGE.TIC"] = "Area " + std::string(1 << 20, 'A') +
                                  "\r\nx\r\ny\r\nFile huge.zip\r\nDesc d\r\n";
       },
       {},
       "Unknown Area in TICK\\HUGE.TIC"},
      {"TicketOfBinaryNoise",
       [](tree& t) { t["BBS/TICK/NOISE.TIC"] = corpus("NOISE.TIC"); },
       {},
       "Unknown Area in TICK\\NOISE.TIC"},
      {"TicketWithCrOnlyLineEnds",
       [](tree& t) {
         t["BBS/TICK/CRONLY.TIC"] = corpus("CRONLY.TIC");
         t["BBS/TICK/cr.zip"] = "c";
       },
       {},
       "Unknown Area in TICK\\CRONLY.TIC"},
      {"TicketWithLfOnlyLineEnds",
       [](tree& t) {
         // Unlike its neighbours this ticket is accepted: the expected text is the log's row for a
         // filed file, with the name in upper case.
         t["BBS/TICK/LFONLY.TIC"] = corpus("LFONLY.TIC");
         t["BBS/TICK/lf.zip"] = "l";
       },
       {},
       " ONE      | LF.ZIP       | LF only"},
      {"TicketOfFewerThanFiveLines",
       [](tree& t) { t["BBS/TICK/SHORT.TIC"] = corpus("SHORT.TIC"); },
       {},
       "TICK\\SHORT.TIC names no file. Renamed to TICK\\SHORT.BAD."},
      {"FileClimbingOut",
       [](tree& t) { t["BBS/TICK/DOTDOT.TIC"] = corpus("DOTDOT.TIC"); },
       {},
       "Unsafe file name ..\\..\\x in TICK\\DOTDOT.TIC. Renamed to "
       "TICK\\DOTDOT.BAD."},
      {"FileAbsolute",
       [](tree& t) { t["BBS/TICK/PASSWD.TIC"] = corpus("PASSWD.TIC"); },
       {},
       "Unsafe file name /etc/passwd in TICK\\PASSWD.TIC"},
      {"FileOnADrive",
       [](tree& t) { t["BBS/TICK/DRIVE.TIC"] = corpus("DRIVE.TIC"); },
       {},
       "Unsafe file name C:x in TICK\\DRIVE.TIC"},
      {"FileInADirectory",
       [](tree& t) { t["BBS/TICK/SLASH.TIC"] = corpus("SLASH.TIC"); },
       {},
       "Unsafe file name a/b in TICK\\SLASH.TIC"},
      {"FileNameOf300Characters",
       [](tree& t) {
         // 296 characters and the extension make 300, more than common file systems allow in a
         // name, so the file itself is not created. The expected message has n, not .zip, before "
         // in", so it must show the name cut short.
         std::string name(296, 'n');
         name += ".zip";
         t["BBS/TICK/LONG.TIC"] = ticket_text("ONE", name, "long");
         // Shares the first 250 characters with the ticket's name, to catch a run that shortens
         // the name and takes whatever file then matches.
         t["BBS/TICK/" + name.substr(0, 250)] = "not the file";
       },
       {},
       "nnn in TICK\\LONG.TIC is not a DOS 8.3 file name. Renamed to "
       "TICK\\LONG.BAD."},
      // VANTOK.INI.
      {"SettingsOf59999Bytes",
       [](tree& t) {
         t["BBS/VANTOK.INI"] = padded_ini(59999);
         good_ticket(t);
       },
       {},
       " ONE      | GOOD.ZIP     | A good file"},
      // Read past 60,000 bytes, as far as 999 areas need.
      {"SettingsOf60000Bytes",
       [](tree& t) {
         t["BBS/VANTOK.INI"] = padded_ini(60000);
         good_ticket(t);
       },
       {},
       " ONE      | GOOD.ZIP     | A good file"},
      {"SettingsOfOneMebibyte",
       [](tree& t) {
         // A file of exactly the limit must already be refused; the limit is not the largest size
         // accepted.
         t["BBS/VANTOK.INI"] = padded_ini(settings_load_limit);
         good_ticket(t);
       },
       {},
       "Error reading VANTOK.INI."},
      {"SettingsWithNul",
       [](tree& t) {
         std::string ini = standard_ini();
         // The NUL goes right before the section header, and the expected text has ONE unknown:
         // areas behind a NUL do not count. The string is built by count because the literal "\0"
         // would convert to an empty string.
         ini.insert(ini.find("[AREAS]"), std::string(1, '\0'));
         t["BBS/VANTOK.INI"] = ini;
         good_ticket(t);
       },
       {},
       "Unknown Area in TICK\\GOOD.TIC"},
      {"SettingsWith30Areas",
       [](tree& t) {
         std::vector<sample_area> a;
         for (int i = 1; i <= 30; ++i)
           a.push_back({"A" + std::to_string(i), "Area", i % 2});
         t["BBS/VANTOK.INI"] = ini_text("TICK\\", "0", "1", "7", a);
         // Names the last of the 30 areas, so the case passes only if the list is read to its end.
         // A30 has directory 30 % 2 = 0.
         t["BBS/TICK/LAST.TIC"] = ticket_text("A30", "last.zip", "d");
         t["BBS/TICK/last.zip"] = "l";
       },
       {},
       " A30      | LAST.ZIP     | d"},
      {"NegativeDirectoryNumber",
       [](tree& t) {
         t["BBS/VANTOK.INI"] = ini_with("0", "-5");
         good_ticket(t);
       },
       {},
       "Directory -5 for the area ONE does not exist"},
      {"HugeDirectoryNumber",
       [](tree& t) {
         // The message must name 999, not 99999: the value is cut down before the lookup, and
         // still lies beyond the three directories.
         t["BBS/VANTOK.INI"] = ini_with("0", "99999");
         good_ticket(t);
       },
       {},
       "Directory 999 for the area ONE does not exist"},
      {"NegativeNetworkNumber",
       [](tree& t) {
         t["BBS/VANTOK.INI"] = ini_with("-1", "0");
         good_ticket(t);
       },
       {"/P"},
       "Network -1 does not exist; no announcements posted"},
      {"HugeNetworkNumber",
       [](tree& t) {
         // Only the first two characters count, so 12345 is looked up as network 12. Directory 0
         // is valid, which leaves the network number as the only thing wrong.
         t["BBS/VANTOK.INI"] = ini_with("12345", "0");
         good_ticket(t);
       },
       {"/P"},
       "Network 12 does not exist; no announcements posted"},
      // The BBS's record files.
      {"ConfigTextsWithoutNul",
       [](tree& t) {
         std::string cfg = config_image("DATA\\", "TEMP\\", "Test BBS", 1);
         // Overwrites bytes 204 to 366, leaving no NUL among them to end a text. The data
         // directory is then no longer DATA\, so NETWORKS.DAT is not found although it is there.
         for (size_t i = 204; i < 204 + 163; ++i) cfg[i] = 'D';
         t["BBS/CONFIG.DAT"] = cfg;
         good_ticket(t);
       },
       {},
       "NETWORKS.DAT NOT FOUND."},
      {"ConfigOfOddSize",
       [](tree& t) {
         t["BBS/CONFIG.DAT"] = std::string(777, '\0');
         good_ticket(t);
       },
       {},
       "NETWORKS.DAT NOT FOUND."},
      {"NetworksTextsWithoutNul",
       [](tree& t) {
         std::string n = networks_image({{"WWIVnet", "DATA\\", 1}});
         // Fills bytes 1 to 85 and leaves byte 0 alone. The directory text loses its closing
         // backslash along with its NUL, and that is what the expected message reports.
         for (size_t i = 1; i < 86; ++i) n[i] = 'N';
         t["BBS/DATA/NETWORKS.DAT"] = n + n.substr(0, 37);  // and an odd size
         good_ticket(t);
         t["BBS/TEMP/TWO.TMP"] = "work";
       },
       {"/P"},
       "does not end with a backslash; no announcements posted"},
      {"DirsTextsWithoutNulAndOddSize",
       [](tree& t) {
         std::string d = dirs_image({{"ONE", "FILES\\ONE\\", 0}});
         for (size_t i = 41; i < 50; ++i) d[i] = 'B';  // dbname without NUL
         // The 100 extra bytes must not pass for a second record: directory 1 has to be reported
         // as missing.
         t["BBS/DATA/DIRS.DAT"] = d + std::string(100, '\xff');
         good_ticket(t);
         t["BBS/TICK/TWO.TIC"] = ticket_text("TWO", "two.zip", "d");
         t["BBS/TICK/two.zip"] = "2";
       },
       {},
       "Directory 1 for the area TWO does not exist"},
      {"DirsEmpty",
       [](tree& t) {
         t["BBS/DATA/DIRS.DAT"] = "";
         good_ticket(t);
       },
       {},
       "Directory 0 for the area ONE does not exist"},
  };
  return c;
}

// Whether a path of the test's tree lies where the program may write.
bool writable_place(const std::string& rel) {
  // The log, the lock file of a run, its note of the files filed and its
  // record of outcomes.
  if (rel == "BBS/VANTOK.LOG" || rel == "BBS/VANTOK.LCK" ||
      rel == "BBS/VANTOK.REN" || rel == "BBS/VANTOK.STA")
    return true;
  // Only entries directly inside these directories count. BBS/TICK/GOOD.BAD passes, while
  // BBS/TICK/SUB/x, a new BBS/TICK/SUB/ and BBS/TICK/ itself do not. VANTOK.INI and CONFIG.DAT lie
  // in BBS/ and match nothing here, so a change to either fails the test.
  for (const char* d : {"BBS/TICK/", "BBS/FILES/ONE/", "BBS/FILES/TWO/",
                        "BBS/CDROM/", "BBS/DATA/", "BBS/TEMP/"}) {
    std::string dir = d;
    if (rel.size() > dir.size() && rel.compare(0, dir.size(), dir) == 0 &&
        rel.find('/', dir.size()) == std::string::npos)
      return true;
  }
  return false;
}

class Hostile : public testing::TestWithParam<hostile_case> {};

// Compares the whole tree before and after the run, in both directions, and only then looks for
// the expected text.
TEST_P(Hostile, RefusedWithoutHarm) {
  const hostile_case& c = GetParam();
  TempDir dir;
  // Kept after the files are written, as the record of what the run started from. The case's setup
  // must therefore come before materialize().
  tree before = base_tree();
  c.setup(before);
  faults::materialize(before, dir.path());
  // Runs inside BBS, one level below the temporary directory, so that the files outside it can be
  // watched too. The fixed zone and time keep the result independent of the machine's clock.
  run_result r = run_program(
      VANTOK_TESTBIN, c.args, dir.file("BBS"),
      {{"TZ", "UTC"}, {"VANTOK_TEST_TIME", std::to_string(fixture_time)}});
  EXPECT_GE(r.status, 0);
  EXPECT_LE(r.status, 3) << r.output;

  tree after = faults::snapshot(dir.path());
  for (const auto& [rel, bytes] : after) {
    auto was = before.find(rel);
    if (was != before.end() && was->second == bytes) continue;
    // The snapshot also lists directories that the fixture only implies. BBS/DATA/ is no key of
    // the base tree, but BBS/DATA/DIRS.DAT begins with it, so it is not new.
    if (rel.back() == '/' && was == before.end()) {
      // A directory no fixture path lies under is new.
      bool known = false;
      for (const auto& [b, unused] : before)
        known = known || b.rfind(rel, 0) == 0;
      if (known) continue;
    }
    EXPECT_TRUE(writable_place(rel)) << rel << " written";
  }
  // The loop above sees only what still exists; this one finds what the run deleted or moved away.
  for (const auto& [rel, bytes] : before) {
    if (!after.count(rel)) {
      EXPECT_TRUE(writable_place(rel)) << rel << " removed";
    }
  }

  std::string said = r.output;
  // Console and log are searched as one text, so a case need not say which holds its message. The
  // log may be absent, and operator[] would then add an empty entry, hence the check first.
  if (after.count("BBS/VANTOK.LOG")) said += after["BBS/VANTOK.LOG"];
  EXPECT_NE(said.find(c.said), std::string::npos)
      << "expected \"" << c.said << "\" in:\n"
      << said;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Hostile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<hostile_case>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace vantok::test
