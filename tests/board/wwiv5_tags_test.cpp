// Area tags on a WWIV 5 board as WWIV 5.9's own tools lay it out
// (tests/data/wwiv5-board, through wwiv5_board): bound per network, their
// lengths and SUBTYPE's, a tag no directory binds; and --dry-run counting
// a directory's room across the batch as the run does, on both kinds of
// board. Judged by the files WWIV reads, with the fixture's own decoders.
//
// What the sysop adds unless a case says otherwise: the area tag FSX_GEN
// bound to directory 1 (Miscellaneous, dloads/misc/, data/misc.dir) for
// vantoknet, a VANTOK.INI with the one area FSX_GEN filed by its tag,
// SUBTYPE VANTOK, NETNUM 0, tick/, TICKETS = KEYWORDS, SETTLE = 0. No
// instance's temporary directory: the work files wait in data/vantok/.
//
// Choices these tests fix:
// - A tag bound for two networks is resolved by AREAnNET in [AREAS], the
//   network's name as networks.json has it; without it such an area's
//   tickets are refused and the log names AREAnNET. A tag bound for one
//   network only needs no setting.
// - A tag no directory binds: each ticket is refused in one line that says
//   so, never "Directory -1 for the area ... does not exist".
// - --dry-run says what the run does: a directory's maxfiles (on WWIV 5,
//   whatever the number), and the 32,767 records of a 4.x database, count
//   the files taken before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "test_text.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

constexpr const char* fsx_uuid = "0f5c9d2e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";

// The filed/kept/refused/duplicates counts of a summary line beginning
// with lead ("Filed " in the log, "Dry run: filed " from --dry-run).
std::string counts_after(const std::string& text, const std::string& lead) {
  const size_t at = text.find(lead);
  if (at == std::string::npos) return "(no summary)";
  const size_t end = text.find_first_of(";\r\n", at);
  return text.substr(at + lead.size(), end - at - lead.size());
}

// The lines of text that hold part.
size_t lines_with(const std::string& text, const std::string& part) {
  size_t lines = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, text.find('\n', at)))
    ++lines;
  return lines;
}

// ---------------------------------------------------------------------------
// Tags by network, and their lengths.

TEST(Wwiv5Board, TagsAreLookedUpAmongTheBindingsOfTheirNetwork) {
  struct row {
    const char* what;
    bool both;          // FSX_GEN bound for fsxnet to Sysop too
    const char* net;    // AREA1NET, or none
    const char* filed;  // where FOO.ZIP lands; nullptr: refused
    const char* named;  // refused: what the log and check name
  } rows[] = {
      {"bound for one network only", false, nullptr, "dloads/misc/foo.zip",
       nullptr},
      {"bound for two, vantoknet named", true, "vantoknet",
       "dloads/misc/foo.zip", nullptr},
      {"bound for two, fsxnet named", true, "fsxnet", "dloads/sysop/foo.zip",
       nullptr},
      {"bound for two, named in another case", true, "FsxNet",
       "dloads/sysop/foo.zip", nullptr},
      {"bound for two, none named", true, nullptr, nullptr, "AREA1NET"},
      {"bound for one, another named", false, "fsxnet", nullptr, "fsxnet"},
      {"a network networks.json lacks", false, "nosuchnet", nullptr,
       "AREA1NET = nosuchnet"},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    wwiv5_board b;
    b.add_network("fido", "fsxnet", "fsx/", 2, fsx_uuid);
    b.bind_tag(misc_dir, "FSX_GEN");
    if (w.both) b.bind_tag(sysop_dir, "FSX_GEN", fsx_uuid);
    if (w.net) b.areas_extra = std::string("AREA1NET = ") + w.net + "\n";
    b.write_ini();
    b.ticket("A.TIC", {"FOO.ZIP", "x"});
    // vantokutil check binds the area as the run does.
    const run_result check = util(b.root(), {"check"});
    EXPECT_EQ(has(check.output, "All is well"), w.filed != nullptr)
        << check.output;
    if (w.named) {
      EXPECT_TRUE(has(check.output, w.named)) << check.output;
    }
    const run_result dry = b.run({"--dry-run"});
    EXPECT_EQ(dry.status, w.filed ? 0 : 1) << dry.output;

    ASSERT_EQ(b.run().status, 0);
    const std::string log = b.read("VANTOK.LOG");
    EXPECT_FALSE(has(log, "Directory -1")) << log;
    if (w.filed) {
      EXPECT_EQ(b.read(w.filed), "data") << log;
      EXPECT_TRUE(has(dry.output, "A.TIC")) << dry.output;
    } else {
      EXPECT_TRUE(b.exists("tick/A.BAD")) << log;
      EXPECT_TRUE(has(log, w.named)) << log;
      EXPECT_TRUE(b.list("dloads/misc").empty());
      EXPECT_TRUE(b.list("dloads/sysop").empty());
    }
  }
}

TEST(Wwiv5Board, TagsOfSixtyAndSubTypesOfFortyOnAnFtnNetwork) {
  const std::string tag(60, 'T');
  const std::string stype = "FSX_FILE_ANNOUNCEMENTS_" + std::string(17, 'X');
  ASSERT_EQ(stype.size(), 40u);
  wwiv5_board b;
  const int fsx = b.add_network("fido", "fsxnet", "fsx/", 2, fsx_uuid);
  b.add_sub("Fsx Files", "FSXFILES", stype, fsx);
  b.bind_tag(misc_dir, tag);
  b.areas = {{tag, "Long tag", -1}};
  b.subtype = stype;
  b.netnum = std::to_string(fsx);
  b.write_ini();
  b.ticket("A.TIC", wwiv5_ticket("FOO.ZIP", "x").with_area(tag));
  run_result r = b.run({"/P"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(b.read("dloads/misc/foo.zip"), "data") << b.read("VANTOK.LOG");
  const std::vector<net_packet> posts = decode_net(b.read("fsx/local.net"));
  ASSERT_EQ(posts.size(), 1u) << b.read("VANTOK.LOG");
  EXPECT_EQ(posts[0].from_system, 2);
  EXPECT_TRUE(posts[0].text.starts_with(stype + std::string(1, '\0')))
      << posts[0].text.substr(0, 50);

  // One character more of either is cut, and check says so of the tag.
  b.areas = {{tag + "U", "Long tag", -1}};
  b.subtype = stype + "Y";
  b.write_ini();
  const run_result check = util(b.root(), {"check"});
  EXPECT_TRUE(has(check.output, "is longer than 60 characters"))
      << check.output;
}

TEST(Wwiv5Board, ATagNoDirectoryBindsIsRefusedInOneLine) {
  wwiv5_board b;
  b.areas = {{"FSX_NONE", "Bound nowhere", -1}};
  b.write_ini();
  b.ticket("A.TIC", wwiv5_ticket("FOO.ZIP", "x").with_area("FSX_NONE"));
  run_result dry = b.run({"--dry-run"});
  EXPECT_FALSE(has(dry.output, "Directory -1")) << dry.output;
  EXPECT_TRUE(has(dry.output,
                  "refused: no directory of data/dirs.json binds "
                  "the area tag FSX_NONE"))
      << dry.output;
  ASSERT_EQ(b.run().status, 0);
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_TRUE(b.exists("tick/A.BAD")) << log;
  EXPECT_FALSE(has(log, "Directory -1")) << log;
  EXPECT_EQ(lines_with(log, "tick/A."), 1u) << log;
  EXPECT_TRUE(has(log,
                  "no directory of data/dirs.json binds the area tag "
                  "FSX_NONE"))
      << log;
}

// ---------------------------------------------------------------------------
// --dry-run equals the run.

TEST(Wwiv5Board, ADryRunCountsMaxfilesAcrossTheBatch) {
  wwiv5_board b;
  standard(b);
  b.set_dir(misc_dir, "maxfiles", 1);
  b.ticket("A.TIC", {"AAA.ZIP", "Fits"});
  b.ticket("B.TIC", {"BBB.ZIP", "Does not"});
  run_result dry = b.run({"--dry-run"});
  EXPECT_EQ(dry.status, 1) << "a ticket would be refused\n" << dry.output;
  EXPECT_TRUE(has(dry.output, "File database data/misc.dir is full"))
      << dry.output;
  ASSERT_EQ(b.run().status, 0);
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_EQ(counts_after(log, "Filed "), "1, kept 0, refused 1, duplicates 0")
      << log;
  EXPECT_EQ(counts_after(dry.output, "Dry run: filed "),
            counts_after(log, "Filed "))
      << dry.output;
}

// A WWIV 5 directory's one limit is its maxfiles: with 40,000 it takes its
// 32,768th and 32,769th files, in the dry run as in the run.
TEST(Wwiv5Board, MaxfilesPast32767IsTheLimit) {
  wwiv5_board b;
  standard(b);
  b.set_dir(misc_dir, "maxfiles", 40000);
  const uint32_t held = 32767;
  std::string head(144, '\0'), rec(144, '\0');
  head.replace(0, 8, "|MARKER|");
  for (int i = 0; i < 4; ++i)
    head[140 + i] = static_cast<char>(held >> (8 * i));
  rec.replace(0, 12, "OLD     .ZIP");
  rec.replace(13, 3, "Old");
  std::string db = head;
  db.reserve(144u * (held + 3));
  for (uint32_t i = 0; i < held; ++i) db += rec;
  b.write("data/misc.dir", db);
  b.ticket("A.TIC", {"AAA.ZIP", "The 32,768th"});
  b.ticket("B.TIC", {"BBB.ZIP", "The 32,769th"});
  run_result dry = b.run({"--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.output;
  ASSERT_EQ(b.run().status, 0);
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_EQ(counts_after(log, "Filed "), "2, kept 0, refused 0, duplicates 0")
      << log;
  EXPECT_EQ(counts_after(dry.output, "Dry run: filed "),
            counts_after(log, "Filed "))
      << dry.output;
  const std::string after = b.read("data/misc.dir");
  ASSERT_EQ(after.size(), 144u * (held + 3));
  EXPECT_EQ(static_cast<uint8_t>(after[140]) |
                static_cast<uint8_t>(after[141]) << 8,
            static_cast<int>(held + 2));
  EXPECT_EQ(after.substr(144, 12), "BBB     .ZIP");
}

// A 4.x database one record short of 32,767: the first ticket's file fits,
// the second's does not, in the dry run as in the run.
TEST(Wwiv4Board, ADryRunCountsTheRecordLimitAcrossTheBatch) {
  bbs_fixture bbs;
  const uint32_t held = 32766;
  std::string head(144, '\0'), rec(144, '\0');
  head.replace(0, 8, "|MARKER|");
  for (int i = 0; i < 4; ++i)
    head[140 + i] = static_cast<char>(held >> (8 * i));
  rec.replace(0, 12, "OLD     .ZIP");
  rec.replace(13, 3, "Old");
  std::string db = head;
  for (uint32_t i = 0; i < held; ++i) db += rec;
  bbs.write("DATA/ONE.DIR", db);
  bbs.ticket("A.TIC", "ONE", "AAA.ZIP", "Fits");
  bbs.ticket("B.TIC", "ONE", "BBB.ZIP", "Does not");
  run_result dry = bbs.run({"--dry-run"});
  EXPECT_EQ(dry.status, 1) << dry.output;
  ASSERT_EQ(bbs.run().status, 0);
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_EQ(counts_after(log, "Filed "), "1, kept 0, refused 1, duplicates 0")
      << log;
  EXPECT_EQ(counts_after(dry.output, "Dry run: filed "),
            counts_after(log, "Filed "))
      << dry.output;
  EXPECT_EQ(bbs.read("DATA/ONE.DIR").size(), 144u * 32768);
}

}  // namespace
}  // namespace vantok::test
