// The clock: the system's, or the one a caller stands in for dating the
// run's work.
#include <time.h>

#include <cstdlib>
#include <string>

#include "internal.h"
#include "vantok/dos.h"

namespace vantok {
namespace {

int64_t (*run_clock)() = nullptr;  // nullptr: the system's

}  // namespace

int64_t dos_real_time() {
  return static_cast<int64_t>(dos_detail::sys().clock_ns(CLOCK_REALTIME) /
                              1000000000ll);
}

int64_t dos_monotonic_ns() {
  return static_cast<int64_t>(dos_detail::sys().clock_ns(CLOCK_MONOTONIC));
}

int64_t dos_time() { return run_clock ? run_clock() : dos_real_time(); }

void dos_set_clock(int64_t (*now)()) { run_clock = now; }

dos_datetime dos_localtime(int64_t t) {
  // localtime_r need not look at TZ again, so a changed TZ is passed on;
  // tzset itself would also examine the zone file on every call.
  static std::optional<std::string> last_tz;
  const char* tz = std::getenv("TZ");
  std::optional<std::string> now_tz;
  if (tz != nullptr) now_tz = tz;
  static bool set = false;
  if (!set || now_tz != last_tz) {
    ::tzset();
    last_tz = std::move(now_tz);
    set = true;
  }
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  dos_datetime r{};
  if (::localtime_r(&tt, &tm) == nullptr) return r;
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.weekday = tm.tm_wday;
  return r;
}

}  // namespace vantok
