// A filed file's data reaches the disk before its ticket goes: received
// files left unflushed, as a mailer leaves them, then the power cut at
// every flush of the run, or the flush of their data failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "fault_tree.h"
#include "hooks/test_hooks.h"

namespace vantok::test {
namespace {

struct received {
  const char* ticket;
  const char* area;
  const char* file;
  const char* filed;  // where it is filed
  std::string bytes;
};

// Two areas, and a file of two copy blocks among small ones.
const std::vector<received>& feed() {
  static const std::vector<received> files = {
      {"A.TIC", "ONE", "A.ZIP", "FILES/ONE/A.ZIP", std::string(30000, 'a')},
      {"B.TIC", "TWO", "B.ZIP", "FILES/TWO/B.ZIP", "bravo"},
      {"C.TIC", "ONE", "C.ZIP", "FILES/ONE/C.ZIP", "charlie"},
  };
  return files;
}

void write_feed(const bbs_fixture& bbs) {
  for (const received& r : feed())
    bbs.ticket(r.ticket, r.area, r.file, "d", r.bytes.c_str());
}

// The flushes of an ordinary run of the feed, in order (a whole file
// system's marked as such).
std::vector<faults::call> flushes() {
  bbs_fixture bbs;
  write_feed(bbs);
  const std::string trace = bbs.path("trace");
  EXPECT_EQ(bbs.run({}, {{"VANTOK_TEST_TRACE", trace}}).status, 0);
  std::vector<faults::call> out;
  for (const faults::call& c : faults::read_trace(trace))
    if (c.kind == dos_fault_sync) out.push_back(c);
  return out;
}

bool whole_file_system(const faults::call& c) {
  return c.path.ends_with(" (file system)");
}

TEST(Durable, AFiledFileKeepsItsDataWhateverFlushThePowerCutsAt) {
  const std::vector<faults::call> calls = flushes();
  ASSERT_FALSE(calls.empty());
  // One flush of the file system for the moved files of both areas.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), whole_file_system), 1);
  for (size_t k = 1; k <= calls.size(); ++k) {
    SCOPED_TRACE("power cut at flush " + std::to_string(k) + ", " +
                 calls[k - 1].path);
    bbs_fixture bbs;
    write_feed(bbs);
    const run_result r =
        bbs.run({}, {{"VANTOK_TEST_POWER_AT",
                      std::to_string(k) + ":" + std::to_string(dos_fault_sync)},
                     {"VANTOK_TEST_FRESH", bbs.path("TICK")}});
    EXPECT_EQ(r.status, 128 + 9) << r.output;
    for (const received& f : feed()) {
      SCOPED_TRACE(f.ticket);
      const std::string ticket = std::string("TICK/") + f.ticket;
      if (bbs.exists(ticket)) continue;
      ASSERT_TRUE(bbs.exists(f.filed));
      const std::string filed = bbs.read(f.filed);
      EXPECT_TRUE(filed == f.bytes)
          << f.filed << " holds " << filed.size() << " bytes of "
          << f.bytes.size() << ", its ticket gone";
    }
  }
}

TEST(Durable, AFailedFlushOfTheDataKeepsTheTickets) {
  const std::vector<faults::call> calls = flushes();
  const auto at = std::find_if(calls.begin(), calls.end(), whole_file_system);
  ASSERT_NE(at, calls.end());
  const long k = at - calls.begin() + 1;
  bbs_fixture bbs;
  write_feed(bbs);
  const run_result r = bbs.run(
      {}, {{"VANTOK_TEST_FAIL_AT",
            std::to_string(k) + ":" + std::to_string(dos_fault_sync)}});
  EXPECT_NE(r.status, 0) << r.output;
  const std::string log = bbs.read("VANTOK.LOG");
  for (const received& f : feed()) {
    SCOPED_TRACE(f.ticket);
    EXPECT_TRUE(bbs.exists(std::string("TICK/") + f.ticket));
    EXPECT_TRUE(bbs.read(std::string("TICK/") + f.file) == f.bytes);
    EXPECT_FALSE(bbs.exists(f.filed));
    EXPECT_NE(log.find(std::string("TICK\\") + f.ticket +
                       " waits: its file's data could not be flushed. Kept "
                       "for a later run."),
              std::string::npos)
        << log;
  }
  EXPECT_NE(log.find("Could not flush the file system of "), std::string::npos);
  EXPECT_FALSE(bbs.exists("VANTOK.JNL"));
  // Nothing entered: the next run files them all, once.
  ASSERT_EQ(bbs.run().status, 0);
  for (const received& f : feed()) {
    EXPECT_TRUE(bbs.read(f.filed) == f.bytes) << f.filed;
    EXPECT_FALSE(bbs.exists(std::string("TICK/") + f.ticket));
  }
  EXPECT_EQ(bbs.read("DATA/ONE.DIR").size(), 3u * 144);
}

// A batch flushes by its phases, never by its entries: a batch of many
// tickets into one area flushes as often as one of a single ticket does
// (moved files: one flush of their file system puts all of them there).
TEST(Durable, ABatchFlushesByPhaseNotByEntry) {
  auto flushes_of = [](int tickets) {
    bbs_fixture bbs;
    for (int i = 0; i < tickets; ++i) {
      const std::string n = std::to_string(10 + i);
      bbs.ticket("T" + n + ".TIC", "ONE", "F" + n + ".ZIP", "d", "data");
    }
    const std::string trace = bbs.path("trace");
    EXPECT_EQ(bbs.run({}, {{"VANTOK_TEST_TRACE", trace}}).status, 0);
    // Its header and a record each.
    EXPECT_EQ(bbs.read("DATA/ONE.DIR").size(), (tickets + 1) * 144u);
    std::vector<std::string> out;  // a temporary file's name is its own
    for (const faults::call& c : faults::read_trace(trace))
      if (c.kind == dos_fault_sync)
        out.push_back(c.path.find("/.") != std::string::npos ? "(temporary)"
                                                             : c.path);
    return out;
  };
  EXPECT_EQ(flushes_of(1), flushes_of(12));
}

}  // namespace
}  // namespace vantok::test
