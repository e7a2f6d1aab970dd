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
  struct row {
    const char *ticket, *area, *file;
    const char* bytes;  // the received file's, or none
    const char* shown;  // after ticket, area and file
  } rows[] = {
      {"A.TIC", "ONE", "A.ZIP", "data",
       "filed: into FILES\\ONE\\ (directory 0)"},
      {"B.TIC", "NOSUCH", "B.ZIP", "data",
       "refused: Unknown Area in TICK\\B.TIC; the ticket goes to "
       "TICK\\B.BAD"},
      {"C.TIC", "ONE", "GONE.ZIP", nullptr,
       "kept: GONE.ZIP was not received with TICK\\C.TIC; it stays for a "
       "later run"},
      {"D.TIC", "TWO", "OLD.ZIP", "data",
       "refused: OLD.ZIP already exists in specified directory; the ticket "
       "goes to TICK\\D.BAD"},
      {"E.TIC", "ONE", "..\\X.ZIP", nullptr,
       "refused: Unsafe file name ..\\X.ZIP in TICK\\E.TIC; the ticket goes "
       "to TICK\\E.BAD"},
      {"F.TIC", "ONE", "F.ZIP", "data",
       "kept: cannot be opened (Permission denied); it stays for a later "
       "run"},
  };
  bbs_fixture bbs;
  bbs.write("FILES/TWO/OLD.ZIP", "earlier");
  std::string shown;
  for (const row& r : rows) {
    bbs.ticket(r.ticket, r.area, r.file, "A description", r.bytes);
    const bool unreadable =
        std::string(r.shown).starts_with("kept: cannot be opened");
    shown += line(r.ticket, unreadable ? "" : r.area, unreadable ? "" : r.file,
                  r.shown);
  }
  const auto before = bbs.snapshot();

  run_result r = bbs.run({"--dry-run", "/P"}, {{"VANTOK_TEST_DENY", "F.TIC"}});
  EXPECT_EQ(r.status, 1) << "a ticket would be refused";
  EXPECT_EQ(r.output, shown +
                          "Dry run: filed 1, kept 2, refused 3, duplicates 0; "
                          "nothing was changed.\n");
  EXPECT_EQ(bbs.snapshot(), before) << "the tree is byte-identical";

  // The real run does what the dry run showed; the unreadable ticket is
  // counted kept too.
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_DENY", "F.TIC"}}).status, 0);
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("Filed 1, kept 2, refused 3, duplicates 0")),
            std::string::npos)
      << bbs.read("VANTOK.LOG");
}

TEST(DryRun, NothingRefusedEndsWithZeroAndMissingSettingsAreRefused) {
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "Filed");
  run_result r = bbs.run({"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.output;

  // Without settings the tick directory would be the main directory: the
  // dry run, like the run, refuses to start and creates nothing.
  bbs.remove("VANTOK.INI");
  const auto before = bbs.snapshot();
  r = bbs.run({"--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(bbs.snapshot(), before) << "VANTOK.INI is not created";
  EXPECT_NE(r.errors.find("TICKDIR"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("vantokutil sample"), std::string::npos) << r.errors;
}

}  // namespace
}  // namespace vantok::test
