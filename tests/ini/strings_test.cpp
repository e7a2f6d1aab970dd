// String reads: results, insertion points of the defaults, and room.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hooks/test_hooks.h"
#include "ini_fixture.h"
#include "vantok/ini.h"

namespace vantok::test {
namespace {

// Short names that keep the table below readable. Only F stands for a value taken from the text;
// with the other three the caller keeps its default.
constexpr ini_read F = ini_read::found, S = ini_read::section_added,
                   K = ini_read::key_added, N = ini_read::no_room;

TEST(ReadIniString, ResultsAndInsertionPoints) {
  // Lines longer than 255 characters whose tails, read as lines of their
  // own, would be settings.
  const std::string long_comment =
      "[A]\n;" + std::string(254, 'c') + "SETTLE = 99999\nx=1\n";
  // "x=" and 253 letters make 255 characters, so the "k=9" behind them would look like a line of
  // its own if the long line were split there. The read must pass it over and find k=2.
  const std::string long_value =
      "[A]\nx=" + std::string(253, 'v') + "k=9\nk=2\n";
  struct {
    const char* name;
    std::string text, section, key, def;
    int max;
    ini_read result;
    // value is what the caller's buffer holds after the read, and after the whole text. A missing
    // key goes right behind its header if another header follows, and to the end of the text if
    // its section is the last.
    std::string value, after;
  } cases[] = {
      {"found", "[A]\nk=v\n", "A", "k", "d", 10, F, "v", "[A]\nk=v\n"},
      {"case of names; value kept as it stands", "[main]\nKey = Va\n", "MAIN",
       "kEY", "d", 10, F, "Va", "[main]\nKey = Va\n"},
      {"empty value keeps the default", "[A]\nk=\n", "A", "k", "d", 10, F, "d",
       "[A]\nk=\n"},
      {"cut to the maximum", "[A]\nk=abcdef\n", "A", "k", "d", 3, F, "abc",
       "[A]\nk=abcdef\n"},
      {"comment behind the value", "[A]\nk = v w ; note\n", "A", "k", "d", 10,
       F, "v w", "[A]\nk = v w ; note\n"},
      {"first of two equal keys", "[A]\nk=1\nk=2\n", "A", "k", "d", 10, F, "1",
       "[A]\nk=1\nk=2\n"},
      {"a long comment's tail is no setting", long_comment, "A", "SETTLE", "d",
       10, K, "d", long_comment + "SETTLE = d\n"},
      {"a long line's tail is no setting", long_value, "A", "k", "d", 10, F,
       "2", long_value},
      {"text after the header's bracket", "[A] junk\nk=v\n", "A", "k", "d", 10,
       F, "v", "[A] junk\nk=v\n"},
      {"unclosed header: lines below are the section's", "[broken\nk=v\n", "Z",
       "k", "d", 10, F, "v", "[broken\nk=v\n"},
      {"missing, another section follows", "[A]\nx=1\n[B]\nk=2\n", "A", "k",
       "d", 10, K, "d", "[A]\nk = d\nx=1\n[B]\nk=2\n"},
      {"missing, unclosed header follows", "[A]\nx=1\n[b\n", "A", "k", "d", 10,
       K, "d", "[A]\nk = d\nx=1\n[b\n"},
      {"missing in the last section", "[A]\nx=1\n", "A", "k", "d", 10, K, "d",
       "[A]\nx=1\nk = d\n"},
      {"missing in the last section, no final line feed", "[A]\nx=1", "A", "k",
       "d", 10, K, "d", "[A]\nx=1\nk = d\n"},
      {"key before the first header is in no section", "k=v\n[A]\nx\n", "A",
       "k", "d", 10, K, "d", "k=v\n[A]\nx\nk = d\n"},
      {"missing section", "[A]\nx=1\n", "B", "k", "d", 10, S, "d",
       "[A]\nx=1\n\n[B]\nk = d\n"},
      {"missing section, empty text", "", "B", "k", "d", 10, S, "d",
       "\n[B]\nk = d\n"},
      {"header as the last line counts as missing", "[A]\n", "a", "k", "d", 10,
       S, "d", "[A]\n\n[a]\nk = d\n"},
      {"blanks inside the brackets do not match", "[ A ]\nk=v\n", "A", "k", "d",
       10, S, "d", "[ A ]\nk=v\n\n[A]\nk = d\n"},
      {"empty section name appends", "[A]\nk=v\n", "", "k", "d", 10, S, "d",
       "[A]\nk=v\nk = d\n"},
      {"empty section name, no final line feed", "k=v", "", "k", "d", 10, S,
       "d", "k=v\nk = d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The default head-room of 2000 bytes is ample for these defaults, so no_room does not occur
    // in this table.
    mem_ini m(c.text);
    char value[128] = {};
    // The buffer serves both ways: it brings the default in and takes the value out. That is why
    // an empty stored value leaves "d" in it.
    std::snprintf(value, sizeof value, "%s", c.def.c_str());
    EXPECT_EQ(read_ini_string(&m.info, c.section.c_str(), c.key.c_str(), value,
                              c.max),
              c.result);
    EXPECT_EQ(std::string(value), c.value);
    EXPECT_EQ(m.text(), c.after);
    // A plain find must not mark the record as changed; an inserted default must.
    EXPECT_EQ(m.info.changed, c.result == F ? 0 : 1);
  }
}

TEST(ReadIniString, CopyFillsWithNulsUpToTheMaximum) {
  mem_ini m("[A]\nk=ab\n");
  char value[8];
  std::memcpy(value, "default", 8);
  value[7] = 'X';  // beyond the maximum: untouched
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 6), F);
  // A maximum of 6 writes 7 bytes: "ab", four NULs up to the maximum and one more behind it. The
  // caller's buffer therefore needs the maximum plus one.
  EXPECT_EQ(std::string(value, 8), std::string("ab\0\0\0\0\0X", 8));
}

TEST(ReadIniString, SecondReadFindsTheInsertedDefault) {
  mem_ini m("[A]\nx=1\n[B]\n");
  char value[16] = "d";
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), K);
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), F);
  // The missing section is added with a blank line before its header, and the key line behind it
  // makes the header findable for the next read.
  EXPECT_EQ(read_ini_string(&m.info, "C", "k", value, 15), S);
  EXPECT_EQ(read_ini_string(&m.info, "C", "k", value, 15), F);
  EXPECT_EQ(m.text(), "[A]\nk = d\nx=1\n[B]\n\n[C]\nk = d\n");
}

TEST(ReadIniString, HeaderAsLastLineThenItsFirstHeaderGetsTheKey) {
  mem_ini m("[A]\n");
  char value[16] = "d";
  // With nothing behind the header, its position equals the text's length, which also means "not
  // found", so a second [A] is added.
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), S);
  EXPECT_EQ(m.text(), "[A]\n\n[A]\nk = d\n");
  // The first header is now followed by text: the key goes right behind it.
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), K);
  EXPECT_EQ(m.text(), "[A]\nk = d\n\n[A]\nk = d\n");
  // Both headers now have the key; the search stops at the first.
  EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), F);
}

TEST(ReadIniString, EmptySectionNameAlwaysAppends) {
  mem_ini m("");
  char value[16] = "d";
  EXPECT_EQ(read_ini_string(&m.info, "", "k", value, 15), S);
  // The line added by the first call is not found, and no header is written for an empty name, so
  // the same line is appended again.
  EXPECT_EQ(read_ini_string(&m.info, "", "k", value, 15), S);
  EXPECT_EQ(m.text(), "k = d\nk = d\n");
}

TEST(ReadIniString, NoRoomKeepsTheDefaultAndAValidText) {
  {
    // The header fits, the key line does not, and growing fails.
    mem_ini m("x\n", 6);
    char value[16] = "d";
    ini_fail_next_allocation_for_tests();
    EXPECT_EQ(read_ini_string(&m.info, "B", "k", value, 15), N);
    EXPECT_STREQ(value, "d");
    // The header stays although its key line did not fit; the text must still be terminated at its
    // length.
    EXPECT_EQ(m.text(), "x\n\n[B]\n");
    EXPECT_EQ(m.info.changed, 0);
  }
  {
    // The key is missing from its section: still key_added.
    mem_ini m("[A]\nx\n", 1);
    char value[16] = "d";
    ini_fail_next_allocation_for_tests();
    // So key_added tells that the section was found without the key, not that the default is now
    // in the text.
    EXPECT_EQ(read_ini_string(&m.info, "A", "k", value, 15), K);
    EXPECT_STREQ(value, "d");
    EXPECT_EQ(m.text(), "[A]\nx\n");
  }
  {
    // A record that never opened.
    ini_info info{};
    char value[16] = "d";
    // No allocation fault is set here: a record without a text must give no_room by itself and
    // leave the default alone.
    EXPECT_EQ(read_ini_string(&info, "A", "k", value, 15), N);
    EXPECT_STREQ(value, "d");
  }
}

}  // namespace
}  // namespace vantok::test
