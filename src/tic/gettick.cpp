// The walk over the tick directory: one ticket after another.
#include <cstring>
#include <string>
#include <vector>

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

// Renames a refused ticket to .BAD; true when it was renamed, otherwise the
// failure is logged and the ticket stays for the next run.
bool rename_bad(const std::string& path, const std::string& bad) {
  if (dos_rename(path, bad)) return true;
  od_log_printf("Could not rename %s to %s.", path.c_str(), bad.c_str());
  return false;
}

// Every entry ends with CR LF. A work file that does not was cut off in
// the middle of an entry (a crash); the next entry then starts on a line of
// its own instead of running on from the half one. Nothing of the file is
// removed. Leaves the file at its end; false when it cannot be read.
bool at_line_start(dos_file& wf, bool& torn) {
  torn = false;
  const long len = wf.length();
  if (len < 0) return false;
  if (len >= 2) {
    char last[2];
    if (!wf.seek(len - 2, dos_seek_set) || dos_read_full(wf, last, 2) != 2)
      return false;
    torn = !(last[0] == '\r' && last[1] == '\n');
  } else {
    torn = len == 1;
  }
  return wf.seek(0, dos_seek_end);
}

// Adds the file's two lines to the area's announcement work file, with the
// heading when the file is new; further lines of its description follow,
// each on a line of its own. Ends the run when it can't be had.
void announce(int area, const std::string& file_name,
              const std::vector<std::string>& description) {
  std::string path = strf("%s%s.TMP", syscfg.temp_dir, areas[area]);
  std::string text;
  dos_file wf;
  bool torn = false;
  const bool existed = exist(path);
  if (existed) {
    wf = dos_open(path, dos_readwrite);
    if (wf && !at_line_start(wf, torn)) wf = dos_file();
  } else {
    wf = dos_open(path, dos_readwrite | dos_create);
    text = strf("\0032The following files arrived at %s.\r\n\r\n", date) +
           strf("\0037[ AREA: \0031%s \0037- \0031%s \0037]\r\n\r\n",
                areas[area], desc[area]);
  }
  if (!wf) {
    od_log_printf("Could not open %s: %s", path.c_str(),
                  dos_strerror(dos_last_error()).c_str());
    od_log_write("Error Opening Temporary work file");
    od_exit(2, 0);
  }
  const bool created = !existed;
  const long start = wf.tell();
  if (torn) {
    od_log_printf(
        "%s ended inside an entry; the new entry starts on a line "
        "of its own",
        path.c_str());
    text = "\r\n";
  }
  text += strf("\0037FILENAME   : \0031%s\r\n", file_name.c_str());
  text += strf("\0037DESCRITION : \0031%s\r\n",
               description.empty() ? "" : description[0].c_str());
  for (size_t i = 1; i < description.size(); ++i)
    text += strf("             %s\r\n", description[i].c_str());
  if (wf.write(text.data(), text.size()) == static_cast<long>(text.size()) &&
      wf.close())
    return;
  // Half an entry would be posted as it stands: take it back out, and a
  // work file made just now goes altogether (its heading comes again with
  // the next file).
  int err = dos_last_error();
  if (wf && !created && start >= 0) wf.truncate(start);
  wf.close();
  if (created) dos_delete(path);
  od_log_printf("Error writing %s: %s", path.c_str(),
                dos_strerror(err).c_str());
}

// Refuses a ticket: renamed .BAD, its file left, the cause logged. false
// when it cannot be renamed: it is then kept.
bool refuse(const std::string& path, const std::string& cause) {
  std::string bad = bad_path(path);
  if (!rename_bad(path, bad)) return false;
  od_log_printf("%s refused: %s. Renamed to %s.", path.c_str(), cause.c_str(),
                bad.c_str());
  return true;
}

void delete_file(const std::string& path) {
  if (!dos_delete(path))
    od_log_printf("Could not delete %s: %s", path.c_str(),
                  dos_strerror(dos_last_error()).c_str());
}

// The lines that describe the file: the ticket's description (Desc, or the
// Ldesc lines), else a ZIP's FILE_ID.DIZ when DIZ = YES, else "No
// description". The first goes to the database.
std::vector<std::string> description_lines(const ticket& t,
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

// Acts on the ticket at path as plan_ticket decides; the outcome.
ticket_outcome handle_ticket(const std::string& path) {
  dos_file stream = dos_open(path, dos_read | dos_text);
  if (!stream) return ticket_outcome::kept;  // stays for the next run
  ++num_done;

  ticket t;
  if (!read_ticket(stream, path, t)) return ticket_outcome::kept;
  stream.close();
  const ticket_plan plan = plan_ticket(path, t);
  const int area = plan.area;
  bnw(&w2, area >= 0 ? areas[area] : t.area.c_str(), 10, 2);

  switch (plan.reason) {
    case ticket_reason::bad_ticket:
    case ticket_reason::not_a_link:
    case ticket_reason::wrong_size:
    case ticket_reason::wrong_crc:
    case ticket_reason::other_contents:
      return refuse(path, plan.refusal) ? ticket_outcome::refused
                                        : ticket_outcome::kept;
    case ticket_reason::unreadable:
      od_log_printf("%s stays for a later run: %s", path.c_str(),
                    plan.refusal.c_str());
      return ticket_outcome::kept;
    default:
      break;
  }

  if (plan.reason == ticket_reason::unknown_area) {
    std::string bad = bad_path(path);
    if (!rename_bad(path, bad)) return ticket_outcome::kept;
    od_log_printf("Unknown Area in %s. Renamed to %s.", path.c_str(),
                  bad.c_str());
    action(2);
    return ticket_outcome::refused;
  }
  if (plan.reason == ticket_reason::no_directory) {
    bool renamed = rename_bad(path, bad_path(path));
    od_log_printf("Directory %d for the area %s does not exist", areadir[area],
                  areas[area]);
    return renamed ? ticket_outcome::refused : ticket_outcome::kept;
  }

  const std::string& file_name = t.file;
  bnw(&w2, file_name.c_str(), 10, 4);
  const std::string& description = t.desc;
  bnw(&w2, description.c_str(), 10, 6);

  if (plan.reason == ticket_reason::unsafe_name) {
    std::string bad = bad_path(path);
    if (!rename_bad(path, bad)) return ticket_outcome::kept;
    od_log_printf("Unsafe file name %s in %s. Renamed to %s.",
                  file_name.c_str(), path.c_str(), bad.c_str());
    return ticket_outcome::refused;
  }

  if (plan.reason == ticket_reason::not_received) {
    delete_file(path);
    od_log_printf("%s was not received with %s.", file_name.c_str(),
                  path.c_str());
    return ticket_outcome::refused;
  }

  if (plan.reason == ticket_reason::same_file) {
    // A run killed while replacing left this; finish the replacing.
    if (plan.replaces)
      remove_files(areadir[area], t.replaces.c_str(), plan.name.c_str(),
                   areas[area]);
    delete_file(path);
    delete_file(plan.source);
    od_log_printf(
        "Duplicate %s for the area %s (same name and CRC): %s and the file "
        "removed.",
        plan.name.c_str(), areas[area], path.c_str());
    return ticket_outcome::duplicate;
  }

  const bool keywords = tickets == ticket_reading::keywords;
  std::vector<std::string> lines = {description};
  std::string record_desc = description;
  if (keywords) {
    lines = description_lines(t, plan.source);
    if (record_desc.empty()) record_desc = lines[0];
    bnw(&w2, record_desc.c_str(), 10, 6);
    if (plan.replace_same &&
        remove_files(areadir[area], plan.name.c_str(), "", areas[area]) < 0)
      return ticket_outcome::kept;
  }

  action(0);
  const uint32_t* want_crc = keywords && t.crc ? &*t.crc : nullptr;
  uint32_t got_crc = 0;
  int copied = plan.reason == ticket_reason::already_there
                   ? 1
                   : copyfile(plan.source.c_str(), plan.destination.c_str(),
                              want_crc, &got_crc);
  switch (copied) {
    case 0:
      delete_file(path);
      od_log_printf("Error Copying %s.", file_name.c_str());
      return ticket_outcome::kept;
    case 1:
      delete_file(path);
      od_log_printf("%s already exists in specified directory.",
                    file_name.c_str());
      return ticket_outcome::duplicate;
    case 3:
      return refuse(path, strf("Crc %08X, but %s has %08X", *want_crc,
                               plan.source.c_str(), got_crc))
                 ? ticket_outcome::refused
                 : ticket_outcome::kept;
    default:
      delete_file(path);
      break;
  }

  action(3);
  upload_file(plan.name.c_str(), areadir[area], record_desc.c_str(),
              areas[area]);
  delete_file(plan.source);
  od_log_printf(" %-8.8s | %-12.12s | %-32.32s", areas[area], plan.name.c_str(),
                record_desc.c_str());
  std::string shown = plan.name;
  if (!plan.shown.empty()) {
    od_log_printf("%s is %s", plan.name.c_str(), plan.shown.c_str());
    shown += " (" + plan.shown + ")";
  }
  if (plan.replaces)
    remove_files(areadir[area], t.replaces.c_str(), plan.name.c_str(),
                 areas[area]);
  announce(area, keywords ? shown : file_name, lines);
  return ticket_outcome::filed;
}

}  // namespace

void gettick() {
  format_date(date, dos_time());
  num_done = 0;
  counts = ticket_counts{};
  draw_screen();

  const std::string pattern = strf("%s*.TIC", tickdir);
  std::vector<dos_found> found;
  if (!dos_find(pattern, dos_attr_normal, found)) {
    od_log_printf("Could not search %s: %s", pattern.c_str(),
                  dos_strerror(dos_last_error()).c_str());
    return;
  }
  if (found.empty()) return;
  for (const dos_found& f : found)
    counts.add(handle_ticket(std::string(tickdir) + f.name));
  od_log_summary("Processed %d files", num_done);
  od_log_summary("Filed %d, kept %d, refused %d, duplicates %d", counts.filed,
                 counts.kept, counts.refused, counts.duplicates);
}

}  // namespace vantok
