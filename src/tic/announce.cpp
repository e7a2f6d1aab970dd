// The announcement work files: two lines per filed file, appended to the
// area's work file, which is created with a heading.
#include <cerrno>
#include <string>
#include <vector>

#include "intake.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/result.h"
#include "vantok/text.h"

namespace vantok::intake {
namespace {

// Every entry ends with CR LF. A work file that does not was cut off in
// the middle of an entry (a crash); the next entry then starts on a line of
// its own instead of running on from the half one. Nothing of the file is
// removed. Whether it was torn so; leaves the file at its end.
result<bool> torn_work_file(dos_file& wf) {
  const auto unread = [] { return failure{dos_last_error(), "read"}; };
  bool torn = false;
  const long len = wf.length();
  if (len < 0) return unread();
  if (len >= 2) {
    char last[2];
    if (!wf.seek(len - 2, dos_seek_set) || dos_read_full(wf, last, 2) != 2)
      return unread();
    torn = !(last[0] == '\r' && last[1] == '\n');
  } else {
    torn = len == 1;
  }
  if (!wf.seek(0, dos_seek_end)) return unread();
  return torn;
}

// The records noted in the journal; false when they could not be
// (logged).
bool journal_put(const journal_note& note, const std::string& records,
                 const events& ev) {
  if (note(records)) return true;
  ev.logf("Could not flush %s: %s", journal_file,
          dos_strerror(dos_last_error()).c_str());
  return false;
}

// Adds the lines of the area's files to its work file, with the heading
// when the file is new, and puts them on the disk. end_run when the work
// file can't be had; stopped when it could not be written.
step announce_area(const bbs_board& board, const settings& s, const char* today,
                   int area, const std::string& lines, const journal_note& note,
                   const events& ev) {
  const area_setting& a = s.area(area);
  const std::string path = board.work_path(a.tag, a.work_network);
  std::string text;
  bool torn = false;
  // Made new, or else opened as it is: which of the two is never guessed
  // from a look that might fail.
  dos_file wf = dos_open(path, dos_readwrite | dos_create | dos_exclusive);
  const bool existed = !wf && dos_last_error() == EEXIST;
  if (existed) {
    wf = dos_open(path, dos_readwrite);
    if (wf) {
      const result<bool> t = torn_work_file(wf);
      if (t)
        torn = *t;
      else
        wf = dos_file();
    }
  } else {
    text = work_heading(s, area, today);
  }
  if (!wf) {
    const int err = dos_last_error();
    ev.log_mendable(
        strf("Could not open %s: %s", path.c_str(), dos_strerror(err).c_str()),
        mend_kind::write, path, err);
    ev.log("Error Opening Temporary work file");
    return step::end_run;
  }
  const bool created = !existed;
  // A work file made here is the batch's to cut back: the journal knows it
  // by its identity before anything goes in.
  dos_status made{};
  if (created && (!wf.status(made) ||
                  !journal_put(note, encode_made(s, area, made), ev))) {
    wf.close();
    dos_delete(path);
    return step::stopped;
  }
  const long start = wf.tell();
  if (torn) {
    ev.logf(
        "%s ended inside an entry; the new entry starts on a line "
        "of its own",
        path.c_str());
    text = "\r\n";
  }
  text += lines;
  // A new work file's name goes on the disk with its lines.
  if (wf.write(text.data(), text.size()) == static_cast<long>(text.size()) &&
      wf.sync() && wf.close() && (existed || dos_sync_dir_of(path)))
    return step::done;
  // Half an entry would be posted as it stands: take it back out, and a
  // work file made just now goes altogether (its heading comes again with
  // the next file).
  int err = dos_last_error();
  if (wf && !created && start >= 0) wf.truncate(start);
  wf.close();
  if (created) dos_delete(path);
  ev.logf("Error writing %s: %s", path.c_str(), dos_strerror(err).c_str());
  return step::stopped;
}

}  // namespace

std::string work_heading(const settings& s, int area, const char* date) {
  return strf("\0032The following files arrived at %s.\r\n\r\n", date) +
         strf("\0037[ AREA: \0031%s \0037- \0031%s \0037]\r\n\r\n",
              s.area(area).tag.c_str(), s.area(area).description.c_str());
}

std::string entry_lines(const entry& e) {
  // The first description line beside its label, further ones below.
  std::string text = strf("\0037FILENAME   : \0031%s\r\n", e.announced.c_str());
  size_t at = 0;
  bool first = true;
  do {
    size_t end = e.lines.find('\n', at);
    std::string line = e.lines.substr(
        at, end == std::string::npos ? std::string::npos : end - at);
    text += first ? strf("\0037DESCRITION : \0031%s\r\n", line.c_str())
                  : strf("             %s\r\n", line.c_str());
    first = false;
    at = end == std::string::npos ? end : end + 1;
  } while (at != std::string::npos && at < e.lines.size());
  return text;
}

step announce(const bbs_board& board, const settings& s, const char* today,
              const std::vector<const entry*>& filed, const journal_note& note,
              const events& ev) {
  // The areas in the order of their first file; each area's text is made
  // only while it is written, so that a large batch holds one at a time.
  std::vector<int> order;
  std::vector<bool> seen(static_cast<size_t>(s.area_count()) + 1);
  for (const entry* e : filed)
    if (!seen[e->area]) {
      seen[e->area] = true;
      order.push_back(e->area);
    }
  if (order.empty()) return step::done;
  // What the lines add to each work file, on the disk before any goes in:
  // the next run cuts a work file back only by as much.
  std::vector<std::pair<int, int64_t>> adds;
  for (int area : order) {
    int64_t bytes = 0;
    for (const entry* e : filed)
      if (e->area == area) bytes += static_cast<int64_t>(entry_lines(*e).size());
    adds.emplace_back(area, bytes);
  }
  if (!journal_put(note, encode_adds(s, adds), ev)) return step::stopped;
  step result = step::done;
  for (int area : order) {
    std::string text;
    for (const entry* e : filed)
      if (e->area == area) text += entry_lines(*e);
    const step written = announce_area(board, s, today, area, text, note, ev);
    if (written == step::end_run) return written;
    if (written != step::done) result = written;
  }
  return result;
}

}  // namespace vantok::intake
