// vantokutil retry: refused tickets decided again as a run decides them,
// put back when a run would now file them, and filed by the next run.
#include <gtest/gtest.h>

#include "bbs_fixture.h"
#include "test_text.h"
#include "vantok/dos.h"

namespace vantok::test {
namespace {

run_result util(const std::vector<std::string>& args, const std::string& cwd) {
  return run_program(VANTOKUTIL_BIN, args, cwd);
}

// A line of the listing for a .BAD, or "" when it has none.
std::string line_of(const std::string& output, const std::string& bad) {
  size_t at = output.find(bad + " ");
  if (at == std::string::npos || (at > 0 && output[at - 1] != '\n')) return "";
  return output.substr(at, output.find('\n', at) - at);
}

TEST(Retry, PutsBackWhatARunWouldNowFileAndLeavesTheRest) {
  bbs_fixture bbs;
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.areas_extra = "\n[LINKS]\n1:2/3 = SECRET\n1:2/4 = OLD\n";
  bbs.write_ini();
  TempDir src;
  auto hatch = [&](const char* file, const char* area, const char* from,
                   const char* pw) {
    write_file(src.file(file), std::string("bytes of ") + file);
    std::vector<std::string> args = {"hatch", "TICK", area, src.file(file),
                                     "A file"};
    args.insert(args.end(), {"--from", from, "--pw", pw});
    ASSERT_EQ(util(args, bbs.root()).status, 0);
  };
  hatch("NEWAREA.ZIP", "NEW", "1:2/3", "SECRET");   // an area not yet there
  hatch("NEWPW.ZIP", "ONE", "1:2/4", "CHANGED");    // the link's new password
  hatch("NOWHERE.ZIP", "NOPE", "1:2/3", "SECRET");  // refused for good
  hatch("TAKEN.ZIP", "ONE", "1:2/4", "CHANGED");    // its .TIC name comes back
  ASSERT_EQ(bbs.run().status, 0);
  ASSERT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"NEWAREA.BAD", "NEWAREA.ZIP", "NEWPW.BAD",
                                      "NEWPW.ZIP", "NOWHERE.BAD", "NOWHERE.ZIP",
                                      "TAKEN.BAD", "TAKEN.ZIP"}));

  // The causes mended: the area added, the password corrected.
  bbs.areas.push_back({"NEW", "New area", 1});
  bbs.areas_extra = "\n[LINKS]\n1:2/3 = SECRET\n1:2/4 = CHANGED\n";
  bbs.write_ini();
  bbs.write("TICK/TAKEN.TIC", "Area ONE\r\nFile TAKEN.ZIP\r\nDesc x\r\n");

  // Listed only: nothing changes, nothing is logged.
  const auto before = bbs.snapshot();
  run_result dry = util({"retry", "--dry-run"}, bbs.root());
  EXPECT_EQ(dry.status, 0) << dry.output << dry.errors;
  EXPECT_TRUE(bbs.snapshot() == before);
  EXPECT_EQ(line_of(dry.output, "NEWAREA.BAD"),
            "NEWAREA.BAD  NEW      NEWAREA.ZIP  would go back to "
            "TICK\\NEWAREA.TIC: filed into FILES\\TWO\\ (directory 1)");
  EXPECT_TRUE(
      has(line_of(dry.output, "NEWPW.BAD"), "would go back to TICK\\NEWPW.TIC"))
      << dry.output;
  EXPECT_EQ(line_of(dry.output, "NOWHERE.BAD"),
            "NOWHERE.BAD  NOPE     NOWHERE.ZIP  stays: refused again: Unknown "
            "Area in TICK\\NOWHERE.TIC");
  EXPECT_EQ(line_of(dry.output, "TAKEN.BAD"),
            "TAKEN.BAD    ONE      TAKEN.ZIP    stays: it would be filed, but "
            "TICK\\TAKEN.TIC is taken; rename one of the two");
  EXPECT_TRUE(has(dry.output,
                  "Dry run: 2 of 4 refused tickets would go back to .TIC; "
                  "nothing was changed.\n"))
      << dry.output;

  // While a run holds the lock nothing is renamed.
  {
    dos_lock run = dos_try_lock(bbs.path("VANTOK.LCK"));
    ASSERT_TRUE(run.held());
    run_result busy = util({"retry"}, bbs.root());
    EXPECT_EQ(busy.status, 4);
    EXPECT_EQ(busy.errors,
              "vantokutil: VANTOK.LCK is held by a run of VANTOK; nothing "
              "done\n");
    EXPECT_TRUE(bbs.exists("TICK/NEWAREA.BAD"));
  }

  // The tickets of one area only, by its tag in any case.
  run_result one = util({"retry", "new"}, bbs.root());
  EXPECT_EQ(one.status, 0) << one.output << one.errors;
  EXPECT_EQ(one.output,
            "NEWAREA.BAD  NEW      NEWAREA.ZIP  back to TICK\\NEWAREA.TIC: "
            "filed into FILES\\TWO\\ (directory 1) by the next run\n"
            "1 of 1 refused tickets back to .TIC; the next run files them.\n");
  EXPECT_TRUE(bbs.exists("TICK/NEWPW.BAD"));

  run_result all = util({"retry"}, bbs.root());
  EXPECT_EQ(all.status, 0) << all.output << all.errors;
  EXPECT_TRUE(has(line_of(all.output, "NEWPW.BAD"), "back to TICK\\NEWPW.TIC"));
  EXPECT_TRUE(has(all.output, "1 of 3 refused tickets back to .TIC"));
  bbs.remove("TICK/TAKEN.TIC");
  bbs.remove("TICK/TAKEN.BAD");
  bbs.remove("TICK/TAKEN.ZIP");

  run_result run = bbs.run();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(bbs.read("FILES/TWO/NEWAREA.ZIP"), "bytes of NEWAREA.ZIP");
  EXPECT_EQ(bbs.read("FILES/ONE/NEWPW.ZIP"), "bytes of NEWPW.ZIP");
  EXPECT_EQ(bbs.list("TICK"),
            (std::vector<std::string>{"NOWHERE.BAD", "NOWHERE.ZIP"}));
  EXPECT_TRUE(has(bbs.read("VANTOK.LOG"), "Filed 2, kept 0, refused 0"))
      << bbs.read("VANTOK.LOG");
}

}  // namespace
}  // namespace vantok::test
