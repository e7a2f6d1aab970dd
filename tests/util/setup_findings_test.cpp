// One start-up for vantok, vantok --dry-run and vantokutil check: for each
// broken set-up, what the loader finds is what each of them reports, each
// in its reader's words, and a ticket of an area bound to no directory is
// refused with the same cause. The posting's findings are those of a run
// with /P.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "bbs_fixture.h"
#include "hooks/test_hooks.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/sample.h"

namespace vantok::test {
namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The loader's findings for the board in root, loaded as a dry run (with
// /P when post) loads it.
std::vector<finding> findings_in(const std::string& root, bool post) {
  char old[4096];
  EXPECT_EQ(getcwd(old, sizeof old), old);
  EXPECT_EQ(chdir(root.c_str()), 0);
  od_reset_for_tests();
  start_request request;
  request.post = post;
  std::vector<start_fault> faults;
  result<run_setup> setup = load_run(request, faults);
  std::vector<finding> out;
  if (setup) out = setup->findings();
  EXPECT_TRUE(setup) << (setup ? "" : setup.error().text);
  od_reset_for_tests();
  EXPECT_EQ(chdir(old), 0);
  return out;
}

TEST(StartUp, CheckDryRunAndRunReportTheSameFindings) {
  // Directory 0 binds ONE for fsxnet, directory 1 TWO.
  auto dirs_with_one_on_two = [](const char* uuid) {
    return dirs_json(
        {{"One", "one", "files/one/", 0, 500, {"ONE"}, "uuid-fsxnet"},
         {"Two", "two", "files/two/", 0, 500, {"TWO", "ONE"}, uuid},
         {"Disc", "cd", "cdrom/", 0x40, 500, {}, ""}});
  };
  struct row {
    const char* setup;
    std::function<void(bbs_fixture&)> plant;
    const char* area;  // of the ticket
    std::vector<finding_code> codes;
    bool post = false;  // the run and the dry run with /P
  };
  const row rows[] = {
      {"an area whose tag no directory binds",
       [](bbs_fixture& b) {
         b.areas.push_back({"LOOSE", "Bound nowhere", sample_no_dir});
       },
       "LOOSE",
       {finding_code::area_unbound}},
      {"AREAnNET names a network the tag is not bound for",
       [](bbs_fixture& b) { b.areas_extra = "AREA1NET = vantoknet\n"; },
       "ONE",
       {finding_code::area_unbound}},
      {"a tag bound by two directories",
       [&](bbs_fixture& b) {
         b.write("data/dirs.json", dirs_with_one_on_two("uuid-fsxnet"));
       },
       "ONE",
       {finding_code::area_two_directories}},
      {"a tag bound for two networks",
       [&](bbs_fixture& b) {
         b.write("data/dirs.json", dirs_with_one_on_two("uuid-vantoknet"));
       },
       "ONE",
       {finding_code::area_two_networks}},
      {"AREAnNET names no network",
       [](bbs_fixture& b) { b.areas_extra = "AREA1NET = NOSUCH\n"; },
       "ONE",
       {finding_code::area_unknown_network}},
      {"a setting that cannot be meant, beside an unbound area",
       [](bbs_fixture& b) {
         b.main_extra = "POSTED = MAYBE\n";
         b.areas.push_back({"LOOSE", "Bound nowhere", sample_no_dir});
       },
       "LOOSE",
       {finding_code::line, finding_code::area_unbound}},
      {"SUBTYPE carried by no sub of the network",
       [](bbs_fixture& b) { b.subtype = "NOSUCH"; },
       "ONE",
       {finding_code::sub_type_not_carried},
       true},
      {"no network to post into",
       [](bbs_fixture& b) {
         b.write("data/networks.json", R"({"networks": []})");
       },
       "ONE",
       {finding_code::no_network_to_post},
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.setup);
    bbs_fixture bbs(board_kind::wwiv5);
    r.plant(bbs);
    bbs.write_ini();
    bbs.ticket("A.TIC", r.area, "FOO.ZIP", "x");

    const std::vector<finding> found = findings_in(bbs.root(), r.post);
    std::vector<finding_code> codes;
    for (const finding& f : found) codes.push_back(f.code);
    ASSERT_EQ(codes, r.codes);

    const run_result check =
        run_program(VANTOKUTIL_BIN, {"check"}, bbs.root());
    std::vector<std::string> args;
    if (r.post) args.push_back("/P");
    std::vector<std::string> dry_args = args;
    dry_args.insert(dry_args.begin(), "--dry-run");
    const run_result dry = bbs.run(dry_args);
    const run_result run = bbs.run(args);
    EXPECT_EQ(run.status, 0) << run.output;
    bool refused = false;
    const std::string log = bbs.read("VANTOK.LOG");
    for (const finding& f : found) {
      const std::string told = finding_text(f, finding_reader::log);
      EXPECT_TRUE(has(check.output, finding_text(f, finding_reader::check)))
          << check.output;
      EXPECT_TRUE(has(dry.output, "vantok: " + told)) << dry.output;
      EXPECT_TRUE(has(log, log_entry(told))) << log;
      if (f.code == finding_code::line || r.post) continue;
      refused = true;
      // The area's ticket is refused, with the cause the start-up gave.
      const std::string cause = finding_text(f, finding_reader::refusal);
      EXPECT_TRUE(has(dry.output, cause)) << dry.output;
      EXPECT_TRUE(has(log, "refused: " + cause + ".")) << log;
    }
    EXPECT_EQ(bbs.exists("tick/A.BAD"), refused);
  }
}

}  // namespace
}  // namespace vantok::test
