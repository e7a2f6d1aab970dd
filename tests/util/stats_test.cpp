// vantokutil stats: what runs filed and refused, read back from the record
// the runs keep, day by day, whole tags and all; the record's bound; a
// damaged record set aside without stopping a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "test_text.h"
#include "vantok/frames.h"
#include "vantok/outcomes.h"

namespace vantok::test {
namespace {

constexpr int64_t day = 86400;
const int64_t now = static_cast<int64_t>(std::time(nullptr));

run_result util(const std::vector<std::string>& args, const std::string& cwd) {
  return run_program(VANTOKUTIL_BIN, args, cwd, {{"TZ", "UTC"}});
}

// The UTC date of t as the record and stats give it.
std::string iso_day(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  gmtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}
uint32_t record_day(int64_t t) {
  std::string d = iso_day(t);
  return static_cast<uint32_t>(std::stoul(d.substr(0, 4) + d.substr(5, 2) +
                                          d.substr(8, 2)));
}

// A board reading tickets by keyword whose second area has a tag longer
// than the log's 8 characters.
struct board : bbs_fixture {
  TempDir src;
  board() {
    main_extra = "TICKETS = KEYWORDS\n";
    areas[1].tag = "NODELISTS_WEEKLY";
    write_ini();
  }
  // A file of n bytes and its ticket for area in the tick directory.
  void hatch(const std::string& file, const std::string& area, size_t n) {
    write_file(src.file(file), std::string(n, 'x'));
    ASSERT_EQ(util({"hatch", "TICK", area, src.file(file), "A file"}, root())
                  .status,
              0);
  }
  void run_at(int64_t t) {
    const run_result r = run({"/P"}, {{"VANTOK_TEST_TIME", std::to_string(t)}});
    ASSERT_EQ(r.status == 0 || r.status == 1, true) << r.output;
  }
  outcome_days record() const {
    result<outcome_file> f = read_outcome_file(path("VANTOK.STA").c_str());
    EXPECT_TRUE(f.ok());
    if (!f) return {};
    EXPECT_EQ(f->damage, "");
    return f->days;
  }
};

TEST(Stats, FilesBytesAndRefusalsOfEachDayFromTheRuns) {
  board bbs;
  // Yesterday: two files, one of them into the long tag, and a ticket of
  // no area.
  bbs.hatch("A.ZIP", "ONE", 10);
  bbs.hatch("B.ZIP", "NODELISTS_WEEKLY", 20);
  bbs.hatch("NOWHERE.ZIP", "NOPE", 5);
  bbs.run_at(now - day);
  // Today: one more file, and one whose bytes are not those its Crc names.
  bbs.hatch("C.ZIP", "ONE", 60);
  bbs.hatch("BADCRC.ZIP", "NODELISTS_WEEKLY", 7);
  bbs.write("TICK/BADCRC.ZIP", "yyyyyyy");
  bbs.run_at(now);

  const std::string yesterday = iso_day(now - day), today = iso_day(now);
  // Three days, so that a midnight between the runs and this one changes
  // nothing.
  run_result lines = util({"stats", "--days", "3", "--json"}, bbs.root());
  ASSERT_EQ(lines.status, 0) << lines.output;
  std::set<std::string> objects;
  size_t at = 0;
  while (at < lines.output.size()) {
    const size_t end = lines.output.find('\n', at);
    objects.insert(
        nlohmann::json::parse(lines.output.substr(at, end - at)).dump());
    at = end + 1;
  }
  using nlohmann::json;
  auto filed = [](const std::string& d, const char* area, int files,
                  int bytes) {
    return json{{"kind", "filed"}, {"day", d}, {"area", area},
                {"files", files}, {"bytes", bytes}}
        .dump();
  };
  auto refused = [](const std::string& d, const char* cause) {
    return json{{"kind", "refused"}, {"day", d}, {"cause", cause},
                {"tickets", 1}}
        .dump();
  };
  EXPECT_EQ(objects,
            (std::set<std::string>{
                filed(yesterday, "ONE", 1, 10),
                filed(yesterday, "NODELISTS_WEEKLY", 1, 20),
                refused(yesterday, "unknown_area"),
                filed(today, "ONE", 1, 60),
                refused(today, "wrong_crc"),
                json{{"kind", "totals"}, {"days", 3}, {"files", 3},
                     {"bytes", 90}, {"refused", 2}}
                    .dump()}));

  // The table keeps the tag whole; the chart, read through a pipe, is
  // plain ASCII, its longest bar the day of most bytes.
  run_result table = util({"stats", "--days", "3"}, bbs.root());
  ASSERT_EQ(table.status, 0) << table.output;
  EXPECT_TRUE(has(table.output, "  " + yesterday +
                                    "  NODELISTS_WEEKLY        1               20\n"))
      << table.output;
  EXPECT_TRUE(has(table.output, "  " + today + "  wrong_crc           1\n"))
      << table.output;
  EXPECT_TRUE(has(table.output, "  " + today + "  " + std::string(40, '#') +
                                    "  60 bytes, 1 refused\n"))
      << table.output;
  EXPECT_TRUE(has(table.output, "  " + yesterday + "  " +
                                    std::string(20, '#') + std::string(20, ' ') +
                                    "  30 bytes, 1 refused\n"))
      << table.output;
  EXPECT_TRUE(
      has(table.output, "Total: 3 files, 90 bytes filed; 2 tickets refused.\n"))
      << table.output;
  for (char c : table.output) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(Stats, TheRecordKeepsItsLastDaysOnly) {
  board bbs;
  const int64_t times[] = {now - 100 * day, now - 89 * day, now};
  for (int64_t t : times) {
    bbs.hatch("F" + std::to_string(t) + ".ZIP", "ONE", 4);
    bbs.run_at(t);
  }
  std::set<uint32_t> days;
  for (const auto& [date, outcomes] : bbs.record()) days.insert(date);
  EXPECT_EQ(days, (std::set<uint32_t>{record_day(now - 89 * day),
                                      record_day(now)}));
}

TEST(Stats, ADamagedRecordIsSetAsideAndANewOneBegins) {
  outcome_days before;
  before[record_day(now - day)].filed["ONE"] = {1, 5};
  const std::string whole = encode_outcomes(before);
  const struct {
    const char* what;
    std::string bytes;
    const char* damage;
    bool kept;  // what could be read goes on in the new record
  } cases[] = {
      {"torn", whole + whole.substr(0, whole.size() - 3),
       "it ends inside a record or holds a damaged one", true},
      {"a later version's", "VTS9" + whole.substr(4),
       "it is not a record of this version of VANTOK (it begins \"VTS9\")",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board bbs;
    bbs.write("VANTOK.STA", c.bytes);
    run_result shown = util({"stats", "--days", "3"}, bbs.root());
    EXPECT_EQ(shown.status, 1);
    EXPECT_TRUE(has(shown.errors, std::string("VANTOK.STA cannot be read "
                                              "whole: ") +
                                      c.damage))
        << shown.errors;
    EXPECT_EQ(has(shown.output, "  " + iso_day(now - day) +
                                    "  ONE         1                5\n"),
              c.kept)
        << shown.output;

    bbs.hatch("A.ZIP", "ONE", 10);
    const run_result r =
        bbs.run({"/P"}, {{"VANTOK_TEST_TIME", std::to_string(now)}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(bbs.read("VANTOK.LOG"),
                    std::string("VANTOK.STA cannot be read: ") + c.damage +
                        ". It is set aside as VANTOK.STX and a new record "
                        "begins with what could be read; delete VANTOK.STX "
                        "once you no longer want it."))
        << bbs.read("VANTOK.LOG");
    EXPECT_EQ(bbs.read("VANTOK.STX"), c.bytes);
    outcome_days after;
    if (c.kept) after = before;
    after[record_day(now)].filed["ONE"] = {1, 10};
    EXPECT_EQ(bbs.record(), after);
  }
}

// A record that cannot be written stops nothing: the files are filed, the
// run ends well, and the log says once what to mend.
TEST(Stats, ARecordThatCannotBeWrittenStopsNoRun) {
  board bbs;
  ASSERT_EQ(mkdir(bbs.path("VANTOK.STA").c_str(), 0755), 0);
  bbs.hatch("A.ZIP", "ONE", 10);
  bbs.hatch("NOWHERE.ZIP", "NOPE", 5);
  const run_result r =
      bbs.run({"/P"}, {{"VANTOK_TEST_TIME", std::to_string(now)}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(bbs.exists("FILES/ONE/A.ZIP"));
  const std::string log = bbs.read("VANTOK.LOG");
  const std::string said = "Could not read VANTOK.STA: ";
  ASSERT_TRUE(has(log, said)) << log;
  EXPECT_EQ(log.find(said), log.rfind(said)) << log;
  EXPECT_TRUE(has(log, "this run's outcomes are recorded once it can be read "
                       "and written"))
      << log;
}

}  // namespace
}  // namespace vantok::test
