// A finding's line in its parts, and text of any bytes as a JSON string.
#include "vantok/json_lines.h"

#include <gtest/gtest.h>

namespace vantok {
namespace {

TEST(JsonLines, AFindingsLineInItsPartsGivesTheLineAgain) {
  struct row {
    const char* line;
    const char* file;
    const char* cause;
    const char* fix;
  } rows[] = {
      {"VANTOK.INI: NETNUM = 9 selects no network; DATA\\NETWORKS.DAT holds "
       "2 (0 to 1), correct [MAIN] NETNUM.",
       "VANTOK.INI", "NETNUM = 9 selects no network",
       "DATA\\NETWORKS.DAT holds 2 (0 to 1), correct [MAIN] NETNUM"},
      // A drive's colon is no separator; the fix is after the last "; ".
      {"C:\\BBS\\DATA\\DIRS.DAT: cannot be read (Permission denied); a; b.",
       "C:\\BBS\\DATA\\DIRS.DAT", "cannot be read (Permission denied); a", "b"},
      // Words before the first colon are no file; no full stop to take.
      {"cannot search TICK\\*.TIC: Permission denied", "",
       "cannot search TICK\\*.TIC: Permission denied", ""},
      {"VANTOK.LOG: may not write the log; mend it with: sudo chmod g+w "
       "/srv/bbs/VANTOK.LOG",
       "VANTOK.LOG", "may not write the log",
       "mend it with: sudo chmod g+w /srv/bbs/VANTOK.LOG"},
      {"data/misc.dir: no fix here.", "data/misc.dir", "no fix here", ""},
      // Nothing after the last "; ": no fix, the line kept whole.
      {"TICK: odd; .", "TICK", "odd; ", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    const check_finding f = parts_of("problem", r.line);
    EXPECT_EQ(f.kind, "problem");
    EXPECT_EQ(f.file, r.file);
    EXPECT_EQ(f.cause, r.cause);
    EXPECT_EQ(f.fix, r.fix);
    EXPECT_EQ(check_line(f), r.line);
  }
}

TEST(JsonLines, AnyBytesGiveValidJson) {
  // Not UTF-8, an escape sequence, a quote and a backslash.
  const std::string hostile = "\x82\xff\x1b[2J\"\\\x7f\t";
  const check_finding f = parts_of("problem", "TICK\\" + hostile + ".TIC: x");
  const std::string line = json_line(json_of(f));
  EXPECT_EQ(line.back(), '\n');
  for (char c : line.substr(0, line.size() - 1))
    EXPECT_TRUE(c >= 32 && c < 127) << line;  // ASCII, one line
  const nlohmann::json back = nlohmann::json::parse(line);
  EXPECT_EQ(back["file"], "TICK\\\u00e9\u00a0?[2J\"\\? .TIC");
  EXPECT_EQ(back["text"], back["file"].get<std::string>() + ": x");
}

}  // namespace
}  // namespace vantok
