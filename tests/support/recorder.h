// Events as the engine tells them, kept for a test to read: each one's
// texts copied, in order.
#pragma once

#include <string>
#include <vector>

#include "vantok/events.h"

namespace vantok::test {

struct recorded_event {
  event_kind kind;
  std::string text, ticket, area, file, desc;
  ticket_outcome outcome;
  int number, opened;
  ticket_counts counts;
};

class event_recorder {
 public:
  event_recorder() = default;
  event_recorder(const event_recorder&) = delete;
  event_recorder& operator=(const event_recorder&) = delete;

  // What the engine is handed.
  const events& sink() const { return events_; }
  const std::vector<recorded_event>& all() const { return seen_; }
  std::vector<recorded_event> of(event_kind kind) const {
    std::vector<recorded_event> out;
    for (const recorded_event& e : seen_)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // The lines meant for the log, closing ones among them.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    for (const recorded_event& e : seen_)
      if (e.kind == event_kind::logged || e.kind == event_kind::summed_up)
        out.push_back(e.text);
    return out;
  }

 private:
  std::vector<recorded_event> seen_;
  events events_{[this](const event& e) {
    seen_.push_back({e.kind, std::string(e.text), std::string(e.ticket),
                     std::string(e.area), std::string(e.file),
                     std::string(e.desc), e.outcome, e.number, e.opened,
                     e.counts});
  }};
};

}  // namespace vantok::test
