// Text from outside shown on the board, and the times of VANTOK's posts.
#include <gtest/gtest.h>

#include <string>

#include "vantok/bbs.h"

namespace vantok {
namespace {

// Replacement depends on the byte after a bar: in "||10" the first bar precedes another bar and
// stays, while the second precedes a digit and becomes '!'. A bar before a space, a lower-case
// letter or the end is kept, as are bytes from 0x80 up.
TEST(ShownText, NeutralisesWhatWwivWouldActOn) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\003" "5red", "?5red"},
      {"|10green |15white", "!10green !15white"},
      {"|#7 |@N |{5 |[2J", "!#7 !@N !{5 ![2J"},
      {"||10", "|!10"},
      {"a | b|c end|", "a | b|c end|"},
      {"tab\there", "tab here"},
      {"\017\007\033[m\177", "???[m?"},
      {std::string("nul\0in", 6), "nul?in"},
      {"\xb0\xb1\xb2\xfe", "\xb0\xb1\xb2\xfe"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shown_text(c.in), c.out);
    // Each substitution is one byte for one, so even an embedded NUL keeps its place and the
    // length holds.
    EXPECT_EQ(shown_text(c.in).size(), c.in.size());
  }
}

TEST(PostTimes, EachPostIsLaterThanTheLastIntoItsNetwork) {
  // Both line endings parse. The junk, negative and leading-space lines yield no entry, and the
  // repeated path ends at 1500, leaving two keys.
  const post_times times = decode_post_times(
      "1000 C:\\NET\\LOCAL.NET\r\n"
      "2000 /srv/bbs/net/local.net\n"
      "junk\r\n-5 C:\\BAD\\LOCAL.NET\r\n 7 lead\r\n"
      "1500 C:\\NET\\LOCAL.NET\r\n");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times.at("C:\\NET\\LOCAL.NET"), 1500);
  EXPECT_EQ(decode_post_times(encode_post_times(times)), times);

  // The expected time is the larger of the clock and the stored time plus one: 1499 against 1500
  // gives 1501. A path with no entry gets the clock unchanged.
  struct Case {
    const char* net;
    int64_t clock, want;
  } cases[] = {
      {"C:\\NET\\LOCAL.NET", 1499, 1501},  // a clock behind: one later
      {"C:\\NET\\LOCAL.NET", 1500, 1501},  // the same second
      {"C:\\NET\\LOCAL.NET", 1600, 1600},  // later anyway
      {"C:\\OTHER\\LOCAL.NET", 10, 10},    // never posted into
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_post_time(times, c.net, c.clock), c.want)
        << c.net << " at " << c.clock;
}

}  // namespace
}  // namespace vantok
