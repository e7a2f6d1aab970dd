// Small text helpers for the tests' expectations.
#pragma once

#include <string>

namespace vantok::test {

inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// text with every from replaced by to.
inline std::string replace_all(std::string text, const std::string& from,
                               const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace vantok::test
