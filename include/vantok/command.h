// A sysop's command run for a file: split into words, started directly
// (no shell), bounded in time, with nothing of the run's but the file it
// is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"
#include "vantok/result.h"

namespace vantok {

// The words of a command as written: split at blanks, a double-quoted
// stretch kept as one word (the quotes dropped). Empty for a blank text.
std::vector<std::string> command_words(std::string_view text);

struct command_outcome {
  int status = 0;          // its exit status; 128 + signal when killed
  bool timed_out = false;  // ran past its time and was killed, with its group
  std::string first_line;  // the first line of its output (stdout and
                           // stderr together), at most 200 characters
};

// Runs words[0] (searched in PATH unless it holds a '/') with the words as
// its arguments, in a process group of its own, its standard input input
// (or /dev/null when null) at its start, its standard output and error
// read by the run, and the run's environment with env ("NAME=value") in
// place of any variable of the same name. No other descriptor reaches it.
// After seconds its group is killed. A failure when it cannot be started
// (the cause in err, its words in text).
result<command_outcome> run_command(const std::vector<std::string>& words,
                                    const std::vector<std::string>& env,
                                    dos_file* input, int seconds);

}  // namespace vantok
