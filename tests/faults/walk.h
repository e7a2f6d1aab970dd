// A representative run with /P, every file call of which is made to fail,
// is killed at or has the power cut at, followed by one more ordinary run;
// and what every ticket, database, work file and LOCAL.NET must be after
// that, decoded byte by byte here with nothing of the program's own code.
// The run goes down several roads: boards, feeds and file systems that
// each take other paths through the program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fault_tree.h"

namespace vantok::test::walk {

using faults::call;
using faults::tree;

// An area of a road's VANTOK.INI, as the checks need it.
struct area_def {
  std::string tag, desc;
  std::string dir;  // its directory in the tree
  std::string db;   // its database in the tree
  // false: nothing may ever be added (a CD-ROM area, a full database).
  bool takes_files = true;
};

// A ticket of a road and what becomes of it.
struct ticket_def {
  std::string name;  // "T01": the ticket is <tick>/T01.TIC
  std::string area;  // the tag it names
  std::string file;  // the File it names
  std::optional<std::string> bytes;  // the received file; none: not received
  // The name it is filed under, as the board holds it on the disk (for a
  // duplicate: the area's file it equals; "" for an unknown area).
  std::string filed_as;
  std::string desc;  // the description of its record
  // Its entry in the announcement: the FILENAME text, then each
  // description line.
  std::vector<std::string> lines;
  // The area's files (as on the disk) that go when it is filed, and only
  // then.
  std::vector<std::string> replaces;
  // What an ordinary run makes of it: "filed", "kept", "refused",
  // "duplicate".
  std::set<std::string> outcomes;
};

// A board, its feed and where it lies.
struct road {
  std::string name;  // for the tests' names
  bool wwiv5 = false;
  // The board before the run. In the JSON files @BOARD@ stands for the
  // host path of the main directory.
  tree bbs;
  std::string tick;       // the tick directory in the tree
  std::string local_net;  // LOCAL.NET of the network posted to
  std::string data;       // the data directory
  // Where the work files lie (a missing one is made by the run).
  std::vector<std::string> work_dirs;
  std::vector<area_def> areas;
  std::vector<ticket_def> tickets;
  // Entries of the work files from before the run, by area tag: announced
  // like the tickets' entries.
  std::map<std::string, std::vector<std::string>> earlier_entries;
  bool remove_posted = false;  // POSTED = REMOVE: each entry posted once
  // The tick directory is a tmpfs of its own, so files are copied.
  bool tick_mounted = false;
  std::string subtype;  // WWIV 5: the sub type leading a packet's text
};

// The roads:
//   main     a 4.x board read by line number (see walk.cpp), every call
//            walked at three batch sizes;
//   keywords a 4.x board read by keyword with DIZ = YES and POSTED =
//            REMOVE: Replaces of a pattern and of the same name, a ZIP
//            described by its FILE_ID.DIZ, long names filed under ~n
//            aliases, duplicates by name and by alias, a wrong Crc;
//   wwiv5    the same feed on the WWIV 5 board of tests/data/wwiv5-board,
//            one area filed by its tag;
//   crossfs  the keyword road with its tick directory on a tmpfs: every
//            file copied, not moved (root only).
const road& main_road();
const road& keyword_road();
const road& wwiv5_road();
const road& crossfs_road();
const std::vector<const road*>& roads();
const road& road_named(const std::string& name);

// What lies beside BBS/ and must never change.
const tree& outside();

// How the first run is struck at the k-th call of the kinds: failed,
// killed, the power cut, or (flush) from that flush on every flush fails
// and the power goes at the run's end.
enum class strike { fail, kill, power, flush };
const char* name_of(strike s);
struct plan {
  strike how = strike::fail;
  long k = 0;  // 0: an ordinary run
  unsigned kinds = 0;
  uint64_t seed = 0;  // for a power cut: the pieces (0: lose everything)
  int batch = 0;      // tickets per batch (0: the program's default)
  // The journal the struck run leaves rewritten as the version before
  // wrote it (old_form) before the next run.
  bool old_journal = false;
};

// The environment of a run of the test build for the plan.
std::vector<std::pair<std::string, std::string>> hooks(const plan& p);

// Every call of an ordinary run of the road with /P (once per batch size;
// kept).
const std::vector<call>& trace(const road& r, int batch);

// The struck run and then one ordinary run, on a fresh copy.
struct result {
  strike how = strike::fail;
  run_result struck, next;
  // VANTOK.JNL as the struck run left it (the next run reads it as
  // old_journal made it).
  std::optional<std::string> journal;
  size_t log_before_next = 0;  // VANTOK.LOG's length as the next run began
  tree after;      // BBS/ after the second run
  tree after_out;  // OUTSIDE/
};
result run(const road& r, const plan& p);
// Whether the road can be laid here (a tmpfs needs root).
bool can_lay(const road& r);

// A batch's journal, decoded here from its bytes (VTJ2 frames, each a
// kind's record): its entries' tickets ("T01") in the order of their first
// records, the phase each reached (0 intended, 1 placed, 2 entered), its
// duplicates' tickets and whether it was committed. Records after a torn
// or damaged one are not read, as the program reads none.
struct journal_view {
  std::vector<std::string> entries;
  std::vector<int> phases;
  std::vector<std::string> duplicates;
  bool committed = false;
};
journal_view read_journal(const std::string& bytes);
// The journal without the records the version before did not write (its
// version, phases, commit and what the announcing told), each area named
// by its number among tags (the AREAn of VANTOK.INI) as that version named
// it: what that version wrote at the same point of the batch.
std::string old_form(const std::string& bytes,
                     const std::vector<std::string>& tags);
// The row of the protocol's table (journal.cpp) a journal shows: "none"
// (no journal), "empty", "intended", "placed" (some entry placed, or
// entered without the commit) or "committed".
std::string row_of(const std::optional<std::string>& journal);

// One broken invariant: its kind (a short word, for counting) and what.
struct violation {
  std::string kind;
  std::string what;
};
// The kinds:
//   outcome  a ticket neither filed, kept, refused nor (where it is one) a
//            duplicate; or filed where it must not be
//   record   an area file without its one record, a record without its
//            file, a record twice, a database that is not whole, a
//            record of a file lost or changed
//   temp     a hidden file left behind
//   work     a work file with a torn entry, or an entry of a file not filed
//            or none for a filed one, or one twice
//   net      LOCAL.NET changed before its end, a torn or foreign record, a
//            filed file announced in none (or, posted once, in more)
//   changed  a file the run must not change, outside the tree, or a new
//            file where the program writes none
//   status   the ordinary run after the struck one did not end with 0
//   phase    recovery's decision is not the row of the protocol's table for
//            what the journal showed: a committed entry not filed, or not
//            finished by the next run; after a kill or a power cut, a
//            placed entry not filed
// With outcomes, also tells each ticket's (by its name, "T01"): "filed",
// "kept", "refused", "duplicate" or "neither".
std::vector<violation> check(
    const road& r, const result& res,
    std::map<std::string, std::string>* outcomes = nullptr);

}  // namespace vantok::test::walk
