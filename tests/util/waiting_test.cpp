// What waits in the tick directory, as the check tells it: each refused
// ticket with its cause (the log's, else what a run decides of it now), its
// age and its fix; each ticket kept past half of KEEPDAYS; and where each
// area files. The check never calls a board well while refused tickets
// wait.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "bbs_fixture.h"
#include "hooks/test_hooks.h"
#include "test_text.h"
#include "tool.h"
#include "vantok/dos_seam.h"
#include "vantok/run.h"
#include "vantok/sample.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

constexpr long long day_ns = 24ll * 60 * 60 * 1000000000;

// The system's clock moved on by days while it is held: the tick
// directory's files look that much older.
class later {
 public:
  explicit later(int days) {
    shift_ns = days * day_ns;
    under = &dos_installed_syscalls();
    calls_ = *under;
    calls_.clock_ns = [](int id) {
      return under->clock_ns(id) + (id == CLOCK_REALTIME ? shift_ns : 0);
    };
    dos_set_syscalls(&calls_);
  }
  ~later() { dos_set_syscalls(under); }
  later(const later&) = delete;
  later& operator=(const later&) = delete;

 private:
  static inline const dos_syscalls* under = nullptr;
  static inline long long shift_ns = 0;
  dos_syscalls calls_{};
};

// What the check tells of the tick directory's tickets, and each area's
// directory.
struct check_details {
  std::vector<check_finding> problems, warnings;  // of those tickets
  std::vector<std::string> areas;
};

// The check of the board in root, in the process.
check_details check_in(const std::string& root, std::string& summary) {
  char old[4096];
  EXPECT_EQ(getcwd(old, sizeof old), old);
  EXPECT_EQ(chdir(root.c_str()), 0);
  od_reset_for_tests();
  std::vector<check_finding> warnings;
  check_details details;
  for (check_finding& f : check_bbs(summary, warnings, &details.areas))
    if (f.kind == "refused-ticket") details.problems.push_back(std::move(f));
  for (check_finding& w : warnings)
    if (w.kind == "waiting-ticket") details.warnings.push_back(std::move(w));
  od_reset_for_tests();
  EXPECT_EQ(chdir(old), 0);
  return details;
}

std::string fix_of(finding_code code) {
  finding f;
  f.code = code;
  return finding_text(f, finding_reader::check);
}

TEST(Waiting, RefusedAndLongKeptTicketsAreListedWithCauseAgeAndFix) {
  struct row {
    const char* setup;
    std::function<void(const TempDir&)> change;
    int days;  // the clock moved on after the run
    // The refused tickets' findings and the long-kept tickets' warnings,
    // as "file: cause; fix." in part.
    std::vector<std::string> problems, warnings;
  };
  const std::string crc_fix =
      "ask the sender to send the file again, or remove the ticket and its "
      "file.";
  const row rows[] = {
      {"refused tickets, their causes in the log",
       [](const TempDir&) {},
       0,
       {"TICK\\SMP00006.BAD: a refused ticket of area TEXTS for "
        "SMP00006.ZIP, waiting less than a day: TICK\\SMP00006.TIC refused: Crc "
        "5215ABF4, but TICK\\SMP00006.ZIP has 5214ABF4; " +
            crc_fix,
        "TICK\\SMP00008.BAD: a refused ticket of area NOSUCH for "
        "SMP00008.ZIP, waiting less than a day: Unknown Area in TICK\\SMP00008.TIC; " +
            fix_of(finding_code::unknown_area) + "."},
       {}},
      {"a refused ticket the log no longer tells of, days later",
       [](const TempDir& d) {
         fs::remove(d.file("VANTOK.LOG"));
         fs::remove(d.file("TICK/SMP00006.BAD"));
       },
       3,
       {"TICK\\SMP00008.BAD: a refused ticket of area NOSUCH for "
        "SMP00008.ZIP, waiting 3 days: Unknown Area in TICK\\SMP00008.TIC; "},
       {}},
      {"a ticket kept past half of KEEPDAYS",
       [](const TempDir& d) {
         for (const char* f : {"SMP00006.BAD", "SMP00008.BAD"})
           fs::remove(d.file(std::string("TICK/") + f));
       },
       8,
       {},
       {"TICK\\SMP00007.TIC: kept for 8 days, past half of KEEPDAYS = 14, "
        "after which it is refused: SMP00007.ZIP was not received with "
        "TICK\\SMP00007.TIC; ask the sender to send the file again."}},
      {"a ticket kept for less than half of KEEPDAYS",
       [](const TempDir& d) {
         for (const char* f : {"SMP00006.BAD", "SMP00008.BAD"})
           fs::remove(d.file(std::string("TICK/") + f));
       },
       6,
       {},
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.setup);
    TempDir dir;
    std::string why;
    ASSERT_TRUE(write_sample_bbs(dir.path(), sample_options{}, why)) << why;
    ASSERT_EQ(run_program(VANTOK_TESTBIN, {}, dir.path()).status, 0);
    r.change(dir);
    std::string summary;
    check_details d;
    {
      later moved(r.days);
      d = check_in(dir.path(), summary);
    }
    ASSERT_EQ(d.problems.size(), r.problems.size());
    for (size_t i = 0; i < r.problems.size(); ++i) {
      EXPECT_EQ(d.problems[i].kind, "refused-ticket");
      EXPECT_TRUE(check_line(d.problems[i]).starts_with(r.problems[i]))
          << check_line(d.problems[i]);
    }
    ASSERT_EQ(d.warnings.size(), r.warnings.size());
    for (size_t i = 0; i < r.warnings.size(); ++i) {
      EXPECT_EQ(d.warnings[i].kind, "waiting-ticket");
      EXPECT_EQ(check_line(d.warnings[i]), r.warnings[i]);
    }
    EXPECT_EQ(d.areas,
              (std::vector<std::string>{
                  "UTILS    files into directory 1 (UTILS), FILES\\UTILS\\",
                  "GAMES    files into directory 2 (GAMES), FILES\\GAMES\\",
                  "TEXTS    files into directory 3 (TEXTS), FILES\\TEXTS\\"}));
    // The command: a problem for each refused ticket, never "All is well".
    const run_result c = run_program(VANTOKUTIL_BIN, {"check"}, dir.path());
    EXPECT_EQ(c.status, r.problems.empty() ? 0 : 1) << c.output;
    EXPECT_EQ(has(c.output, "All is well: "), r.problems.empty()) << c.output;
    EXPECT_TRUE(has(c.output, "\nArea GAMES    files into directory 2"))
        << c.output;
  }
}

}  // namespace
}  // namespace vantok::test
