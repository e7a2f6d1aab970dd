// The benchmark harness: each suite measures some figures, and main prints
// them with their targets.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantok::bench {

struct figure {
  std::string name;               // what was measured
  double value;                   // the figure itself
  std::optional<double> at_most;  // the target; none for a figure shown only
  std::string detail;             // the raw measurements behind it
};

// A suite appends its figures.
using suite = void (*)(std::vector<figure>& out);

// upload_file against a plain copy of the database.
void database_figures(std::vector<figure>& out);

// The median of a set of timings, in seconds.
double median(std::vector<double> values);

// Seconds taken by fn.
template <typename Fn>
double time_of(Fn&& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

}  // namespace vantok::bench
