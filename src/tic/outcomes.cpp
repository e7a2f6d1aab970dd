// The record of what runs filed and refused, day by day (vantok/outcomes.h).
#include "vantok/outcomes.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"
#include "vantok/frames.h"
#include "vantok/run_files.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// Each record carries this mark, since row frames every one with it. decode_outcomes looks for it
// twice: at the start of the bytes to tell the format, then through the frame reader on each
// record.
constexpr std::string_view outcomes_magic = "VTS1";
constexpr int64_t one_day = 86400;
enum : uint8_t { kind_filed = 0, kind_refused = 1 };
// A record cut short or damaged: no rewrite of VANTOK's leaves one.
constexpr const char* damaged = "it ends inside a record or holds a damaged one";

// The fields go out in the order and widths decode_outcomes reads them: date 4 bytes, kind 1, the
// key as text, then count and bytes 8 each. A change here needs the same change there. Refused
// rows carry 0 for bytes.
std::string row(uint32_t date, uint8_t kind, std::string_view key,
                int64_t count, int64_t bytes) {
  std::string p;
  put_le(p, date, 4);
  put_le(p, kind, 1);
  put_text16(p, key);
  put_le(p, static_cast<uint64_t>(count), 8);
  put_le(p, static_cast<uint64_t>(bytes), 8);
  return framed(outcomes_magic, p);
}

}  // namespace

// The switch has no default label, so a compiler can warn of an enumerator left out; the return
// after it serves values outside the enumeration.
const char* ticket_reason_name(ticket_reason reason) {
  switch (reason) {
    case ticket_reason::none: return "other";
    case ticket_reason::unreadable: return "unreadable";
    case ticket_reason::bad_ticket: return "bad_ticket";
    case ticket_reason::not_a_link: return "not_a_link";
    case ticket_reason::unknown_area: return "unknown_area";
    case ticket_reason::no_directory: return "no_directory";
    case ticket_reason::unsafe_name: return "unsafe_name";
    case ticket_reason::bad_name: return "bad_name";
    case ticket_reason::cdrom: return "cdrom";
    case ticket_reason::no_description: return "no_description";
    case ticket_reason::not_received: return "not_received";
    case ticket_reason::waited_too_long: return "waited_too_long";
    case ticket_reason::not_regular: return "not_regular";
    case ticket_reason::bbs_file: return "bbs_file";
    case ticket_reason::linked: return "linked";
    case ticket_reason::arriving: return "arriving";
    case ticket_reason::caller_in_area: return "caller_in_area";
    case ticket_reason::unexaminable: return "unexaminable";
    case ticket_reason::wrong_size: return "wrong_size";
    case ticket_reason::wrong_crc: return "wrong_crc";
    case ticket_reason::other_contents: return "other_contents";
    case ticket_reason::already_there: return "already_there";
    case ticket_reason::same_file: return "same_file";
    case ticket_reason::copy_failed: return "copy_failed";
    case ticket_reason::database_full: return "database_full";
    case ticket_reason::misrouted: return "misrouted";
    case ticket_reason::which_network: return "which_network";
    case ticket_reason::accept_refused: return "accept_refused";
  }
  return "other";
}

// The local date as one decimal number: year 2024, month 3, day 7 gives 20240000 + 300 + 7 =
// 20240307. Number order is thus date order, which drop_old_days relies on.
uint32_t outcome_date(int64_t t) {
  const dos_datetime d = dos_localtime(t);
  return static_cast<uint32_t>(d.year * 10000 + d.month * 100 + d.day);
}

// Today counts as one of the days kept: with keep 7 on 20240310, first is 20240304 and earlier
// days go. lower_bound also works when first itself has no entry. Days dated after now stay.
void drop_old_days(outcome_days& days, int64_t now, int keep) {
  const uint32_t first = outcome_date(now - (keep - 1) * one_day);
  days.erase(days.begin(), days.lower_bound(first));
}

// Days, areas and causes not yet in days start at zero and are then added to.
void add_outcomes(outcome_days& days, const outcome_days& more) {
  for (const auto& [date, day] : more) {
    day_outcomes& to = days[date];
    for (const auto& [area, sum] : day.filed) {
      to.filed[area].files += sum.files;
      to.filed[area].bytes += sum.bytes;
    }
    for (const auto& [cause, n] : day.refused) to.refused[cause] += n;
  }
}

// A day with neither filed nor refused entries writes no row, so it is gone when the bytes are
// decoded.
std::string encode_outcomes(const outcome_days& days) {
  std::string bytes;
  for (const auto& [date, day] : days) {
    for (const auto& [area, sum] : day.filed)
      bytes += row(date, kind_filed, area, sum.files, sum.bytes);
    for (const auto& [cause, n] : day.refused)
      bytes += row(date, kind_refused, cause, n, 0);
  }
  return bytes;
}

// Empty bytes are a valid record of no days. On damage, the days read before the bad record are
// still returned, and damage says why; it is set to an empty string when all was read.
outcome_days decode_outcomes(std::string_view bytes, std::string* damage) {
  outcome_days days;
  std::string why;
  if (!bytes.empty() && version_of(bytes, outcomes_magic) != file_version::current) {
    why = strf("it is not a record of this version of VANTOK (it begins "
               "\"%s\")",
               inert_text(bytes.substr(0, 4)).c_str());
  } else {
    frame_reader records(bytes, outcomes_magic);
    while (const auto payload = records.next()) {
      field_reader r{*payload};
      const auto date = static_cast<uint32_t>(r.number(4));
      const auto kind = static_cast<uint8_t>(r.number(1));
      const std::string key = r.text();
      const auto count = static_cast<int64_t>(r.number(8));
      const auto size = static_cast<int64_t>(r.number(8));
      // A stored count or size above the int64_t maximum turns negative in the casts above, so it
      // is caught here too.
      if (!r.done() || kind > kind_refused || count < 0 || size < 0) {
        why = damaged;
        break;
      }
      if (kind == kind_filed) {
        // Assigned, not added: a second row with the same date, kind and key would replace the
        // first. encode_outcomes writes each such row once.
        days[date].filed[key] = {count, size};
      } else {
        days[date].refused[key] = count;
      }
    }
    // The loop also ends when the reader meets a frame it cannot take, so only reaching the last
    // byte shows that nothing was left unread.
    if (why.empty() && records.end() != bytes.size())
      why = damaged;
  }
  if (damage != nullptr) *damage = why;
  return days;
}

// Damage is not a failure here: the result succeeds with the readable days and the damage text,
// and the caller decides what to do with the file.
result<outcome_file> read_outcome_file(const char* path) {
  dos_file f = dos_open(path, dos_read | dos_regular);
  if (!f) {
    // No file yet means an empty record, as before the first save.
    if (dos_last_error() == ENOENT) return outcome_file{};
    const int err = dos_last_error();
    return failure{err, strf("Could not read %s: %s", path,
                             dos_strerror(err).c_str())};
  }
  std::string bytes;
  if (!dos_read_rest(f, bytes)) {
    const int err = dos_last_error();
    return failure{err, strf("Could not read %s: %s", path,
                             dos_strerror(err).c_str())};
  }
  outcome_file file;
  file.days = decode_outcomes(bytes, &file.damage);
  return file;
}

// The day is taken at the moment of the call, so a run that passes midnight counts under both
// dates.
void outcome_log::filed(std::string_view area, int64_t bytes) {
  filed_sum& sum = gathered_[outcome_date(dos_time())].filed[std::string(area)];
  ++sum.files;
  sum.bytes += bytes;
}

void outcome_log::refused(std::string_view cause) {
  ++gathered_[outcome_date(dos_time())].refused[std::string(cause)];
}

// What was gathered stays in memory until a write succeeds, so a later call tries again. told_ is
// shared by the failure messages, so a lasting failure is logged once, not at each save.
void outcome_log::save(const events& ev) {
  const char* path = the_run_files.outcomes.name;
  const char* aside = the_run_files.outcomes_aside.name;
  if (!swept_) {
    // A run killed while it rewrote the file may have left its temporary.
    dos_delete_temporaries_of(path);
    swept_ = true;
  }
  if (gathered_.empty()) return;
  const char* fix =
      "this run's outcomes are recorded once it can be read and written "
      "(give the BBS's user read and write access to it and to the main "
      "directory, and check the disk's space)";
  // The file is read once; after that record_ stands for it, and later saves start from memory.
  if (!record_) {
    result<outcome_file> read = read_outcome_file(path);
    if (!read) {
      if (!told_) ev.logf("%s; %s", read.error().text.c_str(), fix);
      told_ = true;
      return;
    }
    if (!read->damage.empty()) {
      // The damaged file must be out of the way before anything is written. If the rename fails,
      // save returns with record_ still unset, so the file is not overwritten and the next save
      // reads it again.
      if (!dos_rename(path, aside)) {
        if (!told_)
          ev.logf("%s cannot be read: %s; could not set it aside as %s: %s; %s",
                  path, read->damage.c_str(), aside,
                  dos_strerror(dos_last_error()).c_str(), fix);
        told_ = true;
        return;
      }
      ev.logf("%s cannot be read: %s. It is set aside as %s and a new record "
              "begins with what could be read; delete %s once you no longer "
              "want it.",
              path, read->damage.c_str(), aside, aside);
    }
    record_ = std::move(read->days);
  }
  // Work goes on in a copy, so a failed write leaves record_ and gathered_ as they were. With 5
  // recorded and 2 gathered, a retry writes 7; adding into record_ directly would make it 9.
  outcome_days next = *record_;
  add_outcomes(next, gathered_);
  drop_old_days(next, dos_time(), outcome_days_kept);
  const std::string bytes = encode_outcomes(next);
  dos_rewrite out(path);
  // The new file takes the old one's place only after all its bytes were written.
  if (!out || !write_all(out.file(), bytes.data(), bytes.size()) ||
      !out.put_in_place(dos_rewrite_replace)) {
    if (!told_)
      ev.logf("Could not update %s: %s; %s", path,
              dos_strerror(dos_last_error()).c_str(), fix);
    told_ = true;
    return;
  }
  // Both steps belong together: record_ now includes what was gathered, and keeping gathered_
  // would count it again at the next save.
  record_ = std::move(next);
  gathered_.clear();
}

}  // namespace vantok
