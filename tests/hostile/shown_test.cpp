// Text the mailer's user or the network controls (ticket fields, the
// names of tickets) in what the run writes for people to read: the log,
// the lines of a dry run and of vantokutil retry. Shown, never acted on:
// no byte there that a terminal showing it would obey.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "process.h"

namespace vantok::test {
namespace {

// The first control character of text (or DEL) that is not a line end;
// with crlf, a line end is CR LF, else LF alone. "" when there is none.
std::string control_in(const std::string& text, bool crlf) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (crlf && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (!crlf && c == '\n') continue;
    if (c < 32 || c == 127) {
      const size_t from = i < 40 ? 0 : i - 40;
      return "byte " + std::to_string(c) + " after \"" +
             text.substr(from, i - from) + "\"";
    }
  }
  return "";
}

TEST(NetworkText, NoControlCharacterReachesTheLogOrTheConsole) {
  // What a forger puts after a field: a line of its own, a line cleared,
  // the terminal's title set, a bell, a DEL.
  const std::string forge =
      "\r> 12:00:00  FORGED ENTRY\x1b[2K\x1b]0;pwned\x07\x7f";
  // A ticket is read as text: its carriage returns are dropped.
  const std::string inert = "> 12:00:00  FORGED ENTRY?[2K?]0;pwned??";
  bbs_fixture bbs;
  bbs.main_extra = "TICKETS = KEYWORDS\n";
  bbs.areas_extra = "\n[LINKS]\n1:2/3 = pw\n";
  bbs.write_ini();
  auto put = [&](const std::string& name,
                 const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    bbs.write("TICK/" + name, text);
  };
  const std::string link = "From 1:2/3\r\nPw pw";
  put("FROM.TIC",
      {"Area ONE", "File A.ZIP", "Desc a", "From 1:2/3" + forge, "Pw pw"});
  put("CRC.TIC", {"Area ONE", "File B.ZIP", "Desc b", link, "Crc 1" + forge});
  put("SIZE.TIC", {"Area ONE", "File C.ZIP", "Desc c", link, "Size 2" + forge});
  put("FILE.TIC", {"Area ONE", "File ..\\x" + forge, "Desc d", link});
  put("AREA.TIC", {"Area ONE" + forge, "File E.ZIP", "Desc e", link});
  // A ticket's own name: a line feed and an escape sequence in it.
  put("N\x1b[2K\r\n.TIC", {"Area NOPE", "File F.ZIP", "Desc f", link});
  for (const char* f : {"A.ZIP", "B.ZIP", "C.ZIP", "E.ZIP", "F.ZIP"})
    bbs.write(std::string("TICK/") + f, f);

  const run_result dry = bbs.run({"--dry-run"});
  EXPECT_EQ(control_in(dry.output, false), "") << dry.output;
  EXPECT_NE(dry.output.find("from 1:2/3" + inert), std::string::npos)
      << dry.output;

  const run_result r = bbs.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(control_in(r.output, false), "") << r.output;
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_EQ(control_in(log, true), "") << log;
  for (const std::string& said : std::vector<std::string>{
           "from 1:2/3" + inert + ", which is not a link in [LINKS]",
           "Crc 1" + inert + " is not a CRC-32",
           "Size 2" + inert + " is not a length",
           "Unsafe file name ..\\x" + inert, "Unknown Area in TICK\\AREA.TIC",
           "TICK\\N?[2K??.TIC"})
    EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;

  const run_result retry =
      run_program(VANTOKUTIL_BIN, {"retry", "--dry-run"}, bbs.root());
  EXPECT_EQ(control_in(retry.output, false), "") << retry.output;
  EXPECT_NE(retry.output.find("N?[2K??.BAD"), std::string::npos)
      << retry.output;
}

}  // namespace
}  // namespace vantok::test
