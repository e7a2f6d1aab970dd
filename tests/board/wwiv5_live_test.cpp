// A WWIV 5 board whose BBS is running: its instances as instance.dat tells
// them, and what a run does beside a caller in the area's directory.
//
// Choices these tests fix:
// - A caller online in the transfer area, downloading or uploading in the
//   area's directory, or in the directory editor, keeps the area's tickets
//   until they have waited [MAIN] LIVEWAIT minutes (10 unless set; 0 never
//   waits); a log line names the instance. Then they are filed anyway.
// - A caller elsewhere, in another directory, or an instance that is down
//   keeps nothing; neither does a missing instance.dat.
// - A caller's upload saved by WWIV's own upload path (hooks/wwiv_writer.h)
//   at any point of a run's database update, or loaded there and saved
//   after the run, is never lost: WWIV's record is there once, the header
//   counts what the length holds, and the allow list names it. A save of a
//   copy loaded before VANTOK's update drops VANTOK's records (no lock of
//   WWIV's prevents it): the next run enters them again, once each, logged,
//   and not announced again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bbs_fixture.h"
#include "hooks/wwiv_writer.h"
#include "test_text.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

// A record of instance.dat: number, user, flags, loc, subloc (16 bits
// each), then 90 bytes.
std::string instance(uint16_t number, uint16_t flags, uint16_t loc,
                     uint16_t subloc) {
  std::string r(100, '\0');
  for (auto [at, v] : {std::pair<int, uint16_t>{0, number}, {2, 1}, {4, flags},
                       {6, loc}, {8, subloc}}) {
    r[at] = static_cast<char>(v & 0xFF);
    r[at + 1] = static_cast<char>(v >> 8);
  }
  return r;
}

constexpr uint16_t online = 0x0001;

TEST(Wwiv5Live, ACallerInTheAreaKeepsItsTicketsUpToLivewait) {
  const std::string unused(100, '\0');
  struct row {
    const char* what;
    std::string instances;  // after record 0; none: no instance.dat
    const char* livewait;   // "" leaves it unset
    long waited;            // seconds since the ticket arrived
    int kept_by;            // the instance named, 0 when filed
  } rows[] = {
      {"no instance.dat", "", "", 0, 0},
      {"uploading in the area", instance(1, online, 43, misc_dir), "", 0, 1},
      {"in the transfer area of it, as instance 2",
       instance(1, online, 1, 0) + instance(2, online, 4, misc_dir), "", 0,
       2},
      {"downloading from it", instance(1, online, 42, misc_dir), "", 0, 1},
      {"in the directory editor", instance(1, online, 19, 0), "", 0, 1},
      {"in another directory", instance(1, online, 43, 0), "", 0, 0},
      {"elsewhere in the BBS", instance(1, online, 1, misc_dir), "", 0, 0},
      {"down, its last place left", instance(1, 0, 43, misc_dir), "", 0, 0},
      {"waited the default 10 minutes", instance(1, online, 43, misc_dir), "",
       600, 0},
      {"waited 9 of 10 minutes", instance(1, online, 43, misc_dir), "", 540,
       1},
      {"waited 2 minutes of LIVEWAIT 1", instance(1, online, 43, misc_dir),
       "1", 120, 0},
      {"LIVEWAIT 0 never waits", instance(1, online, 43, misc_dir), "0", 0,
       0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    wwiv5_board b;
    if (*r.livewait) b.main_extra = std::string("LIVEWAIT = ") + r.livewait + "\n";
    standard(b);
    if (!r.instances.empty()) b.write("data/instance.dat", unused + r.instances);
    b.ticket("A.TIC", {"AAA.ZIP", "Aaa"});
    const run_result run =
        b.run({}, {{"VANTOK_TEST_REAL_SHIFT", std::to_string(r.waited)}});
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string log = b.read("VANTOK.LOG");
    EXPECT_FALSE(has(log, "unknown key")) << log;
    EXPECT_EQ(b.exists("tick/A.TIC"), r.kept_by != 0) << log;
    EXPECT_EQ(b.exists("dloads/misc/aaa.zip"), r.kept_by == 0) << log;
    if (r.kept_by != 0) {
      EXPECT_TRUE(has(log, "The area FSX_GEN waits: instance " +
                               std::to_string(r.kept_by) + " of the BBS"))
          << log;
    }
  }
}

// --dry-run says the same.
TEST(Wwiv5Live, ADryRunShowsTheTicketWaitingForTheCaller) {
  wwiv5_board b;
  standard(b);
  b.write("data/instance.dat",
          std::string(100, '\0') + instance(1, online, 43, misc_dir));
  b.ticket("A.TIC", {"AAA.ZIP", "Aaa"});
  const run_result dry = b.run({"--dry-run"});
  EXPECT_TRUE(has(dry.output, "instance 1 of the BBS has a caller in "
                              "directory 1"))
      << dry.output;
  EXPECT_TRUE(has(dry.output, "Dry run: filed 0, kept 1")) << dry.output;
}

// A database restored from a backup (or saved by a writer that loaded it
// before the run) lacks the files filed since: the next run within REENTRY
// hours enters each again that is still there, unchanged, once, logged,
// and not announced again.
TEST(Wwiv5Live, RecordsADatabaseLostAreEnteredAgainWithinReentry) {
  struct row {
    const char* what;
    const char* reentry;  // "" leaves it unset (24)
    long later;           // seconds from the filing run to the next
    bool remove_file;     // the sysop removed the file with its record
    bool entered_again;
  } rows[] = {
      {"the next run", "", 60, false, true},
      {"23 hours later", "", 23 * 3600, false, true},
      {"25 hours later", "", 25 * 3600, false, false},
      {"REENTRY 48, 25 hours later", "48", 25 * 3600, false, true},
      {"REENTRY 0 never", "0", 60, false, false},
      {"the file gone too", "", 60, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    wwiv5_board b;
    if (*r.reentry) b.main_extra = std::string("REENTRY = ") + r.reentry + "\n";
    standard(b);
    b.ticket("A.TIC", {"AAA.ZIP", "Aaa"});
    ASSERT_EQ(b.run().status, 0);
    const std::string filed = b.read("data/misc.dir");
    const std::string work = b.read("data/vantok/FSX_GEN.TMP");
    // The backup from before.
    std::string backup(144, '\0');
    backup.replace(0, 8, "|MARKER|");
    b.write("data/misc.dir", backup);
    if (r.remove_file) b.remove("dloads/misc/aaa.zip");
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(b.run({}, {{"VANTOK_TEST_TIME",
                            std::to_string(fixture_time + r.later + run)}})
                    .status,
                0);
    }
    const std::vector<dir_entry> recs = decode_dir(b.read("data/misc.dir"));
    ASSERT_EQ(recs.size(), r.entered_again ? 2u : 1u);
    if (r.entered_again) {
      EXPECT_EQ(b.read("data/misc.dir"), filed) << "the record as filed";
    }
    const std::string log = b.read("VANTOK.LOG");
    const std::string line =
        "dloads/misc/aaa.zip entered again: its record had been overwritten "
        "by another program";
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos;
         at = log.find(line, at + 1))
      ++lines;
    EXPECT_EQ(lines, r.entered_again ? 1u : 0u) << log;
    EXPECT_EQ(b.read("data/vantok/FSX_GEN.TMP"), work) << "not announced";
  }
}

// Waits for the writer's step started in the run (it may have waited for
// the run's lock); false when it never came.
bool writer_done(const wwiv5_board& b) {
  for (int i = 0; i < 300; ++i) {
    if (b.exists("wwiv.done")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Wwiv5Live, ACallersUploadIsNeverLostWhereverItsSaveFalls) {
  for (const bool save_in_run : {true, false}) {
    SCOPED_TRACE(save_in_run ? "loaded before the run, saved in it"
                             : "loaded in the run, saved after it");
    int points = 0;
    for (long k = 0;; ++k) {
      SCOPED_TRACE("at call " + std::to_string(k));
      wwiv5_board b;
      standard(b);
      b.write("data/allow.dat", std::string("old.zip") + std::string(6, '\0'));
      b.write("dloads/misc/caller.zip", "the caller's");
      b.ticket("A.TIC", {"AAA.ZIP", "Aaa"});
      b.ticket("B.TIC", {"BBB.ZIP", "Bbb"});
      const std::string dir = b.path("data/misc.dir");
      const std::string allow = b.path("data/allow.dat");
      const std::string state = b.path("wwiv.state");
      if (save_in_run) {
        ASSERT_TRUE(wwiv_load(dir.c_str(), allow.c_str(), state.c_str()));
      }
      const run_result run = b.run(
          {}, {{"VANTOK_TEST_WWIV_AT",
                std::to_string(k) + (save_in_run ? ":save:" : ":load:") +
                    "data/misc.dir:data/allow.dat"}});
      ASSERT_EQ(run.status, 0) << b.read("VANTOK.LOG");
      if (!writer_done(b)) break;  // past the run's last call
      ++points;
      if (!save_in_run) {
        ASSERT_TRUE(wwiv_save(dir.c_str(), allow.c_str(), state.c_str(),
                              "CALLER  .ZIP"));
      }
      std::vector<dir_entry> recs = decode_dir(b.read("data/misc.dir"));
      ASSERT_FALSE(recs.empty());
      EXPECT_EQ(recs[0].size, recs.size() - 1) << "the header's count";
      std::map<std::string, int> seen;
      for (size_t i = 1; i < recs.size(); ++i) ++seen[recs[i].name];
      EXPECT_EQ(seen["CALLER  .ZIP"], 1);
      EXPECT_LE(seen["AAA     .ZIP"], 1);
      EXPECT_LE(seen["BBB     .ZIP"], 1);
      const bool dropped = seen["AAA     .ZIP"] + seen["BBB     .ZIP"] < 2;
      ASSERT_TRUE(b.exists("VANTOK.REN")) << b.read("VANTOK.LOG");
      // The next run enters again what the stale save dropped.
      ASSERT_EQ(b.run().status, 0) << b.read("VANTOK.LOG");
      recs = decode_dir(b.read("data/misc.dir"));
      ASSERT_FALSE(recs.empty());
      EXPECT_EQ(recs[0].size, recs.size() - 1) << "the header's count";
      seen.clear();
      for (size_t i = 1; i < recs.size(); ++i) ++seen[recs[i].name];
      for (const char* name : {"CALLER  .ZIP", "AAA     .ZIP", "BBB     .ZIP"})
        EXPECT_EQ(seen[name], 1) << name;
      const std::string log = b.read("VANTOK.LOG");
      EXPECT_EQ(has(log, "entered again: its record had been overwritten by "
                         "another program"),
                dropped)
          << log;
      const std::string work = b.read("data/vantok/FSX_GEN.TMP");
      EXPECT_EQ(work.find("aaa.zip"), work.rfind("aaa.zip")) << work;
      const std::vector<std::string> listed =
          decode_allow(b.read("data/allow.dat"));
      EXPECT_NE(std::find(listed.begin(), listed.end(), "caller.zip"),
                listed.end());
      EXPECT_NE(std::find(listed.begin(), listed.end(), "old.zip"),
                listed.end());
      EXPECT_FALSE(b.exists("VANTOK.BIM"));
      if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(points, 10);
  }
}

}  // namespace
}  // namespace vantok::test
