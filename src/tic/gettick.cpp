// The walk over the tick directory: one ticket after another, decided as
// met; the files to be filed go in batches.
#include <cerrno>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "batch.h"
#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {

namespace intake {

void tally::settle(const std::string& ticket, const verdict& v) {
  ticket_outcome counted = v.outcome;
  if (decide_only) {
    counts.add(counted);
    return;
  }
  if (v.outcome == ticket_outcome::kept && !v.why.empty()) {
    told.log_mendable(strf("%s Kept for a later run.", v.why.c_str()),
                      v.mend, v.mend_path, v.mend_err);
  } else if (v.outcome == ticket_outcome::refused) {
    // A refused ticket that cannot be renamed stays for a later run.
    const std::string bad = bad_path(ticket);
    if (dos_rename(ticket, bad)) {
      told.log_mendable(strf("%s Renamed to %s.", v.why.c_str(), bad.c_str()),
                        v.mend, v.mend_path, v.mend_err);
    } else {
      // Renamed in the tick directory: its permissions may be the cause.
      const int err = dos_last_error();
      std::string_view dir, name;
      dos_split_last(ticket, dir, name);
      const bool denied = err == EACCES || err == EPERM || err == EROFS;
      told.log_mendable(
          strf("%s Could not rename %s to %s: %s. Kept for a later run.",
               v.why.c_str(), ticket.c_str(), bad.c_str(),
               dos_strerror(err).c_str()),
          denied ? mend_kind::write : v.mend,
          denied ? dir : std::string_view(v.mend_path), err);
      counted = ticket_outcome::kept;
      ++failed;
    }
  }
  if (v.outcome == ticket_outcome::kept && v.failure) ++failed;
  counts.add(counted);
}

}  // namespace intake

namespace {

// The tickets listed at a time: some 1.5 MiB of names at most, each part's
// listing one more read of the tick directory.
constexpr size_t tickets_per_part = 16384;

// Whether a ticket kept for this reason waits because something failed,
// not for its file or for the mailer to finish it.
bool kept_by_failure(ticket_reason reason) {
  return reason != ticket_reason::not_received &&
         reason != ticket_reason::arriving &&
         reason != ticket_reason::caller_in_area;
}

}  // namespace

namespace intake {

// The batch of a walk that only decides (a dry run): it takes what a batch
// would take, with the room a batch counts in each database, and files,
// writes and keeps nothing. The walk is the run's own.
class decide_only_batch {
 public:
  decide_only_batch(const bbs_board& board, const settings& s, const char*,
                    tally& tally, const events&)
      : settings_(s), tally_(tally), room_(board) {}

  step resume() { return step::done; }
  bool takes(const std::string&) const { return false; }
  bool full() const { return false; }
  step run() { return step::done; }
  verdict add(const std::string& ticket, const dos_status*,
              const struct ticket&, ticket_plan& plan) {
    plan = with_room(std::move(plan), ticket, settings_, room_);
    if (plan.outcome != ticket_outcome::filed)
      return {plan.outcome, plan.refusal, kept_by_failure(plan.reason)};
    tally_.counts.add(ticket_outcome::filed);
    return taken_into_batch();
  }
  verdict add_duplicate(const std::string&, const dos_status*,
                        const struct ticket&, ticket_plan&) {
    tally_.counts.add(ticket_outcome::duplicate);
    return taken_into_batch();
  }

 private:
  const settings& settings_;
  tally& tally_;
  database_room room_;
};

// One walk of the tick directory: today's date, the outcomes of its
// tickets and the batch they are filed in (or, deciding only, the batch
// that files nothing), owned by gettick for the walk.
template <class Batch>
class session {
 public:
  static constexpr bool decide_only = std::is_same_v<Batch, decide_only_batch>;

  session(const bbs_board& board, const settings& s, const events& ev)
      : board_(board),
        settings_(s),
        events_(ev),
        tally_{.told = ev, .decide_only = decide_only},
        batch_(board, s, today_, tally_, ev) {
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
  step take(const dos_found& found);
  // The plan of the ticket at path as read; the batch is filed first when
  // one of its tickets takes the same name.
  step plan(const std::string& path, const ticket& t, const dos_status* status,
            ticket_plan& plan);
  // A ticket that is there but cannot be opened (err): told with its cause
  // and counted kept. It may be the mailer's still (its permission bits
  // not yet set), so the run is not failed for it.
  void unreadable(const dos_found& found, int err);
  // Tells what becomes of the ticket found, as written in t.
  void decided(const dos_found& found, const ticket& t, ticket_outcome outcome,
               const std::string& cause) const;
  // Shows a ticket's area, file and description as it is taken.
  void show(const ticket& t, int area) const;
  // The batch takes what it is given while it has room.
  step next() { return batch_.full() ? batch_.run() : step::done; }

  const bbs_board& board_;
  const settings& settings_;
  const events& events_;
  char today_[9] = {};
  tally tally_;
  std::optional<intake_context> context_;  // made once tickets are found
  Batch batch_;
};

template <class Batch>
step session<Batch>::walk(const std::vector<dos_found>& found) {
  // Made once, with the first part of the tickets.
  if (!context_) {
    context_.emplace(make_intake_context(board_, settings_));
    context_->dry_run = decide_only;
    for (const std::string& note : context_->notes) events_.log(note);
    // Deciding only, each decision looks at the disk.
    if constexpr (!decide_only) context_->aliases = &batch_.aliases();
  }
  for (const dos_found& f : found)
    if (const step going = take(f); going != step::done) return going;
  return batch_.run();
}

template <class Batch>
step session<Batch>::plan(const std::string& path, const ticket& t,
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
  for (const std::string& note : plan.notes) events_.log(note);
  return step::done;
}

template <class Batch>
void session<Batch>::decided(const dos_found& found, const ticket& t,
                             ticket_outcome outcome,
                             const std::string& cause) const {
  events_.tell({.kind = event_kind::decided,
                .text = cause,
                .ticket = found.name,
                .area = t.area,
                .file = t.file,
                .outcome = outcome});
}

template <class Batch>
void session<Batch>::show(const ticket& t, int area) const {
  events_.tell({.kind = event_kind::ticket_taken,
                .area = area >= 0 ? std::string_view(settings_.area(area).tag)
                                  : std::string_view(t.area),
                .file = t.file,
                .desc = t.desc,
                .number = area});
}

template <class Batch>
void session<Batch>::unreadable(const dos_found& found, int err) {
  const std::string path = settings_.tick_dir + found.name;
  ++tally_.opened;
  decided(
      found, ticket(), ticket_outcome::kept,
      "cannot be opened (" + dos_strerror(err) + "); it stays for a later run");
  tally_.settle(path, {ticket_outcome::kept,
                       strf("Could not read %s: %s.", path.c_str(),
                            dos_strerror(err).c_str()),
                       false});
}

template <class Batch>
step session<Batch>::take(const dos_found& found) {
  const settings& s = settings_;
  const std::string path = s.tick_dir + found.name;
  dos_file stream = dos_open(path, dos_read | dos_text | dos_regular);
  if (!stream) {
    // Stays for the next run; one gone since the search was never there
    // (a dry run tells of it all the same).
    if (const int err = dos_last_error(); err != ENOENT || decide_only)
      unreadable(found, err);
    return step::done;
  }
  ++tally_.opened;
  ticket t;
  // The cause of a failed read is told by read_ticket.
  if (!read_ticket(stream, path, s, t, events_)) {
    decided(found, t, ticket_outcome::kept,
            "cannot be read (" + dos_strerror(dos_last_error()) +
                "); it stays for a later run");
    tally_.settle(path, {ticket_outcome::kept, ""});
    return step::done;
  }
  dos_status ticket_status{};
  const dos_status* status =
      stream.opened_status(ticket_status) ? &ticket_status : nullptr;
  stream.close();

  ticket_plan p;
  if (const step planned = plan(path, t, status, p); planned != step::done)
    return planned;
  show(t, p.area);
  verdict v{p.outcome, p.refusal, kept_by_failure(p.reason)};
  if (p.reason == ticket_reason::unknown_area)
    v = mendable(std::move(v), mend_kind::unknown_area, t.area);
  else if (p.reason == ticket_reason::not_a_link)
    v = mendable(std::move(v), mend_kind::link, t.from);
  // The area holds this very file (a run killed while replacing may have
  // left it so): the batch finishes the replacing, and ticket and file go.
  if (p.reason == ticket_reason::same_file) {
    v = batch_.add_duplicate(path, status, t, p);
  } else if (v.outcome == ticket_outcome::filed) {
    events_.tell(event_kind::copying);
    v = batch_.add(path, status, t, p);
  }
  // Taken into the batch, it has the outcome it was planned to; found
  // otherwise by trying, the batch's sentence says why.
  const bool taken = v.outcome == taken_into_batch().outcome;
  decided(found, t, taken ? p.outcome : v.outcome,
          taken || v.outcome == p.outcome ? p.cause : v.why);
  // Counted once the batch is filed.
  if (taken) return next();
  if (v.outcome == ticket_outcome::refused &&
      p.reason == ticket_reason::unknown_area)
    events_.tell(event_kind::unknown_area);
  tally_.settle(path, v);
  return next();
}

// The walk of either mode: the batch a run that ended early left, the
// tickets found, the closing count.
template <class Batch>
intake_result walk(const bbs_board& board, const settings& s,
                   const events& ev) {
  session<Batch> intake(board, s, ev);
  tally& tally = intake.outcomes();
  const auto ended = [&tally](bool end_run) {
    return intake_result{end_run, tally.failed, tally.counts};
  };
  const step resumed = intake.resume();
  if (resumed != step::done) {
    ++tally.failed;
    return ended(resumed == step::end_run);
  }
  const std::string pattern = s.tick_dir + "*.TIC";
  std::vector<dos_found> found;
  // The tickets in parts, in the order of their names, each part after the
  // last of the one before: memory stays the same for a tick directory of
  // any size.
  std::string after;
  for (bool more = true; more;) {
    // Each ticket is examined as it is opened.
    if (!dos_find_after(pattern, dos_find_names, after, tickets_per_part,
                        found, more)) {
      ev.tell({.kind = event_kind::search_failed,
               .text = pattern,
               .number = dos_last_error()});
      ++tally.failed;
      return ended(false);
    }
    if (found.empty()) break;
    after = found.back().name;
    const step walked = intake.walk(found);
    if (walked == step::end_run) return ended(true);
    // A batch that could not be finished keeps its tickets for the next
    // run, which finishes it from its journal: something failed.
    if (walked == step::stopped) {
      ++tally.failed;
      break;
    }
  }
  ev.tell({.kind = event_kind::walked,
           .number = static_cast<int>(found.size()),
           .opened = tally.opened,
           .counts = tally.counts});
  return ended(false);
}

}  // namespace intake

intake_result gettick(const bbs_board& board, const settings& s,
                      const events& ev, intake_mode mode) {
  return mode == intake_mode::decide_only
             ? intake::walk<intake::decide_only_batch>(board, s, ev)
             : intake::walk<intake::batch>(board, s, ev);
}

}  // namespace vantok
