// Where the announcement work files wait, and a board without networks, on
// a WWIV 5 board as WWIV 5.9's own tools lay it out (tests/data/wwiv5-board,
// through wwiv5_board) and on a 4.x board, judged by the files WWIV reads
// with the fixture's own decoders (support/wwiv5_board.h), never the
// program's.
//
// What the sysop adds in every case unless it says otherwise: the area tag
// FSX_GEN bound to directory 1 (Miscellaneous, dloads/misc/, data/misc.dir)
// for vantoknet, and a VANTOK.INI with the one area FSX_GEN filed by its tag,
// SUBTYPE VANTOK (the board's own announcement sub), NETNUM 0, tick/,
// TICKETS = KEYWORDS, SETTLE = 0.
//
// Choices these tests fix:
// - Work files: on a WWIV 5 board they wait in <datadir>/vantok/ (here
//   data/vantok/), made when missing; WORKDIR in [MAIN] names another
//   directory. A WORKDIR that cannot be made is a start-up failure
//   (exit status 1, nothing touched) for /P and --dry-run alike.
// - No data/networks.json is no networks: tickets are filed, and /P says
//   there is no network to post into and leaves the work files.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "test_text.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

// The files that differ between two snapshots, but the log and the lock.
std::vector<std::string> changed(
    const std::map<std::string, std::string>& before,
    const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after)
    if (name != "VANTOK.LOG" && name != "VANTOK.LCK" &&
        (!before.contains(name) || before.at(name) != bytes))
      names.push_back(name);
  for (const auto& [name, bytes] : before)
    if (!after.contains(name)) names.push_back(name + " (gone)");
  return names;
}

// ---------------------------------------------------------------------------
// Work files in a home of VANTOK's own.

TEST(Wwiv5Board, ANewBoardFilesAndPostsWithoutAnInstancesTempDirectory) {
  wwiv5_board b;
  ASSERT_EQ(b.tree(), wwiv5_board_listing()) << "the board as WWIV made it";
  standard(b);
  b.ticket("A.TIC", {"FOO.ZIP", "A fine file"}, "0123456789");
  run_result r = b.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(b.read("dloads/misc/foo.zip"), "0123456789");
  EXPECT_TRUE(record(b.read("data/misc.dir"), "FOO     .ZIP")) << r.output;
  EXPECT_FALSE(b.exists("e")) << "never an instance's temporary directory";

  // The work file waits in data/vantok/ for /P, which posts it and, as
  // nothing else empties that directory, removes it.
  ASSERT_EQ(b.list("data/vantok"), std::vector<std::string>{"FSX_GEN.TMP"})
      << b.read("VANTOK.LOG");
  const std::string body = b.read("data/vantok/FSX_GEN.TMP");
  r = b.run({"/P"});
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<net_packet> posts = decode_net(b.read("net/local.net"));
  ASSERT_EQ(posts.size(), 1u) << b.read("VANTOK.LOG");
  EXPECT_EQ(posts[0].main_type, 26);
  EXPECT_EQ(posts[0].from_system, 1);
  EXPECT_TRUE(posts[0].text.starts_with(
      std::string("VANTOK\0New Files From FSX_GEN. 01/05/03\0", 40)));
  EXPECT_TRUE(has(posts[0].text, "\r\n01/05/03\r\n" + body + "\r\n--- \r\n"));
  EXPECT_TRUE(b.list("data/vantok").empty());
  EXPECT_FALSE(b.exists("e"));
}

TEST(Wwiv5Board, WorkdirNamesTheWorkFilesHome) {
  wwiv5_board b;
  b.main_extra = "WORKDIR = work/\n";
  standard(b);
  b.ticket("A.TIC", {"FOO.ZIP", "A fine file"});
  run_result r = b.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(b.list("work"), std::vector<std::string>{"FSX_GEN.TMP"})
      << "made when missing";
  EXPECT_FALSE(b.exists("data/vantok"));
  EXPECT_EQ(b.run({"/P"}).status, 0);
  EXPECT_EQ(decode_net(b.read("net/local.net")).size(), 1u);

  // One that cannot be made stops /P and --dry-run before any ticket.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/P"}, {"--dry-run", "/P"}}) {
    SCOPED_TRACE(args[0]);
    wwiv5_board c;
    c.main_extra = "WORKDIR = VANTOK.INI/work/\n";
    standard(c);
    c.ticket("A.TIC", {"FOO.ZIP", "A fine file"});
    const auto before = c.snapshot();
    r = c.run(args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.output, "VANTOK.INI/work")) << r.output;
    EXPECT_EQ(changed(before, c.snapshot()), std::vector<std::string>{})
        << "no ticket touched";
  }
}

TEST(Wwiv4Board, CheckWarnsThatTheBbsEmptiesItsTempDirectory) {
  bbs_fixture bbs;  // a 4.x board: work files in CONFIG.DAT's TEMP\ .
  run_result r = util(bbs.root(), {"check"});
  EXPECT_TRUE(has(r.output, "WORKDIR")) << r.output;
  EXPECT_TRUE(has(r.output, "TEMP")) << r.output;

  // WORKDIR moves them on a 4.x board too.
  bbs.main_extra = "WORKDIR = WORK\\\n";
  bbs.write_ini();
  std::filesystem::create_directories(bbs.path("WORK"));
  bbs.ticket("A.TIC", "ONE", "FOO.ZIP", "A file");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_TRUE(bbs.exists("WORK/ONE.TMP")) << bbs.read("VANTOK.LOG");
  EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));
  // A directory of VANTOK's own is emptied by nothing else: once posted,
  // the work file goes.
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_FALSE(bbs.exists("WORK/ONE.TMP"));
  r = util(bbs.root(), {"check"});
  EXPECT_FALSE(has(r.output, "Warning: ")) << r.output;
}

// ---------------------------------------------------------------------------
// A board without networks.

TEST(Wwiv5Board, NoNetworksJsonIsNoNetworks) {
  wwiv5_board b;
  b.remove_networks();
  standard(b);
  b.ticket("A.TIC", {"FOO.ZIP", "First"});
  run_result r = b.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(b.list("dloads/misc"), std::vector<std::string>{"foo.zip"});

  b.ticket("B.TIC", {"BAR.ZIP", "Second"});
  r = b.run({"--dry-run", "/P"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(lower(r.output), "no network")) << r.output;

  r = b.run({"/P"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(b.list("dloads/misc"),
            (std::vector<std::string>{"bar.zip", "foo.zip"}));
  EXPECT_TRUE(has(lower(b.read("VANTOK.LOG")), "no network"))
      << b.read("VANTOK.LOG");
  EXPECT_TRUE(has(b.read("data/vantok/FSX_GEN.TMP"), "bar.zip"))
      << "the work file stays";
  EXPECT_TRUE(b.list("net").empty());
}

}  // namespace
}  // namespace vantok::test
