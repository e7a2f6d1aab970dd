// The uploader a filed record names: UPLOADER with the ticket's Origin
// (%o) and the area tag (%a), shown as a description is, cut to the
// record's field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbs_fixture.h"
#include "vantok/records.h"
#include "vantok/settings.h"
#include "vantok/tic.h"

namespace vantok::test {
namespace {

TEST(Uploader, FormFilledInShownAndCut) {
  struct Case {
    std::string form, origin;
    bool utf8;
    std::string want;
  } cases[] = {
      {default_uploader, "2:240/5", false, "Sysop #1"},
      {"%o", "2:240/5", false, "2:240/5"},
      {"Ticket from %o (%a)", "2:240/5", false, "Ticket from 2:240/5 (ONE)"},
      {"100%% %o%", "1:1/1", false, "100% 1:1/1%"},
      {"%x %O %", "1:1/1", false, "%x %O %"},  // not a code: as written
      {"by %o", "", false, "by "},
      // The origin comes from the network, the form from the sysop: WWIV
      // would act on the codes of either.
      {"|04%o", "|10\0031:1/1\033[2J", false, "!04!10?1:1/1?[2J"},
      {"%o", "J\xC3\xBCrgen 2:2/2", true, "J\x81rgen 2:2/2"},
      {"%o", "J\xC3\xBCrgen 2:2/2", false, "J\xC3\xBCrgen 2:2/2"},
      {"J\xC3\xBCrgen at %o", "2:2/2", false, "J\x81rgen at 2:2/2"},
      {"%o and %o", std::string(30, '9'),
       false, std::string(30, '9') + " and 9"},  // 36 characters at most
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form + " / " + c.origin);
    settings s;
    s.uploader = c.form;
    ticket t;
    t.origin = c.origin;
    t.utf8 = c.utf8;
    EXPECT_EQ(uploader_of(s, t, "ONE"), c.want);
  }
}

// The record of a run names it, tickets read by keyword or by line number
// alike (the Origin by its keyword wherever it stands); without UPLOADER,
// "Sysop #1".
TEST(Uploader, TheRecordNamesIt) {
  struct Case {
    const char* reading;
    const char* uploader;
    const char* want;
  } cases[] = {
      {"KEYWORDS", "UPLOADER = %o via %a\n", "2:240/5 via ONE"},
      {"LINES", "UPLOADER = %o via %a\n", "2:240/5 via ONE"},
      {"LINES", "", "Sysop #1"},
      {"KEYWORDS", "UPLOADER =\n", "Sysop #1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reading) + " " + c.uploader);
    bbs_fixture bbs;
    bbs.main_extra = std::string("TICKETS = ") + c.reading + "\n" + c.uploader;
    bbs.write_ini();
    bbs.write("TICK/A.TIC",
              "Area ONE\r\nOrigin 2:240/5\r\nFrom 2:240/5\r\nFile A.ZIP\r\n"
              "Desc Something\r\n");
    bbs.write("TICK/A.ZIP", "data");
    ASSERT_EQ(bbs.run().status, 0) << bbs.read("VANTOK.LOG");
    const std::string db = bbs.read("DATA/ONE.DIR");
    ASSERT_EQ(db.size(), 288u);
    file_rec r;
    std::memcpy(&r, db.data() + 144, 144);
    EXPECT_STREQ(r.uploader, c.want);
    EXPECT_STREQ(r.description, "Something");
  }
}

}  // namespace
}  // namespace vantok::test
