// A file-echo list's text read into its tags and descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantok/echolist.h"

namespace vantok::test {
namespace {

// Hands each row's text to parse_echo_list and compares the returned entries with the row's pairs.
// The rows share no state, so a new case needs only a new row.
TEST(EchoList, LinesGiveTagsAndDescriptions) {
  struct row {
    const char* what;
    const char* text;
    // Pairs stand in list order. The overlong tag has 61 characters, one past the limit, so that
    // row expects FSX_OK alone.
    std::vector<std::pair<std::string, std::string>> entries;
  } rows[] = {
      {"comments of each kind, also after blanks",
       "; one\n% two\n# three\n  ; four\nFSX_GEN General\n",
       {{"FSX_GEN", "General"}}},
      {"blank lines, CR LF, no end of line",
       "\r\n   \r\n\tFSX_A  Art files \r\n\r\nFSX_B\tBooks",
       {{"FSX_A", "Art files"}, {"FSX_B", "Books"}}},
      {"a tag without a description", "FSX_ART\n", {{"FSX_ART", ""}}},
      {"a tag listed twice keeps its first line",
       "FSX_GEN First\nfsx_gen Second\n", {{"FSX_GEN", "First"}}},
      {"WWIV's codes in a description are not acted on",
       "FSX_GEN |#5Bright\x03" "1red\n", {{"FSX_GEN", "!#5Bright?1red"}}},
      {"a tag longer than WWIV's 60 characters is no tag",
       "T123456789T123456789T123456789T123456789T123456789T1234567890 x\n"
       "FSX_OK ok\n",
       {{"FSX_OK", "ok"}}},
      {"a comment character inside a line is text",
       "FSX_GEN Files; #1 and 100%\n", {{"FSX_GEN", "Files; #1 and 100%"}}},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    std::vector<std::pair<std::string, std::string>> got;
    // Entries become pairs, which compare with == and which gtest can print.
    for (const echo_entry& e : parse_echo_list(w.text))
      got.emplace_back(e.tag, e.description);
    // Whole vectors are compared, so an entry too many, such as the second fsx_gen, fails as
    // surely as a wrong text.
    EXPECT_EQ(got, w.entries);
  }
}

}  // namespace
}  // namespace vantok::test
