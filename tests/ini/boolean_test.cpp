// Boolean reads: the accepted values and the default of a missing key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ini_fixture.h"
#include "vantok/ini.h"

namespace vantok::test {
namespace {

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

}  // namespace
}  // namespace vantok::test
