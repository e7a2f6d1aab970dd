// The walk: for every file call of a representative run with /P, the run
// with that call failing, killed at it, and with the power cut at it (all
// lost, and in pieces), then one more ordinary run; what is left is checked
// with walk.h's decoders.
#include "walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "hooks/test_hooks.h"
#include "vantok/dos_seam.h"

namespace vantok::test::walk {
namespace {

// The batch sizes the walk runs with (0: the program's default).
const int batch_sizes[] = {1, 3, 0};

constexpr int shards = 6;  // separate test cases, so ctest runs them at once

const char* name_of(strike s) {
  switch (s) {
    case strike::fail:
      return "fail";
    case strike::kill:
      return "kill";
    case strike::power:
      return "power";
  }
  return "?";
}

// The kinds of call each strike is made at: failures at every call, kills
// and power cuts where they can leave something different.
unsigned kinds_of(strike s) {
  return s == strike::fail ? dos_fault_every : dos_fault_all;
}

long count_of(const std::vector<call>& calls, unsigned kinds) {
  long n = 0;
  for (const call& c : calls)
    if (c.kind & kinds) ++n;
  return n;
}

const call* nth(const std::vector<call>& calls, unsigned kinds, long k) {
  for (const call& c : calls)
    if ((c.kind & kinds) && --k == 0) return &c;
  return nullptr;
}

// What an ordinary run leaves wrong, and its tickets' outcomes (once per
// batch size; kept).
struct ordinary {
  std::vector<violation> wrong;
  std::map<std::string, std::string> outcomes;
};
const ordinary& ordinary_run(int batch) {
  static std::map<int, ordinary> found;
  auto it = found.find(batch);
  if (it != found.end()) return it->second;
  plan p;
  p.batch = batch;
  ordinary& o = found[batch];
  o.wrong = check(run(p), &o.outcomes);
  return o;
}
const std::vector<violation>& ordinary_violations(int batch) {
  return ordinary_run(batch).wrong;
}

// What the ordinary run does with each ticket: a file not received is
// kept, a CD-ROM area refuses before anything is copied, an existing
// destination or a full database keeps or refuses its ticket.
const std::map<std::string, std::set<std::string>> expected_outcomes = {
    {"T01", {"filed"}},
    {"T02", {"filed"}},
    {"T03", {"filed"}},
    {"T04", {"kept", "refused"}},
    {"T05", {"refused"}},
    {"T06", {"filed"}},
    {"T07", {"kept"}},
    {"T08", {"refused"}},
    {"T09", {"kept", "refused"}},
    {"T10", {"filed"}},
    {"T11", {"filed"}},
    {"T12", {"filed"}},
};

// An ordinary run is right, and the trace counts what the injector counts:
// a kill at the last call strikes, one past it does not.
TEST(Walk, OrdinaryRunAndTrace) {
  for (int batch : batch_sizes) {
    SCOPED_TRACE(batch);
    const auto& calls = trace(batch);
    const long total = count_of(calls, dos_fault_all);
    ASSERT_GT(total, 100);
    std::printf("batch %d: %ld calls, %ld counted for kills\n", batch,
                static_cast<long>(calls.size()), total);
    for (const violation& v : ordinary_violations(batch))
      ADD_FAILURE() << "ordinary run: " << v.kind << ": " << v.what;
    const auto& outcomes = ordinary_run(batch).outcomes;
    for (const auto& [ticket, allowed] : expected_outcomes)
      EXPECT_TRUE(allowed.count(outcomes.at(ticket)))
          << ticket << " " << outcomes.at(ticket);
    plan p;
    p.batch = batch;
    p.how = strike::kill;
    p.kinds = dos_fault_all;
    p.k = total + 1;
    EXPECT_EQ(run(p).struck.status, 0);
    p.k = total;
    EXPECT_EQ(run(p).struck.status, 128 + 9);
  }
}

using walk_param = std::tuple<strike, int, int>;  // how, batch, shard

class WalkAt : public testing::TestWithParam<walk_param> {};

TEST_P(WalkAt, EveryCallOfTheRun) {
  const auto [how, batch, shard] = GetParam();
  const unsigned kinds = kinds_of(how);
  const auto& calls = trace(batch);
  const long total = count_of(calls, kinds);
  ASSERT_GT(total, 0);
  long points = 0;
  for (long k = 1 + shard; k <= total; k += shards) {
    std::vector<uint64_t> seeds = {0};
    if (how == strike::power) seeds.push_back(static_cast<uint64_t>(k));
    for (uint64_t seed : seeds) {
      ++points;
      plan p{how, k, kinds, seed, batch};
      result r = run(p);
      if (how != strike::fail && r.struck.status != 128 + 9)
        ADD_FAILURE() << name_of(how) << " at call " << k << " did not strike";
      const call* c = nth(calls, kinds, k);
      for (const violation& v : check(r)) {
        std::string where = std::string(name_of(how)) + " at call " +
                            std::to_string(k) + " (" + c->path + ")" +
                            (seed ? ", seed " + std::to_string(seed) : "");
        ADD_FAILURE() << where << ": " << v.kind << ": " << v.what;
      }
    }
  }
  std::printf("%s, batch %d, shard %d: %ld points\n", name_of(how), batch,
              shard, points);
}

INSTANTIATE_TEST_SUITE_P(
    Strikes, WalkAt,
    testing::Combine(testing::Values(strike::fail, strike::kill, strike::power),
                     testing::ValuesIn(batch_sizes), testing::Range(0, shards)),
    [](const testing::TestParamInfo<walk_param>& i) {
      return std::string(name_of(std::get<0>(i.param))) + "_batch" +
             std::to_string(std::get<1>(i.param)) + "_shard" +
             std::to_string(std::get<2>(i.param));
    });

}  // namespace
}  // namespace vantok::test::walk
