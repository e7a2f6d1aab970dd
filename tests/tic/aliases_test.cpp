// Long names of one alias family in one run: each file of the family read
// once and no batch cut short for it, the names the run's own batches
// place taken into account, and a file changed between two runs seen by
// the second.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "hooks/test_hooks.h"
#include "vantok/sample.h"
#include "vantok/text.h"

namespace vantok::test {
namespace {

struct family_bbs : bbs_fixture {
  family_bbs() {
    main_extra = "TICKETS = KEYWORDS\n";
    write_ini();
  }
  // A long-named file for the area ONE and its ticket, with its Crc line
  // or without one.
  void put(const std::string& ticket, const std::string& file,
           const std::string& bytes, bool with_crc = true) {
    std::string text = "Area ONE\r\nFile " + file + "\r\nDesc " + ticket +
                       "\r\n";
    if (with_crc) text += strf("Crc %08X\r\n", crc_of_bytes(bytes));
    write("TICK/" + ticket, text);
    write("TICK/" + file, bytes);
  }
  // How many calls of the kind the traced run made on paths ending so.
  static int calls(const std::string& trace, unsigned kind,
                   const std::string& ending) {
    std::istringstream in(trace);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      const size_t blank = line.find(' ');
      if (blank != std::string::npos &&
          std::stoul(line.substr(0, blank)) == kind &&
          line.ends_with(ending))
        ++n;
    }
    return n;
  }
};

TEST(AliasFamily, EachFileIsReadOnceAndTheBatchIsWhole) {
  family_bbs bbs;
  bbs.write("FILES/ONE/ENIGMA~1.ZIP", "the sysop's own");
  const int n = 8;
  for (int i = 0; i < n; ++i)
    bbs.put(strf("T%d.TIC", i), strf("enigma-bbs-0.%d.zip", i),
            "version " + std::to_string(i));
  const std::string trace = bbs.path("trace");
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_TRACE", trace}}).status, 0);
  EXPECT_TRUE(bbs.list("TICK").empty());
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(bbs.read(strf("FILES/ONE/ENIGMA~%d.ZIP", i + 2)),
              "version " + std::to_string(i));
  const std::string calls = bbs.read("trace");
  EXPECT_EQ(family_bbs::calls(calls, dos_fault_open, "FILES/ONE/ENIGMA~1.ZIP"),
            1);
  // One batch: its journal removed once.
  EXPECT_EQ(family_bbs::calls(calls, dos_fault_unlink, "VANTOK.JNL"), 1);
}

// What the batch places itself counts: the next long name takes the next
// alias, the same contents under another long name are a duplicate of the
// alias the batch gave them, a ticket without Crc line is read before its
// family is decided past it; however the family falls into batches.
TEST(AliasFamily, TheNamesTheBatchPlacesCount) {
  for (const char* batch : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("batch of ") + batch);
    family_bbs bbs;
    bbs.write("FILES/ONE/ENIGMA~1.ZIP", "old");
    bbs.put("A.TIC", "enigma-bbs-0.3.zip", "three");
    bbs.put("B.TIC", "enigma-bbs-0.4.zip", "four", false);
    bbs.put("C.TIC", "enigma-bbs-0.5.zip", "three");
    bbs.put("D.TIC", "enigma-bbs-0.6.zip", "six");
    bbs.put("E.TIC", "enigma-bbs-0.7.zip", "four");
    ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_BATCH", batch}}).status, 0);
    EXPECT_TRUE(bbs.list("TICK").empty());
    EXPECT_EQ(bbs.list("FILES/ONE"),
              (std::vector<std::string>{"ENIGMA~1.ZIP", "ENIGMA~2.ZIP",
                                        "ENIGMA~3.ZIP", "ENIGMA~4.ZIP"}));
    EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~1.ZIP"), "old");
    EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~2.ZIP"), "three");
    EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~3.ZIP"), "four");
    EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~4.ZIP"), "six");
    EXPECT_EQ(bbs.read("DATA/ONE.DIR").size(), 4u * 144);
    const std::string log = bbs.read("VANTOK.LOG");
    for (const char* t : {"C", "E"})
      EXPECT_NE(log.find(std::string("ENIGMA~") + (t[0] == 'C' ? '2' : '3') +
                         ".ZIP for the area ONE (same name and CRC): TICK\\" +
                         t + ".TIC and the file removed."),
                std::string::npos)
          << log;
  }
}

TEST(AliasFamily, AFileChangedBetweenRunsIsReadAgain) {
  family_bbs bbs;
  bbs.put("A.TIC", "enigma-bbs-0.3.zip", "three");
  ASSERT_EQ(bbs.run().status, 0);
  ASSERT_EQ(bbs.read("FILES/ONE/ENIGMA~1.ZIP"), "three");
  // The sysop puts other contents under the alias.
  bbs.write("FILES/ONE/ENIGMA~1.ZIP", "mended");
  bbs.put("B.TIC", "enigma-bbs-0.3.zip", "three");
  bbs.put("C.TIC", "enigma-bbs-0.9.zip", "mended");
  ASSERT_EQ(bbs.run().status, 0);
  EXPECT_TRUE(bbs.list("TICK").empty());
  EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~1.ZIP"), "mended");
  EXPECT_EQ(bbs.read("FILES/ONE/ENIGMA~2.ZIP"), "three");
  EXPECT_FALSE(bbs.exists("FILES/ONE/ENIGMA~3.ZIP"));
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find("Duplicate ENIGMA~1.ZIP for the area ONE (same name and "
                      "CRC): TICK\\C.TIC and the file removed."),
            std::string::npos);
}

}  // namespace
}  // namespace vantok::test
