#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vantok/bbs.h"

namespace vantok {
namespace {

TEST(Align, Table) {
  const std::string blank = "        .   ";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"readme.txt", "README  .TXT"},
      {"FILE", "FILE    .   "},
      {"toolongname.text", "TOOLONGN.TEX"},
      {"12345678.123", "12345678.123"},
      {"foo.", "FOO     .   "},
      // '*' spreads '?' to the end of its part.
      {"a*.z*", "A???????.Z??"},
      {"*", "????????.   "},
      {"a.*", "A       .???"},
      {"ab*cd.e*f", "AB??????.E??"},
      // An embedded blank ends the base, but not the extension.
      {"ab c*.x", "AB  ????.X  "},
      {"my file.zip", "MY      .ZIP"},
      {"x .txt", "X       .TXT"},
      {"x.a b", "X       .A B"},
      // Further dots belong to the extension.
      {"a.b.c", "A       .B.C"},
      // Bytes beyond ASCII are kept as they are.
      {"\xe9t\xe9.txt", "\xe9T\xe9     .TXT"},
      // Invalid names.
      {".profile", blank},
      {"c:foo.zip", blank},
      {"dir\\foo.zip", blank},
      {"dir/foo.zip", blank},
      {"a<b", blank},
      {"a>b", blank},
      {"a|b", blank},
      {"", blank},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    buf.resize(std::max<size_t>(buf.size(), 13) + 1, '\0');
    align(buf.data());
    EXPECT_EQ(std::string(buf.c_str()), c.out) << "align(\"" << c.in << "\")";
  }
}

TEST(Align, LongPartsFitTheirLimits) {
  // 39 characters before and after the dot, the most a name may have.
  std::string buf = std::string(39, 'b') + "." + std::string(39, 'e');
  buf.push_back('\0');
  align(buf.data());
  EXPECT_STREQ(buf.c_str(), "BBBBBBBB.EEE");
}

}  // namespace
}  // namespace vantok
