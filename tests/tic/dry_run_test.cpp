// --dry-run: every outcome decided and shown, nothing changed, and the real
// run afterwards doing what was shown.
#include <gtest/gtest.h>

#include "bbs_fixture.h"

namespace vantok::test {
namespace {

std::string line(const char* ticket, const char* area, const char* file,
                 const std::string& outcome) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-12s %-8s %-12s ", ticket, area, file);
  return buf + outcome + "\n";
}

TEST(DryRun, EveryOutcomeShownAndNothingChanged) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "Filed");
  bbs.ticket("B.TIC", "NOSUCH", "B.ZIP", "Unknown area");
  bbs.ticket("C.TIC", "ONE", "GONE.ZIP", "Never came", nullptr);
  bbs.ticket("D.TIC", "TWO", "OLD.ZIP", "Already there");
  bbs.write("FILES/TWO/OLD.ZIP", "earlier");
  bbs.ticket("E.TIC", "ONE", "..\\X.ZIP", "Steers", nullptr);
  bbs.ticket("F.TIC", "ONE", "F.ZIP", "Unreadable");
  const auto before = bbs.snapshot();

  run_result r = bbs.run({"--dry-run", "/P"}, {{"VANTOK_TEST_DENY", "F.TIC"}});
  EXPECT_EQ(r.status, 1) << "a ticket would be refused";
  EXPECT_EQ(
      r.output,
      line("A.TIC", "ONE", "A.ZIP", "filed: into FILES\\ONE\\ (directory 0)") +
          line("B.TIC", "NOSUCH", "B.ZIP",
               "refused: no area has the tag NOSUCH; the ticket goes to "
               "TICK\\B.BAD") +
          line("C.TIC", "ONE", "GONE.ZIP",
               "refused: TICK\\GONE.ZIP was not received; the ticket is "
               "deleted") +
          line("D.TIC", "TWO", "OLD.ZIP",
               "duplicate: FILES\\TWO\\OLD.ZIP already exists; the "
               "ticket is deleted, the file stays") +
          line("E.TIC", "ONE", "..\\X.ZIP",
               "refused: the file name ..\\X.ZIP would name another "
               "directory; the ticket goes to TICK\\E.BAD") +
          line("F.TIC", "", "",
               "kept: cannot be opened (Permission denied); it stays "
               "for a later run") +
          "Dry run: filed 1, kept 1, refused 3, duplicates 1; nothing "
          "was changed.\n");
  EXPECT_EQ(bbs.snapshot(), before) << "the tree is byte-identical";

  // The real run does what the dry run showed.
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_DENY", "F.TIC"}}).status, 0);
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("Filed 1, kept 1, refused 3, duplicates 1")),
            std::string::npos)
      << bbs.read("VANTOK.LOG");
}

TEST(DryRun, NothingRefusedEndsWithZeroAndCreatesNoSettings) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "Filed");
  run_result r = bbs.run({"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.output;

  bbs.remove("VANTOK.INI");
  const auto before = bbs.snapshot();
  r = bbs.run({"--dry-run"});
  EXPECT_EQ(r.status, 0) << "no tickets in the main directory";
  EXPECT_EQ(bbs.snapshot(), before) << "VANTOK.INI is not created";
  EXPECT_EQ(r.errors,
            "vantok: VANTOK.INI: not found; a run creates it empty and files "
            "nothing, write one (vantokutil sample writes a full example).\n");
}

}  // namespace
}  // namespace vantok::test
