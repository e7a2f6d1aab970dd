// What the intake engine (tickets, and the board's files below them) has
// to tell while it works. The program that runs it hands one `events` in,
// by reference, and words each event on the progress screen and in the
// log, or as the lines of a dry run; a test records them. The engine
// itself neither logs nor draws: the layer that decides how a thing is
// shown shows it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "vantok/text.h"

namespace vantok {

// What becomes of a ticket: filed (in its area, with its record, the ticket
// and the received file gone), kept (ticket and file untouched, for a later
// run), refused (the ticket renamed to .BAD, the file left), or a duplicate
// (its file is already in the area).
enum class ticket_outcome { filed, kept, refused, duplicate };

// The outcomes of a run's tickets.
struct ticket_counts {
  int filed = 0, kept = 0, refused = 0, duplicates = 0;
  void add(ticket_outcome outcome);
};

enum class event_kind : uint8_t {
  logged,         // text: a line of the log
  summed_up,      // text: a closing line of the log, told on the console
                  // too when no screen shows
  ticket_taken,   // area (its tag, or the ticket's own word when no area
                  // has it: number -1), file, desc: the ticket in hand
  copying,        // its file is being taken into the batch
  unknown_area,   // it is refused: no area carries its tag
  described,      // desc: the description read for the file in hand
  updating,       // number: a directory whose database is being rewritten
  posting,        // the announcements are being posted
  decided,        // ticket (its name), area and file (as written), outcome
                  // and text: what becomes of the ticket, and why, in words
  search_failed,  // text: the pattern, number: the errno value
  walked,         // number: tickets found; opened, counts: the tickets of
                  // the walk, once every one of them is decided
};

// What a sysop does to mend the failure a line of the log tells of: the run
// words it after the line, as vantokutil check words it.
enum class mend_kind : uint8_t {
  none,
  write,          // this user may not write the path, or it is missing
  database_full,  // the database at the path holds all it may
  unknown_area,   // no area has the ticket's tag
  link,           // the ticket's From or Pw is not a link's of [LINKS]
};

// Views into the teller's strings: valid during the call only.
struct event {
  event_kind kind = event_kind::logged;
  std::string_view text{};
  std::string_view ticket{};
  std::string_view area{};
  std::string_view file{};
  std::string_view desc{};
  ticket_outcome outcome = ticket_outcome::kept;
  int number = 0;
  int opened = 0;
  ticket_counts counts{};
  // logged: the failure's mend, the file or directory it failed on and
  // (in number) the errno value.
  mend_kind mend = mend_kind::none;
  std::string_view mend_path{};
};

// The engine's one channel out: a sink given by the run. An empty sink
// drops everything.
class events {
 public:
  using sink = std::function<void(const event&)>;
  explicit events(sink to) : sink_(std::move(to)) {}

  void tell(const event& e) const {
    if (sink_) sink_(e);
  }
  void tell(event_kind kind) const { tell(event{.kind = kind}); }
  // A line of the log, as it is (never a format).
  void log(std::string_view line) const {
    tell(event{.kind = event_kind::logged, .text = line});
  }
  [[gnu::format(printf, 2, 3)]] void logf(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::string line = vstrf(format, args);
    va_end(args);
    log(line);
  }
  // A line of the log that tells of a failure the sysop can mend.
  void log_mendable(std::string_view line, mend_kind mend,
                    std::string_view path, int err) const {
    tell(event{.kind = event_kind::logged,
               .text = line,
               .number = err,
               .mend = mend,
               .mend_path = path});
  }
  [[gnu::format(printf, 2, 3)]] void summary(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    const std::string line = vstrf(format, args);
    va_end(args);
    tell(event{.kind = event_kind::summed_up, .text = line});
  }

 private:
  sink sink_;
};

}  // namespace vantok
