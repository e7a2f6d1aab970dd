// Every file call of a whole run made to fail, one run per call and kind,
// and what the run leaves checked against the invariants of fault_tree.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_tree.h"
#include "hooks/test_hooks.h"
#include "vantok/dos_seam.h"

namespace vantok::test::faults {
namespace {

long count_of(unsigned kinds) {
  long n = 0;
  for (const call& c : clean_trace())
    if (c.kind & kinds) ++n;
  return n;
}

// The trace of the clean run counts exactly what the injector counts: a
// kill at the last call strikes, one past it does not.
TEST(FaultRun, TraceAgreesWithTheInjector) {
  long total = count_of(dos_fault_all);
  ASSERT_GT(total, 50);
  outcome clean =
      run_fixture({"VANTOK_TEST_KILL_AT", std::to_string(total + 1)});
  EXPECT_EQ(clean.run.status, 0) << clean.run.output;
  for (const std::string& v : check_invariants(clean, false))
    ADD_FAILURE() << "clean run: " << v;
  std::printf("a clean run makes %ld file calls\n", total);
  outcome last = run_fixture({"VANTOK_TEST_KILL_AT", std::to_string(total)});
  EXPECT_EQ(last.run.status, 128 + 9);
}

// The run without a fault, to tell which faults changed anything.
const outcome& clean() {
  static const outcome o = run_fixture({"VANTOK_TEST_KILL_AT", "0"});
  return o;
}

struct kind_case {
  const char* name;
  unsigned kind;
};

void PrintTo(const kind_case& c, std::ostream* os) {
  *os << c.name << " (kind " << c.kind << ")";
}

class FaultAt : public testing::TestWithParam<kind_case> {};

TEST_P(FaultAt, EveryCallOfTheRun) {
  const unsigned kind = GetParam().kind;
  const long n = count_of(kind);
  ASSERT_GT(n, 0);
  long unnamed = 0;
  for (long k = 1; k <= n; ++k) {
    const call* c = nth_call(kind, k);
    outcome o = run_fixture({"VANTOK_TEST_FAIL_AT",
                             std::to_string(k) + ":" + std::to_string(kind)});
    for (const std::string& v : check_invariants(o, false))
      ADD_FAILURE() << GetParam().name << " fault at call " << k << " ("
                    << c->path << "): " << v;
    // A fault that changed nothing (a failing close of a file only read)
    // needs no report; every other one names its file. A ticket that
    // cannot be opened is skipped silently and stays for the next run.
    bool silent_ticket = kind == dos_fault_open &&
                         c->path.rfind("TICK/", 0) == 0 && c->path.size() > 4 &&
                         c->path.compare(c->path.size() - 4, 4, ".TIC") == 0;
    if (!same_result(o, clean()) && !silent_ticket && !failure_named(o, *c)) {
      ++unnamed;
      ADD_FAILURE() << GetParam().name << " fault at call " << k << " on "
                    << c->path << " is not reported by name; said:\n"
                    << o.run.output << o.after["VANTOK.LOG"];
    }
  }
  RecordProperty("fault_points", static_cast<int>(n));
  std::printf("%s: %ld fault points, %ld unnamed\n", GetParam().name, n,
              unnamed);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultAt,
                         testing::Values(kind_case{"open", dos_fault_open},
                                         kind_case{"read", dos_fault_read},
                                         kind_case{"write", dos_fault_write},
                                         kind_case{"seek", dos_fault_seek},
                                         kind_case{"close", dos_fault_close},
                                         kind_case{"rename", dos_fault_rename},
                                         kind_case{"unlink", dos_fault_unlink}),
                         [](const testing::TestParamInfo<kind_case>& i) {
                           return i.param.name;
                         });

}  // namespace
}  // namespace vantok::test::faults
