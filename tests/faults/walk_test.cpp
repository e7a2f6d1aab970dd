// The walk: for every file call of a representative run with /P, the run
// with that call failing, killed at it, and with the power cut at it (all
// lost, and in pieces), and from each flush on every flush failing before
// the power goes; then one more ordinary run; what is left is checked with
// walk.h's decoders. The main road is walked at every call and three batch
// sizes; the other roads at every call where that is cheap, else at a
// fixed sample of calls.
#include "walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "hooks/test_hooks.h"
#include "images.h"
#include "vantok/dos_seam.h"

namespace vantok::test::walk {
namespace {

// The batch sizes the main road runs with (0: the program's default).
const int batch_sizes[] = {1, 3, 0};

constexpr int shards = 12;  // separate test cases, so ctest runs them at once

// The other roads are struck at every call too: a fault can hide behind
// any one of them, a status call after a write or a clean-up alike.
long road_points(strike) { return 0; }

// The kinds of call each strike is made at: failures at every call, kills
// and power cuts where they can leave something different, the failing
// flushes from each flush on.
unsigned kinds_of(strike s) {
  switch (s) {
    case strike::fail:
      return dos_fault_every;
    case strike::flush:
      return dos_fault_sync;
    default:
      return dos_fault_all;
  }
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
// road and batch size; kept).
struct ordinary {
  std::vector<violation> wrong;
  std::map<std::string, std::string> outcomes;
};
const ordinary& ordinary_run(const road& r, int batch) {
  static std::map<std::pair<std::string, int>, ordinary> found;
  auto it = found.find({r.name, batch});
  if (it != found.end()) return it->second;
  plan p;
  p.batch = batch;
  ordinary& o = found[{r.name, batch}];
  o.wrong = check(r, run(r, p), &o.outcomes);
  return o;
}

// An ordinary run of the road is right, and the trace counts what the
// injector counts: a kill at the last call strikes, one past it does not.
void ordinary_and_trace(const road& r, int batch) {
  SCOPED_TRACE(r.name + ", batch " + std::to_string(batch));
  const auto& calls = trace(r, batch);
  const long total = count_of(calls, dos_fault_all);
  ASSERT_GT(total, 100);
  std::printf("%s, batch %d: %ld calls, %ld counted for kills, %ld flushes\n",
              r.name.c_str(), batch, static_cast<long>(calls.size()), total,
              count_of(calls, dos_fault_sync));
  for (const violation& v : ordinary_run(r, batch).wrong)
    ADD_FAILURE() << "ordinary run: " << v.kind << ": " << v.what;
  const auto& outcomes = ordinary_run(r, batch).outcomes;
  for (const ticket_def& k : r.tickets)
    EXPECT_TRUE(k.outcomes.count(outcomes.at(k.name)))
        << k.name << " " << outcomes.at(k.name);
  plan p;
  p.batch = batch;
  p.how = strike::kill;
  p.kinds = dos_fault_all;
  p.k = total + 1;
  EXPECT_EQ(run(r, p).struck.status, 0);
  p.k = total;
  EXPECT_EQ(run(r, p).struck.status, 128 + 9);
}

TEST(Walk, OrdinaryRunAndTrace) {
  for (int batch : batch_sizes) ordinary_and_trace(main_road(), batch);
}

TEST(Walk, OrdinaryRunAndTraceOfEachRoad) {
  for (const road* r : roads()) {
    if (r == &main_road()) continue;
    if (!can_lay(*r)) {
      std::printf("%s: needs root for its tmpfs; not walked\n",
                  r->name.c_str());
      continue;
    }
    ordinary_and_trace(*r, 0);
  }
}

// The calls of a strike to walk: every one, or a fixed sample of at most
// cap of them.
std::vector<long> points_of(long total, long cap) {
  std::vector<long> all;
  for (long k = 1; k <= total; ++k) all.push_back(k);
  if (cap <= 0 || total <= cap) return all;
  std::mt19937 pick(20030105);
  std::shuffle(all.begin(), all.end(), pick);
  all.resize(static_cast<size_t>(cap));
  std::sort(all.begin(), all.end());
  return all;
}

// Strikes the road at its shard of the points, checking what each leaves.
void walk_at(const road& r, strike how, int batch, int shard, long cap) {
  const unsigned kinds = kinds_of(how);
  const auto& calls = trace(r, batch);
  const long total = count_of(calls, kinds);
  ASSERT_GT(total, 0);
  const std::vector<long> points = points_of(total, cap);
  long walked = 0;
  std::map<std::string, long> rows;  // strikes by the journal's row
  for (size_t i = static_cast<size_t>(shard); i < points.size(); i += shards) {
    const long k = points[i];
    std::vector<uint64_t> seeds = {0};
    if (how == strike::power || how == strike::flush)
      seeds.push_back(static_cast<uint64_t>(k));
    for (uint64_t seed : seeds) {
      ++walked;
      plan p{how, k, kinds, seed, batch};
      result res = run(r, p);
      const call* c = nth(calls, kinds, k);
      const std::string where = r.name + ": " + name_of(how) + " at call " +
                                std::to_string(k) + " (" + c->path + ", kind " +
                                std::to_string(c->kind) + ")" +
                                (seed ? ", seed " + std::to_string(seed) : "") +
                                ", journal " + row_of(res.journal);
      ++rows[row_of(res.journal)];
      if (how != strike::fail && res.struck.status != 128 + 9)
        ADD_FAILURE() << where << ": did not strike";
      for (const violation& v : check(r, res))
        ADD_FAILURE() << where << ": " << v.kind << ": " << v.what;
    }
  }
  std::string by_row;
  for (const auto& [row, n] : rows)
    by_row += " " + row + " " + std::to_string(n);
  std::printf(
      "%s, %s, batch %d, shard %d: %ld points of %ld calls; journal:%s\n",
      r.name.c_str(), name_of(how), batch, shard, walked, total,
      by_row.c_str());
}

std::string strike_name(strike s) { return name_of(s); }

using walk_param = std::tuple<strike, int, int>;  // how, batch, shard

class WalkAt : public testing::TestWithParam<walk_param> {};

TEST_P(WalkAt, EveryCallOfTheRun) {
  const auto [how, batch, shard] = GetParam();
  walk_at(main_road(), how, batch, shard, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Strikes, WalkAt,
    testing::Combine(testing::Values(strike::fail, strike::kill, strike::power,
                                     strike::flush),
                     testing::ValuesIn(batch_sizes), testing::Range(0, shards)),
    [](const testing::TestParamInfo<walk_param>& i) {
      return strike_name(std::get<0>(i.param)) + "_batch" +
             std::to_string(std::get<1>(i.param)) + "_shard" +
             std::to_string(std::get<2>(i.param));
    });

using road_param = std::tuple<std::string, strike, int>;  // road, how, shard

class RoadAt : public testing::TestWithParam<road_param> {};

TEST_P(RoadAt, CallsOfTheRun) {
  const auto& [name, how, shard] = GetParam();
  const road& r = road_named(name);
  if (!can_lay(r)) GTEST_SKIP() << "needs root to mount a tmpfs on its tick directory";
  walk_at(r, how, 0, shard, road_points(how));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RoadAt,
    testing::Combine(testing::Values("keywords", "wwiv5", "crossfs"),
                     testing::Values(strike::fail, strike::kill, strike::power,
                                     strike::flush),
                     testing::Range(0, shards)),
    [](const testing::TestParamInfo<road_param>& i) {
      return std::get<0>(i.param) + "_" + strike_name(std::get<1>(i.param)) +
             "_shard" + std::to_string(std::get<2>(i.param));
    });

// A journal the version before left is finished, never refused: its
// intents are what this version writes byte for byte, so the journal of a
// run killed at each call of the main road, its phase and commit records
// dropped, is the one the version before left at that point of the batch.
// Finished from it, the board ends as it ends from the journal as written,
// and right by the protocol's row for what that journal showed.
class OldJournalAt : public testing::TestWithParam<int> {};

TEST_P(OldJournalAt, IsFinishedAsTheJournalOfThisVersion) {
  const road& r = main_road();
  const auto& calls = trace(r, 0);
  const long total = count_of(calls, dos_fault_all);
  long finished = 0;
  for (long k = 1 + GetParam(); k <= total; k += shards) {
    plan p{strike::kill, k, dos_fault_all, 0, 0};
    p.old_journal = true;
    const result old = run(r, p);
    if (!old.journal) continue;
    ++finished;
    p.old_journal = false;
    const result now = run(r, p);
    const std::string where = "kill at call " + std::to_string(k) + " (" +
                              nth(calls, dos_fault_all, k)->path +
                              "), journal " + row_of(old.journal);
    for (const violation& v : check(r, old))
      ADD_FAILURE() << where << ": " << v.kind << ": " << v.what;
    EXPECT_EQ(old.next.status, now.next.status) << where;
    for (const auto& [rel, bytes] : now.after) {
      // The note of the files filed names their inodes, which differ; the
      // record of outcomes counts what each run saw.
      if (rel == "VANTOK.REN" || rel == "VANTOK.STA") continue;
      auto it = old.after.find(rel);
      if (it == old.after.end() || it->second != bytes)
        ADD_FAILURE() << where << ": " << rel << " differs";
    }
    for (const auto& [rel, bytes] : old.after)
      if (!now.after.count(rel)) ADD_FAILURE() << where << ": " << rel << " differs";
  }
  EXPECT_GT(finished, 0) << "no kill left a journal";
  std::printf("main, kill, shard %d: %ld journals finished in the old form\n",
              GetParam(), finished);
}

INSTANTIATE_TEST_SUITE_P(WalkOldJournal, OldJournalAt, testing::Range(0, shards));

// Every removal of a copy's temporary file that fails: the next run sweeps
// it, whatever the removal was for (a refused Crc, a placing taken back).
TEST(CopiesTemporaryFiles, OneThatCannotBeDeletedIsSweptByTheNextRun) {
  const road& r = crossfs_road();
  if (!can_lay(r)) GTEST_SKIP() << "needs root to mount a tmpfs on its tick directory";
  const auto& calls = trace(r, 0);
  long unlinks = 0, struck = 0;
  for (const call& c : calls) {
    if (!(c.kind & dos_fault_unlink)) continue;
    ++unlinks;
    if (faults::base_name(c.path)[0] != '.') continue;
    ++struck;
    plan p{strike::fail, unlinks, dos_fault_unlink, 0, 0};
    const result res = run(r, p);
    for (const violation& v : check(r, res))
      ADD_FAILURE() << "unlink " << unlinks << " (" << c.path << "): " << v.kind
                    << ": " << v.what;
  }
  EXPECT_GT(struck, 0) << "the road removed no temporary file";
}

}  // namespace
}  // namespace vantok::test::walk
