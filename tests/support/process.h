// Runs a program as a child process, as a scheduled event would: standard
// output and error captured through pipes (so not a terminal); or in the
// background, bounded in time, as a daemon runs beside the test.
#pragma once

#include <sys/types.h>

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

// A program started in the background, its standard output and error
// appended to a file. Stopped (SIGTERM, then SIGKILL) and waited for when
// the object goes, so a failed test leaves nothing running.
class background_process {
 public:
  background_process(
      const std::string& program, const std::vector<std::string>& args,
      const std::string& cwd, const std::string& output_file,
      const std::vector<std::pair<std::string, std::string>>& env = {});
  ~background_process();
  background_process(const background_process&) = delete;
  background_process& operator=(const background_process&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits up to seconds for the program to end: its exit status (128 +
  // signal number when killed), or -1 if it is still running then.
  int wait(double seconds);
  // Ends it now (SIGTERM, SIGKILL after a second) and returns its status.
  int stop();
  // Sleeps for seconds, for a test polling what a program does.
  static void pause(double seconds);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace vantok::test
