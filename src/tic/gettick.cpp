// The walk over the tick directory: one ticket after another, decided as
// met; the files to be filed go in batches.
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/screen.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {

namespace intake {

void tally::settle(const std::string& ticket, const verdict& v) {
  ticket_outcome counted = v.outcome;
  if (v.outcome == ticket_outcome::kept && !v.why.empty()) {
    od_log_printf("%s Kept for a later run.", v.why.c_str());
  } else if (v.outcome == ticket_outcome::refused) {
    // A refused ticket that cannot be renamed stays for a later run.
    const std::string bad = bad_path(ticket);
    if (dos_rename(ticket, bad)) {
      od_log_printf("%s Renamed to %s.", v.why.c_str(), bad.c_str());
    } else {
      od_log_printf("%s Could not rename %s to %s: %s. Kept for a later run.",
                    v.why.c_str(), ticket.c_str(), bad.c_str(),
                    dos_strerror(dos_last_error()).c_str());
      counted = ticket_outcome::kept;
      ++failed;
    }
  }
  if (v.outcome == ticket_outcome::kept && v.failure) ++failed;
  counts.add(counted);
}

}  // namespace intake

namespace {

// Whether a ticket kept for this reason waits because something failed,
// not for its file or for the mailer to finish it.
bool kept_by_failure(ticket_reason reason) {
  return reason != ticket_reason::not_received &&
         reason != ticket_reason::arriving &&
         reason != ticket_reason::caller_in_area;
}

// Shows a ticket's area, file and description as it is taken.
void show(const settings& s, const ticket& t, int area) {
  bnw(&progress_window(), area >= 0 ? s.area(area).tag.c_str() : t.area.c_str(),
      10, 2);
  if (area < 0) return;
  bnw(&progress_window(), t.file.c_str(), 10, 4);
  bnw(&progress_window(), t.desc.c_str(), 10, 6);
}

}  // namespace

namespace intake {

// One run's ticket intake: today's date, the outcomes of its tickets and
// the batch they are filed in, owned by gettick for the run.
class session {
 public:
  session(const bbs_board& board, const settings& s)
      : board_(board), settings_(s), batch_(board, s, today_, tally_) {
    format_date(today_, dos_time());
  }

  // What a run that ended early left is finished first: its tickets are
  // then gone or waiting as any others.
  step resume() { return batch_.resume(); }
  // Walks the tickets found in the tick directory, then files what the
  // batch holds.
  step walk(const std::vector<dos_found>& found);
  tally& outcomes() { return tally_; }

 private:
  // Takes one ticket: refused and kept ones are done with at once, a file
  // to be filed joins the batch. stopped or end_run (as the batch's run
  // gives them) when nothing more may be filed.
  step take(const std::string& path);
  // The plan of the ticket at path as read; the batch is filed first when
  // one of its tickets takes the same name.
  step plan(const std::string& path, const ticket& t, const dos_status* status,
            ticket_plan& plan);
  // A ticket that is there but cannot be opened: logged with its cause and
  // counted kept. It may be the mailer's still (its permission bits not
  // yet set), so the run is not failed for it.
  void unreadable(const std::string& path);
  // The batch takes what it is given while it has room.
  step next() { return batch_.full() ? batch_.run() : step::done; }

  const bbs_board& board_;
  const settings& settings_;
  char today_[9] = {};
  tally tally_;
  std::optional<intake_context> context_;  // made once tickets are found
  batch batch_;
};

step session::walk(const std::vector<dos_found>& found) {
  context_.emplace(make_intake_context(board_, settings_));
  context_->aliases = &batch_.aliases();
  for (const dos_found& f : found)
    if (const step going = take(settings_.tick_dir + f.name);
        going != step::done)
      return going;
  return batch_.run();
}

step session::plan(const std::string& path, const ticket& t,
                   const dos_status* status, ticket_plan& plan) {
  plan = plan_ticket(path, t, *context_, status);
  // A name that a ticket of this batch takes already: decided again once
  // the batch is filed (a long name then gets the next free alias; the same
  // name is then what the area holds).
  if (plan.outcome == ticket_outcome::filed && batch_.takes(plan.destination)) {
    plan.file.close();
    const step ran = batch_.run();
    if (ran != step::done) return ran;
    plan = plan_ticket(path, t, *context_, status);
  }
  return step::done;
}

void session::unreadable(const std::string& path) {
  const int err = dos_last_error();
  ++tally_.opened;
  tally_.settle(path, {ticket_outcome::kept,
                       strf("Could not read %s: %s.", path.c_str(),
                            dos_strerror(err).c_str()),
                       false});
}

step session::take(const std::string& path) {
  const settings& s = settings_;
  dos_file stream = dos_open(path, dos_read | dos_text | dos_regular);
  if (!stream) {
    // Stays for the next run; one gone since the search was never there.
    if (dos_last_error() != ENOENT) unreadable(path);
    return step::done;
  }
  ++tally_.opened;
  ticket t;
  // The cause of a failed read is logged by read_ticket.
  if (!read_ticket(stream, path, s, t)) {
    tally_.settle(path, {ticket_outcome::kept, ""});
    return step::done;
  }
  dos_status ticket_status{};
  const dos_status* status =
      stream.status(ticket_status) ? &ticket_status : nullptr;
  stream.close();

  ticket_plan p;
  if (const step planned = plan(path, t, status, p); planned != step::done)
    return planned;
  show(s, t, p.area);
  verdict v{p.outcome, p.refusal, kept_by_failure(p.reason)};
  // The area holds this very file (a run killed while replacing may have
  // left it so): the batch finishes the replacing, and ticket and file go.
  if (p.reason == ticket_reason::same_file) {
    v = batch_.add_duplicate(path, status, t, p);
    if (v.outcome == ticket_outcome::filed) return next();
  } else if (v.outcome == ticket_outcome::filed) {
    action(0);
    v = batch_.add(path, status, t, p);
  }
  // Counted once the batch is filed.
  if (v.outcome == ticket_outcome::filed) return next();
  if (v.outcome == ticket_outcome::refused &&
      p.reason == ticket_reason::unknown_area)
    action(2);
  tally_.settle(path, v);
  return next();
}

}  // namespace intake

namespace {

// Tells the caller, however the walk ends, how many tickets something
// failed for.
struct failures_told {
  const intake::tally& tally;
  int* failed;
  ~failures_told() {
    if (failed != nullptr) *failed = tally.failed;
  }
};

}  // namespace

bool gettick(const bbs_board& board, const settings& s, int* failed) {
  intake::session intake(board, s);
  intake::tally& tally = intake.outcomes();
  const failures_told told{tally, failed};
  const intake::step resumed = intake.resume();
  if (resumed != intake::step::done) {
    ++tally.failed;
    return resumed != intake::step::end_run;
  }
  const std::string pattern = s.tick_dir + "*.TIC";
  std::vector<dos_found> found;
  if (!dos_find(pattern, dos_attr_normal, found)) {
    od_log_printf("Could not search %s: %s", pattern.c_str(),
                  dos_strerror(dos_last_error()).c_str());
    ++tally.failed;
    return true;
  }
  if (found.empty()) return true;
  const intake::step walked = intake.walk(found);
  if (walked == intake::step::end_run) return false;
  // A batch that could not be finished keeps its tickets for the next run,
  // which finishes it from its journal: something failed.
  if (walked == intake::step::stopped) ++tally.failed;
  const ticket_counts& counts = tally.counts;
  od_log_summary("Processed %d files", tally.opened);
  od_log_summary("Filed %d, kept %d, refused %d, duplicates %d", counts.filed,
                 counts.kept, counts.refused, counts.duplicates);
  return true;
}

}  // namespace vantok
