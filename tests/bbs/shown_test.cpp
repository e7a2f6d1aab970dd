// Text from outside shown on the board, and the times of VANTOK's posts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantok/bbs.h"

namespace vantok {
namespace {

// The name the post times are read under.
constexpr const char* tim = the_run_files.post_times.name;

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

// The file in the version before: a line per network, lines of another
// form ignored, the last line of a network the one that counts.
TEST(PostTimes, EachPostIsLaterThanTheLastIntoItsNetwork) {
  const int64_t t = 1041775507;  // 5 January 2003, 14:05:07 UTC
  const std::string s = std::to_string(t);
  const result<post_times> read =
      decode_post_times(tim, std::to_string(t - 500) + " C:\\NET\\LOCAL.NET\r\n" +
                            std::to_string(t + 500) +
                            " /srv/bbs/net/local.net\n"
                            "junk\r\n 7 lead\r\n" +
                            s + " C:\\NET\\LOCAL.NET\r\n",
                        t);
  ASSERT_TRUE(read.ok());
  const post_times& times = *read;
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times.at("C:\\NET\\LOCAL.NET"), t);
  EXPECT_EQ(times.at("/srv/bbs/net/local.net"), t + 500);

  struct Case {
    const char* net;
    int64_t clock, want;
  } cases[] = {
      {"C:\\NET\\LOCAL.NET", t - 1, t + 1},      // a clock behind: one later
      {"C:\\NET\\LOCAL.NET", t, t + 1},          // the same second
      {"C:\\NET\\LOCAL.NET", t + 100, t + 100},  // later anyway
      {"C:\\OTHER\\LOCAL.NET", t - 10, t - 10},  // never posted into
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_post_time(times, c.net, c.clock), c.want)
        << c.net << " at " << c.clock;
}

// A record per network: its time (64 bits) and its LOCAL.NET; a damaged
// record ends the read, and a file of a version not read is refused.
TEST(PostTimes, TheFileIsARecordPerNetwork) {
  const int64_t t = 1041775507;
  const post_times times = {{"C:\\NET\\LOCAL.NET", t},
                            {"/srv/bbs/net/local.net", t + 500}};
  const std::string bytes = encode_post_times(times);
  EXPECT_EQ(bytes.substr(0, 12 + 8 + 2 + 22),
            std::string("VTT2\x20\0\0\0", 8) + bytes.substr(8, 4) +
                std::string("\x87\x3d\x18\x3e\0\0\0\0\x16\0", 10) +
                "/srv/bbs/net/local.net");
  EXPECT_EQ(decode_post_times(tim, bytes, t).value(), times);
  EXPECT_EQ(decode_post_times(tim, "", t).value(), post_times{});

  std::string damaged = bytes;
  damaged.back() = 'X';  // in the second record, C:\NET\LOCAL.NET's
  EXPECT_EQ(decode_post_times(tim, damaged, t).value(),
            (post_times{{"/srv/bbs/net/local.net", t + 500}}));

  for (const char* magic : {"VTT0", "VTT3"}) {
    SCOPED_TRACE(magic);
    std::string other = bytes;
    other.replace(0, 4, magic);
    const result<post_times> refused = decode_post_times(tim, other, t);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text,
              std::string("VANTOK.TIM was left by ") +
                  (magic[3] == '0' ? "an earlier" : "a later") +
                  " version of VANTOK (" + magic +
                  "), whose form this one does not read: finish it with "
                  "that version, or remove it; no announcements posted");
  }
}

// A time no post of VANTOK's can have is ignored, with a line for the log
// naming it: the next post is dated by the clock, and no later one past
// it or past what a post's 32-bit time holds. So in either form.
TEST(PostTimes, ATimeLaterThanTomorrowOrBefore1990IsIgnored) {
  const int64_t t = 1041775507;
  struct Case {
    std::string when;
    const char* why;  // nullptr: kept
  } cases[] = {
      {"4294967295", "later than a day from now"},
      {"99999999999999999999999", "later than a day from now"},
      {std::to_string(t + 86401), "later than a day from now"},
      {std::to_string(t + 86400), nullptr},
      {"631152000", nullptr},  // 1 January 1990
      {"631151999", "before 1990"},
      {"-5", "before 1990"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> forms = {c.when + " C:\\NET\\LOCAL.NET\r\n"};
    if (c.when.size() < 19)
      forms.push_back(encode_post_times(
          {{"C:\\NET\\LOCAL.NET", std::stoll(c.when)}}));
    for (const std::string& form : forms) {
      SCOPED_TRACE(form);
      std::vector<std::string> ignored;
      const post_times times = decode_post_times(tim, form, t, &ignored).value();
      if (c.why == nullptr) {
        EXPECT_EQ(times.size(), 1u);
        EXPECT_EQ(ignored, std::vector<std::string>{});
        continue;
      }
      EXPECT_EQ(times, post_times{});
      EXPECT_EQ(next_post_time(times, "C:\\NET\\LOCAL.NET", t), t);
      EXPECT_EQ(ignored,
                std::vector<std::string>{
                    "VANTOK.TIM gives " + c.when +
                    " as the time of the last post into C:\\NET\\LOCAL.NET, " +
                    c.why +
                    ": it is ignored, and the next post there writes it "
                    "anew"});
    }
  }
}

}  // namespace
}  // namespace vantok
