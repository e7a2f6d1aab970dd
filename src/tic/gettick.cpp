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

bool tally::refuse(const std::string& ticket, const std::string& why) {
  const std::string bad = bad_path(ticket);
  if (!dos_rename(ticket, bad)) {
    od_log_printf("%s Could not rename %s to %s: %s. Kept for a later run.",
                  why.c_str(), ticket.c_str(), bad.c_str(),
                  dos_strerror(dos_last_error()).c_str());
    counts.add(ticket_outcome::kept);
    ++failed;
    return false;
  }
  od_log_printf("%s Renamed to %s.", why.c_str(), bad.c_str());
  counts.add(ticket_outcome::refused);
  return true;
}

void tally::keep(const std::string& why, bool failure) {
  if (!why.empty()) od_log_printf("%s Kept for a later run.", why.c_str());
  counts.add(ticket_outcome::kept);
  if (failure) ++failed;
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

// Whether a ticket kept for this reason waits because something failed,
// not for its file or for the mailer to finish it.
bool kept_by_failure(ticket_reason reason) {
  return reason != ticket_reason::not_received &&
         reason != ticket_reason::arriving;
}

// A ticket that is there but cannot be opened: logged with its cause and
// counted kept. It may be the mailer's still (its permission bits not yet
// set), so the run is not failed for it.
void unreadable_ticket(const std::string& path, intake::tally& tally) {
  const int err = dos_last_error();
  ++tally.opened;
  tally.keep(strf("Could not read %s: %s.", path.c_str(),
                  dos_strerror(err).c_str()),
             false);
}

// A duplicate's ticket, then its file, removed. When the ticket cannot go,
// both stay (kept, one line naming the cause; false); when the file cannot
// go after it, the line says so and the run does not end as a success.
bool remove_duplicate(const std::string& path, const ticket_plan& plan,
                      const area_setting& area, intake::tally& tally) {
  if (!dos_delete(path)) {
    tally.keep(strf("Duplicate %s for the area %s (same name and CRC): could "
                    "not delete %s: %s.",
                    plan.name.c_str(), area.tag.c_str(), path.c_str(),
                    dos_strerror(dos_last_error()).c_str()));
    return false;
  }
  if (!dos_delete(plan.source)) {
    od_log_printf("Could not delete %s: %s", plan.source.c_str(),
                  dos_strerror(dos_last_error()).c_str());
    ++tally.failed;
  }
  return true;
}

// The lines that describe the file: the ticket's description (Desc, or the
// Ldesc lines), else a ZIP's FILE_ID.DIZ when DIZ = YES, else "No
// description". The first goes to the database.
std::vector<std::string> description_lines(const ticket& t, bool diz,
                                           const std::string& source) {
  if (!t.desc.empty()) {
    // Made from the Ldesc lines, it is announced as those lines.
    std::string joined;
    for (const std::string& l : t.ldesc)
      if (!l.empty()) joined += (joined.empty() ? "" : " ") + l;
    std::vector<std::string> lines;
    if (t.desc != joined) lines.push_back(t.desc);
    for (const std::string& l : t.ldesc) lines.push_back(l);
    if (lines[0].empty()) lines.erase(lines.begin());
    return lines;
  }
  if (diz) {
    std::vector<std::string> lines = diz_lines(source);
    if (!lines.empty()) return lines;
  }
  return {"No description"};
}

// Shows a ticket's area, file and description as it is taken.
void show(const settings& s, const ticket& t, int area) {
  bnw(&progress_window(), area >= 0 ? s.area(area).tag.c_str() : t.area.c_str(),
      10, 2);
  if (area < 0) return;
  bnw(&progress_window(), t.file.c_str(), 10, 4);
  bnw(&progress_window(), t.desc.c_str(), 10, 6);
}

// Takes one ticket: refused and kept ones are done with at once, a file to
// be filed joins the batch. stopped or end_run (as the batch's run gives
// them) when nothing more may be filed.
intake::step take_ticket(const std::string& path, const intake_context& context,
                         intake::batch& batch, intake::tally& tally) {
  const settings& s = context.settings;
  dos_file stream = dos_open(path, dos_read | dos_text);
  if (!stream) {
    // Stays for the next run; one gone since the search was never there.
    if (dos_last_error() != ENOENT) unreadable_ticket(path, tally);
    return intake::step::done;
  }
  ++tally.opened;
  ticket t;
  // The cause of a failed read is logged by read_ticket.
  if (!read_ticket(stream, path, s, t)) {
    tally.keep("");
    return intake::step::done;
  }
  dos_status ticket_status{};
  const dos_status* status =
      stream.status(ticket_status) ? &ticket_status : nullptr;
  stream.close();

  ticket_plan plan = plan_ticket(path, t, context, status);
  // A name that a ticket of this batch takes already: decided again once
  // the batch is filed (a long name then gets the next free alias; the same
  // name is then what the area holds).
  if (plan.outcome == ticket_outcome::filed && batch.takes(plan.destination)) {
    plan.file.close();
    const intake::step ran = batch.run();
    if (ran != intake::step::done) return ran;
    plan = plan_ticket(path, t, context, status);
  }
  show(s, t, plan.area);
  std::string why = plan.refusal;
  ticket_outcome outcome = plan.outcome;
  if (plan.reason == ticket_reason::same_file) {
    // The area holds this very file (a run killed while replacing may
    // have left it so): finish the replacing; ticket and file go.
    const area_setting& area = s.area(plan.area);
    if (plan.replaces)
      intake::remove_area_files(context.board, area.directory,
                                t.replaces.c_str(), plan.name.c_str(),
                                area.tag.c_str());
    plan.file.close();
    if (!remove_duplicate(path, plan, area, tally))
      return batch.full() ? batch.run() : intake::step::done;
    od_log_printf(
        "Duplicate %s for the area %s (same name and CRC): %s and the file "
        "removed.",
        plan.name.c_str(), area.tag.c_str(), path.c_str());
    tally.count(ticket_outcome::duplicate);
    return batch.full() ? batch.run() : intake::step::done;
  }
  if (outcome == ticket_outcome::filed) {
    action(0);
    intake::filing f;
    f.keywords = s.reading == ticket_reading::keywords;
    f.lines = {t.desc};
    f.record_desc = t.desc;
    if (f.keywords) {
      f.lines = description_lines(t, s.diz, plan.source);
      if (f.record_desc.empty()) f.record_desc = f.lines[0];
      bnw(&progress_window(), f.record_desc.c_str(), 10, 6);
    }
    if (f.keywords && t.crc) f.want_crc = *t.crc;
    if (plan.replaces) f.replaces = t.replaces;
    outcome = batch.add(path, t, plan, f, why);
  }
  if (outcome == ticket_outcome::refused) {
    if (plan.reason == ticket_reason::unknown_area) action(2);
    tally.refuse(path, why);
  } else if (outcome == ticket_outcome::kept) {
    tally.keep(why, kept_by_failure(plan.reason));
  }
  return batch.full() ? batch.run() : intake::step::done;
}

}  // namespace

bool gettick(const bbs_board& board, const settings& s, int* failed) {
  char today[9];
  format_date(today, dos_time());
  intake::tally tally;
  const failures_told told{tally, failed};

  // What a run that ended early left is finished first: its tickets are
  // then gone or waiting as any others.
  const intake::step resumed = intake::resume_batch(board, s, today, tally);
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
  const intake_context context = make_intake_context(board, s);
  intake::batch batch(board, s, today, tally);
  intake::step going = intake::step::done;
  for (const dos_found& f : found) {
    going = take_ticket(s.tick_dir + f.name, context, batch, tally);
    if (going != intake::step::done) break;
  }
  if (going == intake::step::done) going = batch.run();
  if (going == intake::step::end_run) return false;
  const ticket_counts& counts = tally.counts;
  od_log_summary("Processed %d files", tally.opened);
  od_log_summary("Filed %d, kept %d, refused %d, duplicates %d", counts.filed,
                 counts.kept, counts.refused, counts.duplicates);
  return true;
}

}  // namespace vantok
