// vantokutil stats: what runs filed and refused, day by day, from the
// run's own record of outcomes.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tool.h"
#include "vantok/dos.h"
#include "vantok/json_lines.h"
#include "vantok/kit.h"
#include "vantok/outcomes.h"
#include "vantok/run.h"
#include "vantok/run_files.h"
#include "vantok/text.h"

namespace vantok {
namespace {

constexpr int64_t one_day = 86400;
constexpr int chart_width = 40;

// The date is one number with the year, month and day as decimal digits: 20030105 gives 20030105 /
// 10000 = 2003, then 200301 % 100 = 1 and 20030105 % 100 = 5, printed as "2003-01-05".
std::string day_text(uint32_t date) {
  return strf("%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
}

// 1234567 as "1,234,567".
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is still to come: for 1234567 at i = 1 (six
    // left) and i = 4 (three left). Without i > 0, 123456 would start with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// One object of the output; the report's lines carry no newline.
std::string object_line(const nlohmann::ordered_json& j) {
  std::string line = json_line(j);
  line.pop_back();
  return line;
}

}  // namespace

// Appends the report to lines, as JSON objects or as text, from totals gathered in one pass over
// the chosen days. The exit status is read off why at each return, so why must come in empty: 0
// when it still is, 1 when the record could not be read or was damaged.
int stats_report(const stats_options& options, int64_t now,
                 std::vector<std::string>& lines, std::string& why) {
  const char* path = the_run_files.outcomes.name;
  result<outcome_file> read = read_outcome_file(path);
  if (!read) {
    why = read.error().text +
          " (give this user read access to it, or run stats as the BBS's "
          "user)";
    return 1;
  }
  // Damage does not end the report: why is set here, the days that could be read are still shown,
  // and the later returns turn the non-empty why into status 1.
  if (!read->damage.empty())
    why = strf("%s cannot be read whole: %s; what is shown is what could be "
               "read, and the next run of vantok sets the file aside as %s",
               path, read->damage.c_str(), the_run_files.outcomes_aside.name);
  // The days asked for, today's last.
  std::set<uint32_t> shown;
  // Steps back from now, i = 0 being today, so 7 days reach to now - 6 * 86400. The set puts the
  // dates in ascending order, which is the order of the bars below.
  for (int i = 0; i < options.days; ++i)
    shown.insert(outcome_date(now - i * one_day));
  // Holds only days that are both asked for and on record; a quiet day is missing here and found
  // only in shown.
  outcome_days days;
  for (const auto& [date, day] : read->days)
    if (shown.count(date)) days[date] = day;

  // most becomes the bytes of the busiest day, the full length of the chart's bars.
  int64_t files = 0, bytes = 0, refused = 0, most = 0;
  // The starting widths are the lengths of the headings "Area" and "Cause", so a column is never
  // narrower than its heading.
  size_t area_width = 4, cause_width = 5;
  for (const auto& [date, day] : days) {
    int64_t day_bytes = 0;
    for (const auto& [area, sum] : day.filed) {
      files += sum.files;
      day_bytes += sum.bytes;
      area_width = std::max(area_width, area.size());
    }
    for (const auto& [cause, n] : day.refused) {
      refused += n;
      cause_width = std::max(cause_width, cause.size());
    }
    bytes += day_bytes;
    most = std::max(most, day_bytes);
  }

  if (options.json) {
    for (const auto& [date, day] : days) {
      for (const auto& [area, sum] : day.filed)
        lines.push_back(object_line({{"kind", "filed"},
                                   {"day", day_text(date)},
                                   {"area", json_text(area)},
                                   {"files", sum.files},
                                   {"bytes", sum.bytes}}));
      for (const auto& [cause, n] : day.refused)
        lines.push_back(object_line({{"kind", "refused"},
                                   {"day", day_text(date)},
                                   {"cause", json_text(cause)},
                                   {"tickets", n}}));
    }
    // Puts the damage among the objects as well, so a reader of the output alone learns that the
    // figures are partial. The totals object follows in either case, even when no day had
    // anything.
    if (!why.empty())
      lines.push_back(object_line({{"kind", "finding"}, {"text", json_text(why)}}));
    lines.push_back(object_line({{"kind", "totals"},
                               {"days", options.days},
                               {"files", files},
                               {"bytes", bytes},
                               {"refused", refused}}));
    return why.empty() ? 0 : 1;
  }

  const std::string span = options.days == 1
                               ? std::string("today")
                               : strf("in the last %d days", options.days);
  // Tested only after the JSON branch, which reports an empty span through its totals instead.
  if (days.empty()) {
    lines.push_back(
        strf("Nothing was filed or refused %s (%s).", span.c_str(), path));
    return why.empty() ? 0 : 1;
  }
  // The * in a printf-style format takes its width as an int, so a size_t must not be passed
  // there.
  const int aw = static_cast<int>(area_width);
  const int cw = static_cast<int>(cause_width);
  if (files > 0) {
    lines.push_back(strf("Filed %s, by day and area:", span.c_str()));
    lines.push_back(strf("  %-10s  %-*s  %7s  %15s", "Day", aw, "Area",
                         "Files", "Bytes"));
    for (const auto& [date, day] : days)
      for (const auto& [area, sum] : day.filed)
        lines.push_back(strf("  %-10s  %-*s  %7s  %15s",
                             day_text(date).c_str(), aw,
                             inert_text(area).c_str(),
                             grouped(sum.files).c_str(),
                             grouped(sum.bytes).c_str()));
  }
  if (refused > 0) {
    lines.push_back(strf("Refused %s, by day and cause:", span.c_str()));
    lines.push_back(strf("  %-10s  %-*s  %7s", "Day", cw, "Cause", "Tickets"));
    for (const auto& [date, day] : days)
      for (const auto& [cause, n] : day.refused)
        lines.push_back(strf("  %-10s  %-*s  %7s", day_text(date).c_str(), cw,
                             inert_text(cause).c_str(), grouped(n).c_str()));
  }
  // Every day asked for has its bar, an empty one too, so that the gaps
  // show; a day that filed anything has one cell at least.
  lines.push_back("Bytes filed per day:");
  // Walks shown rather than days, and looks up with find, since indexing would add the missing
  // days to the map.
  for (uint32_t date : shown) {
    const auto day = days.find(date);
    int64_t day_bytes = 0, day_refused = 0;
    if (day != days.end()) {
      for (const auto& [area, sum] : day->second.filed) day_bytes += sum.bytes;
      for (const auto& [cause, n] : day->second.refused) day_refused += n;
    }
    // Multiplies before dividing, as the integer quotient alone would be 0 for all but the busiest
    // days. With most = 1000000, 250000 bytes give 250000 * 40 / 1000000 = 10 cells, and 100 bytes
    // give 0, raised to 1. The zero tests keep an empty day without a cell and avoid dividing by
    // zero when nothing was filed.
    const int cells =
        day_bytes == 0 || most == 0
            ? 0
            : std::max<int>(1, static_cast<int>(day_bytes * chart_width / most));
    std::string line = strf("  %s  %-*s  %s bytes", day_text(date).c_str(),
                            chart_width, od_bar(cells).c_str(),
                            grouped(day_bytes).c_str());
    if (day_refused > 0) line += strf(", %s refused", grouped(day_refused).c_str());
    lines.push_back(line);
  }
  lines.push_back(strf("Total: %s file%s, %s bytes filed; %s ticket%s refused.",
                       grouped(files).c_str(), files == 1 ? "" : "s",
                       grouped(bytes).c_str(), grouped(refused).c_str(),
                       refused == 1 ? "" : "s"));
  return why.empty() ? 0 : 1;
}

}  // namespace vantok
