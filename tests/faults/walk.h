// A representative run with /P, every file call of which is made to fail,
// is killed at or has the power cut at, followed by one more ordinary run;
// and what every ticket, database, work file and LOCAL.NET must be after
// that, decoded byte by byte here with nothing of the program's own code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fault_tree.h"

namespace vantok::test::walk {

using faults::call;
using faults::tree;

// The BBS (run in BBS/ of a fresh directory; OUTSIDE/ lies beside it):
//   areas ONE (FILES/ONE, database with two records and their files), TWO
//   (FILES/TWO, database with the sysop's own DUP.ZIP), THREE (FILES/THREE,
//   no database yet), CD (CDROM/, a CD-ROM directory) and FULL (FILES/FULL,
//   a database of 32767 records); LOCAL.NET with one earlier record;
//   TEMP/ONE.TMP from an earlier run;
//   TICK/T01.TIC .. T12.TIC: seven files for ONE, TWO and THREE (one of
//   30000 bytes: two copy blocks, one of exactly one block, one empty), an
//   existing destination (DUP.ZIP), an unknown area, a file not received,
//   one for the CD-ROM area and one for the full database.
const tree& bbs();
const tree& outside();

// How the first run is struck at the k-th call of the kinds.
enum class strike { fail, kill, power };
struct plan {
  strike how = strike::fail;
  long k = 0;  // 0: an ordinary run
  unsigned kinds = 0;
  uint64_t seed = 0;  // for a power cut: the pieces (0: lose everything)
  int batch = 0;      // tickets per batch (0: the program's default)
};

// The environment of a run of the test build for the plan.
std::vector<std::pair<std::string, std::string>> hooks(const plan& p);

// Every call of an ordinary run of the fixture with /P (once per batch
// size; kept).
const std::vector<call>& trace(int batch);

// The struck run and then one ordinary run, on a fresh copy.
struct result {
  run_result struck, next;
  tree after;      // BBS/ after the second run
  tree after_out;  // OUTSIDE/
};
result run(const plan& p);

// One broken invariant: its kind (a short word, for counting) and what.
struct violation {
  std::string kind;
  std::string what;
};
// The kinds:
//   outcome  a ticket neither filed, kept nor refused
//   record   an area file without its one record, a record without its
//            file, a record twice, a database that is not whole
//   temp     a hidden file left behind
//   work     a work file with a torn entry, or an entry of a file not filed
//            or none for a filed one
//   net      LOCAL.NET changed before its end, a torn or foreign record, a
//            filed file announced in none
//   changed  a file the run must not change, outside the tree, or a new
//            file where the program writes none
//   status   the ordinary run after the struck one did not end with 0
// With outcomes, also tells each ticket's (by its name, "T01"): "filed",
// "kept", "refused" or "neither".
std::vector<violation> check(
    const result& r, std::map<std::string, std::string>* outcomes = nullptr);

}  // namespace vantok::test::walk
