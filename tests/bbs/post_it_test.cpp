// Announcements: LOCAL.NET checked byte for byte after runs with /P.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "bbs_fixture.h"
#include "packets.h"
#include "vantok/bbs.h"
#include "vantok/records.h"

namespace vantok::test {
namespace {

// The record that a work file of these bytes gives for area tag.
std::string expected_record(const std::string& tag, const std::string& body,
                            uint16_t node = 1, uint16_t sub = 7,
                            const std::string& system = "Test BBS") {
  announcement a;
  a.tag = tag;
  a.body = body;
  a.node = node;
  a.sub = sub;
  a.system = system;
  a.time = static_cast<uint32_t>(fixture_time);
  return announcement_record(a);
}

TEST(Announcements, TheWorkedExample) {
  bbs_fixture bbs;
  bbs.areas = {{"ABC", "Alphabet", 0}};
  bbs.write_ini();
  bbs.write("TEMP/ABC.TMP", "0123456789");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  std::string net = bbs.read("DATA/LOCAL.NET");
  ASSERT_EQ(net.size(), 127u);
  packet_header h;
  std::memcpy(&h, net.data(), sizeof h);
  EXPECT_EQ(get_u32(h.text_length), 103u);
  EXPECT_EQ(net, expected_record("ABC", "0123456789"));
  // The work file is only read.
  EXPECT_EQ(bbs.read("TEMP/ABC.TMP"), "0123456789");
}

TEST(Announcements, AppendsAfterWhatLocalNetHolds) {
  bbs_fixture bbs;
  const std::string earlier = expected_record("OLD", "from another program");
  bbs.write("DATA/LOCAL.NET", earlier);
  bbs.write("TEMP/ONE.TMP", "one");
  bbs.write("TEMP/CD.TMP", "");  // an empty body
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_EQ(
      bbs.read("DATA/LOCAL.NET"),
      earlier + expected_record("ONE", "one") + expected_record("CD", ""));
}

TEST(Announcements, BodiesAroundTheCopyBlock) {
  for (size_t size : {size_t{162}, size_t{163}, size_t{400}}) {
    SCOPED_TRACE(size);
    bbs_fixture bbs;
    std::string body;
    for (size_t i = 0; i < size; ++i) body += static_cast<char>('a' + i % 26);
    bbs.write("TEMP/TWO.TMP", body);
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), expected_record("TWO", body));
  }
}

TEST(Announcements, NothingToPostLeavesLocalNetAlone) {
  bbs_fixture none;
  ASSERT_EQ(none.run({"/P"}).status, 0);
  EXPECT_FALSE(none.exists("DATA/LOCAL.NET"));

  bbs_fixture no_areas;
  no_areas.areas.clear();
  no_areas.write_ini();
  no_areas.write("TEMP/ONE.TMP", "x");
  ASSERT_EQ(no_areas.run({"/P"}).status, 0);
  EXPECT_FALSE(no_areas.exists("DATA/LOCAL.NET"));
}

TEST(Announcements, TheNetworkNumberChoosesTheDirectory) {
  struct Case {
    std::string netnum;
    bool empty_networks;
    const char* local_net;  // nullptr: nothing posted
  } cases[] = {{"1", false, "NET1/LOCAL.NET"},
               {"0", true, "DATA/LOCAL.NET"},
               {"5", false, nullptr},
               {"-1", false, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netnum);
    bbs_fixture bbs;
    bbs.netnum = c.netnum;
    bbs.write_ini();
    if (c.empty_networks) bbs.write("DATA/NETWORKS.DAT", "");
    bbs.write("TEMP/ONE.TMP", "x");
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_EQ(bbs.exists("DATA/LOCAL.NET"),
              c.local_net && std::string(c.local_net) == "DATA/LOCAL.NET");
    EXPECT_EQ(bbs.exists("NET1/LOCAL.NET"),
              c.local_net && std::string(c.local_net) == "NET1/LOCAL.NET");
    if (!c.local_net) {
      EXPECT_NE(
          bbs.read("VANTOK.LOG")
              .find(log_entry("Network " + c.netnum +
                              " does not exist; no announcements posted")),
          std::string::npos);
    }
  }
}

TEST(Announcements, LongSystemNameIsCutToFitTheTagLine) {
  bbs_fixture bbs;
  std::string name(60, 'N');
  bbs.write("CONFIG.DAT", config_image("DATA\\", "TEMP\\", name, 1));
  bbs.write("TEMP/ONE.TMP", "x");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_EQ(bbs.read("DATA/LOCAL.NET"),
            expected_record("ONE", "x", 1, 7, name.substr(0, 49)));
}

TEST(Announcements, UnreadableWorkFileEndsTheRunWithTheFirstForm) {
  bbs_fixture bbs;
  bbs.write("TEMP/ONE.TMP", "x");
  bbs.write("TEMP/TWO.TMP", "y");
  EXPECT_EQ(bbs.run({"/P"}, {{"VANTOK_TEST_DENY", "ONE.TMP"}}).status, 2);
  std::string full = expected_record("ONE", "");
  // Header, title, sender and date: the header counts exactly those.
  size_t first = 24 + 28 + 1 + 14 + 10;
  std::string net = bbs.read("DATA/LOCAL.NET");
  ASSERT_EQ(net.size(), first);
  packet_header h;
  std::memcpy(&h, net.data(), sizeof h);
  EXPECT_EQ(get_u32(h.text_length), first - 24);
  EXPECT_EQ(net.substr(24), full.substr(24, first - 24));
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("Error Opening Temporary work file") +
                      log_entry("Exiting VANTOK with errorlevel 2")),
            std::string::npos);
}

TEST(Announcements, FailedWriteLeavesNoUncountedBytes) {
  bbs_fixture bbs;
  const std::string earlier = expected_record("OLD", "old");
  bbs.write("DATA/LOCAL.NET", earlier);
  bbs.write("TEMP/ONE.TMP", std::string(1000, 'w'));
  // With no ticket the record's write is the run's third, after the note
  // of where it begins and the note of its time.
  run_result r = bbs.run({"/P"}, {{"VANTOK_TEST_FAIL_AT", "3:4"}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), earlier);
  EXPECT_NE(bbs.read("VANTOK.LOG").find("Error writing DATA\\LOCAL.NET: "),
            std::string::npos);
}

// A torn record of another program (or one too short to tell) is left for
// the sysop, and nothing is appended after it.
TEST(Announcements, LocalNetEndingInsideARecordIsNotAppendedTo) {
  std::string earlier = expected_record("OLD", "old body");
  struct Case {
    const char* what;
    std::string torn;
  } cases[] = {
      {"inside another system's text",
       expected_record("ONE", "half", 9).substr(0, 60)},
      {"inside the header", expected_record("ONE", "half").substr(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bbs_fixture bbs;
    bbs.write("DATA/LOCAL.NET", earlier + c.torn);
    bbs.write("TEMP/ONE.TMP", "one");
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), earlier + c.torn) << "left as it was";
    EXPECT_EQ(bbs.read("TEMP/ONE.TMP"), "one");
    EXPECT_NE(bbs.read("VANTOK.LOG")
                  .find(log_entry("DATA\\LOCAL.NET ends inside a record; no "
                                  "announcements posted")),
              std::string::npos);
  }
}

// VANTOK's own unfinished record (its header says so, or the note of a
// posting killed before the record was on the disk) is cut off, and the
// area is posted again whole.
TEST(Announcements, OwnTornRecordIsCutOffAndPostedAgain) {
  const std::string earlier = expected_record("OLD", "old body");
  const std::string whole = expected_record("ONE", "one");
  for (size_t torn : {size_t{30}, whole.size() - 1}) {
    SCOPED_TRACE(torn);
    bbs_fixture bbs;
    bbs.write("DATA/LOCAL.NET", earlier + whole.substr(0, torn));
    bbs.write("TEMP/ONE.TMP", "one");
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), earlier + whole);
    EXPECT_NE(bbs.read("VANTOK.LOG")
                  .find(log_entry(
                      "Cut off the unfinished announcement an earlier run "
                      "left at the end of DATA\\LOCAL.NET (" +
                      std::to_string(torn) + " bytes); it is posted again")),
              std::string::npos);
  }
  // Killed after its whole record was written, before it was flushed: the
  // note still names it, so it is cut and posted again, once.
  bbs_fixture bbs;
  bbs.write("DATA/LOCAL.NET", earlier);
  bbs.write("TEMP/ONE.TMP", "one");
  run_result killed =
      bbs.run({"/P"}, {{"VANTOK_TEST_KILL_AT", "5:128"}});  // its flush
  ASSERT_EQ(killed.status, 128 + 9);
  EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), earlier + whole);
  EXPECT_TRUE(bbs.exists("VANTOK.PST"));
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  // Posted again a second after the time the killed run noted for it.
  announcement again;
  again.tag = "ONE";
  again.body = "one";
  again.node = 1;
  again.sub = 7;
  again.system = "Test BBS";
  again.time = static_cast<uint32_t>(fixture_time) + 1;
  EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), earlier + announcement_record(again));
  EXPECT_FALSE(bbs.exists("VANTOK.PST"));
}

// VANTOK.INI of the fixture with POSTED set in [MAIN].
void write_posted(const bbs_fixture& bbs, const std::string& value) {
  std::string ini = bbs.read("VANTOK.INI");
  ini.replace(ini.find("[AREAS]"), 7, "POSTED = " + value + "\n[AREAS]");
  bbs.write("VANTOK.INI", ini);
}

// Bytes written as hex.
std::string unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// Puts a 64-bit little-endian number at offset at of bytes.
void put_at(std::string& bytes, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// VANTOK.PST as the version before wrote it ("VTP3"), from runs of that
// version killed while posting area ONE ("one") at the fixture's time:
// the record noted and not yet known to be whole; and with POSTED = REMOVE,
// the record whole and its work file not yet removed. The identities they
// name (LOCAL.NET's device and inode at 5 and 13, the work file's device
// at 53 and its time) are put in for this test's files.
const char* const v3_writing =
    "565450335700fe0000000000008880a7000000000000000000000000000100000001"
    "000000050007000000933b183e600000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000";
const char* const v3_whole =
    "565450334400fe000000000000ee80a7000000000000000000000000000100000001"
    "000000050007000000933b183e60000000000000fe00000000000003000000000000"
    "00c69c3a6b00000000cb4ca228000000000c0054454d505c4f4e452e544d50";

// The note of the version before, naming LOCAL.NET of bbs.
std::string v3_note(const bbs_fixture& bbs, const char* hex) {
  struct stat st {};
  EXPECT_EQ(::stat(bbs.path("DATA/LOCAL.NET").c_str(), &st), 0);
  std::string note = unhex(hex);
  put_at(note, 5, st.st_dev);
  put_at(note, 13, st.st_ino);
  return note;
}

// A note left by the version before is finished: the record it names as
// not known to be whole is cut off and posted again, once, although it is
// whole (without the note it would stay); the work file it names as posted
// goes, and is not posted again.
TEST(Announcements, ANoteOfTheVersionBeforeIsFinished) {
  const std::string whole = expected_record("ONE", "one");
  announcement again;
  again.tag = "ONE";
  again.body = "one";
  again.node = 1;
  again.sub = 7;
  again.system = "Test BBS";
  again.time = static_cast<uint32_t>(fixture_time) + 1;
  {
    SCOPED_TRACE("record being appended");
    bbs_fixture bbs;
    bbs.write("DATA/LOCAL.NET", whole);
    bbs.write("VANTOK.TIM", "1041775507 DATA\\LOCAL.NET\r\n");
    bbs.write("TEMP/ONE.TMP", "one");
    bbs.write("VANTOK.PST", v3_note(bbs, v3_writing));
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), announcement_record(again));
    EXPECT_NE(bbs.read("VANTOK.LOG")
                  .find(log_entry("Cut off the unfinished announcement an "
                                  "earlier run left at the end of "
                                  "DATA\\LOCAL.NET (120 bytes); it is posted "
                                  "again")),
              std::string::npos)
        << bbs.read("VANTOK.LOG");
    EXPECT_FALSE(bbs.exists("VANTOK.PST"));
  }
  {
    SCOPED_TRACE("work file posted");
    bbs_fixture bbs;
    write_posted(bbs, "REMOVE");
    bbs.write("DATA/LOCAL.NET", whole);
    bbs.write("VANTOK.TIM", "1041775507 DATA\\LOCAL.NET\r\n");
    bbs.write("TEMP/ONE.TMP", "one");
    const std::string work = bbs.path("TEMP/ONE.TMP");
    const timespec times[2] = {{1799003334, 681725131},
                               {1799003334, 681725131}};
    ASSERT_EQ(::utimensat(AT_FDCWD, work.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    std::string note = v3_note(bbs, v3_whole);
    put_at(note, 53, st.st_dev);
    bbs.write("VANTOK.PST", note);
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), whole);
    EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));
    EXPECT_FALSE(bbs.exists("VANTOK.PST"));
    EXPECT_NE(bbs.read("VANTOK.LOG")
                  .find(log_entry("Removed TEMP\\ONE.TMP: an earlier run "
                                  "posted it and stopped before it went")),
              std::string::npos)
        << bbs.read("VANTOK.LOG");
  }
}

// A note of a version this one does not read (an older one, or a later
// VANTOK's) is left as it is, and so is LOCAL.NET, torn record and all:
// nothing is posted until the sysop finishes it or removes the note.
TEST(Announcements, ANoteOfAnotherVersionIsRefused) {
  const std::string torn = expected_record("ONE", "one").substr(0, 30);
  for (const char* magic : {"VTP2", "VTP5"}) {
    SCOPED_TRACE(magic);
    bbs_fixture bbs;
    bbs.write("DATA/LOCAL.NET", torn);
    bbs.write("TEMP/ONE.TMP", "one");
    std::string note = v3_note(bbs, v3_writing);
    note.replace(0, 4, magic);
    bbs.write("VANTOK.PST", note);
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), torn);
    EXPECT_EQ(bbs.read("VANTOK.PST"), note);
    EXPECT_EQ(bbs.read("TEMP/ONE.TMP"), "one");
    EXPECT_NE(bbs.read("VANTOK.LOG")
                  .find(log_entry(std::string("VANTOK.PST was left by ") +
                                  (magic[3] == '2' ? "an earlier" : "a later") +
                                  " version of VANTOK (" + magic +
                                  "), whose form this one does not read: "
                                  "finish it with that version, or remove "
                                  "it; no announcements posted")),
              std::string::npos)
        << bbs.read("VANTOK.LOG");
  }
}

TEST(Announcements, EachAreaAndTheTotalAreLogged) {
  bbs_fixture bbs;
  bbs.write("TEMP/ONE.TMP", "one");
  bbs.write("TEMP/TWO.TMP", "second");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_EQ(
      bbs.read("VANTOK.LOG"),
      log_opening() +
          log_entry("Posted ONE: 3 bytes of TEMP\\ONE.TMP to DATA\\LOCAL.NET") +
          log_entry("Posted TWO: 6 bytes of TEMP\\TWO.TMP to DATA\\LOCAL.NET") +
          log_entry("Posted 2 announcements, 9 bytes, to DATA\\LOCAL.NET") +
          log_entry("VANTOK Shutting Down"));
  // KEEP, the default: the work files stay to grow.
  EXPECT_EQ(bbs.read("TEMP/ONE.TMP"), "one");
  EXPECT_EQ(bbs.read("TEMP/TWO.TMP"), "second");
}

// VANTOK.TIM holding a time no post can have (the largest a post's 32-bit
// time holds, once enough to date every later post 1970-01-01): the post
// is dated by the clock, the log says why, and the file is written anew.
TEST(Announcements, APostTimeLaterThanTomorrowIsIgnored) {
  bbs_fixture bbs;
  bbs.write("VANTOK.TIM", "4294967295 DATA\\LOCAL.NET\r\n");
  bbs.write("TEMP/ONE.TMP", "one");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), expected_record("ONE", "one"));
  EXPECT_NE(bbs.read("VANTOK.LOG")
                .find(log_entry("VANTOK.TIM gives 4294967295 as the time of "
                                "the last post into DATA\\LOCAL.NET, later "
                                "than a day from now: it is ignored, and the "
                                "next post there writes it anew")),
            std::string::npos)
      << bbs.read("VANTOK.LOG");
  EXPECT_EQ(bbs.read("VANTOK.TIM"),
            encode_post_times({{"DATA\\LOCAL.NET", fixture_time}}));
}

// VANTOK.TIM as the version before wrote it (its bytes after a post at
// the fixture's time): read, the next post a second later, and the file
// written anew in this version's form.
TEST(Announcements, PostTimesOfTheVersionBeforeAreReadAndWrittenAnew) {
  bbs_fixture bbs;
  bbs.write("VANTOK.TIM", "1041775507 DATA\\LOCAL.NET\r\n");
  bbs.write("TEMP/ONE.TMP", "one");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  announcement a;
  a.tag = "ONE";
  a.body = "one";
  a.node = 1;
  a.sub = 7;
  a.system = "Test BBS";
  a.time = static_cast<uint32_t>(fixture_time) + 1;
  EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), announcement_record(a));
  EXPECT_EQ(bbs.read("VANTOK.TIM"),
            encode_post_times({{"DATA\\LOCAL.NET", fixture_time + 1}}));
}

// A VANTOK.TIM of a version this one does not read (an older one, or a
// later VANTOK's) is left as it is, and nothing is posted until the sysop
// acts: a post dated without it could be dropped as a duplicate.
TEST(Announcements, PostTimesOfAnotherVersionAreRefused) {
  for (const char* magic : {"VTT0", "VTT3"}) {
    SCOPED_TRACE(magic);
    bbs_fixture bbs;
    std::string times =
        encode_post_times({{"DATA\\LOCAL.NET", fixture_time + 60}});
    times.replace(0, 4, magic);
    bbs.write("VANTOK.TIM", times);
    bbs.write("TEMP/ONE.TMP", "one");
    ASSERT_EQ(bbs.run({"/P"}).status, 0);
    EXPECT_FALSE(bbs.exists("DATA/LOCAL.NET"));
    EXPECT_EQ(bbs.read("VANTOK.TIM"), times);
    EXPECT_EQ(bbs.read("TEMP/ONE.TMP"), "one");
    EXPECT_NE(bbs.read("VANTOK.LOG")
                  .find(log_entry(std::string("VANTOK.TIM was left by ") +
                                  (magic[3] == '0' ? "an earlier" : "a later") +
                                  " version of VANTOK (" + magic +
                                  "), whose form this one does not read: "
                                  "finish it with that version, or remove "
                                  "it; no announcements posted")),
              std::string::npos)
        << bbs.read("VANTOK.LOG");
  }
}

TEST(Announcements, PostedRemoveTakesAWorkFileOnlyOnceItsRecordIsWritten) {
  // The record's write, then its flush to the disk, fail.
  for (const char* fault : {"3:4", "6:128"}) {
    SCOPED_TRACE(fault);
    bbs_fixture bbs;
    write_posted(bbs, "REMOVE");
    bbs.write("TEMP/ONE.TMP", "one");
    ASSERT_EQ(bbs.run({"/P"}, {{"VANTOK_TEST_FAIL_AT", fault}}).status, 0);
    EXPECT_EQ(bbs.read("TEMP/ONE.TMP"), "one");
    const std::string log = bbs.read("VANTOK.LOG");
    EXPECT_NE(log.find("Error writing DATA\\LOCAL.NET"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Posted"), std::string::npos) << log;
  }
  bbs_fixture bbs;
  write_posted(bbs, "remove");
  bbs.write("TEMP/ONE.TMP", "one");
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  const std::string net = bbs.read("DATA/LOCAL.NET");
  EXPECT_EQ(net, expected_record("ONE", "one"));
  EXPECT_FALSE(bbs.exists("TEMP/ONE.TMP"));
  // The next posting does not post it again.
  ASSERT_EQ(bbs.run({"/P"}).status, 0);
  EXPECT_EQ(bbs.read("DATA/LOCAL.NET"), net);
}

}  // namespace
}  // namespace vantok::test
