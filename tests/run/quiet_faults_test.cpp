// The quieter faults: a ticket still being written, a permission change
// that fails, a ticket that cannot be read, a name longer than the system
// allows, a tick directory that cannot be written and a full disk. Each is
// said in the log, and a run that kept tickets because of a failure does
// not end as a success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "recovery_support.h"

namespace vantok::test::recovery {
namespace {

using faults::filler;

// SETTLE holds for the ticket as for its file: a ticket changed just now
// may still be arriving (its description not yet written), even when its
// file has settled. The file is written two seconds before its ticket, and
// the clock put forward so that the file is 30 seconds old and the ticket
// not yet.
TEST(RecoveryQuiet, SettleAppliesToTheTicket) {
  bbs_fixture bbs;
  set_main(bbs, "SETTLE", "30");
  bbs.write("TICK/A.ZIP", "settled");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "described", nullptr);
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_REAL_SHIFT", "28"}}).status, 0);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  EXPECT_TRUE(log_has(bbs, "Filed 0, kept 1, refused 0, duplicates 0"));
  // A minute later both have settled.
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_REAL_SHIFT", "90"}}).status, 0);
  EXPECT_EQ(bbs.read("FILES/ONE/A.ZIP"), "settled");
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
}

// The moved file's permission bits cannot be set (as for a file another
// user owns): the ticket is refused, the file is back where it came from,
// nothing is entered or announced.
TEST(RecoveryQuiet, FailedChmodRefusesTheTicketAndMovesTheFileBack) {
  auto setup = [](bbs_fixture& bbs) {
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "private", "its bytes");
    // Not the mode a new file gets: the filed file's mode is changed.
    ::chmod(bbs.path("TICK/A.ZIP").c_str(), 0600);
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  const auto chmod = find_call(calls, dos_fault_chmod, "FILES/ONE/A.ZIP");
  ASSERT_TRUE(chmod) << "the filed file's mode was not changed";
  bbs_fixture bbs;
  setup(bbs);
  ASSERT_EQ(
      bbs.run({}, {{"VANTOK_TEST_FAIL_AT", strike_at(calls, *chmod)}}).status,
      0);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.BAD", "A.ZIP"}));
  EXPECT_EQ(bbs.read("TICK/A.ZIP"), "its bytes");
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "A.ZIP"), 0);
  EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));
  EXPECT_TRUE(log_has(bbs, "Input/output error"));
  EXPECT_TRUE(log_has(bbs, "Renamed to TICK\\A.BAD."));
}

// A ticket that is there but cannot be read is logged with its cause and
// counted kept; it stays for a later run.
TEST(RecoveryQuiet, UnreadableTicketIsLoggedAndCountedKept) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "d", "bytes");
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_DENY", "A.TIC"}}).status, 0);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_NE(log.find("TICK\\A.TIC"), std::string::npos) << log;
  EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
  EXPECT_TRUE(log_has(bbs, "Filed 0, kept 1, refused 0, duplicates 0")) << log;
}

// A File longer than a name may be on this system can never be received:
// refused at once, not kept run after run past KEEPDAYS.
TEST(RecoveryQuiet, NameLongerThanTheSystemAllowsIsRefused) {
  for (size_t length : {size_t{256}, size_t{300}}) {
    SCOPED_TRACE(length);
    bbs_fixture bbs;
    bbs.main_extra = "TICKETS = KEYWORDS\n";
    bbs.write_ini();
    const std::string name = std::string(length - 4, 'n') + ".zip";
    bbs.write("TICK/A.TIC", "Area ONE\r\nFile " + name + "\r\nDesc long\r\n");
    ASSERT_EQ(bbs.run().status, 0);
    EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{"A.BAD"});
    EXPECT_TRUE(log_has(bbs, "Renamed to TICK\\A.BAD."));
  }
}

// A tick directory that cannot be written: a duplicate's ticket and file
// stay, so the log never says they were removed, and the run does not end
// as a success.
TEST(RecoveryQuiet, ReadOnlyTickDirectoryNeverLogsARemoval) {
  bbs_fixture bbs;
  const std::string held = "the same bytes";
  held_duplicate(bbs, held);
  mounted ro = mounted::read_only(bbs.path("TICK"));
  if (!ro) GTEST_SKIP() << "cannot bind the tick directory read-only";
  for (int run = 0; run < 2; ++run) {
    run_result r = bbs.run();
    EXPECT_NE(r.status, 0) << r.output;
  }
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"D.TIC", "D.ZIP"}));
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_EQ(log.find("TICK\\D.TIC and the file removed."), std::string::npos)
      << log;
  EXPECT_NE(log.find("Read-only file system"), std::string::npos) << log;
}

// A disk too full for the file: the ticket waits, nothing is left in the
// area, and the exit status says that the run failed.
TEST(RecoveryQuiet, FullDiskEndsWithNonZeroStatus) {
  bbs_fixture bbs;
  const std::string bytes = filler(200000, 'z');
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "too big", bytes.c_str());
  mounted small = mounted::tmpfs(bbs.path("FILES/ONE"), "64k");
  if (!small) GTEST_SKIP() << "cannot mount a tmpfs";
  run_result r = bbs.run();
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  EXPECT_EQ(bbs.read("TICK/A.ZIP"), bytes);
  EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{});
  EXPECT_TRUE(log_has(bbs, "No space left on device"));
}

}  // namespace
}  // namespace vantok::test::recovery
