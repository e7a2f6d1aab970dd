// The sysop's email: a /P run that refused or kept tickets for a cause the
// sysop must mend posts a WWIV email (main_type 2) into LOCAL.NET of the
// announcements' network, each cause once a day, judged by the packet
// bytes as WWIV's network software reads them (the header by offset).
//
// Boards: a 4.x board (bbs_fixture: LOCAL.NET in DATA\, NODENUM 1) and the
// WWIV 5 board of tests/data/wwiv5-board (wwiv5_board: net/local.net,
// vantoknet's sysnum 1), FSX_GEN bound to Miscellaneous.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bbs_fixture.h"
#include "wwiv5_board.h"

namespace vantok::test {
namespace {

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr int64_t day = 24 * 60 * 60;

// Either kind of board, with what these cases do on it.
class board {
 public:
  explicit board(board_kind kind) : kind_(kind) {
    if (kind == board_kind::wwiv5) {
      five_ = std::make_unique<wwiv5_board>();
      five_->bind_tag(misc_dir, "FSX_GEN");
    } else {
      old_ = std::make_unique<bbs_fixture>();
    }
    settings("");
  }
  // [MAIN] lines added to VANTOK.INI.
  void settings(const std::string& main_extra) {
    if (five_) {
      five_->main_extra = main_extra;
      five_->write_ini();
    } else {
      old_->main_extra = main_extra;
      old_->write_ini();
    }
  }
  // A ticket of a tag no area has, with its file.
  void unknown_area(const std::string& name) {
    if (five_)
      five_->ticket(name + ".TIC",
                    wwiv5_ticket(name + ".ZIP", "Lost").with_area("NOSUCH"));
    else
      old_->ticket(name + ".TIC", "NOSUCH", name + ".ZIP", "Lost");
  }
  // A ticket of the board's area whose file never came.
  void unreceived(const std::string& name) {
    if (five_)
      five_->ticket(name + ".TIC", wwiv5_ticket(name + ".ZIP", "Late"),
                    std::nullopt);
    else
      old_->ticket(name + ".TIC", "ONE", name + ".ZIP", "Late", nullptr);
  }
  run_result run(const std::vector<std::string>& args,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
    return five_ ? five_->run(args, env) : old_->run(args, env);
  }
  std::string log() const {
    return five_ ? five_->read("VANTOK.LOG") : old_->read("VANTOK.LOG");
  }
  // The email records of LOCAL.NET.
  std::vector<net_packet> mails() const {
    std::vector<net_packet> out;
    const std::string bytes = five_ ? five_->read("net/local.net")
                                    : old_->read("DATA/LOCAL.NET");
    for (const net_packet& p : decode_net(bytes))
      if (p.main_type == 2) out.push_back(p);
    return out;
  }

 private:
  board_kind kind_;
  std::unique_ptr<bbs_fixture> old_;
  std::unique_ptr<wwiv5_board> five_;
};

// What a mail's text holds: title NUL sender CR LF date CR LF body, with
// no byte WWIV would act on (control bytes but CR LF, a '|' code).
void expect_mail(const net_packet& p, uint16_t user,
                 const std::vector<std::string>& in,
                 const std::vector<std::string>& not_in = {}) {
  EXPECT_EQ(p.to_user, user);
  EXPECT_EQ(p.to_system, 1);
  EXPECT_EQ(p.from_system, 1);
  EXPECT_EQ(p.minor_type, 0);
  const std::string head = sysop_mail_head("01/05/03");
  ASSERT_EQ(p.text.substr(0, head.size()), head);
  const std::string body = p.text.substr(head.size());
  // Its lines joined again where they were broken to fit the reader.
  std::string joined;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body.compare(i, 2, "\r\n") != 0) {
      joined += body[i];
      continue;
    }
    joined += ' ';
    for (i += 2; i < body.size() && body[i] == ' ';) ++i;
    --i;
  }
  for (const std::string& part : in)
    EXPECT_TRUE(has(joined, part)) << part << "\n" << body;
  for (const std::string& part : not_in) EXPECT_FALSE(has(joined, part)) << part;
  for (size_t at = 0, end; at < body.size(); at = end + 2) {
    end = body.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    EXPECT_LE(end - at, 79u) << body.substr(at, end - at);
  }
  for (size_t i = 0; i < body.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (c < 32) {
      EXPECT_TRUE(c == '\r' || c == '\n') << "byte " << int(c) << " at " << i;
    }
  }
  EXPECT_FALSE(has(body, "|#")) << body;
}

class Notify : public ::testing::TestWithParam<board_kind> {};

TEST_P(Notify, EachCauseIsMailedOnceADay) {
  board b(GetParam());
  b.unknown_area("A");
  ASSERT_EQ(b.run({"/P"}).status, 0);
  std::vector<net_packet> mails = b.mails();
  ASSERT_EQ(mails.size(), 1u) << b.log();
  expect_mail(mails[0], 1, {"Cause: an unknown area", "A.TIC refused, now", "Fix: "});

  // The same cause the same day: no second mail.
  b.unknown_area("B");
  ASSERT_EQ(b.run({"/P"}).status, 0);
  EXPECT_EQ(b.mails().size(), 1u) << b.log();

  // A new cause the same day: one mail, of it alone.
  b.settings("KEEPDAYS = 0\n");
  b.unknown_area("C");
  b.unreceived("D");
  ASSERT_EQ(b.run({"/P"}).status, 0);
  mails = b.mails();
  ASSERT_EQ(mails.size(), 2u) << b.log();
  expect_mail(mails[1], 1, {"a file not received in half of KEEPDAYS", "D.TIC"},
              {"unknown area", "C.TIC"});

  // The next day the cause is mailed again.
  b.unknown_area("E");
  ASSERT_EQ(b.run({"/P"}, {{"VANTOK_TEST_TIME", std::to_string(fixture_time + day)}})
                .status,
            0);
  mails = b.mails();
  ASSERT_EQ(mails.size(), 3u) << b.log();
  EXPECT_TRUE(has(mails[2].text, "E.TIC")) << mails[2].text;
}

TEST_P(Notify, NotifyNamesTheUserOrNobody) {
  const struct {
    const char* setting;
    std::vector<std::string> args;
    size_t mails;
    uint16_t user;
  } cases[] = {
      {"NOTIFY = 5\n", {"/P"}, 1, 5},
      {"NOTIFY = 0\n", {"/P"}, 0, 0},
      {"", {}, 0, 0},  // no /P: nothing is posted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + (c.args.empty() ? "without /P" : "/P"));
    board b(GetParam());
    b.settings(c.setting);
    b.unknown_area("A");
    ASSERT_EQ(b.run(c.args).status, 0);
    const std::vector<net_packet> mails = b.mails();
    ASSERT_EQ(mails.size(), c.mails) << b.log();
    if (c.mails > 0) expect_mail(mails[0], c.user, {"A.TIC"});
  }
}

INSTANTIATE_TEST_SUITE_P(BothBoards, Notify,
                         ::testing::Values(board_kind::wwiv4, board_kind::wwiv5),
                         [](const auto& info) {
                           return info.param == board_kind::wwiv5 ? "Wwiv5"
                                                                  : "Wwiv4";
                         });

// Each cause the sysop must mend, on a WWIV 5 board read by keyword; the
// ticket's own text is shown inert.
TEST(NotifyCauses, EachCauseIsNamedWithItsTicketAndFix) {
  const struct {
    const char* name;
    const char* cause;
    const char* fix;  // a word of its fix
  } cases[] = {
      {"area", "an unknown area", "area_tags"},
      {"password", "an unknown link or a wrong password", "[LINKS]"},
      {"size", "a Crc or Size mismatch", "send it again"},
      {"crc", "a Crc or Size mismatch", "send it again"},
      {"full", "a full database", "maxfiles"},
      {"denied", "a file it may not write", "write permission"},
      {"late", "a file not received in half of KEEPDAYS", "KEEPDAYS (4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wwiv5_board b;
    standard(b);
    const std::string name = c.name;
    wwiv5_ticket t(name + ".ZIP", "Hostile \x03" "1desc |#3");
    std::vector<std::pair<std::string, std::string>> env;
    if (name == "area") t.with_area("NO\x03" "1SUCH|#3");
    if (name == "password") {
      b.areas_extra = "[LINKS]\n1:234/5 = SECRET\n";
      b.write_ini();
    }
    if (name == "full") b.set_dir(misc_dir, "maxfiles", 0);
    if (name == "denied") env.push_back({"VANTOK_TEST_DENY", "misc.dir"});
    if (name == "late") {
      b.main_extra = "KEEPDAYS = 4\n";
      b.write_ini();
      env.push_back({"VANTOK_TEST_REAL_SHIFT", std::to_string(2 * day)});
    }
    b.ticket(name + ".TIC", t, name == "late" ? std::nullopt
                                              : std::optional<std::string>("data"));
    // Received other than the ticket says: longer, or as long but other.
    if (name == "size") b.write("tick/" + name + ".ZIP", "longer data");
    if (name == "crc") b.write("tick/" + name + ".ZIP", "date");
    b.run({"/P"}, env);
    const std::string bytes = b.read("net/local.net");
    std::vector<net_packet> mails;
    for (const net_packet& p : decode_net(bytes))
      if (p.main_type == 2) mails.push_back(p);
    ASSERT_EQ(mails.size(), 1u) << b.read("VANTOK.LOG");
    expect_mail(mails[0], 1,
                {std::string("Cause: ") + c.cause, name + ".TIC", c.fix});
  }
}

}  // namespace
}  // namespace vantok::test
