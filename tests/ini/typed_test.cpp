// Numbers, booleans and the one-shot reads and writes of a named file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ini_fixture.h"
#include "vantok/ini.h"
#include "hooks/test_hooks.h"

namespace vantok::test {
namespace {

// An empty string in the last column means that the text must stay as it is. The default counts
// for a missing key alone: a present value without digits, even an empty one, reads as 0. In the
// case with two signs the names differ just in their letters' case, so the first line wins with
// -17.
TEST(ReadIniNumber, ConvertsOrInsertsTheDefault) {
  struct {
    const char* name;
    std::string text, section;
    int32_t def, result;
    std::string after;
  } cases[] = {
      {"digits", "[A]\nn = 42\n", "A", 7, 42, ""},
      {"digits with text behind", "[A]\nn = 42abc\n", "A", 7, 42, ""},
      {"letters only", "[A]\nn = abc\n", "A", 7, 0, ""},
      {"empty value reads as 0", "[A]\nn =\n", "A", 7, 0, ""},
      {"signs", "[A]\nn = -17\nN = +5\n", "A", 7, -17, ""},
      {"above the range saturates", "[A]\nn = 99999999999\n", "A", 7, INT32_MAX,
       ""},
      {"below the range saturates", "[A]\nn = -99999999999\n", "A", 7,
       INT32_MIN, ""},
      {"missing key goes into its section", "[A]\nx=1\n[B]\nn=5\n", "A", -7, -7,
       "[A]\nn = -7\nx=1\n[B]\nn=5\n"},
      {"missing key in the last section", "[A]\nx=1\n", "a", 7, 7,
       "[A]\nx=1\nn = 7\n"},
      {"missing section", "[B]\nn=5\n", "A", 7, 7, "[B]\nn=5\n\n[A]\nn = 7\n"},
      {"empty section name", "[A]\nn=5\n", "", 7, 7, "[A]\nn=5\nn = 7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mem_ini m(c.text);
    EXPECT_EQ(read_ini_number(&m.info, c.section.c_str(), "n", c.def),
              c.result);
    // One flag drives both checks: a read that inserts must change the text and mark the record,
    // and any other must do neither.
    bool inserted = !c.after.empty();
    EXPECT_EQ(m.text(), inserted ? c.after : c.text);
    EXPECT_EQ(m.info.changed, inserted ? 1 : 0);
  }
}

// The whole line is replaced, so the old comment behind the value goes with it. The section that
// follows must keep its place although the new line differs in length from the old one.
TEST(SetIniNumber, NegativeValuesRoundTrip) {
  struct {
    int32_t value;
    const char* line;
  } cases[] = {{-123, "n = -123\n"},
               {0, "n = 0\n"},
               {INT32_MIN, "n = -2147483648\n"},
               {INT32_MAX, "n = 2147483647\n"}};
  for (const auto& c : cases) {
    mem_ini m("[A]\nn = 1 ; old\n[B]\n");
    // The result is the length of the line written, line feed included: "n = -123" gives 9.
    EXPECT_EQ(set_ini_number(&m.info, "A", "n", c.value),
              static_cast<int16_t>(std::strlen(c.line)));
    EXPECT_EQ(m.text(), std::string("[A]\n") + c.line + "[B]\n");
    // The default 7 is none of the stored values, so an equal result shows that the number was
    // read back and not replaced by the default.
    EXPECT_EQ(read_ini_number(&m.info, "A", "n", 7), c.value);
    EXPECT_EQ(m.info.changed, 1);
  }
}

// A head-room of 1 holds just the terminator, so every insertion has to grow the text, and the
// armed fault makes that fail.
TEST(ReadIniNumber, NoRoom) {
  {
    mem_ini m("[B]\n", 1);
    ini_fail_next_allocation_for_tests();
    // Without room for a new section the result is -1 and not the default 7, unlike the next case,
    // where the section exists.
    EXPECT_EQ(read_ini_number(&m.info, "A", "n", 7), -1);
    EXPECT_EQ(m.text(), "[B]\n");
  }
  {
    // Into an existing section: still the default, and marked changed.
    mem_ini m("[A]\nx\n", 1);
    ini_fail_next_allocation_for_tests();
    EXPECT_EQ(read_ini_number(&m.info, "A", "n", 7), 7);
    EXPECT_EQ(m.text(), "[A]\nx\n");
    EXPECT_EQ(m.info.changed, 1);
  }
  {
    mem_ini m("[A]\n", 1);
    ini_fail_next_allocation_for_tests();
    // A header on the last line counts as a missing section, so the write has to append one. It
    // fails with 0, the length of a line that was not written.
    EXPECT_EQ(set_ini_number(&m.info, "A", "n", 7), 0);
    EXPECT_EQ(m.info.changed, 0);
  }
}

// The defaults are chosen to show which text decides. "Y" with the default "yes" must still fail,
// so a stored value that is not accepted does not fall back to the default; the rows with an empty
// value do.
TEST(ReadIniBoolean, AcceptedValues) {
  struct {
    std::string stored;  // the whole key line's value; empty: "k =" alone
    const char* def;
    int result;
  } cases[] = {
      {"YES", "x", 1},   {"yes", "x", 1}, {"True", "x", 1},  {"1", "x", 1},
      {"NO", "x", 0},    {"no", "x", 0},  {"fAlSe", "x", 0}, {"0", "x", 0},
      {"Y", "yes", -1},  {"N", "no", -1}, {"ON", "yes", -1}, {"01", "yes", -1},
      {"yes!", "x", -1}, {"", "yes", 1},  {"", "No", 0},     {"", "maybe", -1},
  };
  for (const auto& c : cases) {
    mem_ini m("[A]\nk = " + c.stored + "\n");
    EXPECT_EQ(read_ini_boolean(&m.info, "A", "k", c.def), c.result)
        << "stored '" << c.stored << "', default " << c.def;
    EXPECT_EQ(m.info.changed, 0);
  }
}

// The default is stored as given, even if it is no boolean word: "maybe" goes into the text
// unchanged. An empty default still leaves the blank behind the equals sign.
TEST(ReadIniBoolean, MissingKeyTakesTheDefaultInTheCallersLetters) {
  struct {
    std::string def;
    int result;
    std::string line;
  } cases[] = {
      {"Yes", 1, "k = Yes\n"},
      {"false", 0, "k = false\n"},
      {"maybe", -1, "k = maybe\n"},
      {"", -1, "k = \n"},
      // Cut to 51 characters, in the work buffer and in the text.
      {std::string(60, 'y'), -1, "k = " + std::string(51, 'y') + "\n"},
  };
  for (const auto& c : cases) {
    mem_ini m("[A]\nx=1\n");
    EXPECT_EQ(read_ini_boolean(&m.info, "A", "k", c.def.c_str()), c.result)
        << c.def;
    EXPECT_EQ(m.text(), "[A]\nx=1\n" + c.line);
  }
}

TEST(OneShot, ReadOfAPresentKeyLeavesTheFileAlone) {
  scratch_dir dir;
  // The bytes mix both line ends and close with a Ctrl-Z, so a rewrite would show in the content
  // as well as in the file's time.
  const std::string bytes = "[A]\nk = v\r\n\x1A";
  dir.write("T.INI", bytes);
  // Without the step back in time, a rewrite within the same clock tick could leave the time equal
  // and go unnoticed.
  dir.age("T.INI");
  auto before = dir.mtime("T.INI");
  char value[16] = "d";
  EXPECT_EQ(get_ini_value(dir.path("T.INI").c_str(), "A", "k", value, 15), 1);
  EXPECT_STREQ(value, "v");
  // The key is present but "v" is no boolean word, so the default "no" is not used and nothing is
  // written.
  EXPECT_EQ(get_ini_boolean(dir.path("T.INI").c_str(), "A", "k", "no"), -1);
  EXPECT_EQ(dir.read("T.INI"), bytes);
  EXPECT_EQ(dir.mtime("T.INI"), before);
  // Present with an empty value: the default's meaning, still no write.
  dir.write("T.INI", "[A]\nk =\n");
  dir.age("T.INI");
  before = dir.mtime("T.INI");
  EXPECT_EQ(get_ini_boolean(dir.path("T.INI").c_str(), "A", "k", "TRUE"), 1);
  EXPECT_EQ(dir.read("T.INI"), "[A]\nk =\n");
  EXPECT_EQ(dir.mtime("T.INI"), before);
}

// Adding one key saves the whole text, so the untouched lines get CR LF ends too. The second key
// goes right behind the header and thus above the first: defaults added to a section that is not
// the last end up in reverse order.
TEST(OneShot, ReadOfAMissingKeyRewritesTheFile) {
  scratch_dir dir;
  dir.write("T.INI", "[A]\nx=1\n[B]\n");
  std::string path = dir.path("T.INI");
  char value[16] = "d";
  EXPECT_EQ(get_ini_value(path.c_str(), "A", "k", value, 15), 1);
  EXPECT_STREQ(value, "d");
  EXPECT_EQ(dir.read("T.INI"), "[A]\r\nk = d\r\nx=1\r\n[B]\r\n");
  EXPECT_EQ(get_ini_boolean(path.c_str(), "A", "on", "yes"), 1);
  EXPECT_EQ(dir.read("T.INI"), "[A]\r\non = yes\r\nk = d\r\nx=1\r\n[B]\r\n");
}

// The first write stores the value that is already there, and the file's time must still change.
// The comment line below the key is kept by both writes.
TEST(OneShot, WriteAlwaysRewritesWithCrLf) {
  scratch_dir dir;
  dir.write("T.INI", "[A]\nk = v\n; note\n");
  dir.age("T.INI");
  auto before = dir.mtime("T.INI");
  EXPECT_EQ(put_ini_value(dir.path("T.INI").c_str(), "A", "k", "v"), 1);
  EXPECT_EQ(dir.read("T.INI"), "[A]\r\nk = v\r\n; note\r\n");
  EXPECT_NE(dir.mtime("T.INI"), before);
  EXPECT_EQ(put_ini_value(dir.path("T.INI").c_str(), "A", "k", "w"), 1);
  EXPECT_EQ(dir.read("T.INI"), "[A]\r\nk = w\r\n; note\r\n");
}

// Each call gets its own name, so each one starts without a file. The files begin with an empty
// line because a new section is put behind one even in an empty text.
TEST(OneShot, MissingFileIsCreatedWithTheSectionAndKey) {
  scratch_dir dir;
  char value[16] = "d";
  EXPECT_EQ(get_ini_value(dir.path("R.INI").c_str(), "A", "k", value, 15), 1);
  EXPECT_EQ(dir.read("R.INI"), "\r\n[A]\r\nk = d\r\n");
  EXPECT_EQ(put_ini_value(dir.path("W.INI").c_str(), "A", "k", "v"), 1);
  EXPECT_EQ(dir.read("W.INI"), "\r\n[A]\r\nk = v\r\n");
  EXPECT_EQ(get_ini_boolean(dir.path("B.INI").c_str(), "A", "k", "yes"), 1);
  EXPECT_EQ(dir.read("B.INI"), "\r\n[A]\r\nk = yes\r\n");
}

// A file of 60000 bytes is just over the load limit. The write must report failure rather than
// start from an empty text, which would replace the user's file.
TEST(OneShot, UnloadableFileIsNotTouched) {
  scratch_dir dir;
  const std::string big(60000, 'x');
  dir.write("BIG.INI", big);
  std::string path = dir.path("BIG.INI");
  char value[16] = "d";
  EXPECT_EQ(get_ini_value(path.c_str(), "A", "k", value, 15), -1);
  EXPECT_STREQ(value, "d");
  EXPECT_EQ(put_ini_value(path.c_str(), "A", "k", "v"), -1);
  // With no text to search, the boolean read answers from its default, so this result does not
  // tell a caller that the load failed.
  EXPECT_EQ(get_ini_boolean(path.c_str(), "A", "k", "yes"), 1);
  EXPECT_EQ(dir.read("BIG.INI"), big);
  EXPECT_EQ(get_ini_value(dir.path("NO/DIR.INI").c_str(), "A", "k", value, 15),
            -1);
}

}  // namespace
}  // namespace vantok::test
