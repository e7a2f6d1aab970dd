// Runs a program as a child process, as a scheduled event would: standard
// output and error captured through pipes (so not a terminal).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vantok::test {

struct run_result {
  int status = -1;     // exit status; 128 + signal number when killed
  std::string output;  // standard output and standard error, interleaved
  std::string errors;  // standard error alone
};

run_result run_program(
    const std::string& program, const std::vector<std::string>& args,
    const std::string& cwd,
    const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace vantok::test
