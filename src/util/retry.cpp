// Refused tickets tried again: each .BAD of the tick directory decided as a
// run decides it, and put back as a ticket when a run would now file it.
#include <string>
#include <vector>

#include "tool.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// The ticket name a .BAD had before it was refused.
std::string tic_path(const std::string& bad) {
  std::string_view dir, name;
  dos_split_last(bad, dir, name);
  return std::string(dir) + std::string(name.substr(0, name.rfind('.'))) +
         ".TIC";
}

bool wanted(const std::vector<std::string>& tags, const std::string& area) {
  if (tags.empty()) return true;
  for (const std::string& tag : tags)
    if (same_name(tag, area)) return true;
  return false;
}

// What the run would say of a ticket it would not file.
std::string why_not(const ticket_plan& p) {
  std::string why = p.refusal.empty() ? p.cause : p.refusal;
  if (why.ends_with('.')) why.pop_back();
  return why;
}

}  // namespace

int retry_refused(const retry_options& options, tool_report& report,
                  std::string& why) {
  // Renamed only while no run is at work, so that a run never meets a
  // ticket coming back halfway through its walk.
  dos_lock lock;
  int status = 0;  // the lock's, when it stopped the start-up
  start_request request;
  request.board_loaded = [&](const bbs_board&) {
    if (!options.dry_run) {
      if (!lock_out_runs(lock, why, status)) return false;
    }
    // Deciding writes nothing, not even the log a failed read would go to.
    od_control().od_logfile_enabled = false;
    od_control().od_no_screen = true;
    return true;
  };
  std::vector<start_fault> faults;
  result<run_setup> loaded = load_run(request, faults);
  if (!loaded) {
    if (status != 0) return status;
    const failure& f = faults.back().cause;
    if (faults.back().path == "VANTOK.INI") {
      why = f.text + " (" + dos_strerror(f.err) + ")";
    } else {
      why = f.text.substr(0, f.text.find('\n')) +
            " Run vantokutil retry in the BBS's main directory, or name it "
            "with --bbs DIR.";
    }
    return 1;
  }
  const bbs_board& board = loaded->board();
  const settings& run_settings = loaded->settings();
  // A run stops at a tick directory that is not one of its own; so does
  // this, before it puts any ticket back there.
  dos_looks looks;
  if (std::string own = tick_dir_finding(board, run_settings, looks);
      !own.empty()) {
    why = own;
    return 1;
  }
  result<dos_pinned_dir> tick_pin = pin_tick_dir(run_settings);
  if (!tick_pin) {
    why = tick_pin.error().text;
    return 1;
  }

  const std::string pattern = run_settings.tick_dir + "*.BAD";
  std::vector<dos_found> found;
  if (!dos_find(pattern, dos_attr_normal, found)) {
    why = "cannot search " + pattern + ": " + dos_strerror(dos_last_error());
    return 1;
  }
  intake_context context = make_intake_context(board, run_settings);
  // The Crc is checked by reading the file, as a dry run does: a ticket the
  // copy would refuse again is not put back.
  context.dry_run = true;
  // Deciding tells nobody anything: the lines below say what it found.
  const events unheard(nullptr);
  int taken = 0, tried = 0;
  for (const dos_found& f : found) {
    const std::string bad = run_settings.tick_dir + f.name;
    const std::string tic = tic_path(bad);
    dos_file stream = dos_open(bad, dos_read | dos_text | dos_regular);
    ticket t;
    std::string outcome;
    // For scripts: what became of it (stays, back, would go back), what a
    // run would now do with it, and why.
    std::string fate = "stays", now = "filed", cause;
    if (!stream || !read_ticket(stream, tic, run_settings, t, unheard)) {
      if (!options.tags.empty()) continue;  // its area cannot be told
      now = "unreadable";
      cause = "cannot be read (" + dos_strerror(dos_last_error()) + ")";
      outcome = "stays: " + cause;
    } else {
      if (!wanted(options.tags, t.area)) continue;
      dos_status status{};
      const bool known = stream.status(status);
      stream.close();
      ticket_plan p = plan_ticket(tic, t, context, known ? &status : nullptr);
      p.file.close();
      if (p.outcome != ticket_outcome::filed) {
        const char* said =
            p.outcome == ticket_outcome::refused ? "refused again"
            : p.outcome == ticket_outcome::kept  ? "a run would keep it"
                                                 : "a duplicate";
        now = outcome_name(p.outcome);
        cause = why_not(p);
        outcome =
            "stays: " + std::string(said) + (cause.empty() ? "" : ": " + cause);
      } else if (exist(tic)) {
        cause = "it would be filed, but " + tic +
                " is taken; rename one of the two";
        outcome = "stays: " + cause;
      } else if (options.dry_run) {
        fate = "would go back";
        cause = p.cause;
        outcome = "would go back to " + tic + ": filed " + p.cause;
        ++taken;
      } else if (!dos_rename(bad, tic)) {
        cause = "cannot be renamed to " + tic + " (" +
                dos_strerror(dos_last_error()) + ")";
        outcome = "stays: " + cause;
      } else {
        fate = "back";
        cause = p.cause;
        outcome = "back to " + tic + ": filed " + p.cause + " by the next run";
        ++taken;
      }
    }
    ++tried;
    // Names and fields from the tick directory: shown, never acted on.
    report.lines.push_back(
        inert_text(strf("%-12s %-8s %-12s %s", f.name.c_str(), t.area.c_str(),
                        t.file.c_str(), outcome.c_str())));
    report.objects.push_back({{"kind", "ticket"},
                              {"ticket", json_text(f.name)},
                              {"area", json_text(t.area)},
                              {"file", json_text(t.file)},
                              {"outcome", fate},
                              {"now", now},
                              {"cause", json_text(cause)},
                              {"tic", json_text(tic)}});
  }
  if (options.dry_run)
    report.lines.push_back(
        strf("Dry run: %d of %d refused tickets would go back to "
             ".TIC; nothing was changed.",
             taken, tried));
  else
    report.lines.push_back(
        strf("%d of %d refused tickets back to .TIC%s", taken, tried,
             taken > 0 ? "; the next run files them." : "."));
  report.objects.push_back({{"kind", "totals"},
                            {"tickets", tried},
                            {"back", taken},
                            {"dry_run", options.dry_run}});
  return 0;
}

bool lock_out_runs(dos_lock& lock, std::string& why, int& status) {
  lock = dos_try_lock(run_lock_file);
  if (lock.held()) return true;
  why = lock.state() == dos_lock_busy
            ? strf("%s is held by a run of VANTOK; nothing done", run_lock_file)
            : strf("%s: cannot lock: %s; nothing done", run_lock_file,
                   dos_strerror(lock.error()).c_str());
  status = lock.state() == dos_lock_busy ? 4 : 1;
  return false;
}

}  // namespace vantok
