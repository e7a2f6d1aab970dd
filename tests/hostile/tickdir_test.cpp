// A tick directory of its own: one that is, or lies in, a directory of the
// board is refused at start-up, before any ticket is read; and a received
// file that is another file's name (a hard link) is never filed, so the
// mode a filed file gets never reaches that other file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "recovery_support.h"

namespace fs = std::filesystem;

namespace vantok::test::recovery {
namespace {

// Every file of the board but the run's own log and lock.
std::map<std::string, std::string> board_files(const bbs_fixture& bbs) {
  auto files = bbs.snapshot();
  files.erase("VANTOK.LOG");
  files.erase("VANTOK.LCK");
  return files;
}

bool says_own_directory(const std::string& text) {
  return upper(text).find("OF ITS OWN") != std::string::npos;
}

struct tickdir_case {
  const char* what;
  board_kind kind;
  const char* tickdir;  // as VANTOK.INI gives it
  const char* dir;      // the same, relative to the main directory
  const char* victim;   // a file of the board there, which a ticket names
};

void PrintTo(const tickdir_case& c, std::ostream* os) { *os << c.what; }

class TickDirOfItsOwn : public testing::TestWithParam<tickdir_case> {};

// With such a tick directory, a received file there is the BBS's own: its
// programs, its settings, its users, the files an area holds. The run
// stops before it reads a ticket, and check says the same.
TEST_P(TickDirOfItsOwn, BoardDirectoryIsRefusedAtStartUp) {
  const tickdir_case& c = GetParam();
  bbs_fixture bbs(c.kind);
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.write_ini();
  set_main(bbs, "TICKDIR", c.tickdir);
  const std::string dir = *c.dir ? std::string(c.dir) + "/" : "";
  fs::create_directories(bbs.path(*c.dir ? c.dir : "."));
  if (!bbs.exists(dir + c.victim)) bbs.write(dir + c.victim, "the board's own");
  // A file the area holds, with its record: taken for a duplicate of
  // itself when the tick directory is the area's.
  const bool wwiv5 = c.kind == board_kind::wwiv5;
  const std::string area = wwiv5 ? "files/one/" : "FILES/ONE/";
  const std::string db = wwiv5 ? "data/one.dir" : "DATA/ONE.DIR";
  const std::string held = "held by the area";
  bbs.write(area + "HELD.ZIP", held);
  bbs.write(db, database({file_record("HELD    .ZIP", "Held",
                                      static_cast<uint32_t>(held.size()))},
                         999u));
  bbs.write(dir + "A.TIC", keyword_ticket("ONE", c.victim, "the board's file",
                                          bbs.read(dir + c.victim)));
  bbs.write(dir + "B.TIC",
            keyword_ticket("TWO", "HELD.ZIP", "an area's file", held));
  bbs.write(dir + "C.TIC",
            keyword_ticket("ONE", "HELD.ZIP", "its own file", held));
  const auto before = board_files(bbs);

  run_result r = bbs.run({"/P"});
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_TRUE(board_files(bbs) == before) << "the run changed the board";
  EXPECT_TRUE(says_own_directory(r.output + bbs.read("VANTOK.LOG")))
      << r.output << bbs.read("VANTOK.LOG");

  run_result check = run_program(vantokutil_bin(), {"check"}, bbs.root());
  EXPECT_EQ(check.status, 1) << check.output;
  EXPECT_TRUE(says_own_directory(check.output)) << check.output;
  EXPECT_EQ(check.output.find("All is well"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, TickDirOfItsOwn,
    testing::Values(
        tickdir_case{"area", board_kind::wwiv4, "FILES\\ONE\\", "FILES/ONE",
                     "HELD.ZIP"},
        tickdir_case{"in_area", board_kind::wwiv4, "FILES\\ONE\\IN\\",
                     "FILES/ONE/IN", "NEW.ZIP"},
        tickdir_case{"main_empty", board_kind::wwiv4, "", "", "CONFIG.DAT"},
        tickdir_case{"main_named", board_kind::wwiv4, ".\\", "", "BBS.EXE"},
        tickdir_case{"data", board_kind::wwiv4, "DATA\\", "DATA", "USER.LST"},
        tickdir_case{"temp", board_kind::wwiv4, "TEMP\\", "TEMP", "ONE.TMP"},
        tickdir_case{"network", board_kind::wwiv4, "NET1\\", "NET1",
                     "LOCAL.NET"},
        tickdir_case{"wwiv5_main_empty", board_kind::wwiv5, "", "",
                     "config.json"},
        tickdir_case{"wwiv5_data", board_kind::wwiv5, "data/", "data",
                     "user.lst"},
        tickdir_case{"wwiv5_area", board_kind::wwiv5, "files/one/", "files/one",
                     "held.zip"}),
    [](const testing::TestParamInfo<tickdir_case>& i) {
      return std::string(i.param.what);
    });

// Directories are told apart by what they are, not how they are spelt: a
// symbolic link to the data directory is the data directory, and a tick
// directory of its own beside the board's directories is taken.
TEST(TickDirOfItsOwn, ComparedByIdentityNotSpelling) {
  bbs_fixture bbs;
  ASSERT_EQ(::symlink(bbs.path("DATA").c_str(), bbs.path("INBOUND").c_str()),
            0);
  set_main(bbs, "TICKDIR", "INBOUND\\");
  run_result r = bbs.run();
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(says_own_directory(r.errors)) << r.errors;

  set_main(bbs, "TICKDIR", "TICK\\");
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "its own", "bytes");
  r = bbs.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(bbs.read("FILES/ONE/A.ZIP"), "bytes");
}

struct link_case {
  const char* what;
  board_kind kind;
  const char* target;  // the file the received name is a link to
  const char* name;    // the received file's name in the tick directory
};

void PrintTo(const link_case& c, std::ostream* os) { *os << c.what; }

class HardLink : public testing::TestWithParam<link_case> {};

// A received file whose link count is above 1 is another file's name: the
// ticket is refused, the link stays, and the other file keeps its bytes and
// its mode.
TEST_P(HardLink, IsRefusedAndTheOtherFileKeepsItsMode) {
  const link_case& c = GetParam();
  bbs_fixture bbs(c.kind);
  if (!bbs.exists(c.target)) bbs.write(c.target, "private");
  ASSERT_EQ(::chmod(bbs.path(c.target).c_str(), 0600), 0);
  const std::string bytes = bbs.read(c.target);
  const std::string tick = bbs.tick + "/";
  ASSERT_EQ(::link(bbs.path(c.target).c_str(), bbs.path(tick + c.name).c_str()),
            0);
  bbs.ticket("A.TIC", "ONE", c.name, "a link", nullptr);

  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(mode_of(bbs.path(c.target)), 0600u);
  EXPECT_EQ(bbs.read(c.target), bytes);
  EXPECT_TRUE(bbs.exists(tick + "A.BAD"));
  EXPECT_FALSE(bbs.exists(tick + "A.TIC"));
  EXPECT_TRUE(bbs.exists(tick + c.name));
  const std::string area =
      c.kind == board_kind::wwiv5 ? "files/one" : "FILES/ONE";
  EXPECT_EQ(bbs.list(area), std::vector<std::string>{});
  struct stat st {};
  ASSERT_EQ(::stat(bbs.path(c.target).c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, HardLink,
    testing::Values(
        link_case{"wwiv5_config", board_kind::wwiv5, "config.json", "cfg.zip"},
        link_case{"wwiv4_config", board_kind::wwiv4, "CONFIG.DAT", "CFG.ZIP"},
        link_case{"any_file", board_kind::wwiv4, "SECRET.TXT", "SECRET.ZIP"}),
    [](const testing::TestParamInfo<link_case>& i) {
      return std::string(i.param.what);
    });

}  // namespace
}  // namespace vantok::test::recovery
