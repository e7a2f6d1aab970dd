// vantokutil check, retry and areas with --json: each line one object a
// JSON parser reads, with the keys the manual names, saying what the text
// says, with the exit status of the text; bytes of a ticket or a list that
// are not UTF-8 still give valid JSON.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "json_objects.h"
#include "test_text.h"
#include "vantok/json_lines.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

using nlohmann::json;

// The lines of out.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  // Empty lines inside the output are kept, while a final newline adds none: "a\n\nb\n" gives "a",
  // "" and "b". When the last line has no newline, end is npos; the count end - at is then larger
  // than what is left, so substr takes the rest and the loop ends.
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// Whether some object has every key of part with its value.
bool holds(const std::vector<json>& objects, const json& part) {
  // All the keys of part must match in one and the same object; keys it leaves out are ignored, so
  // a row may name only what matters to it. contains is asked before o[key], because reading an
  // absent key of a const object is undefined.
  for (const json& o : objects) {
    bool all = true;
    for (const auto& [key, value] : part.items())
      all = all && o.contains(key) && o[key] == value;
    if (all) return true;
  }
  return false;
}

// Each object has every key, of the type given.
void has_keys(const std::vector<json>& objects, const char* kind,
              const std::vector<std::pair<const char*, json::value_t>>& keys) {
  // With no object of this kind nothing is checked and the call passes, so whether one is there at
  // all must be tested elsewhere, as holds does. ASSERT_TRUE leaves this function only; the
  // calling test goes on.
  for (const json& o : objects) {
    if (o["kind"] != kind) continue;
    for (const auto& [key, type] : keys) {
      ASSERT_TRUE(o.contains(key)) << key << " in " << o.dump();
      // Unsigned and signed numbers are both numbers to a script.
      EXPECT_EQ(
          o[key].is_number() ? json::value_t::number_integer : o[key].type(),
          type)
          << key << " in " << o.dump();
    }
  }
}

// The types handed to has_keys. It turns the type of whatever number it finds into number_integer,
// so number is the one to name for a count, signed or not.
constexpr auto text = json::value_t::string;
constexpr auto number = json::value_t::number_integer;

// Each row breaks a board in its own way and runs check twice on it, as text and with --json. The
// wanted parts pin down a few objects; the comparisons after them tie the whole JSON output to the
// text, so a finding missing from either form fails even when no row names it.
TEST(ToolJson, CheckGivesEachFindingAndTheTotals) {
  struct row {
    const char* name;
    std::function<void(bbs_fixture&)> set_up;
    std::vector<json> wanted;  // each in some object
  };
  const row rows[] = {
      {"a clean board with a ticket waiting",
       [](bbs_fixture& b) { b.ticket("A.TIC", "ONE", "A.ZIP", "A file"); },
       {{{"kind", "totals"}, {"problems", 0}},
        {{"kind", "area"},
         {"text",
          "Area ONE      files into directory 0 (ONE), FILES\\ONE\\"}}}},
      {"a broken setting",
       [](bbs_fixture& b) {
         // The loop has already written the settings when set_up is called, so a changed field
         // counts only after another write_ini. The board has networks 0 and 1, which makes 9
         // select none.
         b.netnum = "9";
         b.write_ini();
       },
       {{{"level", "problem"},
         {"file", "VANTOK.INI"},
         {"cause", "NETNUM = 9 selects no network"},
         {"fix",
          "DATA\\NETWORKS.DAT holds 2 (0 to 1), correct [MAIN] NETNUM"}}}},
      {"refused tickets waiting",
       [](bbs_fixture& b) {
         b.ticket("NOPE.BAD", "NOPE", "NOPE.ZIP", "Refused");
         b.ticket("PW.BAD", "ONE", "PW.ZIP", "Refused");
       },
       {{{"kind", "refused-ticket"},
         {"level", "problem"},
         {"file", "TICK\\NOPE.BAD"}},
        {{"kind", "refused-ticket"},
         {"level", "problem"},
         {"file", "TICK\\PW.BAD"}}}},
      {"an empty tick directory",
       [](bbs_fixture&) {},
       {{{"kind", "totals"}, {"problems", 0}}}},
      {"a missing tick directory",
       [](bbs_fixture& b) { b.remove("TICK"); },
       {{{"level", "problem"},
         {"file", "VANTOK.INI"},
         {"fix", "create it, or correct [MAIN] TICKDIR"}}}},
      // A ticket whose name and text are no UTF-8: read by line number it
      // is named as one that would be misread.
      {"a hostile ticket",
       [](bbs_fixture& b) {
         // In code page 437 0x82 is an e with acute accent and 0xFF a no-break space, and the
         // escape is shown as a question mark. The name 82 1B FF 22 is therefore wanted as U+00E9,
         // ?, U+00A0 and a quote.
         b.write("TICK/\x82\x1b\xff\".TIC", "Arxa \xff\x1b[2J\"\\\r\n");
         // No wanted part names this ticket; it is covered by the parsing, the key checks and the
         // comparison with the text.
         b.write("TICK/\x82\x1b\xff\".BAD", "Area \x82\xff\x1b]0;\"\r\n");
       },
       {{{"level", "problem"},
         {"file", "TICK\\\u00e9?\u00a0\".TIC"},
         {"fix",
          "TICKETS = LINES would misread it, set [MAIN] TICKETS = KEYWORDS "
          "in VANTOK.INI"}}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bbs_fixture bbs;
    bbs.areas.pop_back();  // the CD-ROM directory's area, itself a problem
    bbs.write_ini();
    r.set_up(bbs);
    const run_result plain = util(bbs.root(), {"check"});
    const run_result run = util(bbs.root(), {"check", "--json"});
    EXPECT_EQ(run.status, plain.status) << plain.output;
    EXPECT_EQ(run.errors, "");
    std::vector<json> objects;
    ASSERT_NO_THROW(objects = json_objects(run.output)) << run.output;
    // objects.back() is read further down and needs at least one object.
    ASSERT_FALSE(objects.empty());
    for (const json& part : r.wanted)
      EXPECT_TRUE(holds(objects, part)) << part.dump() << "\n" << run.output;
    // Every finding, whatever its kind, has the keys of one.
    for (const json& o : objects) {
      // These two kinds are no findings: an area object need not have a level, and the keys of the
      // totals are checked on their own.
      if (o["kind"] == "totals" || o["kind"] == "area") continue;
      for (const char* key : {"kind", "level", "file", "cause", "fix", "text"})
        EXPECT_TRUE(o.contains(key) && o[key].is_string())
            << key << " in " << o.dump();
      EXPECT_TRUE(o["level"] == "problem" || o["level"] == "warning")
          << o.dump();
    }
    has_keys(objects, "totals",
             {{"problems", number}, {"warnings", number}, {"summary", text}});
    // The totals last; each finding's text is the text's line, in order.
    const json totals = objects.back();
    EXPECT_EQ(totals["kind"], "totals");
    // Warnings alone leave the status at 0; one problem or more makes it 1.
    EXPECT_EQ(run.status, totals["problems"] == 0 ? 0 : 1);
    std::vector<std::string> said;
    // The closing lines of the text have their counterpart in the totals and are left out here.
    // The others go through json_text so that they can equal strings parsed from JSON.
    for (const std::string& line : lines_of(plain.output))
      if (!line.ends_with(" found.") && !line.starts_with("All is well: "))
        said.push_back(json_text(line));
    std::vector<std::string> told;
    // A warning's text lacks the "Warning: " that its plain line begins with, so it is put back
    // before comparing. value gives "" for an object without a level, such as an area.
    for (const json& o : objects)
      if (o != totals)
        told.push_back((o.value("level", "") == "warning" ? "Warning: " : "") +
                       o["text"].get<std::string>());
    // Comparing whole vectors checks the number and the order of the lines as well as their words.
    EXPECT_EQ(told, said) << plain.output;
    if (totals["problems"] == 0) {
      EXPECT_TRUE(has(plain.output,
                      "All is well: " + totals["summary"].get<std::string>()))
          << plain.output;
    }
  }
}

TEST(ToolJson, RetryGivesEachTicketAndTheTotals) {
  bbs_fixture bbs;
  // This must be in the settings before the first run, which reads the hatched ticket.
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.write_ini();
  TempDir src;
  write_file(src.file("NEW.ZIP"), "bytes of NEW.ZIP");
  // The area NEW is not on the board yet, so the run below refuses this ticket and leaves it as
  // NEW.BAD, still ending with status 0.
  ASSERT_EQ(
      util(bbs.root(), {"hatch", "TICK", "NEW", src.file("NEW.ZIP"), "A file"})
          .status,
      0);
  ASSERT_EQ(bbs.run().status, 0);
  ASSERT_TRUE(bbs.exists("TICK/NEW.BAD"));
  // Its area and file are bytes of no UTF-8, and an escape.
  bbs.ticket("ODD.BAD", "N\x82\xff\x1b[2J\"", "\xff.ZIP", "Odd");
  // Adding the area only after the refusal mends its cause: the ticket would now be filed into
  // directory 1. ODD.BAD names an area that stays unknown.
  bbs.areas.push_back({"NEW", "New area", 1});
  bbs.write_ini();
  // The part leaves out cause and tic; has_keys checks below that both are there as strings.
  const auto ticket = [](const char* bad, const char* area, const char* file,
                         const char* outcome, const char* now) {
    return json{{"kind", "ticket"}, {"ticket", bad},      {"area", area},
                {"file", file},     {"outcome", outcome}, {"now", now}};
  };
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::vector<json> wanted;
  } rows[] = {
      {"listed only",
       {"retry", "--dry-run", "--json"},
       {ticket("NEW.BAD", "NEW", "NEW.ZIP", "would go back", "filed"),
        {{"ticket", "NEW.BAD"},
         {"cause", "into FILES\\TWO\\ (directory 1)"},
         {"tic", "TICK\\NEW.TIC"}},
        ticket("ODD.BAD", "N\u00e9\u00a0?[2J\"", "\u00a0.ZIP", "stays",
               "refused"),
        {{"kind", "totals"}, {"tickets", 2}, {"back", 1}, {"dry_run", true}}}},
      {"put back",
       {"retry", "--json"},
       {ticket("NEW.BAD", "NEW", "NEW.ZIP", "back", "filed"),
        ticket("ODD.BAD", "N\u00e9\u00a0?[2J\"", "\u00a0.ZIP", "stays",
               "refused"),
        {{"kind", "totals"}, {"tickets", 2}, {"back", 1}, {"dry_run", false}}}},
  };
  // Both rows work on one board and their order matters. The second can find NEW.BAD only if the
  // dry run left it in place, and it then renames it for good.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const run_result run = util(bbs.root(), r.args);
    // A ticket that stays refused is no failure of the command.
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<json> objects;
    ASSERT_NO_THROW(objects = json_objects(run.output)) << run.output;
    for (const json& part : r.wanted)
      EXPECT_TRUE(holds(objects, part)) << part.dump() << "\n" << run.output;
    has_keys(objects, "ticket",
             {{"ticket", text},
              {"area", text},
              {"file", text},
              {"outcome", text},
              {"now", text},
              {"cause", text},
              {"tic", text}});
    EXPECT_EQ(objects.back()["kind"], "totals");
  }
  EXPECT_TRUE(bbs.exists("TICK/NEW.TIC"));
  // The refusal's cause is the run's own words.
  const run_result again = util(bbs.root(), {"retry", "--json"});
  // The cause names ODD.TIC although the file on disk is ODD.BAD: the ticket is judged under the
  // name a run would read.
  EXPECT_TRUE(holds(
      json_objects(again.output),
      {{"ticket", "ODD.BAD"}, {"cause", "Unknown Area in TICK\\ODD.TIC"}}))
      << again.output;
}

TEST(ToolJson, AreasGivesEachNetworkAndTag) {
  // The network and its tags are joined by this value, so add_network and both bind_tag calls must
  // be given the same one.
  constexpr const char* fsx_uuid = "0f5c9d2e-1a2b-4c3d-8e4f-5a6b7c8d9e0f";
  wwiv5_board b;
  b.add_network("fido", "fsxnet", "fsx/", 2, fsx_uuid);
  // A tag of the list that is no UTF-8.
  b.write(
      "fsx/FSXFILE.NA",
      "FSX_GEN General files\r\nFSX_UTIL Utilities\r\nFSX_\x82\xff Odd\r\n");
  // FSX_GEN is both listed and bound, FSX_UTIL listed only and FSX_OLD bound only. The wanted
  // outcome follows the binding: the first and last are filed, FSX_UTIL is refused.
  b.bind_tag(misc_dir, "FSX_GEN", fsx_uuid);
  b.bind_tag(sysop_dir, "FSX_OLD", fsx_uuid);  // bound, not listed
  // The setting gives the bare file name; the report is expected to put the network's directory
  // before it, as fsx/FSXFILE.NA. Its tags count of 3 covers the listed tags, without FSX_OLD.
  b.areas_extra = "[FILEECHOS]\nfsxnet = FSXFILE.NA\n";
  b.write_ini();
  const auto tag = [](const char* name, bool listed, std::vector<int> dirs,
                      const char* path, const char* outcome) {
    // An empty dirs becomes an empty JSON array, not null, so a tag without a directory must still
    // show the key directories as [].
    return json{{"kind", "tag"}, {"tag", name},       {"network", "fsxnet"},
                {"net", 1},      {"listed", listed},  {"directories", dirs},
                {"path", path},  {"outcome", outcome}};
  };
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::vector<json> wanted;
  } rows[] = {
      {"the report",
       {"areas", "--json"},
       {{{"kind", "network"},
         {"network", "fsxnet"},
         {"net", 1},
         {"list", "fsx/FSXFILE.NA"},
         {"tags", 3}},
        tag("FSX_GEN", true, {misc_dir}, "dloads/misc/", "filed"),
        tag("FSX_UTIL", true, {}, "", "refused"),
        tag("FSX_\u00e9\u00a0", true, {}, "", "refused"),
        tag("FSX_OLD", false, {sysop_dir}, "dloads/sysop/", "filed")}},
      {"a directory added",
       {"areas", "--json", "--add", "FSX_UTIL"},
       {{{"kind", "added"}, {"tag", "FSX_UTIL"}, {"network", "fsxnet"}},
        {{"kind", "tag"}, {"tag", "FSX_UTIL"}, {"listed", true}}}},
  };
  // The report has to come before the row with --add, since it wants FSX_UTIL without a directory
  // and refused, and both rows share the board.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const run_result run = util(b.root(), r.args);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<json> objects;
    ASSERT_NO_THROW(objects = json_objects(run.output)) << run.output;
    for (const json& part : r.wanted)
      EXPECT_TRUE(holds(objects, part)) << part.dump() << "\n" << run.output;
    has_keys(
        objects, "network",
        {{"network", text}, {"net", number}, {"list", text}, {"tags", number}});
    has_keys(objects, "tag",
             {{"tag", text},
              {"network", text},
              {"net", number},
              {"listed", json::value_t::boolean},
              {"directories", json::value_t::array},
              {"path", text},
              {"outcome", text},
              {"cause", text}});
  }
}

}  // namespace
}  // namespace vantok::test
