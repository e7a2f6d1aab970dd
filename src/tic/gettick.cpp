// The walk over the tick directory: one ticket after another.
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/globals.h"
#include "vantok/kit.h"
#include "vantok/screen.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {

int16_t num_done = 0;

namespace {

// The ticket's path with its extension replaced by BAD: same directory,
// same base name.
std::string bad_path(const std::string& path) {
  size_t sep = path.find_last_of("\\/:");
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) dot = path.size();
  return path.substr(0, dot) + ".BAD";
}

// Renames a refused ticket to .BAD; true when it was renamed, otherwise the
// failure is logged and the ticket stays for the next run.
bool rename_bad(const std::string& path, const std::string& bad) {
  if (dos_rename(path, bad)) return true;
  od_log_printf("Could not rename %s to %s.", path.c_str(), bad.c_str());
  return false;
}

// Shows a ticket's area, file and description as it is taken.
void show(const ticket_decision& d) {
  bnw(&w2, d.area >= 0 ? areas[d.area] : d.t.area.c_str(), 10, 2);
  if (d.area < 0) return;
  bnw(&w2, d.t.file.c_str(), 10, 4);
  bnw(&w2, d.t.desc.c_str(), 10, 6);
}

}  // namespace

namespace intake {

void refuse_ticket(const std::string& ticket, const std::string& why) {
  std::string bad = bad_path(ticket);
  if (rename_bad(ticket, bad))
    od_log_printf("%s Renamed to %s.", why.c_str(), bad.c_str());
  else
    od_log_printf("%s", why.c_str());
}

}  // namespace intake

namespace {

// Takes one ticket: refused and kept ones are settled at once, a file to
// be filed joins the batch. False when nothing more may be filed.
bool take_ticket(const std::string& path, const intake_context& context,
                 intake::batch& batch) {
  ticket_decision d;
  if (!decide_ticket(path, context, d)) return true;
  ++num_done;
  show(d);
  std::string why = d.why;
  ticket_outcome outcome = d.outcome;
  if (outcome == ticket_outcome::file) {
    action(0);
    outcome = batch.add(path, d, why);
  }
  if (outcome == ticket_outcome::refuse) {
    if (d.area < 0) action(2);
    intake::refuse_ticket(path, why);
  } else if (outcome == ticket_outcome::keep && !why.empty()) {
    od_log_printf("%s", why.c_str());
  }
  return !batch.full() || batch.run();
}

}  // namespace

void gettick() {
  format_date(date, dos_time());
  num_done = 0;
  draw_screen();

  // What a run that ended early left is finished first: its tickets are
  // then gone or waiting as any others.
  if (!intake::resume_batch()) return;
  const std::string pattern = strf("%s*.TIC", tickdir);
  std::vector<dos_found> found;
  if (!dos_find(pattern, dos_attr_normal, found)) {
    od_log_printf("Could not search %s: %s", pattern.c_str(),
                  dos_strerror(dos_last_error()).c_str());
    return;
  }
  if (found.empty()) return;
  const intake_context context = make_intake_context();
  intake::batch batch;
  bool going = true;
  for (const dos_found& f : found) {
    going = take_ticket(std::string(tickdir) + f.name, context, batch);
    if (!going) break;
  }
  if (going) batch.run();
  od_log_printf("Processed %d files", num_done);
}

}  // namespace vantok
