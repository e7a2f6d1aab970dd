// --dry-run: every outcome decided and shown, nothing changed, and the real
// run afterwards doing what was shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

#include "bbs_fixture.h"
#include "hooks/test_hooks.h"
#include "json_objects.h"
#include "support/recorder.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/tic.h"

namespace vantok::test {
namespace {

// One line of the dry run's listing. The padded columns take 12 + 8 + 12 characters and three
// blanks, 35 in all, which fits buf; the outcome is appended outside it, so its length does not
// matter.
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
    // Area and file come from the ticket's own text, so for F.TIC, which cannot be opened, both
    // columns are blank.
    const bool unreadable =
        std::string(r.shown).starts_with("kept: cannot be opened");
    shown += line(r.ticket, unreadable ? "" : r.area, unreadable ? "" : r.file,
                  r.shown);
  }
  // Taken when all tickets are in place and before the program runs, so that a log, a rename or a
  // copy would show as a difference.
  const auto before = bbs.snapshot();

  run_result r = bbs.run({"--dry-run", "/P"}, {{"VANTOK_TEST_DENY", "F.TIC"}});
  EXPECT_EQ(r.status, 1) << "a ticket would be refused";
  // The counts follow from the rows: A is filed, C and F are kept, B, D and E are refused.
  EXPECT_EQ(r.output, shown +
                          "Dry run: filed 1, kept 2, refused 3, duplicates 0; "
                          "nothing was changed.\n");
  EXPECT_EQ(bbs.snapshot(), before) << "the tree is byte-identical";

  // The real run does what the dry run showed; the unreadable ticket is
  // counted kept too.
  ASSERT_EQ(bbs.run({}, {{"VANTOK_TEST_DENY", "F.TIC"}}).status, 0);
  // Refusals do not change the real run's status, which is 0 here where the dry run gave 1. F.TIC
  // is denied again because the counts would differ if it could be read.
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

// The walk of the fixture's tick directory in this process, as the run
// starts it: what it tells, recorded, and how it ended.
struct walk_told {
  std::vector<recorded_event> events;
  intake_result result;
};

walk_told walk(const bbs_fixture& bbs, intake_mode mode) {
  char old[4096];
  EXPECT_EQ(getcwd(old, sizeof old), old);
  EXPECT_EQ(chdir(bbs.root().c_str()), 0);
  od_reset_for_tests();
  dos_set_fixed_time(fixture_time);
  event_recorder heard;
  walk_told told;
  start_request request;
  request.notes_to = &heard.sink();
  std::vector<start_fault> faults;
  result<run_setup> setup = load_run(request, faults);
  EXPECT_TRUE(setup);
  if (setup) {
    EXPECT_EQ(make_work_dir(setup->board(), setup->settings()), "");
    told.result =
        gettick(setup->board(), setup->settings(), heard.sink(), mode);
  }
  told.events = heard.all();
  dos_set_fixed_time(std::nullopt);
  od_reset_for_tests();
  EXPECT_EQ(chdir(old), 0);
  return told;
}

// What a walk decided of each ticket: name, outcome and why.
std::vector<std::tuple<std::string, ticket_outcome, std::string>> decisions(
    const walk_told& w) {
  std::vector<std::tuple<std::string, ticket_outcome, std::string>> out;
  for (const recorded_event& e : w.events)
    if (e.kind == event_kind::decided)
      out.emplace_back(e.ticket, e.outcome, e.text);
  return out;
}

// A dry run is the run's own walk with a batch that files nothing: it
// decides each ticket as the run then does, tells no log line and changes
// nothing; the run tells, besides, what the progress screen shows.
TEST(DryRun, DecidesAsTheRunDoesAndTellsNoLog) {
  bbs_fixture bbs;
  bbs.write("FILES/TWO/OLD.ZIP", "earlier");
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "Filed");
  bbs.ticket("B.TIC", "NOSUCH", "B.ZIP", "Refused");
  bbs.ticket("C.TIC", "ONE", "GONE.ZIP", "Kept", nullptr);
  bbs.ticket("D.TIC", "TWO", "OLD.ZIP", "Already there");
  const auto before = bbs.snapshot();

  const walk_told dry = walk(bbs, intake_mode::decide_only);
  EXPECT_EQ(bbs.snapshot(), before) << "the tree is byte-identical";
  ASSERT_EQ(decisions(dry).size(), 4u);
  for (const recorded_event& e : dry.events) {
    EXPECT_NE(e.kind, event_kind::logged) << e.text;
    EXPECT_NE(e.kind, event_kind::summed_up) << e.text;
  }

  const walk_told filed = walk(bbs, intake_mode::file);
  EXPECT_EQ(decisions(filed), decisions(dry));
  const auto counted = [](const intake_result& r) {
    return std::tuple(r.counts.filed, r.counts.kept, r.counts.refused,
                      r.counts.duplicates);
  };
  EXPECT_EQ(counted(filed.result), counted(dry.result));
  EXPECT_EQ(counted(filed.result), std::tuple(1, 1, 2, 0));
  EXPECT_TRUE(bbs.exists("TICK/B.BAD"));
  EXPECT_TRUE(bbs.exists("FILES/ONE/A.ZIP"));

  // The screen's share: each ticket as taken, by its area's tag; the file
  // being copied; the unknown area; the database being updated.
  std::vector<std::string> taken;
  for (const recorded_event& e : filed.events)
    if (e.kind == event_kind::ticket_taken)
      taken.push_back(e.area + (e.number < 0 ? "?" : ""));
  EXPECT_EQ(taken, (std::vector<std::string>{"ONE", "NOSUCH?", "ONE", "TWO"}));
  for (event_kind k :
       {event_kind::copying, event_kind::unknown_area, event_kind::updating})
    EXPECT_EQ(
        std::count_if(filed.events.begin(), filed.events.end(),
                      [k](const recorded_event& e) { return e.kind == k; }),
        1)
        << static_cast<int>(k);
}

}  // namespace
}  // namespace vantok::test

namespace vantok::test {
namespace {

// --json: the dry run's tickets, findings and totals, an object a line,
// as a JSON parser reads them.
TEST(DryRunJson, EachTicketFindingAndTheTotalsAnObject) {
  using json = nlohmann::json;
  const auto ticket = [](const char* name, const char* area, const char* file,
                         const char* outcome, const char* cause) {
    return json{{"kind", "ticket"}, {"ticket", name},     {"area", area},
                {"file", file},     {"outcome", outcome}, {"cause", cause}};
  };
  const auto totals = [](int filed, int kept, int refused, int duplicates) {
    return json{{"kind", "totals"},
                {"filed", filed},
                {"kept", kept},
                {"refused", refused},
                {"duplicates", duplicates}};
  };
  struct row {
    const char* name;
    std::function<void(const bbs_fixture&)> set_up;
    std::vector<json> objects;
    int status;
  } rows[] = {
      {"every outcome",
       [](const bbs_fixture& bbs) {
         bbs.write("FILES/TWO/OLD.ZIP", "earlier");
         bbs.ticket("A.TIC", "ONE", "A.ZIP", "Filed");
         bbs.ticket("B.TIC", "NOSUCH", "B.ZIP", "Refused");
         bbs.ticket("C.TIC", "ONE", "GONE.ZIP", "Kept", nullptr);
         bbs.ticket("D.TIC", "TWO", "OLD.ZIP", "Already there");
       },
       {ticket("A.TIC", "ONE", "A.ZIP", "filed",
               "into FILES\\ONE\\ (directory 0)"),
        ticket("B.TIC", "NOSUCH", "B.ZIP", "refused",
               "Unknown Area in TICK\\B.TIC; the ticket goes to "
               "TICK\\B.BAD"),
        ticket("C.TIC", "ONE", "GONE.ZIP", "kept",
               "GONE.ZIP was not received with TICK\\C.TIC; it stays for a "
               "later run"),
        ticket("D.TIC", "TWO", "OLD.ZIP", "refused",
               "OLD.ZIP already exists in specified directory; the ticket "
               "goes to TICK\\D.BAD"),
        totals(1, 1, 2, 0)},
       1},
      // A tag's escape made inert and its code page 437 letter as Unicode:
      // the line stays one valid object.
      {"hostile tag",
       [](const bbs_fixture& bbs) {
         bbs.ticket("E.TIC", "N\x1b[2J\x82\"", "E.ZIP", "Refused");
       },
       {ticket("E.TIC", "N?[2J\u00e9\"", "E.ZIP", "refused",
               "Unknown Area in TICK\\E.TIC; the ticket goes to "
               "TICK\\E.BAD"),
        totals(0, 0, 1, 0)},
       1},
      {"a finding, no ticket",
       [](const bbs_fixture& bbs) { bbs.remove("TICK"); },
       {json{{"kind", "finding"},
             {"file", "VANTOK.INI"},
             {"cause", "the tick directory (TICKDIR) TICK\\ does not exist"},
             {"fix", "create it, or correct [MAIN] TICKDIR"},
             {"text",
              "VANTOK.INI: the tick directory (TICKDIR) TICK\\ does not "
              "exist; create it, or correct [MAIN] TICKDIR."}},
        totals(0, 0, 0, 0)},
       0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bbs_fixture bbs;
    r.set_up(bbs);
    const auto before = bbs.snapshot();
    const run_result run = bbs.run({"--dry-run", "--json", "/P"});
    EXPECT_EQ(run.status, r.status) << run.output;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(json_objects(run.output), r.objects) << run.output;
    EXPECT_EQ(bbs.snapshot(), before);
  }

  // Only a dry run has it; the run refuses the command line.
  bbs_fixture bbs;
  const run_result wrong = bbs.run({"--json"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.errors.find("--json goes with --dry-run"), std::string::npos)
      << wrong.errors;
}

}  // namespace
}  // namespace vantok::test
