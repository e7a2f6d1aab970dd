// A program run on a real terminal: a detached tmux session of 80 x 25 on
// a private socket, read back through capture-pane.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"
#include "tempdir.h"

namespace vantok::test {

// The tmux program on PATH, or "" when there is none.
inline std::string find_tmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

class tmux_session {
 public:
  // Starts command (a shell command line) in a new session of 80 x 25
  // without a status line. When the command ends, the shell shows
  // "[exit N]" (N its exit status, 128 + the signal number when a signal
  // ended it) and waits, so the terminal can be looked at afterwards.
  tmux_session(const std::string& tmux, const std::string& command)
      : tmux_(tmux), socket_(dir_.file("sock")) {
    std::ofstream(dir_.file("tmux.conf"))
        << "set -g status off\n"
           "set -g remain-on-exit on\n"
           "set -g default-terminal tmux-256color\n";
    env_ = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == 0 || std::string(term) == "dumb")
      env_.push_back({"TERM", "xterm-256color"});
    started_ = run({"-f", dir_.file("tmux.conf"), "new-session", "-d", "-x",
                    "80", "-y", "25", "-s", "t",
                    "trap true INT; env LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                        command + "; echo \"[exit $?]\"; exec sleep 600"})
                   .status == 0;
  }
  ~tmux_session() { run({"kill-server"}); }
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  bool started() const { return started_; }
  const TempDir& dir() const { return dir_; }

  // tmux with the private socket; -u and -2 force UTF-8 and colours.
  run_result run(std::vector<std::string> args) const {
    std::vector<std::string> all = {"-u", "-2", "-S", socket_};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(tmux_, all, dir_.path(), env_);
  }
  // The pane's text, one line per row.
  std::string capture() const {
    return run({"capture-pane", "-p", "-t", "t"}).output;
  }
  // A pane variable such as "#{alternate_on}".
  std::string format(const std::string& f) const {
    std::string s = run({"display-message", "-p", "-t", "t", f}).output;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Polls until ready(capture()) holds or the timeout passes; the last
  // capture is left in last.
  bool wait_for(const std::function<bool(const std::string&)>& ready,
                std::string& last, int timeout_ms = 10000) const {
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(timeout_ms);
    for (;;) {
      last = capture();
      if (ready(last)) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Polls until the command has ended; its exit status, or -1 on timeout.
  // The last capture is left in last.
  int wait_exit(std::string& last, int timeout_ms = 10000) const {
    size_t at = std::string::npos;
    if (!wait_for(
            [&](const std::string& c) {
              return (at = c.rfind("[exit ")) != std::string::npos &&
                     c.find(']', at) != std::string::npos;
            },
            last, timeout_ms))
      return -1;
    return std::atoi(last.c_str() + at + 6);
  }

 private:
  TempDir dir_;
  std::string tmux_;
  std::string socket_;
  std::vector<std::pair<std::string, std::string>> env_;
  bool started_ = false;
};

// Splits a capture into its rows.
inline std::vector<std::string> rows_of(const std::string& capture) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < capture.size()) {
    size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    rows.push_back(capture.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

}  // namespace vantok::test
