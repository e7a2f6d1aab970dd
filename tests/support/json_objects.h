// Output of --json as a JSON parser reads it: an object a line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantok::test {

// Each line of out parsed; a line that is no JSON throws, failing the test.
inline std::vector<nlohmann::json> json_objects(const std::string& out) {
  std::vector<nlohmann::json> all;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    all.push_back(nlohmann::json::parse(out.substr(at, end - at)));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return all;
}

}  // namespace vantok::test
