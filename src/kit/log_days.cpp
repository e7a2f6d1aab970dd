// The days of the log: the date its header lines give, and what today's
// runs have logged already, for what a run tells once a day.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// How far back the log is read for today's runs at most: a day's log is
// far smaller; a longer one only makes a line told again.
constexpr long most_read = 16L << 20;
constexpr size_t chunk = 64 * 1024;
// "> 14:05:07  ": what stands before an entry's text.
constexpr size_t stamp_width = 12;
constexpr std::string_view header_rule = "----------  ";

}  // namespace

std::string od_log_day(const dos_datetime& when) {
  static constexpr const char* weekdays[7] = {"Sun", "Mon", "Tue", "Wed",
                                              "Thu", "Fri", "Sat"};
  static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr",
                                             "May", "Jun", "Jul", "Aug",
                                             "Sep", "Oct", "Nov", "Dec"};
  return strf("%s %02d %s %02d", weekdays[(when.weekday % 7 + 7) % 7], when.day,
              months[((when.month - 1) % 12 + 12) % 12], when.year - 1900);
}

std::vector<std::string> od_log_untold_today(std::vector<std::string> texts) {
  const od_control_rec& control = od_control();
  if (texts.empty() || !control.od_logfile_enabled ||
      control.od_logfile_name[0] == 0)
    return texts;
  dos_file log = dos_open(control.od_logfile_name, dos_read);
  if (!log) return texts;
  const long length = log.length();
  if (length <= 0) return texts;
  const std::string today =
      std::string(header_rule) + od_log_day(dos_localtime(dos_time())) + ",";
  // Of the run being read (back to its header), and of today's runs.
  std::vector<std::string> run_told, told;
  // From the end back: each line complete once the chunk before it is read.
  std::string rest;  // the start of the earliest line read, not yet whole
  long at = length;
  bool done = false;
  auto line = [&](std::string_view l) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.starts_with(header_rule)) {
      if (!l.starts_with(today)) {
        done = true;
        return;
      }
      told.insert(told.end(), run_told.begin(), run_told.end());
      run_told.clear();
    } else if (l.size() > stamp_width && l[0] == '>') {
      const std::string_view text = l.substr(stamp_width);
      if (std::find(texts.begin(), texts.end(), text) != texts.end())
        run_told.emplace_back(text);
    }
  };
  while (!done && at > 0 && length - at < most_read) {
    const size_t n = static_cast<size_t>(std::min<long>(at, chunk));
    at -= static_cast<long>(n);
    std::string block(n, '\0');
    if (!log.seek(at, dos_seek_set) ||
        dos_read_full(log, block.data(), n) != static_cast<long>(n))
      break;
    rest = block + rest;
    // Every line after the first newline is whole; the part before it
    // waits for the chunk before, unless this is the file's start.
    size_t end = rest.size();
    for (size_t nl = rest.rfind('\n', end == 0 ? 0 : end - 1);
         nl != std::string::npos && !done;
         nl = nl == 0 ? std::string::npos : rest.rfind('\n', nl - 1)) {
      line(std::string_view(rest).substr(nl + 1, end - nl - 1));
      end = nl;
    }
    rest.resize(end);
    if (at == 0 && !done) line(rest);
  }
  std::vector<std::string> untold;
  for (std::string& t : texts)
    if (std::find(told.begin(), told.end(), t) == told.end())
      untold.push_back(std::move(t));
  return untold;
}

}  // namespace vantok
