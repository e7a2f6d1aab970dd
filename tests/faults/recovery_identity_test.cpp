// Recovery by identity, announcements exactly once, and every change a
// ticket's outcome needs inside the journal: a run killed (or failing) at a
// chosen call, then what changed on the disk in between (another program, a
// download, a new ticket), then one ordinary run. Each call is found in the
// trace of an ordinary run of the same board by what it names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recovery_support.h"

namespace vantok::test::recovery {
namespace {

using faults::heading;
using faults::packet;

const std::string earlier = packet("EARLIER", "earlier body\r\n");

// The last call of that kind that names a path for which match holds.
std::optional<size_t> find_last_call(
    const std::vector<call>& calls, unsigned kind,
    const std::function<bool(const std::string&)>& match) {
  std::optional<size_t> last;
  for (size_t from = 0;;) {
    const auto c = find_call(calls, kind, match, from);
    if (!c) return last;
    last = c;
    from = *c + 1;
  }
}

// A rename of the database of area ONE's directory into place.
bool one_dir_rename(const std::string& p) {
  return upper(p).find("DATA/.ONE.DIR.") != std::string::npos;
}

std::string three_foreign_records() {
  return foreign_record(std::string(60, 'x')) +
         foreign_record("a message of another program\r\n") +
         foreign_record(std::string(90, 'y'));
}

// After a kill during posting, the network software took LOCAL.NET away and
// another program wrote a new one: of the same identity (rewritten in
// place, the worst case of a reused inode) or deleted and made again. The
// note of the killed posting is not about that file: nothing is cut off it.
TEST(RecoveryIdentity, ForeignLocalNetIsNeverCut) {
  for (bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "rewritten in place" : "deleted and made again");
    auto setup = [](bbs_fixture& bbs) {
      bbs.write("DATA/LOCAL.NET", earlier);
      bbs.write("TEMP/ONE.TMP", heading("ONE", "First area") +
                                    announcement("ONE1.ZIP", "first"));
    };
    const auto calls = trace_of(board_kind::wwiv4, setup, {"/P"});
    const auto flush = find_call(calls, dos_fault_sync, "DATA/LOCAL.NET");
    ASSERT_TRUE(flush);
    bbs_fixture bbs;
    setup(bbs);
    ASSERT_EQ(
        bbs.run({"/P"}, {{"VANTOK_TEST_KILL_AT", strike_at(calls, *flush)}})
            .status,
        128 + 9);
    ASSERT_TRUE(bbs.exists("VANTOK.PST"));
    const std::string foreign = three_foreign_records();
    const std::string path = bbs.path("DATA/LOCAL.NET");
    if (!in_place) {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, foreign.data(), foreign.size()),
              static_cast<long>(foreign.size()));
    ::close(fd);

    run_result next = bbs.run({"/P"});
    ASSERT_EQ(next.status, 0) << next.output;
    const std::string net = bbs.read("DATA/LOCAL.NET");
    EXPECT_EQ(net.substr(0, foreign.size()), foreign)
        << "another program's records were cut";
    EXPECT_EQ(occurrences(net, entry_of("ONE1.ZIP")), 1u);
    EXPECT_TRUE(whole_records(net));
    EXPECT_FALSE(log_has(bbs, "Cut off the unfinished announcement"));
  }
}

// Killed just after a database's rename (its record in, the ticket not yet
// gone), then a download changes the record's count: the file is the one
// the journal names, entered once.
TEST(RecoveryIdentity, ChangedRecordIsNotEnteredAgain) {
  auto setup = [](bbs_fixture& bbs) {
    bbs.write("FILES/ONE/OLD.ZIP", "old");
    bbs.write("DATA/ONE.DIR",
              database({file_record("OLD     .ZIP", "From before", 3)}, 999u));
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "the new file", "the new bytes");
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  const auto rename = find_last_call(calls, dos_fault_rename, one_dir_rename);
  ASSERT_TRUE(rename);
  ASSERT_LT(*rename + 1, calls.size());
  bbs_fixture bbs;
  setup(bbs);
  ASSERT_EQ(
      bbs.run({}, {{"VANTOK_TEST_KILL_AT", strike_at(calls, *rename + 1)}})
          .status,
      128 + 9);
  std::string db = bbs.read("DATA/ONE.DIR");
  ASSERT_EQ(records_of(db, "A.ZIP"), 1) << "the kill came before the rename";
  // Record 1, the newest, is the batch's: one download.
  db[144 + 128] = static_cast<char>(db[144 + 128] + 1);
  bbs.write("DATA/ONE.DIR", db);

  ASSERT_EQ(bbs.run().status, 0);
  db = bbs.read("DATA/ONE.DIR");
  EXPECT_EQ(records_of(db, "A.ZIP"), 1);
  EXPECT_EQ(records_of(db, "OLD.ZIP"), 1);
  EXPECT_EQ(get32(db, 140), 2u);
  EXPECT_EQ(bbs.read("FILES/ONE/A.ZIP"), "the new bytes");
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
}

// Killed just after a ticket's removal; then the mailer (or vantokutil
// hatch, which names a ticket after its file) delivers a new ticket of that
// name. Recovery deletes only the ticket the journal names: the new one is
// handled as any other.
TEST(RecoveryIdentity, NewTicketOfTheSameNameIsNotDeleted) {
  auto setup = [](bbs_fixture& bbs) {
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
    bbs.ticket("B.TIC", "ONE", "B.ZIP", "second", "bbb");
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  const auto removal = find_call(calls, dos_fault_unlink, "TICK/A.TIC");
  ASSERT_TRUE(removal);
  bbs_fixture bbs;
  setup(bbs);
  ASSERT_EQ(
      bbs.run({}, {{"VANTOK_TEST_KILL_AT", strike_at(calls, *removal + 1)}})
          .status,
      128 + 9);
  ASSERT_FALSE(bbs.exists("TICK/A.TIC"));
  bbs.ticket("A.TIC", "ONE", "NEW.ZIP", "the newer one", "new bytes");

  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.read("FILES/ONE/NEW.ZIP"), "new bytes");
  EXPECT_EQ(bbs.list("FILES/ONE"),
            (std::vector<std::string>{"A.ZIP", "B.ZIP", "NEW.ZIP"}));
  const std::string db = bbs.read("DATA/ONE.DIR");
  for (const char* f : {"A.ZIP", "B.ZIP", "NEW.ZIP"})
    EXPECT_EQ(records_of(db, f), 1) << f;
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
}

// A batch's tickets go several at once, in no set order: killed there, any
// of them may be gone, not only those before some point. Killed before the
// first ticket goes, with the last one gone already: the next run finishes
// the batch, each file entered and announced once, and no ticket stays.
TEST(RecoveryIdentity, AnyOfTheBatchsTicketsGoneIsFinishedOnce) {
  auto setup = [](bbs_fixture& bbs) {
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
    bbs.ticket("B.TIC", "ONE", "B.ZIP", "second", "bbb");
    bbs.ticket("C.TIC", "TWO", "C.ZIP", "third", "ccc");
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {"/P"});
  const auto removal = find_call(calls, dos_fault_unlink, "TICK/A.TIC");
  ASSERT_TRUE(removal);
  bbs_fixture bbs;
  setup(bbs);
  ASSERT_EQ(
      bbs.run({"/P"}, {{"VANTOK_TEST_KILL_AT", strike_at(calls, *removal)}})
          .status,
      128 + 9);
  ASSERT_TRUE(bbs.exists("TICK/A.TIC"));
  ASSERT_EQ(::unlink(bbs.path("TICK/C.TIC").c_str()), 0);

  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "A.ZIP"), 1);
  EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "B.ZIP"), 1);
  EXPECT_EQ(records_of(bbs.read("DATA/TWO.DIR"), "C.ZIP"), 1);
  const std::string net = bbs.read("DATA/LOCAL.NET");
  for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP"})
    EXPECT_EQ(occurrences(net, entry_of(f)), 1u) << f;
  EXPECT_TRUE(whole_records(net));
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_FALSE(bbs.exists("VANTOK.JNL"));
}

// POSTED = REMOVE: killed anywhere from the note that a record is whole
// to the note of the next area's record, every area's announcement is in
// LOCAL.NET after the next run, whole and once: none is lost, none posted
// again.
TEST(RecoveryAnnouncements, RemovedWorkFileIsPostedExactlyOnce) {
  for (board_kind kind : {board_kind::wwiv4, board_kind::wwiv5}) {
    const bool wwiv5 = kind == board_kind::wwiv5;
    SCOPED_TRACE(wwiv5 ? "WWIV 5" : "WWIV 4.x");
    const std::string temp = wwiv5 ? "data/vantok/" : "TEMP/";
    const std::string net = wwiv5 ? "net/local.net" : "DATA/LOCAL.NET";
    auto setup = [&](bbs_fixture& bbs) {
      set_main(bbs, "POSTED", "REMOVE");
      bbs.write(temp + "ONE.TMP", heading("ONE", "First area") +
                                      announcement("ONE1.ZIP", "first"));
      bbs.write(temp + "TWO.TMP", heading("TWO", "Second area") +
                                      announcement("TWO1.ZIP", "second"));
    };
    const auto calls = trace_of(kind, setup, {"/P"});
    const auto removal = find_call(calls, dos_fault_unlink, "ONE.TMP");
    ASSERT_TRUE(removal);
    // The last flush of the note before the removal: the one saying whole.
    size_t from = 0;
    for (size_t i = 0; i < *removal; ++i)
      if (calls[i].kind == dos_fault_sync &&
          ends_with_nocase(calls[i].path, "VANTOK.PST"))
        from = i;
    ASSERT_GT(from, 0u);
    const auto next_note =
        find_call(calls, dos_fault_sync, "VANTOK.PST", *removal);
    ASSERT_TRUE(next_note);
    for (size_t i = from; i <= *next_note; ++i) {
      SCOPED_TRACE("kill at " + calls[i].path);
      bbs_fixture bbs(kind);
      setup(bbs);
      ASSERT_EQ(bbs.run({"/P"}, {{"VANTOK_TEST_KILL_AT", strike_at(calls, i)}})
                    .status,
                128 + 9);
      ASSERT_EQ(bbs.run({"/P"}).status, 0);
      const std::string posted = bbs.read(net);
      EXPECT_EQ(occurrences(posted, entry_of("ONE1.ZIP")), 1u);
      EXPECT_EQ(occurrences(posted, entry_of("TWO1.ZIP")), 1u);
      EXPECT_TRUE(whole_records(posted));
    }
  }
}

// Killed after a record is whole, before its work file goes; the next run
// files a ticket of that area before it posts. The posted work file goes
// first, so the earlier entry is posted once and the new one once. A work
// file changed in between (the sysop's edit) is not the one posted: it is
// left, logged, and posted with the change.
TEST(RecoveryAnnouncements, PostedWorkFileGoesBeforeTheNextTicketAddsToIt) {
  auto setup = [](bbs_fixture& bbs) {
    set_main(bbs, "POSTED", "REMOVE");
    bbs.write("TEMP/ONE.TMP",
              heading("ONE", "First area") + announcement("ONE1.ZIP", "first"));
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {"/P"});
  const auto removal = find_call(calls, dos_fault_unlink, "ONE.TMP");
  ASSERT_TRUE(removal);
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited since" : "as posted");
    bbs_fixture bbs;
    setup(bbs);
    ASSERT_EQ(bbs.run({"/P"}, {{"VANTOK_TEST_KILL_AT",
                                strike_at(calls, *removal)}})
                  .status,
              128 + 9);
    if (edited)
      bbs.write("TEMP/ONE.TMP",
                bbs.read("TEMP/ONE.TMP") + announcement("NOTE.TXT", "by hand"));
    bbs.ticket("N.TIC", "ONE", "NEW.ZIP", "new one", "nnn");
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    const std::string net = bbs.read("DATA/LOCAL.NET");
    EXPECT_EQ(occurrences(net, entry_of("NEW.ZIP")), 1u);
    EXPECT_EQ(occurrences(net, entry_of("ONE1.ZIP")), edited ? 2u : 1u);
    EXPECT_EQ(occurrences(net, entry_of("NOTE.TXT")), edited ? 1u : 0u);
    EXPECT_TRUE(whole_records(net));
    EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));
    EXPECT_FALSE(bbs.exists("VANTOK.PST"));
    EXPECT_EQ(log_has(bbs, "Removed TEMP\\ONE.TMP: an earlier run posted it"),
              !edited);
    EXPECT_EQ(log_has(bbs, "VANTOK.PST names TEMP\\ONE.TMP as posted, but "
                           "that file was changed since"),
              edited);
  }
}

// A batch that could not be finished (its ticket could not be removed) is
// not posted by the run that leaves it to the next; the next run finishes
// it and it is posted once in all.
TEST(RecoveryAnnouncements, UnfinishedBatchIsPostedOnceWhenFinished) {
  auto setup = [](bbs_fixture& bbs) {
    set_main(bbs, "POSTED", "REMOVE");
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
    bbs.ticket("B.TIC", "TWO", "B.ZIP", "second", "bbb");
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {"/P"});
  const auto removal = find_call(calls, dos_fault_unlink, "TICK/A.TIC");
  ASSERT_TRUE(removal);
  bbs_fixture bbs;
  setup(bbs);
  bbs.run({"/P"}, {{"VANTOK_TEST_FAIL_AT", strike_at(calls, *removal)}});
  if (bbs.exists("VANTOK.JNL")) {
    const std::string net = bbs.read("DATA/LOCAL.NET");
    EXPECT_EQ(occurrences(net, entry_of("A.ZIP")), 0u)
        << "posted before its batch was finished";
    EXPECT_EQ(occurrences(net, entry_of("B.ZIP")), 0u)
        << "posted before its batch was finished";
  }

  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  const std::string net = bbs.read("DATA/LOCAL.NET");
  EXPECT_EQ(occurrences(net, entry_of("A.ZIP")), 1u);
  EXPECT_EQ(occurrences(net, entry_of("B.ZIP")), 1u);
  EXPECT_TRUE(whole_records(net));
  EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "A.ZIP"), 1);
  EXPECT_EQ(records_of(bbs.read("DATA/TWO.DIR"), "B.ZIP"), 1);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
}

// A batch that could not be finished, its tickets' removal failing once or
// for good, ends the run with errorlevel 5: its tickets wait for the next
// run, which finishes it.
TEST(RecoveryJournal, UnfinishedBatchEndsTheRunWithFive) {
  auto setup = [](bbs_fixture& bbs) {
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
    bbs.ticket("B.TIC", "TWO", "B.ZIP", "second", "bbb");
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  const auto removal = find_call(calls, dos_fault_unlink, "TICK/A.TIC");
  ASSERT_TRUE(removal);
  for (const char* how : {"VANTOK_TEST_FAIL_AT", "VANTOK_TEST_FAIL_FROM"}) {
    SCOPED_TRACE(how);
    bbs_fixture bbs;
    setup(bbs);
    const run_result r = bbs.run({}, {{how, strike_at(calls, *removal)}});
    EXPECT_EQ(r.status, 5) << bbs.read("VANTOK.LOG");
    EXPECT_TRUE(log_has(bbs, "The batch could not be finished"));
    ASSERT_EQ(bbs.run().status, 0) << bbs.read("VANTOK.LOG");
    EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "A.ZIP"), 1);
    EXPECT_EQ(records_of(bbs.read("DATA/TWO.DIR"), "B.ZIP"), 1);
    EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  }
}

// A duplicate's ticket and received file both go: a kill or a power cut
// between the two deletions (or at the second) leaves neither behind after
// the next run, and the log tells of it.
TEST(RecoveryJournal, DuplicateKilledBetweenItsDeletionsLeavesNothing) {
  const std::string held = "the same bytes";
  auto setup = [&](bbs_fixture& bbs) { held_duplicate(bbs, held); };
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  const auto ticket = find_call(calls, dos_fault_unlink, "TICK/D.TIC");
  ASSERT_TRUE(ticket);
  const auto file = find_call(calls, dos_fault_unlink, "TICK/D.ZIP", *ticket);
  ASSERT_TRUE(file);
  for (size_t i = *ticket + 1; i <= *file; ++i) {
    // The power cut may bring the deleted ticket back too.
    for (bool power : {false, true}) {
      SCOPED_TRACE((power ? "power cut at " : "kill at ") + calls[i].path);
      bbs_fixture bbs;
      setup(bbs);
      const std::string db = bbs.read("DATA/ONE.DIR");
      const std::string at = strike_at(calls, i);
      ASSERT_EQ(bbs.run({}, {power ? std::pair{"VANTOK_TEST_POWER_AT",
                                               at + ":0"}
                                   : std::pair{"VANTOK_TEST_KILL_AT", at}})
                    .status,
                128 + 9);
      ASSERT_EQ(bbs.run().status, 0);
      EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
      EXPECT_TRUE(log_has(bbs, "Duplicate D.ZIP"));
      EXPECT_EQ(bbs.read("FILES/ONE/D.ZIP"), held);
      EXPECT_EQ(bbs.read("DATA/ONE.DIR"), db);
    }
  }
}

// Killed after the batch added to the work file, before its journal went;
// the work file is then changed by hand. Resumed, the batch takes its
// lines out of the work file only while it is the file it added to and
// holds just what the batch added: a replaced work file (another inode), or
// one the batch made that then got more, is left as it is, logged. Left
// alone, it is the one the batch added to: its lines come again once.
TEST(RecoveryJournal, WorkFileIsCutOnlyWhileItIsTheBatchsOwn) {
  const std::string earlier_entry =
      heading("ONE", "First area") + announcement("OLD.ZIP", "earlier");
  const std::string by_hand = announcement("HAND.TXT", "by hand");
  struct change {
    const char* name;
    bool existed;  // a work file was there before the batch
    std::function<void(bbs_fixture&)> make;
    bool left;  // left as it is (logged)
  };
  // The same bytes in another file (made before the old one goes, so never
  // on its inode).
  const auto replace_by_copy = [](bbs_fixture& bbs) {
    bbs.write("TEMP/ONE.NEW", bbs.read("TEMP/ONE.TMP"));
    ASSERT_EQ(std::rename(bbs.path("TEMP/ONE.NEW").c_str(),
                          bbs.path("TEMP/ONE.TMP").c_str()),
              0);
  };
  const std::vector<change> changes = {
      {"untouched, existing", true, [](bbs_fixture&) {}, false},
      {"untouched, made by the batch", false, [](bbs_fixture&) {}, false},
      {"replaced by another file", true, replace_by_copy, true},
      // Of the same bytes, yet not the file the batch made: never cut by
      // what it holds.
      {"made by the batch, then replaced by another file", false,
       replace_by_copy, true},
      {"made by the batch, then added to", false,
       [&](bbs_fixture& bbs) {
         bbs.write("TEMP/ONE.TMP", bbs.read("TEMP/ONE.TMP") + by_hand);
       },
       true},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.name);
    auto setup = [&](bbs_fixture& bbs) {
      if (c.existed) bbs.write("TEMP/ONE.TMP", earlier_entry);
      bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
    };
    const auto calls = trace_of(board_kind::wwiv4, setup, {});
    const auto end = find_call(calls, dos_fault_unlink, "VANTOK.JNL");
    ASSERT_TRUE(end);
    bbs_fixture bbs;
    setup(bbs);
    ASSERT_EQ(
        bbs.run({}, {{"VANTOK_TEST_KILL_AT", strike_at(calls, *end)}}).status,
        128 + 9);
    ASSERT_TRUE(bbs.exists("VANTOK.JNL"));
    c.make(bbs);
    const std::string before = bbs.read("TEMP/ONE.TMP");
    ASSERT_EQ(bbs.run().status, 0);
    const std::string work = bbs.read("TEMP/ONE.TMP");
    EXPECT_EQ(log_has(bbs, "TEMP\\ONE.TMP is not the work file the batch "
                           "added to"),
              c.left);
    // Left as it is, the batch's lines come after it again; else they are
    // there once.
    EXPECT_EQ(occurrences(work, entry_of("A.ZIP")), c.left ? 2u : 1u);
    if (c.left) {
      EXPECT_EQ(work.substr(0, before.size()), before);
    }
    if (c.existed) {
      EXPECT_EQ(work.substr(0, earlier_entry.size()), earlier_entry);
    }
    EXPECT_EQ(occurrences(work, entry_of("HAND.TXT")),
              std::string(c.name).find("added to") != std::string::npos ? 1u
                                                                         : 0u);
  }
}

// The flush of the rewritten databases' directory fails: until it is done
// the records may be lost with the power, so the tickets and the journal
// stay; the next run finishes the batch, each file entered once.
TEST(RecoveryJournal, FailedDatabaseFlushKeepsTicketsOrJournal) {
  auto setup = [](bbs_fixture& bbs) {
    bbs.write("DATA/ONE.DIR", database({}, 999u));
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  const auto rename = find_call(calls, dos_fault_rename, one_dir_rename);
  ASSERT_TRUE(rename);
  const auto flush = find_call(
      calls, dos_fault_sync,
      [](const std::string& p) { return p == "DATA" || p == "DATA/"; },
      *rename);
  ASSERT_TRUE(flush);
  bbs_fixture bbs;
  setup(bbs);
  bbs.run({}, {{"VANTOK_TEST_FAIL_AT", strike_at(calls, *flush)}});
  EXPECT_TRUE(bbs.exists("TICK/A.TIC") || bbs.exists("VANTOK.JNL"))
      << "the batch ended as if its records were on the disk";
  EXPECT_TRUE(log_has(bbs, "Input/output error"));

  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "A.ZIP"), 1);
  EXPECT_EQ(bbs.read("FILES/ONE/A.ZIP"), "aaa");
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
  EXPECT_FALSE(bbs.exists("VANTOK.JNL"));
}

// The journal cannot be created: that one failure is logged once, with its
// own cause, and the ticket waits.
TEST(RecoveryJournal, FailedJournalCreationIsLoggedOnceWithItsCause) {
  auto setup = [](bbs_fixture& bbs) {
    bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
  };
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  // The journal's creation: its last open (the first ones look for a
  // journal left by an earlier run).
  const auto open =
      find_last_call(calls, dos_fault_open, [](const std::string& p) {
        return ends_with_nocase(p, "VANTOK.JNL");
      });
  ASSERT_TRUE(open);
  // Its open, then the flush that puts its name on the disk.
  const auto flush = find_call(calls, dos_fault_sync, ".", *open);
  ASSERT_TRUE(flush);
  for (size_t at : {*open, *flush}) {
    SCOPED_TRACE("fail at " + calls[at].path);
    bbs_fixture bbs;
    setup(bbs);
    bbs.run({}, {{"VANTOK_TEST_FAIL_AT", strike_at(calls, at)}});
    const std::string log = bbs.read("VANTOK.LOG");
    EXPECT_EQ(occurrences(log, "VANTOK.JNL"), 1u) << log;
    EXPECT_NE(log.find("Input/output error"), std::string::npos) << log;
    EXPECT_EQ(log.find("No such file or directory"), std::string::npos) << log;
    EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
  }
}

// A keyword ticket whose WEEKLY.ZIP replaces the area's file of that name.
void weekly_replaces(bbs_fixture& bbs) {
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.areas_extra = "AREA1REPLACES = YES\n";
  bbs.write_ini();
  bbs.write("FILES/ONE/WEEKLY.ZIP", "last week");
  bbs.write("DATA/ONE.DIR",
            database({file_record("WEEKLY  .ZIP", "Weekly", 9)}, 999u));
  bbs.write("TICK/A.TIC",
            "Area ONE\r\nFile WEEKLY.ZIP\r\nReplaces WEEKLY.ZIP\r\n"
            "Desc this week\r\n");
  bbs.write("TICK/WEEKLY.ZIP", "this week");
}

// A Replaces of the same name removes the area's file when its ticket is
// taken; the batch then fails (its database cannot be rewritten) and the
// ticket waits. The file it was to replace is still the area's, with its
// record, until the new one is filed.
TEST(RecoveryJournal, FailedBatchBringsBackTheReplacedFile) {
  auto setup = weekly_replaces;
  const auto calls = trace_of(board_kind::wwiv4, setup, {});
  const auto last = find_last_call(calls, dos_fault_rename, one_dir_rename);
  ASSERT_TRUE(last);
  bbs_fixture bbs;
  setup(bbs);
  bbs.run({}, {{"VANTOK_TEST_FAIL_AT", strike_at(calls, *last)}});
  ASSERT_TRUE(bbs.exists("TICK/A.TIC")) << "the batch did not fail";
  EXPECT_EQ(bbs.read("FILES/ONE/WEEKLY.ZIP"), "last week");
  EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "WEEKLY.ZIP"), 1);
  EXPECT_EQ(bbs.read("TICK/WEEKLY.ZIP"), "this week");

  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_EQ(bbs.read("FILES/ONE/WEEKLY.ZIP"), "this week");
  EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "WEEKLY.ZIP"), 1);
  EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
}

// Killed, or the power cut, at any call from the moment the replaced file
// makes way: after the next run the area holds the new file once, under
// its name, with one record, and nothing set aside is left.
TEST(RecoveryJournal, ReplacedFileSurvivesAStrikeAnywhere) {
  const auto calls = trace_of(board_kind::wwiv4, weekly_replaces, {});
  const auto aside =
      find_call(calls, dos_fault_rename, "FILES/ONE/WEEKLY.ZIP");
  ASSERT_TRUE(aside);
  for (size_t i = *aside; i < calls.size(); ++i) {
    if ((calls[i].kind & dos_fault_all) == 0) continue;
    for (const char* how : {"VANTOK_TEST_KILL_AT", "VANTOK_TEST_POWER_AT"}) {
      SCOPED_TRACE(std::string(how) + " " + calls[i].path);
      bbs_fixture bbs;
      weekly_replaces(bbs);
      std::string at = strike_at(calls, i);
      if (std::string(how) == "VANTOK_TEST_POWER_AT") at += ":0";
      ASSERT_EQ(bbs.run({}, {{how, at}}).status, 128 + 9);
      ASSERT_EQ(bbs.run().status, 0);
      EXPECT_EQ(bbs.read("FILES/ONE/WEEKLY.ZIP"), "this week");
      EXPECT_EQ(bbs.list("FILES/ONE"), std::vector<std::string>{"WEEKLY.ZIP"});
      EXPECT_EQ(records_of(bbs.read("DATA/ONE.DIR"), "WEEKLY.ZIP"), 1);
      EXPECT_EQ(bbs.list("TICK"), std::vector<std::string>{});
    }
  }
}

// A journal of the earlier form names its files without what recognises
// them: it is left, with the tickets, and the log says what to do.
TEST(RecoveryJournal, EarlierVersionJournalIsNotFinished) {
  bbs_fixture bbs;
  const std::string old = "VTJ1" + std::string(40, '\x01');
  bbs.write("VANTOK.JNL", old);
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "first", "aaa");
  EXPECT_EQ(bbs.run().status, 5);
  EXPECT_TRUE(log_has(bbs, "VANTOK.JNL was left by an earlier version of "
                           "VANTOK"));
  EXPECT_EQ(bbs.read("VANTOK.JNL"), old);
  EXPECT_EQ(bbs.list("TICK"), (std::vector<std::string>{"A.TIC", "A.ZIP"}));
}

}  // namespace
}  // namespace vantok::test::recovery
