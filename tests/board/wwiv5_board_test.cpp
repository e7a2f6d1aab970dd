// VANTOK on a WWIV 5 board as WWIV 5.9's own tools lay it out
// (tests/data/wwiv5-board, through wwiv5_board) and on a 4.x board, judged
// by the files WWIV reads with the fixture's own decoders
// (support/wwiv5_board.h), never the program's.
//
// What the sysop adds in every case unless it says otherwise: the area tag
// FSX_GEN bound to directory 1 (Miscellaneous, dloads/misc/, data/misc.dir)
// for vantoknet, and a VANTOK.INI with the one area FSX_GEN filed by its tag,
// SUBTYPE VANTOK (the board's own announcement sub), NETNUM 0, tick/,
// TICKETS = KEYWORDS, SETTLE = 0. No instance's temporary directory: the
// work files wait in data/vantok/.
//
// Choices these tests fix:
// - Names are shown as filed: on a WWIV 5 board in lower case ("mixed.zip",
//   "enigma~1.zip"), on a 4.x board in upper case ("MIXED.ZIP"), in log
//   lines and announcements alike.
// - Two posts into one network never share a time: a run posts at the
//   later of its clock and one second after VANTOK's last post there.
// - Text from a ticket is shown, never acted on: its case runs in
//   tests/board/wwiv5_extended_test.cpp.
#include "wwiv5_board.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "bbs_fixture.h"
#include "test_text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

// A .dir record as WWIV writes one; with count set, a header.
std::string dir_record(const std::string& name, const std::string& desc,
                       uint32_t size) {
  std::string r(144, '\0');
  r.replace(0, name.size(), name);
  r.replace(13, desc.size(), desc);
  r.replace(72, 8, "01/01/03");
  for (int i = 0; i < 4; ++i) r[140 + i] = static_cast<char>(size >> (8 * i));
  return r;
}

std::string header(uint32_t count) { return dir_record("|MARKER|", "", count); }

// A tmpfs mounted on a directory for the life of the object.
class tmpfs_mount {
 public:
  explicit tmpfs_mount(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir);
    ok_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~tmpfs_mount() {
    if (ok_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

// ---------------------------------------------------------------------------
// A copy across file systems.

TEST(Wwiv5Board, ACopiedFileKeepsTheReceivedFilesTime) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs on tick/";
  constexpr int64_t when = 981158400;  // 3 February 2001, 00:00 UTC
  {
    wwiv5_board b;
    standard(b);
    tmpfs_mount tick(b.path("tick"));
    if (!tick.ok()) GTEST_SKIP() << "cannot mount a tmpfs on tick/";
    b.ticket("A.TIC", {"FOO.ZIP", "Across"}, "bytes");
    b.set_mtime("tick/FOO.ZIP", when);
    ASSERT_EQ(b.run().status, 0);
    EXPECT_EQ(b.mtime("dloads/misc/foo.zip"), when);
    const auto rec = record(b.read("data/misc.dir"), "FOO     .ZIP");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->file_date, "02/03/01") << "the file's own date";
  }
  // Both kinds of board.
  bbs_fixture bbs;
  tmpfs_mount tick(bbs.path("TICK"));
  ASSERT_TRUE(tick.ok());
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "Across");
  set_file_mtime(bbs.path("TICK/FOO.ZIP"), when);
  ASSERT_EQ(bbs.run().status, 0);
  struct stat st;
  ASSERT_EQ(stat(bbs.path("FILES/ONE/FOO.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, when);
}

// ---------------------------------------------------------------------------
// The database's header count.

TEST(Wwiv5Board, TheDatabasesLengthDecidesItsCount) {
  const std::string aaa = dir_record("AAA     .ZIP", "Aaa", 3);
  const std::string bbb = dir_record("BBB     .ZIP", "Bbb", 3);
  for (uint32_t count : {0u, 5u}) {
    SCOPED_TRACE(testing::Message() << "a header counting " << count);
    wwiv5_board b;
    standard(b);
    b.write("dloads/misc/bbb.zip", "bbb");
    b.write("dloads/misc/aaa.zip", "aaa");
    b.write("data/misc.dir", header(count) + bbb + aaa);
    b.ticket("A.TIC", {"NEW.ZIP", "New"});
    ASSERT_EQ(b.run().status, 0);
    const std::string db = b.read("data/misc.dir");
    const std::vector<dir_entry> recs = decode_dir(db);
    ASSERT_EQ(recs.size(), 4u) << b.read("VANTOK.LOG");
    EXPECT_EQ(recs[0].name, "|MARKER|");
    EXPECT_EQ(recs[0].size, 3u) << "the count written back right";
    EXPECT_EQ(recs[1].name, "NEW     .ZIP");
    EXPECT_TRUE(db.substr(2 * 144) == bbb + aaa) << "no record overwritten";
  }
}

TEST(Wwiv4Board, AHeaderCountThatDisagreesKeepsTheAreasTickets) {
  bbs_fixture bbs;
  const std::string db = header(0) + dir_record("BBB     .ZIP", "Bbb", 3) +
                         dir_record("AAA     .ZIP", "Aaa", 3);
  bbs.write("DATA/ONE.DIR", db);
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "Waits");
  bbs.ticket("B.TIC", "TWO", "BAR.ZIP", "Filed elsewhere");
  // Kept because the database needs mending: the run says so.
  ASSERT_EQ(bbs.run().status, 5);
  EXPECT_TRUE(bbs.read("DATA/ONE.DIR") == db) << "not written over";
  EXPECT_TRUE(bbs.exists("TICK/A.TIC")) << "kept, not refused";
  EXPECT_EQ(bbs.read("TICK/FOO.ZIP"), "data");
  EXPECT_TRUE(bbs.list("FILES/ONE").empty());
  EXPECT_TRUE(bbs.exists("FILES/TWO/BAR.ZIP")) << "other areas go on";
  EXPECT_TRUE(has(bbs.read("VANTOK.LOG"), "DATA\\ONE.DIR"))
      << bbs.read("VANTOK.LOG");
  run_result r = util(bbs.root(), {"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.output, "ONE.DIR")) << r.output;
}

// ---------------------------------------------------------------------------
// Each post unique.

TEST(Wwiv5Board, TwoPostingRunsInOneSecondGiveDistinctTimes) {
  wwiv5_board b;
  b.main_extra = "POSTED = REMOVE\n";
  standard(b);
  b.ticket("A.TIC", {"FIRST.ZIP", "First"});
  ASSERT_EQ(b.run({"/P"}).status, 0);
  b.ticket("B.TIC", {"SECOND.ZIP", "Second"});
  ASSERT_EQ(b.run({"/P"}).status, 0);  // the same clock: the same second
  const std::vector<net_packet> posts = decode_net(b.read("net/local.net"));
  ASSERT_EQ(posts.size(), 2u) << b.read("VANTOK.LOG");
  EXPECT_GT(posts[1].time, posts[0].time);
  EXPECT_TRUE(has(lower(posts[1].text), "second.zip"));

  // Both kinds of board.
  bbs_fixture bbs;
  bbs.main_extra = "POSTED = REMOVE\n";
  bbs.write_ini();
  bbs.ticket("A.TIC", "ONE", "FIRST.ZIP", "First");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  bbs.ticket("B.TIC", "ONE", "SECOND.ZIP", "Second");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  const std::vector<net_packet> old = decode_net(bbs.read("DATA/LOCAL.NET"));
  ASSERT_EQ(old.size(), 2u);
  EXPECT_GT(old[1].time, old[0].time);
}

// ---------------------------------------------------------------------------
// Names in the board's case.

TEST(Wwiv5Board, NamesAreShownAsFiled) {
  wwiv5_board b;
  standard(b);
  b.ticket("A.TIC", {"MiXeD.ZiP", "Mixed"});
  b.ticket("B.TIC", {"enigma-bbs-0.3.zip", "Long"});
  ASSERT_EQ(b.run({"/P"}).status, 0);
  EXPECT_EQ(b.list("dloads/misc"),
            (std::vector<std::string>{"enigma~1.zip", "mixed.zip"}));
  const std::string log = b.read("VANTOK.LOG");
  EXPECT_TRUE(has(log, " FSX_GEN  | mixed.zip    | Mixed")) << log;
  EXPECT_TRUE(has(log, " FSX_GEN  | enigma~1.zip | Long")) << log;
  EXPECT_TRUE(has(log, "enigma~1.zip is enigma-bbs-0.3.zip")) << log;
  const std::vector<net_packet> posts = decode_net(b.read("net/local.net"));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(has(posts[0].text, "FILENAME   : \0031mixed.zip\r\n"))
      << posts[0].text;
  for (const std::string& text : {log, posts[0].text})
    for (const char* other : {"MiXeD.ZiP", "MIXED.ZIP", "ENIGMA~1.ZIP"})
      EXPECT_FALSE(has(text, other)) << other << "\n" << text;
}

TEST(Wwiv4Board, NamesAreShownAsFiled) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "mixed.zip", "Mixed");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{"MIXED.ZIP"});
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_TRUE(has(log, " ONE      | MIXED.ZIP    | Mixed")) << log;
  EXPECT_TRUE(has(bbs.read("TEMP/ONE.TMP"), "FILENAME   : \0031MIXED.ZIP\r\n"));
}

}  // namespace
}  // namespace vantok::test
