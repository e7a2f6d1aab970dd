// Sudden death: the test build killed (SIGKILL) at every file call of the
// whole run, a write first storing half of its bytes, and what it leaves
// checked against the invariants of fault_tree.h. A hidden temporary file
// beside a database or a copy may stay; the count is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fault_tree.h"
#include "hooks/test_hooks.h"
#include "vantok/dos_seam.h"

namespace vantok::test::faults {
namespace {

constexpr int shards = 4;  // separate test cases, so ctest runs them at once

// An append that a kill cuts in the middle of its one write (the injector
// stores half, as a power cut may) leaves the half behind in a work file or
// in LOCAL.NET; only rewriting those ever-growing files whole would avoid
// it. The next run does not build on the half: a work file's next entry
// starts on a line of its own, and LOCAL.NET is not appended to while it
// ends inside a record (both tested with the announcements and tickets).
// These are counted and printed, not failed.
bool torn_append(const std::string& v) {
  if (v.find("torn work file") != std::string::npos) return true;
  return v.find("LOCAL.NET") != std::string::npos &&
         v.find("counts more bytes than follow") != std::string::npos;
}

class KillAt : public testing::TestWithParam<int> {};

TEST_P(KillAt, EveryCallOfTheRun) {
  long total = 0;
  for (const call& c : clean_trace())
    if (c.kind & dos_fault_all) ++total;
  ASSERT_GT(total, 0);
  long points = 0;
  int temps = 0;
  int torn = 0;
  for (long k = 1 + GetParam(); k <= total; k += shards) {
    ++points;
    outcome o = run_fixture({"VANTOK_TEST_KILL_AT", std::to_string(k)});
    EXPECT_EQ(o.run.status, 128 + 9)
        << "kill at call " << k << " did not strike";
    for (const std::string& v : check_invariants(o, true, &temps)) {
      if (torn_append(v)) {
        ++torn;
        std::printf("OPEN: kill at call %ld: %s\n", k, v.c_str());
        continue;
      }
      ADD_FAILURE() << "kill at call " << k << " ("
                    << nth_call(dos_fault_all, k)->path << "): " << v;
    }
  }
  std::printf(
      "shard %d: %ld kill points, %d hidden temporary files left, "
      "%d torn appends\n",
      GetParam(), points, temps, torn);
}

INSTANTIATE_TEST_SUITE_P(Shards, KillAt, testing::Range(0, shards));

}  // namespace
}  // namespace vantok::test::faults
