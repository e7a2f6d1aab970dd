// String reads and writes: results, insertion points and room.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ini_fixture.h"
#include "vantok/ini.h"
#include "hooks/test_hooks.h"

namespace vantok::test {
namespace {

TEST(ReadIniString, ResultsAndInsertionPoints) {
  struct {
    const char* name;
    std::string text, section, key, def;
    int max;
    int result;
    std::string value, after;
  } cases[] = {
      {"found", "[A]\nk=v\n", "A", "k", "d", 10, 1, "v", "[A]\nk=v\n"},
      {"case of names; value kept as it stands", "[main]\nKey = Va\n", "MAIN",
       "kEY", "d", 10, 1, "Va", "[main]\nKey = Va\n"},
      {"empty value keeps the default", "[A]\nk=\n", "A", "k", "d", 10, 1, "d",
       "[A]\nk=\n"},
      {"cut to the maximum", "[A]\nk=abcdef\n", "A", "k", "d", 3, 1, "abc",
       "[A]\nk=abcdef\n"},
      {"comment behind the value", "[A]\nk = v w ; note\n", "A", "k", "d", 10,
       1, "v w", "[A]\nk = v w ; note\n"},
      {"first of two equal keys", "[A]\nk=1\nk=2\n", "A", "k", "d", 10, 1, "1",
       "[A]\nk=1\nk=2\n"},
      {"text after the header's bracket", "[A] junk\nk=v\n", "A", "k", "d", 10,
       1, "v", "[A] junk\nk=v\n"},
      {"unclosed header: lines below are the section's", "[broken\nk=v\n", "Z",
       "k", "d", 10, 1, "v", "[broken\nk=v\n"},
      {"missing, another section follows", "[A]\nx=1\n[B]\nk=2\n", "A", "k",
       "d", 10, 3, "d", "[A]\nk = d\nx=1\n[B]\nk=2\n"},
      {"missing, unclosed header follows", "[A]\nx=1\n[b\n", "A", "k", "d", 10,
       3, "d", "[A]\nk = d\nx=1\n[b\n"},
      {"missing in the last section", "[A]\nx=1\n", "A", "k", "d", 10, 3, "d",
       "[A]\nx=1\nk = d\n"},
      {"missing in the last section, no final line feed", "[A]\nx=1", "A", "k",
       "d", 10, 3, "d", "[A]\nx=1\nk = d\n"},
      {"key before the first header is in no section", "k=v\n[A]\nx\n", "A",
       "k", "d", 10, 3, "d", "k=v\n[A]\nx\nk = d\n"},
      {"missing section", "[A]\nx=1\n", "B", "k", "d", 10, 2, "d",
       "[A]\nx=1\n\n[B]\nk = d\n"},
      {"missing section, empty text", "", "B", "k", "d", 10, 2, "d",
       "\n[B]\nk = d\n"},
      {"header as the last line counts as missing", "[A]\n", "a", "k", "d", 10,
       2, "d", "[A]\n\n[a]\nk = d\n"},
      {"blanks inside the brackets do not match", "[ A ]\nk=v\n", "A", "k", "d",
       10, 2, "d", "[ A ]\nk=v\n\n[A]\nk = d\n"},
      {"empty section name appends", "[A]\nk=v\n", "", "k", "d", 10, 2, "d",
       "[A]\nk=v\nk = d\n"},
      {"empty section name, no final line feed", "k=v", "", "k", "d", 10, 2,
       "d", "k=v\nk = d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mem_ini m(c.text);
    char value[128] = {};
    std::snprintf(value, sizeof value, "%s", c.def.c_str());
    EXPECT_EQ(read_ini_string(&m.info, c.section.c_str(), c.key.c_str(), value,
                              c.max),
              c.result);
    EXPECT_EQ(std::string(value), c.value);
    EXPECT_EQ(m.text(), c.after);
    EXPECT_EQ(m.info.changed, c.result == 1 ? 0 : 1);
  }
}

TEST(ReadIniString, CopyFillsWithNulsUpToTheMaximum) {
  mem_ini m("[A]\nk=ab\n");
  char value[8];
  std::memcpy(value, "default", 8);
  value[7] = 'X';  // beyond the maximum: untouched
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 6), 1);
  EXPECT_EQ(std::string(value, 8), std::string("ab\0\0\0\0\0X", 8));
}

TEST(ReadIniString, SecondReadFindsTheInsertedDefault) {
  mem_ini m("[A]\nx=1\n[B]\n");
  char value[16] = "d";
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), 3);
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), 1);
  EXPECT_EQ(read_ini_string(&m.info, "C", "k", value, 15), 2);
  EXPECT_EQ(read_ini_string(&m.info, "C", "k", value, 15), 1);
  EXPECT_EQ(m.text(), "[A]\nk = d\nx=1\n[B]\n\n[C]\nk = d\n");
}

TEST(ReadIniString, HeaderAsLastLineThenItsFirstHeaderGetsTheKey) {
  mem_ini m("[A]\n");
  char value[16] = "d";
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), 2);
  EXPECT_EQ(m.text(), "[A]\n\n[A]\nk = d\n");
  // The first header is now followed by text: the key goes right behind it.
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), 3);
  EXPECT_EQ(m.text(), "[A]\nk = d\n\n[A]\nk = d\n");
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), 1);
}

TEST(ReadIniString, EmptySectionNameAlwaysAppends) {
  mem_ini m("");
  char value[16] = "d";
  EXPECT_EQ(read_ini_string(&m.info, "", "k", value, 15), 2);
  EXPECT_EQ(read_ini_string(&m.info, "", "k", value, 15), 2);
  EXPECT_EQ(m.text(), "k = d\nk = d\n");
}

TEST(ReadIniString, NoRoomKeepsTheDefaultAndAValidText) {
  {
    // The header fits, the key line does not, and growing fails.
    mem_ini m("x\n", 6);
    char value[16] = "d";
    ini_fail_next_allocation_for_tests();
    EXPECT_EQ(read_ini_string(&m.info, "B", "k", value, 15), 0);
    EXPECT_STREQ(value, "d");
    EXPECT_EQ(m.text(), "x\n\n[B]\n");
    EXPECT_EQ(m.info.changed, 0);
  }
  {
    // The key is missing from its section: still 3.
    mem_ini m("[A]\nx\n", 1);
    char value[16] = "d";
    ini_fail_next_allocation_for_tests();
    EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), 3);
    EXPECT_STREQ(value, "d");
    EXPECT_EQ(m.text(), "[A]\nx\n");
  }
  {
    // A record that never opened.
    ini_info info{};
    char value[16] = "d";
    EXPECT_EQ(read_ini_string(&info, "A", "k", value, 15), 0);
    EXPECT_STREQ(value, "d");
  }
}

TEST(SetIniString, ReplacesOrInserts) {
  const std::string v200(200, 'v');
  const std::string k127(127, 'k');
  struct {
    const char* name;
    std::string text, section, key, value;
    int result;
    std::string after;
  } cases[] = {
      {"replaces the line, comment included", "[A]\n; top\nk=1 ; c\n\nx=2\n",
       "A", "k", "9", 6, "[A]\n; top\nk = 9\n\nx=2\n"},
      {"replaces the first of two", "[A]\nk=1\nk=2\n", "A", "k", "9", 6,
       "[A]\nk = 9\nk=2\n"},
      {"key as the caller spells it", "[a]\nK=1\n", "A", "k", "9", 6,
       "[a]\nk = 9\n"},
      {"only in its own section", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "9", 6,
       "[A]\nk=1\n[B]\nk = 9\n"},
      {"last line without line feed", "[A]\nk=1", "A", "k", "22", 7,
       "[A]\nk = 22\n"},
      {"missing, another section follows", "[A]\nx=1\n[B]\n", "A", "k", "9", 6,
       "[A]\nk = 9\nx=1\n[B]\n"},
      {"missing in the last section", "[A]\nx=1\n", "A", "k", "9", 6,
       "[A]\nx=1\nk = 9\n"},
      {"missing, no final line feed", "[A]\nx=1", "A", "k", "9", 6,
       "[A]\nx=1\nk = 9\n"},
      {"missing section", "[A]\n", "B", "k", "", 5, "[A]\n\n[B]\nk = \n"},
      {"empty section name appends even when the key stands", "k=1\n", "", "k",
       "9", 6, "k=1\nk = 9\n"},
      {"value longer than 127 is cut", "[A]\n", "", "k", v200.c_str(), 132,
       "[A]\nk = " + v200.substr(0, 127) + "\n"},
      {"line longer than 255 is cut", "", "", k127, v200, 255,
       k127 + " = " + v200.substr(0, 124) + "\n"},
      {"value is one line", "", "", "k", "a\nb", 6, "k = a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mem_ini m(c.text);
    EXPECT_EQ(set_ini_string(&m.info, c.section.c_str(), c.key.c_str(),
                             c.value.c_str()),
              c.result);
    EXPECT_EQ(m.text(), c.after);
    EXPECT_EQ(m.info.changed, 1);
  }
}

TEST(SetIniString, LongKeysAndSectionsStayFindable) {
  const std::string k200(200, 'k');
  const std::string s300(300, 's');
  mem_ini m("");
  ASSERT_GT(set_ini_string(&m.info, s300.c_str(), k200.c_str(), "v"), 0);
  char value[16] = "d";
  EXPECT_EQ(read_ini_string(&m.info, s300.c_str(), k200.c_str(), value, 15), 1);
  EXPECT_STREQ(value, "v");
  EXPECT_EQ(m.text(), "\n[" + s300.substr(0, 251) + "]\n" +
                          k200.substr(0, 127) + " = v\n");
}

TEST(SetIniString, GrowsWhenFullAndFailsCleanly) {
  {
    mem_ini m("[A]\nk=1\n", 1);
    EXPECT_EQ(set_ini_string(&m.info, "A", "x", "2"), 6);
    EXPECT_EQ(m.info.allocated, 2009);
    EXPECT_EQ(m.text(), "[A]\nk=1\nx = 2\n");
  }
  {
    // A replacement that cannot grow keeps the old line.
    mem_ini m("[A]\nk=1\n", 1);
    ini_fail_next_allocation_for_tests();
    EXPECT_EQ(set_ini_string(&m.info, "A", "k", "22"), 0);
    EXPECT_EQ(m.text(), "[A]\nk=1\n");
    EXPECT_EQ(m.info.changed, 0);
  }
  {
    // A header that cannot go in.
    mem_ini m("[A]\n", 1);
    ini_fail_next_allocation_for_tests();
    EXPECT_EQ(set_ini_string(&m.info, "B", "k", "2"), 0);
    EXPECT_EQ(m.text(), "[A]\n");
  }
  {
    // Exactly full: length + n must stay below allocated.
    mem_ini m("x\n", 7);  // "k = 2\n" is 6: 2 + 6 < 9
    EXPECT_EQ(set_ini_string(&m.info, "", "k", "2"), 6);
    EXPECT_EQ(m.info.allocated, 9);
    mem_ini full("x\n", 6);  // 2 + 6 = 8: must grow
    ini_fail_next_allocation_for_tests();
    EXPECT_EQ(set_ini_string(&full.info, "", "k", "2"), 0);
    EXPECT_EQ(full.text(), "x\n");
  }
}

}  // namespace
}  // namespace vantok::test
