// The decision on a ticket, made before anything is touched: the run acts
// on it, and --dry-run shows it without acting.
#include <string>
#include <vector>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/globals.h"
#include "vantok/kit.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {

ticket_counts counts;

void ticket_counts::add(ticket_outcome outcome) {
  switch (outcome) {
    case ticket_outcome::filed:
      ++filed;
      break;
    case ticket_outcome::kept:
      ++kept;
      break;
    case ticket_outcome::refused:
      ++refused;
      break;
    case ticket_outcome::duplicate:
      ++duplicates;
      break;
  }
}

const char* outcome_name(ticket_outcome outcome) {
  switch (outcome) {
    case ticket_outcome::filed:
      return "filed";
    case ticket_outcome::kept:
      return "kept";
    case ticket_outcome::refused:
      return "refused";
    case ticket_outcome::duplicate:
      return "duplicate";
  }
  return "?";
}

std::string bad_path(const std::string& path) {
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  return std::string(dir) + std::string(name.substr(0, name.rfind('.'))) +
         ".BAD";
}

namespace {

ticket_plan decided(ticket_plan p, ticket_outcome outcome, ticket_reason reason,
                    std::string cause) {
  p.outcome = outcome;
  p.reason = reason;
  p.cause = std::move(cause);
  return p;
}

// The area a tag names: the last entry of the table with that tag; read by
// keyword, without regard to case.
int find_area(const std::string& tag) {
  int area = -1;
  for (int i = 0; i < num_areas; ++i) {
    bool same = tickets == ticket_reading::keywords ? same_name(areas[i], tag)
                                                    : tag == areas[i];
    if (same) area = i;
  }
  return area;
}

}  // namespace

ticket_plan plan_ticket(const std::string& path, const ticket& t) {
  ticket_plan p;
  const std::string bad = bad_path(path);
  // A ticket that cannot be meant, or does not come from a link, is refused
  // whatever it names.
  p.refusal = t.fault.empty() ? link_refusal(t) : t.fault;
  if (!p.refusal.empty())
    return decided(
        p, ticket_outcome::refused,
        t.fault.empty() ? ticket_reason::not_a_link : ticket_reason::bad_ticket,
        p.refusal + "; the ticket goes to " + bad);
  p.area = find_area(t.area);
  if (p.area < 0)
    return decided(p, ticket_outcome::refused, ticket_reason::unknown_area,
                   strf("no area has the tag %s; the ticket goes to %s",
                        t.area.c_str(), bad.c_str()));
  const dir_rec* dir = find_dir(areadir[p.area]);
  if (dir == nullptr)
    return decided(p, ticket_outcome::refused, ticket_reason::no_directory,
                   strf("directory %d of the area %s does not exist; the "
                        "ticket goes to %s",
                        areadir[p.area], areas[p.area], bad.c_str()));
  // The ticket comes from the network: its file line must never steer a
  // path out of the tick and area directories.
  if (unsafe_file_name(t.file.c_str()))
    return decided(p, ticket_outcome::refused, ticket_reason::unsafe_name,
                   strf("the file name %s would name another directory; the "
                        "ticket goes to %s",
                        t.file.c_str(), bad.c_str()));
  p.source = std::string(tickdir) + t.file;
  p.name = t.file;
  p.destination = std::string(field_text(dir->path)) + board_file_name(p.name);
  if (!exist(p.source))
    return decided(
        p, ticket_outcome::refused, ticket_reason::not_received,
        strf("%s was not received; the ticket is deleted", p.source.c_str()));
  if (tickets == ticket_reading::keywords) {
    check_ticket(t, *dir, p);
    p.destination =
        std::string(field_text(dir->path)) + board_file_name(p.name);
    if (p.reason == ticket_reason::same_file)
      return decided(p, p.outcome, p.reason,
                     strf("%s holds the same file; the ticket and the file "
                          "are deleted",
                          p.destination.c_str()));
    if (p.reason == ticket_reason::unreadable)
      return decided(p, p.outcome, p.reason,
                     p.refusal + "; it stays for a later run");
    if (p.reason != ticket_reason::none)
      return decided(p, p.outcome, p.reason,
                     p.refusal + "; the ticket goes to " + bad);
  } else if (board_file_there(p.destination)) {
    return decided(p, ticket_outcome::duplicate, ticket_reason::already_there,
                   strf("%s already exists; the ticket is deleted, the file "
                        "stays",
                        p.destination.c_str()));
  }
  return decided(
      p, ticket_outcome::filed, ticket_reason::none,
      strf("into %s (directory %d)", std::string(field_text(dir->path)).c_str(),
           areadir[p.area]));
}

int dry_run_tickets() {
  const std::string pattern = strf("%s*.TIC", tickdir);
  std::vector<dos_found> found;
  if (!dos_find(pattern, dos_attr_normal, found)) {
    od_stderr_printf("vantok: cannot search %s: %s\n", pattern.c_str(),
                     dos_strerror(dos_last_error()).c_str());
    return 0;
  }
  ticket_counts seen;
  for (const dos_found& f : found) {
    const std::string path = std::string(tickdir) + f.name;
    ticket t;
    ticket_plan p;
    dos_file stream = dos_open(path, dos_read | dos_text);
    if (!stream) {
      p.reason = ticket_reason::unreadable;
      p.cause = "cannot be opened (" + dos_strerror(dos_last_error()) +
                "); it stays for a later run";
    } else if (!read_ticket(stream, path, t)) {
      p.reason = ticket_reason::unreadable;
      p.cause = "cannot be read (" + dos_strerror(dos_last_error()) +
                "); it stays for a later run";
    } else {
      p = plan_ticket(path, t);
    }
    seen.add(p.outcome);
    od_printf("%-12s %-8s %-12s %s: %s\n", f.name.c_str(), t.area.c_str(),
              t.file.c_str(), outcome_name(p.outcome), p.cause.c_str());
  }
  od_printf(
      "Dry run: filed %d, kept %d, refused %d, duplicates %d; nothing was "
      "changed.\n",
      seen.filed, seen.kept, seen.refused, seen.duplicates);
  return seen.refused;
}

}  // namespace vantok
