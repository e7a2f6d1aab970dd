// The sysop's commands for each file: ACCEPT may refuse one before it is
// filed, FILED acts on one once it is. Each gets the ticket's texts in its
// environment only, never in its words, and never the ticket's password.
#include "hooks.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "vantok/command.h"
#include "vantok/events.h"
#include "vantok/text.h"

namespace vantok::intake {
namespace {

// A variable of the command's environment; a NUL would end it early.
void var(std::vector<std::string>& env, const char* name,
         const std::string& value) {
  env.push_back(std::string(name) + "=" + value.substr(0, value.find('\0')));
}

// The command's exit, in words for the log.
std::string ending(const command_outcome& o, int seconds) {
  if (o.timed_out)
    return strf("ran past HOOKTIME (%d seconds) and was killed", seconds);
  std::string text = strf("ended with exit status %d", o.status);
  if (!o.first_line.empty()) text += ": " + o.first_line;
  return text;
}

}  // namespace

// Its verdicts are made here, not by the batch's helpers, so that a test
// program linking only a layer below the run does not pull the batch in.
verdict accept_file(const settings& s, const std::string& ticket,
                    const struct ticket& t, ticket_plan& plan) {
  const std::string& command = s.accept_of(plan.area);
  if (command.empty()) return taken_into_batch();
  std::vector<std::string> env;
  var(env, "VANTOK_AREA", s.area(plan.area).tag);
  var(env, "VANTOK_FILE", plan.name);
  var(env, "VANTOK_PATH", plan.file.host_path());
  var(env, "VANTOK_TICKET", ticket);
  var(env, "VANTOK_DESC", t.desc);
  var(env, "VANTOK_LFILE", t.long_name);
  var(env, "VANTOK_FROM", t.from);
  var(env, "VANTOK_ORIGIN", t.origin);
  var(env, "VANTOK_REPLACES", t.replaces);
  var(env, "VANTOK_SIZE", std::to_string(plan.status.size));
  var(env, "VANTOK_CRC", t.crc ? strf("%08" PRIX32, *t.crc) : "");
  result<command_outcome> ran =
      run_command(command_words(command), env, &plan.file, s.hook_seconds);
  if (!ran)
    return verdict{ticket_outcome::kept,
                   strf("Could not run the ACCEPT command (%s) for %s: %s, %s; "
                        "set ACCEPT in VANTOK.INI to a program that runs.",
                        command.c_str(), plan.source.c_str(),
                        ran.error().text.c_str(), ran.error().cause().c_str())};
  if (ran->status == 0 && !ran->timed_out) return taken_into_batch();
  verdict refusal{
      ticket_outcome::refused,
      strf("The ACCEPT command refused %s: it %s; once it accepts "
           "the file, vantokutil retry puts the ticket back.",
           plan.source.c_str(), ending(*ran, s.hook_seconds).c_str())};
  refusal.reason = ticket_reason::accept_refused;
  return refusal;
}

void filed_hook(const settings& s, const entry& e, const events& ev) {
  const std::string& command = s.filed_of(e.area);
  if (command.empty()) return;
  std::vector<std::string> env;
  var(env, "VANTOK_AREA", s.area(e.area).tag);
  var(env, "VANTOK_FILE", e.file);
  var(env, "VANTOK_PATH", e.destination);
  var(env, "VANTOK_TICKET", e.ticket);
  var(env, "VANTOK_DESC", e.desc);
  var(env, "VANTOK_DIR", std::to_string(e.dirnum));
  result<command_outcome> ran =
      run_command(command_words(command), env, nullptr, s.hook_seconds);
  if (!ran)
    ev.logf(
        "Could not run the FILED command (%s) for %s: %s, %s; the "
        "file stays filed, set FILED in VANTOK.INI to a program "
        "that runs.",
        command.c_str(), e.destination.c_str(), ran.error().text.c_str(),
        ran.error().cause().c_str());
  else if (ran->status != 0 || ran->timed_out)
    ev.logf("The FILED command for %s %s; the file stays filed.",
            e.destination.c_str(), ending(*ran, s.hook_seconds).c_str());
}

}  // namespace vantok::intake
