// A BBS with several areas and tickets, run by the test build under an
// injected fault or a sudden death, and the checks of what any such run
// must leave behind. The checks decode the files byte by byte here, with
// nothing of the program's own code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hooks/test_hooks.h"
#include "process.h"
#include "trace.h"

namespace vantok::test::faults {

// Every file of a tree: relative path ('/' separated) to its bytes.
using tree = std::map<std::string, std::string>;

// The fixture before the run:
//   areas ONE (dir 0, FILES/ONE), TWO (dir 1, FILES/TWO), THREE (dir 2);
//   DATA/ONE.DIR with two records, DATA/THREE.DIR with one, no TWO.DIR;
//   DATA/LOCAL.NET with one earlier record; TEMP/ONE.TMP from an earlier
//   run; FILES/TWO/DUP.ZIP already there;
//   TICK/A001.TIC .. A006.TIC: a1.zip (ONE, 30000 bytes: two copy blocks),
//   b1.zip (TWO), a2.zip (ONE), dup.zip (TWO, the existing destination),
//   x.zip (an unknown area), c1.zip (THREE).
const tree& fixture();

// Writes a tree under root (a host directory that exists).
void materialize(const tree& t, const std::string& root);
// Reads every file under root; directories appear as "path/" with no bytes.
tree snapshot(const std::string& root);

using test::call;
using test::read_trace;
// Every file call of a clean run of the fixture with /P, in order, traced
// through the seam (once; the result is kept).
const std::vector<call>& clean_trace();
// The k-th call (from 1) among the kinds selected, or nullptr.
const call* nth_call(unsigned kinds, long k);

// A run of the test build on a fresh copy of the fixture with /P and one
// hook set (e.g. {"VANTOK_TEST_FAIL_AT", "12:2"}).
struct outcome {
  run_result run;
  tree after;
};
outcome run_fixture(const std::pair<std::string, std::string>& hook);

// The invariants. Each failure is one line naming the file and what is
// wrong. With sudden_death, a hidden temporary file beside a database or
// copy is allowed and counted in *temps.
std::vector<std::string> check_invariants(const outcome& o, bool sudden_death,
                                          int* temps = nullptr);

// Whether two runs left the same files (the log aside) and exit status.
bool same_result(const outcome& a, const outcome& b);

// Whether the log or the console names the file of the failed call (its
// base name, without regard to case; a temporary file counts as the file
// it stands beside).
bool failure_named(const outcome& o, const call& c);

}  // namespace vantok::test::faults
