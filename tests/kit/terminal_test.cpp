// What reaches standard output: plain text through a pipe, the drawn screen
// on a terminal, and the terminal given back however the run ends.
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <string>

#include "process.h"
#include "tempdir.h"
#include "tmux.h"
#include "vantok/kit.h"

namespace vantok::test {
namespace {

TEST(KitOutput, CodePage437ShowsAsUnicode) {
  // The upper half against the C library's own converter.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int c = 0x80; c <= 0xff; ++c) {
    char in = static_cast<char>(c);
    unsigned char out[4] = {};
    // iconv moves both pointers and counts both sizes down, so all four are set afresh for each
    // character.
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << c;
    // Puts the code point together from its low byte up: 0x82 gives the bytes E9 00 00 00, which
    // is U+00E9.
    char32_t want = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
    EXPECT_EQ(od_cp437_unicode(static_cast<uint8_t>(c)), want) << std::hex << c;
  }
  iconv_close(cd);
  // The lower half: ASCII, and the screen's pictures for the controls.
  EXPECT_EQ(od_cp437_unicode('A'), U'A');
  // These are written out because the converter would pass control codes through unchanged. A raw
  // 0x1b would also start an escape sequence on a terminal, where the arrow is only a picture.
  EXPECT_EQ(od_cp437_unicode(0x01), U'\u263A');
  EXPECT_EQ(od_cp437_unicode(0x1b), U'\u2190');
  EXPECT_EQ(od_cp437_unicode(0x7f), U'\u2302');
}

// What the demo's two od_printf calls become in UTF-8: 0x82 turns into U+00E9, and 0xB0, 0xC4 and
// 0xB3 into U+2591, U+2500 and U+2502.
const char* const message =
    "CONFIG.DAT NOT FOUND.\n"
    "caf\u00e9 \u2591\u2500\u2502\n";

// The demo draws a box and a window before it prints, so an exact match shows that none of the
// drawing reaches the pipe.
TEST(KitOutput, APipeGetsOnlyThePrintfTextAsUtf8) {
  TempDir dir;
  run_result r = run_program(KIT_DEMO, {"exit"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, message);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
}

class KitTerminal : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the bodies can rely on tmux being
  // set.
  void SetUp() override {
    tmux = find_tmux();
    if (tmux.empty())
      GTEST_SKIP() << "tmux is not installed; the terminal "
                      "tests need it (apt-get install tmux)";
  }
  std::string tmux;
};

TEST_F(KitTerminal, TheMessageStaysAfterTheRunEnds) {
  tmux_session s(tmux, std::string(KIT_DEMO) + " exit");
  ASSERT_TRUE(s.started());
  std::string screen;
  EXPECT_EQ(s.wait_exit(screen), 1) << screen;
  // The run has left the alternate screen, and the cursor is visible again.
  EXPECT_EQ(s.format("#{alternate_on}"), "0");
  EXPECT_EQ(s.format("#{cursor_flag}"), "1");
  // The main screen as it was (empty), then the message.
  EXPECT_EQ(screen.substr(0, screen.find("[exit")), message) << screen;
}

TEST_F(KitTerminal, AFatalSignalGivesTheTerminalBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    std::string pid_file = dir.file("pid");
    tmux_session s(tmux, std::string(KIT_DEMO) + " wait " + pid_file);
    ASSERT_TRUE(s.started());
    std::string screen;
    // Waits for the title and the window frame together. The demo draws the window last, so the
    // drawing is complete before the signal is sent.
    ASSERT_TRUE(s.wait_for(
        [](const std::string& c) {
          return c.find("KIT DEMO \u2591\u2592\u2593") != std::string::npos &&
                 c.find(
                     "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                     "\u2500\u2500\u2500\u2500 Demo \u2500") !=
                     std::string::npos;
        },
        screen))
        << screen;
    // Shows that the terminal really was changed; otherwise the same queries after the end would
    // prove nothing.
    EXPECT_EQ(s.format("#{alternate_on}"), "1");
    EXPECT_EQ(s.format("#{cursor_flag}"), "0");
    if (sig == SIGINT) {
      // Ctrl-C is typed, so this signal comes from the terminal as it would for a user. The other
      // two go straight to the process.
      s.run({"send-keys", "-t", "t", "C-c"});
    } else {
      int pid = 0;
      std::ifstream(pid_file) >> pid;
      // A failed read leaves pid at 0, and kill with 0 would signal the test's own process group.
      ASSERT_GT(pid, 0);
      ::kill(pid, sig);
    }
    // The usual shell form for death by a signal: 130 for SIGINT, 143 for SIGTERM and 129 for
    // SIGHUP.
    EXPECT_EQ(s.wait_exit(screen), 128 + sig) << screen;
    EXPECT_EQ(screen.find("KIT DEMO"), std::string::npos) << screen;
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    EXPECT_EQ(s.format("#{cursor_flag}"), "1");
  }
}

}  // namespace
}  // namespace vantok::test
