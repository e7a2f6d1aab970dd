// UTF-8 text put into code page 437, against the C library's own
// transliterating converter (iconv's CP437//TRANSLIT in the C.UTF-8
// locale), and what counts as UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <string>

#include "vantok/bbs.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// The C library's code page 437 form of one character; "?" when it has
// none.
std::string library_form(iconv_t cd, char32_t c) {
  unsigned char in[4] = {static_cast<unsigned char>(c),
                         static_cast<unsigned char>(c >> 8),
                         static_cast<unsigned char>(c >> 16), 0};
  char out[32];
  char* ip = reinterpret_cast<char*>(in);
  char* op = out;
  size_t il = sizeof in, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r == static_cast<size_t>(-1) && op == out) return "?";
  return std::string(out, static_cast<size_t>(op - out));
}

// Every character of the Basic Multilingual Plane: the code page's own
// characters as their bytes, and each other one as the library writes it
// or as '?'. Never a form the library would not give.
TEST(CodePage, EveryCharacterAsTheLibraryConvertsIt) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  iconv_t cd = iconv_open("CP437//TRANSLIT", "UTF-32LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    append_utf8(utf8, c);
    const std::string ours = cp437_of_utf8(utf8);
    const std::string theirs = library_form(cd, c);
    if (ours != theirs) {
      EXPECT_EQ(ours, "?") << std::hex << "U+" << static_cast<uint32_t>(c)
                           << ": the library gives " << theirs;
    }
  }
  iconv_close(cd);
  // Every byte of the upper half comes back from its character.
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string utf8;
    append_utf8(utf8, od_cp437_unicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(cp437_of_utf8(utf8), std::string(1, static_cast<char>(b)))
        << std::hex << b;
  }
  // What descriptions are written in: nothing of it a '?'.
  EXPECT_EQ(cp437_of_utf8("J\u00fcrgen's \u00dcbersicht \u2013 "
                          "\u201cn\u00e4chste\u201d \u2026 \u0141\u00f3d\u017a "
                          "\u20ac5 \u00a9"),
            "J\x81rgen's \x9a" "bersicht - \"n\x84" "chste\" ... L\xa2" "dz "
            "EUR5 (C)");
}

// Malformed UTF-8: each byte that starts no character, and each sequence
// cut short, one '?'; none of it is UTF-8 beyond ASCII.
TEST(CodePage, MalformedSequences) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xC0\xAF", "??"},                  // overlong '/'
      {"\xE0\x80\xAF", "???"},             // overlong '/', three bytes
      {"\xF0\x80\x80\xAF", "????"},        // and four
      {"\xC1\xBF", "??"},                  // overlong DEL
      {"\xED\xA0\x80", "???"},             // a surrogate
      {"\xF4\x90\x80\x80", "????"},        // beyond U+10FFFF
      {"\xF5\x80", "??"},                  // no lead byte at all
      {"a\x80z", "a?z"},                   // a stray continuation byte
      {"\xE2\x80z", "?z"},                 // cut short before a letter
      {"end \xE2\x82", "end ?"},           // cut short by the text's end
      {"\xF0\x9F\x98\x80!", "?!"},         // beyond the plane: no form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cp437_of_utf8(c.in), c.out);
    EXPECT_FALSE(utf8_beyond_ascii(c.in) && c.in != "\xF0\x9F\x98\x80!");
  }
  EXPECT_TRUE(utf8_beyond_ascii("\xF0\x9F\x98\x80!"));
  EXPECT_TRUE(utf8_beyond_ascii("caf\xC3\xA9"));  // also CP437 "caf├⌐"
  EXPECT_FALSE(utf8_beyond_ascii("plain"));
  EXPECT_FALSE(utf8_beyond_ascii(""));
  EXPECT_FALSE(utf8_beyond_ascii("\xB0\xB1\xB2"));
  EXPECT_FALSE(utf8_beyond_ascii("caf\xC3\xA9 \x81"));
}

// A converted text is neutralised after its conversion: a broken bar
// becomes the '|' that would start a colour code.
TEST(CodePage, ConvertedBeforeNeutralised) {
  EXPECT_EQ(board_text("\u00a610 bar", true), "!10 bar");
  EXPECT_EQ(board_text("\u00a610 bar", false), "\xC2\xA6" "10 bar");
  EXPECT_EQ(board_text("\xC2\xA6" "10\x03", false), "\xC2\xA6" "10?");
}

}  // namespace
}  // namespace vantok
