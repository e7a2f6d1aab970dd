// Boolean reads: the accepted values and the default of a missing key.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ini_fixture.h"
#include "vantok/ini.h"

namespace vantok::test {
namespace {

const std::optional<bool> yes = true, no = false, neither = std::nullopt;

TEST(ReadIniBoolean, AcceptedValues) {
  struct {
    std::string stored;  // the whole key line's value; empty: "k =" alone
    const char* def;
    std::optional<bool> result;
  } cases[] = {
      {"YES", "x", yes},      {"yes", "x", yes},      {"True", "x", yes},
      {"1", "x", yes},        {"NO", "x", no},        {"no", "x", no},
      {"fAlSe", "x", no},     {"0", "x", no},         {"Y", "yes", neither},
      {"N", "no", neither},   {"ON", "yes", neither}, {"01", "yes", neither},
      {"yes!", "x", neither}, {"", "yes", yes},       {"", "No", no},
      {"", "maybe", neither},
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
    std::optional<bool> result;
    std::string line;
  } cases[] = {
      {"Yes", yes, "k = Yes\n"},
      {"false", no, "k = false\n"},
      {"maybe", neither, "k = maybe\n"},
      {"", neither, "k = \n"},
      // Cut to 51 characters, in the work buffer and in the text.
      {std::string(60, 'y'), neither, "k = " + std::string(51, 'y') + "\n"},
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
