// The sysop's email: what a /P run refused or kept for a cause the sysop
// must mend, each cause once a day, as a WWIV email through the network
// the announcements go to.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/text.h"
#include "vantok/tic.h"
#include "vantok/writes.h"

namespace vantok {
namespace {

// A mail a sysop reads through: this many tickets of a cause, the rest in
// the log.
constexpr size_t tickets_per_cause = 30;
// The most of a ticket's path or sentence shown: text from the tick
// directory, of any length.
constexpr size_t shown_max = 200;

// Text from the tick directory as the mail shows it: inert, WWIV's codes
// taken out of play, cut short.
std::string shown(std::string_view text) {
  std::string out = shown_text(text.substr(0, shown_max));
  if (text.size() > shown_max) out += "...";
  return out;
}

// text after lead as lines of a mail, broken at blanks to fit a WWIV
// reader's 80 columns (a longer word stands alone), each after the first
// indented, each ending CR LF.
std::string wrapped(std::string_view lead, std::string_view text,
                    std::string_view indent) {
  constexpr size_t columns = 78;
  std::string out, line(lead);
  bool fresh = true;  // nothing of text on the line yet
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!fresh && line.size() + 1 + word.size() > columns) {
      out += line + "\r\n";
      line = indent;
      fresh = true;
    }
    if (!fresh) line += ' ';
    line += word;
    fresh = false;
  }
  return out + line + "\r\n";
}

std::string told_line(uint16_t user, sysop_cause cause) {
  return strf("Mailed user %u of tickets refused or kept for %s",
              static_cast<unsigned>(user), sysop_cause_name(cause));
}

}  // namespace

ticket_notice notice_of(const event& e) {
  return {std::string(e.ticket), e.outcome, std::string(e.text),
          static_cast<sysop_cause>(e.number)};
}

std::optional<user_mail> sysop_mail(const bbs_board& board, const settings& s,
                                    const std::vector<ticket_notice>& notices,
                                    std::vector<std::string>& told) {
  told.clear();
  const uint16_t user = s.notify_user;
  if (user == 0) return std::nullopt;
  std::vector<sysop_cause> causes;
  for (const ticket_notice& n : notices)
    if (n.cause != sysop_cause::none &&
        std::find(causes.begin(), causes.end(), n.cause) == causes.end())
      causes.push_back(n.cause);
  std::sort(causes.begin(), causes.end());
  std::vector<std::string> lines;
  for (sysop_cause c : causes) lines.push_back(told_line(user, c));
  const std::vector<std::string> untold = od_log_untold_today(lines);
  if (untold.empty()) return std::nullopt;

  user_mail m;
  m.to_user = user;
  m.title = "VANTOK: tickets for you to mend";
  m.body = wrapped("",
                   "VANTOK refused or kept these tickets for causes only you "
                   "can mend. Each cause is mailed once a day; VANTOK.LOG "
                   "has every ticket.",
                   "");
  for (sysop_cause c : causes) {
    const std::string line = told_line(user, c);
    if (std::find(untold.begin(), untold.end(), line) == untold.end())
      continue;
    m.body += "\r\n" + wrapped("Cause: ", sysop_cause_name(c), "       ") +
              wrapped("Fix: ", ticket_fix(c, board, s), "     ");
    // The files this user may not write, as vantokutil check names them.
    if (c == sysop_cause::not_writable)
      for (const std::string& w :
           writability_findings(board, s, options{.post = true}))
        m.body += wrapped("  ", w, "    ");
    size_t listed = 0, more = 0;
    for (const ticket_notice& n : notices) {
      if (n.cause != c) continue;
      if (listed == tickets_per_cause) {
        ++more;
        continue;
      }
      ++listed;
      m.body += wrapped("  ",
                        shown(n.ticket) +
                            (n.outcome == ticket_outcome::refused
                                 ? " refused, now " + shown(bad_path(n.ticket))
                                 : std::string(" kept")) +
                            ": " + shown(n.why),
                        "    ");
    }
    if (more > 0)
      m.body += strf("  and %zu more tickets (see VANTOK.LOG)\r\n", more);
    told.push_back(line);
  }
  return m;
}

}  // namespace vantok
