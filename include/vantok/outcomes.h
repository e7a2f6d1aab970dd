// VANTOK's own record of what its runs did, day by day: the files and bytes
// filed into each area (by its whole tag) and the tickets refused for each
// cause, for vantokutil stats. The log is no source for it: its filed line
// has no size and cuts a tag to 8 characters.
//
// The file (the_run_files.outcomes) is a sequence of records ("VTS1",
// vantok/frames.h), one per day and area or day and cause: the local date
// as YYYYMMDD (32 bits), the kind (one byte: 0 filed, 1 refused), the tag
// or cause (a text), the count and the bytes (64 bits each; 0 for a
// refusal). It keeps the last outcome_days_kept days and is written whole
// beside the old one and renamed over it, once per batch, so a kill leaves
// either the old file or the new one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vantok/events.h"
#include "vantok/result.h"

namespace vantok {

// How many days the record keeps, today's included.
inline constexpr int outcome_days_kept = 90;

struct filed_sum {
  int64_t files = 0;
  int64_t bytes = 0;
  bool operator==(const filed_sum&) const = default;
};
// What the runs of one day filed, by area tag, and refused, by cause.
struct day_outcomes {
  std::map<std::string, filed_sum> filed;
  std::map<std::string, int64_t> refused;
  bool operator==(const day_outcomes&) const = default;
};
// The days of the record, by their local date as YYYYMMDD.
using outcome_days = std::map<uint32_t, day_outcomes>;

// The local date of t (seconds since 1970) as YYYYMMDD.
uint32_t outcome_date(int64_t t);
// Keeps the days of the last keep days up to now's, today's included.
void drop_old_days(outcome_days& days, int64_t now, int keep);
// Adds what more holds to days.
void add_outcomes(outcome_days& days, const outcome_days& more);

// The file's bytes, and back. damage, when given, gets why the bytes are
// not a whole record of this version ("" when they are); what was read
// before the damage is returned.
std::string encode_outcomes(const outcome_days& days);
outcome_days decode_outcomes(std::string_view bytes, std::string* damage);

// The record as the file at path holds it (none: no days), with damage
// as decode_outcomes gives it. A failure when it cannot be read.
struct outcome_file {
  outcome_days days;
  std::string damage;
};
result<outcome_file> read_outcome_file(const char* path);

// What a run files and refuses, gathered until it is added to the record.
class outcome_log {
 public:
  // An area's file filed now, of that many bytes.
  void filed(std::string_view area, int64_t bytes);
  // A ticket refused now, for that cause (ticket_reason_name).
  void refused(std::string_view cause);
  // Adds what was gathered to the record file, its old days dropped; the
  // file is read at the first save only, and the first also removes the
  // temporary file a run killed while writing it left. A damaged one is set aside
  // (logged) and a new record begins with what could be read of it. A
  // failure is logged (once a run), never a stop; what was gathered then
  // waits for the next save. Nothing is written when nothing was gathered.
  void save(const events& ev);

 private:
  outcome_days gathered_;
  std::optional<outcome_days> record_;  // the file's, once read
  bool told_ = false;                   // a failure was logged
  bool swept_ = false;                  // the temporaries left are gone
};

}  // namespace vantok
