/*
 * Parses each line as a number and the rest, dropping one blank, so paths may contain spaces.
 */
#include "trace.h"

#include <fstream>

namespace vantok::test {

std::vector<call> read_trace(const std::string& file) {
  std::vector<call> calls;
  std::ifstream in(file);
  unsigned kind;
  std::string path;
  while (in >> kind && std::getline(in, path))
    calls.push_back({kind, path.substr(path.empty() ? 0 : 1)});
  return calls;
}

}  // namespace vantok::test
