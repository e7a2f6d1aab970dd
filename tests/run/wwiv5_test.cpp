// WWIV 5 boards: the board read from its JSON files, names in its case,
// its database header and file dates, its "new post" packets and its area
// tags, observed on the running program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <map>

#include "bbs_fixture.h"
#include "packets.h"
#include "vantok/dos.h"
#include "vantok/records.h"

namespace vantok::test {
namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search goes on one character after the start of each match, so overlapping matches count
// too: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

template <typename Rec>
std::string image(const Rec& r) {
  // Copies the bytes as they lie in memory, so it suits only plain records without pointers.
  // Unused fields and padding are copied as well, which is why callers clear a record with memset
  // before filling it.
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// The local date (the fixture runs in UTC) of a file's modification.
std::string file_date(const std::string& host_path) {
  struct stat st;
  EXPECT_EQ(stat(host_path.c_str(), &st), 0) << host_path;
  struct tm tm;
  gmtime_r(&st.st_mtime, &tm);
  // Eight characters such as 01/05/03 and the closing NUL; with a smaller buffer strftime would
  // return 0 and leave its contents undefined.
  char out[9];
  strftime(out, sizeof out, "%m/%d/%y", &tm);
  return out;
}

// A "new post" packet as WWIV 5's network software reads it: the 24-byte
// header (main_type 26, minor_type 0, to and from this board's number in
// the network), then sub type, NUL, title, NUL, sender, CR LF, date line,
// CR LF, body and the tag line.
std::string new_post(uint16_t sysnum, const std::string& stype,
                     const std::string& tag, const std::string& body) {
  // The layout is left to announcement_record; only the four fields that differ between the tests
  // are set. The one number in node serves as both sender and receiver.
  announcement a;
  a.tag = tag;
  a.body = body;
  a.node = sysnum;
  a.stype = stype;
  return announcement_record(a);
}

TEST(Wwiv5, TheRoadOfOneFile) {
  bbs_fixture bbs(board_kind::wwiv5);
  // The work file stays, to be compared with the post.
  bbs.main_extra = "POSTED = KEEP\n";
  // The settings file is written again because a change to the fixture's fields reaches the
  // program only through it.
  bbs.write_ini();
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "A fine file", "0123456789");
  run_result r = bbs.run({"/P"});
  ASSERT_EQ(r.status, 0) << r.output;

  // The file lies in its directory in lower case, and only so.
  EXPECT_EQ(bbs.list("files/one"), std::vector<std::string>{"foo.zip"});
  EXPECT_EQ(bbs.read("files/one/foo.zip"), "0123456789");
  // Both the ticket and the file it came with are gone from the tick directory once the file is in
  // place.
  EXPECT_TRUE(bbs.list("tick").empty());

  // data/one.dir: the marker header counting one file, then its record
  // with the file's own date; the allow list names it (nothing more to say:
  // no one.ext).
  EXPECT_EQ(bbs.list("data"),
            (std::vector<std::string>{"allow.dat", "dirs.json",
                                      "networks.json", "one.dir", "subs.json",
                                      "vantok"}));
  // The length is given because a string made from a plain literal would end at the first NUL. The
  // entry is 13 bytes: the 7 characters of foo.zip and 6 NULs.
  EXPECT_EQ(bbs.read("data/allow.dat"), std::string("foo.zip\0\0\0\0\0\0", 13));
  file_rec head, rec;
  // The records are compared byte by byte, so fields that are not set below must be zero and not
  // whatever was on the stack.
  std::memset(&head, 0, sizeof head);
  set_field(head.file_name, "|MARKER|");
  put_u32(head.upload_time, static_cast<uint32_t>(fixture_time));
  // In the marker record this field holds the number of files that follow, not a size in bytes.
  put_u32(head.file_size, 1);
  std::memset(&rec, 0, sizeof rec);
  // The database keeps the name in upper case with the stem filled up to eight columns, although
  // the file on disk is foo.zip.
  set_field(rec.file_name, "FOO     .ZIP");
  set_field(rec.description, "A fine file");
  set_field(rec.upload_date, "01/05/03");
  set_field(rec.uploader, "Sysop #1");
  // This is the date of the file itself, read back from the disk after the run; upload_date above
  // is the day of the run.
  set_field(rec.spare, file_date(bbs.path("files/one/foo.zip")));
  put_u16(rec.owner_user, 1);
  put_u32(rec.upload_time, static_cast<uint32_t>(fixture_time));
  // The ten bytes of "0123456789" that came with the ticket.
  put_u32(rec.file_size, 10);
  EXPECT_EQ(bbs.read("data/one.dir"), image(head) + image(rec));

  // net/local.net: one new post on the sub type NEWFILE, from and to
  // sysnum 1, carrying the work file of data/vantok/.
  const std::string body = bbs.read("data/vantok/ONE.TMP");
  // Announced as filed: in lower case.
  EXPECT_TRUE(has(body, "FILENAME   : \0031foo.zip\r\n")) << body;
  EXPECT_EQ(bbs.list("net"), std::vector<std::string>{"local.net"});
  // The body is read back from the work file, so this checks that the post carries that file
  // unchanged; it works only because POSTED = KEEP left the file there.
  EXPECT_EQ(bbs.read("net/local.net"), new_post(1, "NEWFILE", "ONE", body));
}

TEST(Wwiv5, ConfigJsonWinsOverAStaleConfigDat) {
  bbs_fixture bbs(board_kind::wwiv5);
  // As WWIV 5 still writes it: directories without their separator.
  bbs.write("CONFIG.DAT", config_image("data", "temp", "Stale", 9));
  bbs.ticket("A.TIC", "TWO", "BAR.ZIP", "Two's file");
  run_result r = bbs.run();
  ASSERT_EQ(r.status, 0) << r.output;
  // Lower-case names and a directory taken from dirs.json show that the board was run as WWIV 5.
  // Had CONFIG.DAT been followed, the run would have looked for NETWORKS.DAT and DIRS.DAT instead.
  EXPECT_EQ(bbs.list("files/two"), std::vector<std::string>{"bar.zip"});
  EXPECT_TRUE(bbs.exists("data/two.dir"));
}

// The numbers in the rows sit just past what is allowed or point at the place. The cut-off text
// has 30 characters, so the parser stops at column 31; 68 letters and a slash make a directory of
// 69, one more than fits; 70000 is above 65535. List positions count from 0, so dirs[1] is the
// second directory.
TEST(Wwiv5, UnusableJsonEndsTheRunNamingFileAndField) {
  struct Case {
    const char* file;
    std::string bytes;  // empty: the file is removed
    // A part of the output is enough. Some rows stop early on purpose, as after "is not JSON: ",
    // and leave the rest of the message open.
    const char* says;
  } cases[] = {
      {"config.json", "{\"config\": {\"datadir\": \"data\",",
       "config.json is not JSON: parse error at line 1, column 31"},
      {"config.json", "[1, 2]", "config.json is not a JSON object."},
      {"config.json",
       R"({"config": {"tempdir_format": "t", "systemname": "S"}})",
       "config.json: the field config.datadir is missing."},
      {"config.json",
       R"({"config": {"datadir": 7, "tempdir_format": "t", "systemname": "S"}})",
       "config.json: the field config.datadir is not a text."},
      {"data/networks.json", R"({"networks": [{"type": "wwivnet",
        "name": "n", "sysnum": 1}]})",
       "data/networks.json: the field networks[0].dir is missing."},
      {"data/networks.json", R"({"networks": [{"type": "wwivnet",
        "name": "n", "dir": "net/", "sysnum": 70000}]})",
       "data/networks.json: the field networks[0].sysnum is not a whole "
       "number from 0 to 65535."},
      {"data/networks.json",
       R"({"networks": [{"type": "wwivnet", "name": "n", "sysnum": 1,
        "dir": ")" +
           std::string(68, 'n') + R"("}]})",
       "data/networks.json: the field networks[0].dir is longer than 68 "
       "characters, more than VANTOK can hold."},
      {"data/dirs.json", "not json", "data/dirs.json is not JSON: "},
      {"data/dirs.json", R"({"dirs": {}})",
       "data/dirs.json: the field dirs is not a list."},
      {"data/dirs.json",
       R"({"dirs": [{"filename": "a", "path": "a/", "mask": 0,
        "maxfiles": 5}, {"filename": "b", "path": "b/", "mask": 0,
        "maxfiles": -1}]})",
       "data/dirs.json: the field dirs[1].maxfiles is not a whole number"},
      {"data/dirs.json", R"({"dirs": [{"filename": "toolongname",
        "path": "a/", "mask": 0, "maxfiles": 5}]})",
       "data/dirs.json: the field dirs[0].filename is longer than 8 "
       "characters"},
      {"data/dirs.json", R"({"dirs": [{"filename": "a", "path": "a/",
        "mask": 0, "maxfiles": 5, "area_tags": [{"net_uuid": "x"}]}]})",
       "data/dirs.json: the field dirs[0].area_tags[0].area_tag is missing."},
      // subs.json is read by a run that posts.
      {"data/subs.json", "", "data/subs.json NOT FOUND."},
      {"data/subs.json", R"({"subs": [{"nets": [{"net_num": 0}]}]})",
       "data/subs.json: the field subs[0].nets[0].stype is missing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.says);
    bbs_fixture bbs(board_kind::wwiv5);
    if (c.bytes.empty())
      bbs.remove(c.file);
    else
      bbs.write(c.file, c.bytes);
    bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "x");
    // A work file is already waiting, so that a run which got past the bad file would have
    // something to post even if it filed nothing.
    bbs.write("data/vantok/ONE.TMP", "x");
    run_result r = bbs.run({"/P"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.output, c.says)) << r.output;
    EXPECT_TRUE(bbs.exists("tick/A.TIC")) << "nothing was handled";
    EXPECT_FALSE(bbs.exists("net/local.net"));
    // These files are read before the log is begun, so not even a start entry may be left behind.
    EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
  }
}

TEST(Wwiv5, UnreadableJsonEndsTheRunNamingFileAndCause) {
  bbs_fixture bbs(board_kind::wwiv5);
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "x");
  // The variable takes the bare file name, while the message has to give the path from the main
  // directory.
  run_result r = bbs.run({}, {{"VANTOK_TEST_DENY", "dirs.json"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.output, "Error reading data/dirs.json: Permission denied."))
      << r.output;
  EXPECT_TRUE(bbs.exists("tick/A.TIC"));
}

TEST(Wwiv5, ADryRunTellsTheBoardsFindingsAndChangesNothing) {
  bbs_fixture bbs(board_kind::wwiv5);
  // Two faults in the settings are set up at once, and neither may hide the other or stop the dry
  // run: a sub type that no sub carries, and a fourth area with neither a directory nor a tag that
  // leads to one.
  bbs.subtype = "NOSUCH";
  bbs.areas.push_back({"LOOSE", "Bound nowhere", sample_no_dir});
  bbs.write_ini();
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "x");
  bbs.write("files/one/FOO.ZIP", "an upper-case file WWIV never opens");
  run_result r = bbs.run({"--dry-run", "/P"});
  EXPECT_EQ(r.status, 0) << r.output;
  // The upper-case FOO.ZIP already in files/one/ must not count as the same file, so the ticket is
  // still reported as filed.
  EXPECT_TRUE(has(r.output, "filed: into files/one/ (directory 0)"))
      << r.output;
  EXPECT_TRUE(has(r.output,
                  "vantok: No directory of data/dirs.json has the area tag "
                  "LOOSE and VANTOK.INI gives no AREA4DIR"))
      << r.output;
  EXPECT_TRUE(has(r.output,
                  "vantok: No sub of network 0 (vantoknet) in data/subs.json "
                  "has the sub type NOSUCH"))
      << r.output;
  EXPECT_TRUE(bbs.exists("tick/A.TIC"));
  // Nothing was added as foo.zip and the file that was there kept its name.
  EXPECT_EQ(bbs.list("files/one"), std::vector<std::string>{"FOO.ZIP"});
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

TEST(Wwiv5, SubTypeMustBeCarriedByASubOfTheNetwork) {
  struct Case {
    // Kept as text because both values go into the settings file as they stand.
    std::string netnum, subtype;
    const char* local_net;  // nullptr: nothing posted
    // The board's number differs from one network to the next, 1 in the first and 2 in the second,
    // so a packet made with the wrong network's number fails the comparison.
    uint16_t sysnum;
  } cases[] = {
      {"0", "NEWFILE", "net/local.net", 1},
      {"0", "newfile", "net/local.net", 1},  // without regard to case
      {"1", "FSXFILE", "fsx/local.net", 2},
      {"0", "FSXFILE", nullptr, 0},  // a sub of the other network
      {"0", "NOSUCH", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netnum + " " + c.subtype);
    bbs_fixture bbs(board_kind::wwiv5);
    bbs.netnum = c.netnum;
    bbs.subtype = c.subtype;
    bbs.main_extra = "POSTED = KEEP\n";
    bbs.write_ini();
    // No ticket is needed: a work file left by an earlier run is enough to give a run with /P
    // something to post.
    bbs.write("data/vantok/TWO.TMP", "two");
    run_result r = bbs.run({"/P"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(bbs.read("data/vantok/TWO.TMP"), "two") << "the work file stays";
    const std::string log = bbs.read("VANTOK.LOG");
    if (c.local_net) {
      // The packet is expected to carry the sub type as the settings spell it, so the row with
      // "newfile" asks for lower case in the packet too.
      EXPECT_EQ(bbs.read(c.local_net),
                new_post(c.sysnum, c.subtype, "TWO", "two"));
    } else {
      // Both networks are looked at, since a post sent to the network that does carry the sub type
      // would be just as wrong.
      EXPECT_FALSE(bbs.exists("net/local.net"));
      EXPECT_FALSE(bbs.exists("fsx/local.net"));
      // The network can stand here as fixed text because the rows that post nothing all use
      // network 0.
      EXPECT_TRUE(has(log, log_entry("No sub of network 0 (vantoknet) in "
                                     "data/subs.json has the sub type " +
                                     c.subtype +
                                     "; no announcements posted, the work "
                                     "files stay")))
          << log;
    }
  }
}

TEST(Wwiv5, AreasWithoutADirectoryAreFiledByTheirAreaTag) {
  // Opens the list and the first directory and stops just before the value of its area tag. Each
  // row supplies the tag, closes that directory and adds the second one.
  const std::string dirs_head =
      R"({"dirs": [{"filename": "one", "path": "files/one/", "mask": 0,
        "maxfiles": 9, "area_tags": [{"area_tag": )";
  struct Case {
    const char* what;
    std::string dirs;    // data/dirs.json
    const char* filed;   // where FOO.ZIP lands, nullptr: refused
    const char* logged;  // part of a start-up log line
  } cases[] = {
      {"bound once, in another case",
       dirs_head + R"("one"}]}, {"filename": "two", "path": "files/two/",
        "mask": 0, "maxfiles": 9}]})",
       "files/one/foo.zip", nullptr},
      {"bound by two directories",
       dirs_head + R"("ONE"}]}, {"filename": "two", "path": "files/two/",
        "mask": 0, "maxfiles": 9, "area_tags": [{"area_tag": "One"}]}]})",
       nullptr,
       "The area tag ONE is bound to directories 0 and 1 of "
       "data/dirs.json; the area's tickets are refused"},
      {"bound by none",
       dirs_head + R"("TWO"}]}, {"filename": "two", "path": "files/two/",
        "mask": 0, "maxfiles": 9}]})",
       nullptr,
       "No directory of data/dirs.json has the area tag ONE and VANTOK.INI "
       "gives no AREA1DIR; the area's tickets are refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bbs_fixture bbs(board_kind::wwiv5);
    bbs.write("data/dirs.json", c.dirs);
    bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "x");
    run_result r = bbs.run();
    // A refused ticket is no failure of the run, so the status is 0 in all the rows and the
    // outcome must be read from the files and the log.
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string log = bbs.read("VANTOK.LOG");
    if (c.filed) {
      EXPECT_EQ(bbs.read(c.filed), "data");
    } else {
      EXPECT_TRUE(bbs.list("files/one").empty());
      EXPECT_TRUE(bbs.list("files/two").empty());
      EXPECT_TRUE(bbs.exists("tick/A.BAD")) << "the ticket is refused";
      EXPECT_TRUE(has(log, log_entry(c.logged))) << log;
    }
  }
  // An AREAnDIR of VANTOK.INI wins over the tags.
  bbs_fixture bbs(board_kind::wwiv5);
  // The first area is ONE and directories count from 0, so this sends it to files/two/, although
  // the fixture's dirs.json binds its tag to files/one/.
  bbs.areas[0].dir = 1;
  bbs.write_ini();
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "x");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.list("files/two"), std::vector<std::string>{"foo.zip"});
}

TEST(Wwiv5, FilesInAnotherCaseAreLeftAloneAndLoggedOnce) {
  bbs_fixture bbs(board_kind::wwiv5);
  bbs.main_extra = "POSTED = KEEP\n";
  bbs.write_ini();
  bbs.write("files/one/FOO.ZIP", "old upper-case file");
  // One record's length of bytes that are no marker header, so a run that opened this file as the
  // database would either stumble over it or change it.
  bbs.write("data/ONE.DIR", std::string(144, '\x11'));
  const std::string old_net = new_post(1, "NEWFILE", "OLD", "old");
  bbs.write("net/LOCAL.NET", old_net);
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "first");
  bbs.ticket("B.TIC", "ONE", "BAR.ZIP", "second");
  run_result r = bbs.run({"/P"});
  ASSERT_EQ(r.status, 0) << r.output;

  EXPECT_EQ(bbs.read("files/one/FOO.ZIP"), "old upper-case file");
  EXPECT_EQ(bbs.read("files/one/foo.zip"), "data");
  EXPECT_EQ(bbs.read("data/ONE.DIR"), std::string(144, '\x11'));
  // Three records of 144 bytes, 432 in all: a new header and one for each ticket. Nothing was
  // taken over from ONE.DIR.
  EXPECT_EQ(bbs.read("data/one.dir").size(), 3u * 144);
  EXPECT_EQ(bbs.read("net/LOCAL.NET"), old_net);
  // Both files went to the same area, so they share one work file and are announced in a single
  // post.
  EXPECT_EQ(bbs.read("net/local.net"),
            new_post(1, "NEWFILE", "ONE", bbs.read("data/vantok/ONE.TMP")));

  const std::string log = bbs.read("VANTOK.LOG");
  // Two tickets go through the same directory and database in this run, and still each pair may be
  // named only once.
  for (const char* pair :
       {"files/one/FOO.ZIP is in another case than files/one/foo.zip",
        "data/ONE.DIR is in another case than data/one.dir",
        "net/LOCAL.NET is in another case than net/local.net"})
    EXPECT_EQ(count(log, pair), 1u) << pair << "\n" << log;
}

TEST(Wwiv5, KeywordTicketsSeeOnlyTheBoardsCase) {
  // The area holds FOO.ZIP in upper case, which WWIV never opens, and
  // bar.zip, the same file as the one that arrives again.
  bbs_fixture bbs(board_kind::wwiv5);
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.write_ini();
  bbs.write("files/one/FOO.ZIP", "other contents");
  bbs.write("files/one/bar.zip", "bar's bytes");
  // FOO.ZIP has a namesake in the area but different contents; BAR.ZIP has the same contents as
  // the bar.zip there. The first must be filed, the second recognised as a duplicate.
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{"FOO.ZIP", "foo's bytes"},
        {"BAR.ZIP", "bar's bytes"}}) {
    ticket_lines t;
    t.area = "ONE";
    t.file = name;
    t.desc = "A file";
    t.origin = t.from = "1:234/5";
    t.to = "1:234/1";
    t.date = fixture_time;
    // The size and the checksum are taken from the real bytes, so the ticket agrees with its file
    // and the outcome depends on the names and contents alone.
    t.size = bytes.size();
    t.crc = crc_of_bytes(bytes);
    bbs.write("tick/" + name.substr(0, 3) + ".TIC", keyword_ticket_text(t));
    bbs.write("tick/" + name, bytes);
  }
  run_result r = bbs.run();
  ASSERT_EQ(r.status, 0) << r.output;
  // The names are in byte order, with upper case before lower. FOO.ZIP and foo.zip are two files
  // on Linux and stand side by side.
  EXPECT_EQ(bbs.list("files/one"),
            (std::vector<std::string>{"FOO.ZIP", "bar.zip", "foo.zip"}));
  EXPECT_EQ(bbs.read("files/one/foo.zip"), "foo's bytes");
  EXPECT_EQ(bbs.read("files/one/FOO.ZIP"), "other contents");
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_TRUE(has(log, "Duplicate BAR.ZIP for the area ONE")) << log;
  // The duplicate's ticket and file are cleared away as well, not kept as a refused ticket would
  // be.
  EXPECT_TRUE(bbs.list("tick").empty()) << log;
}

TEST(Wwiv5, ReplacesLeavesFilesOfAnotherCase) {
  bbs_fixture bbs(board_kind::wwiv5);
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.areas_extra = "AREA1REPLACES = YES\n";
  bbs.write_ini();
  bbs.write("files/one/old1.zip", "filed before");
  bbs.write("files/one/OLD2.ZIP", "the sysop's own");
  ticket_lines t;
  t.area = "ONE";
  t.file = "NEW.ZIP";
  t.desc = "The new one";
  t.origin = t.from = "1:234/5";
  t.date = fixture_time;
  t.size = 3;
  t.crc = crc_of_bytes("new");
  // The pattern is in upper case and has to match old1.zip all the same. What spares OLD2.ZIP is
  // the case of its name on the disk, not the pattern.
  bbs.write("tick/NEW.TIC", keyword_ticket_text(t) + "Replaces OLD*.ZIP\r\n");
  bbs.write("tick/NEW.ZIP", "new");
  run_result r = bbs.run();
  ASSERT_EQ(r.status, 0) << r.output;
  // old1.zip was replaced by new.zip, which was filed in lower case; the sysop's file is still
  // there.
  EXPECT_EQ(bbs.list("files/one"),
            (std::vector<std::string>{"OLD2.ZIP", "new.zip"}))
      << bbs.read("VANTOK.LOG");
}

TEST(Wwiv5, ADirectoryAtItsMaxfilesIsFull) {
  bbs_fixture bbs(board_kind::wwiv5);
  bbs.write("data/dirs.json", R"({"dirs": [{"filename": "one",
    "path": "files/one/", "mask": 0, "maxfiles": 1,
    "area_tags": [{"area_tag": "ONE"}]}]})");
  file_rec head;
  std::memset(&head, 0, sizeof head);
  set_field(head.file_name, "|MARKER|");
  put_u32(head.file_size, 1);
  // The marker counts one file and one record follows, 288 bytes in all, so the directory already
  // holds the one file that its maxfiles allows.
  const std::string db = image(head) + std::string(144, 'r');
  bbs.write("data/one.dir", db);
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "x");
  ASSERT_EQ(bbs.run().status, 0);
  // The refusal must come before the database is written: no record is added and the count in the
  // marker stays 1.
  EXPECT_EQ(bbs.read("data/one.dir"), db);
  EXPECT_TRUE(has(bbs.read("VANTOK.LOG"),
                  log_entry("File database data/one.dir is full. Renamed to "
                            "tick/A.BAD. Remove files from the directory "
                            "whose database is data/one.dir, or raise its "
                            "maximum of files in the BBS's directory editor, "
                            "then run vantokutil retry.")));
  // Only the ticket gets a new name. The file it came with keeps its own, so both are there for
  // vantokutil retry.
  EXPECT_EQ(bbs.list("tick"), (std::vector<std::string>{"A.BAD", "FOO.ZIP"}));
}

// Every file call of a WWIV 5 run with /P made to fail, and the process
// killed at every one (and run again): whatever happens, the received file
// is in the tick directory or filed, the database and local.net are whole,
// the files of another case beside them are untouched, and nothing is ever
// made in a case WWIV does not open.
TEST(Wwiv5, NoFaultLeavesAHalfFileOrAnotherCase) {
  file_rec head;
  std::memset(&head, 0, sizeof head);
  set_field(head.file_name, "|MARKER|");
  put_u32(head.file_size, 1);
  const std::string old_db = image(head) + std::string(144, 'r');
  const std::string old_net = new_post(1, "NEWFILE", "OLD", "old");
  const std::map<std::string, std::string> others = {
      {"files/one/FOO.ZIP", "old upper-case file"},
      {"data/ONE.DIR", std::string(144, '\x11')},
      {"net/LOCAL.NET", "not a packet file"}};
  // The database and local.net already hold a record each, so every run has to add to existing
  // files, and a fault during the change could damage what was there before.
  auto prepare = [&](bbs_fixture& bbs) {
    for (const auto& [rel, bytes] : others) bbs.write(rel, bytes);
    bbs.write("data/one.dir", old_db);
    bbs.write("net/local.net", old_net);
    bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "A fine file", "0123456789");
  };
  // Whole records from the start of the file to its end.
  auto whole = [](const std::string& net) {
    size_t at = 0;
    while (net.size() - at >= sizeof(packet_header)) {
      packet_header h;
      std::memcpy(&h, net.data() + at, sizeof h);
      at += sizeof h + 2u * get_u16(h.list_length) + get_u32(h.text_length);
    }
    return at == net.size();
  };
  auto check = [&](const bbs_fixture& bbs, bool killed) {
    for (const char* d : {"files/one", "data", "net"})
      for (const std::string& name : bbs.list(d)) {
        // A killed process cannot clear up after itself, so a temporary name is allowed then.
        // After a failed call the program is still running and must have removed it.
        if (killed && name.starts_with(".")) continue;  // a temporary file
        if (others.contains(std::string(d) + "/" + name)) continue;
        EXPECT_EQ(name, downcase(name)) << d << "/" << name;
      }
    for (const auto& [rel, bytes] : others) EXPECT_EQ(bbs.read(rel), bytes);
    // Either place will do, but the contents must be complete, so half a copy in files/one/ passes
    // only while the whole file is still in the tick directory.
    EXPECT_TRUE(bbs.read("tick/FOO.ZIP") == "0123456789" ||
                bbs.read("files/one/foo.zip") == "0123456789")
        << "the file is lost";
    const std::string db = bbs.read("data/one.dir");
    ASSERT_EQ(db.size() % 144, 0u);
    // The marker and the old record must both have survived. These two checks come before the copy
    // below, which needs at least one full record to read from.
    ASSERT_GE(db.size(), 2u * 144);
    file_rec h;
    std::memcpy(&h, db.data(), sizeof h);
    EXPECT_STREQ(h.file_name, "|MARKER|");
    // The marker is not counted: a database of 432 bytes has three records, so the count must be
    // 2. A record written without its count, or a count without its record, fails here.
    EXPECT_EQ(get_u32(h.file_size), db.size() / 144 - 1);
    const std::string net = bbs.read("net/local.net");
    // New posts go behind the old one, which must remain at the front byte for byte.
    EXPECT_TRUE(net.starts_with(old_net));
    if (!killed) {
      EXPECT_TRUE(whole(net)) << "a torn record";
    }
  };

  long calls = 0;
  // Each round kills the run one call later, until a run ends before its call is reached. If that
  // never happens within 999 rounds, calls stays 0 and the check after the loop fails.
  for (long k = 1; k < 1000; ++k) {
    SCOPED_TRACE("killed at call " + std::to_string(k));
    bbs_fixture bbs(board_kind::wwiv5);
    prepare(bbs);
    run_result r =
        bbs.run({"/P"}, {{"VANTOK_TEST_KILL_AT", std::to_string(k)}});
    // A process ended by signal 9, SIGKILL, is reported as 128 + 9 = 137. Any other status means
    // the run came to its own end.
    if (r.status != 128 + 9) {
      check(bbs, true);
      EXPECT_EQ(r.status, 0) << r.output;
      // Call k was never reached, so the run makes k - 1 calls: if round 61 is the first to end by
      // itself, there are 60.
      calls = k - 1;
      break;
    }
    // The database is written in place: the next run finishes or undoes a
    // write the kill stopped before anything reads it.
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    check(bbs, true);
  }
  // If the kill had no effect, the first round would end by itself with calls at 0, and the loop
  // below would test nothing without anyone noticing.
  ASSERT_GT(calls, 10);
  std::printf("a WWIV 5 run makes %ld file calls\n", calls);
  for (long k = 1; k <= calls; ++k) {
    SCOPED_TRACE("failed call " + std::to_string(k));
    bbs_fixture bbs(board_kind::wwiv5);
    prepare(bbs);
    // The status is not checked, since a run may get over one failed call and be ended by another.
    // What counts is the state of the files.
    run_result r =
        bbs.run({"/P"}, {{"VANTOK_TEST_FAIL_AT", std::to_string(k)}});
    // Unlike after a kill, no second run comes first: the run that met the failure must itself
    // leave the files in order.
    check(bbs, false);
  }
}

}  // namespace
}  // namespace vantok::test
