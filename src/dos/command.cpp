// Commands run for a file: fork and exec, never a shell, so that nothing a
// ticket says is ever read as a command.
#include "vantok/command.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Runs a program directly and reports its exit status, its first non-empty output line and whether
// its time ran out. The parent prepares the path, arguments and environment before the fork, since
// the child may only make async-signal-safe calls. Two pipes lead back: one merges standard output
// and error, the other carries errno when the exec fails. The parent watches output and child in
// turn until exit or deadline, and reads the second pipe last.
extern char** environ;

namespace vantok {

struct dos_command_access {
  static int fd(const dos_file& f) { return f.fd_; }
};

// Splits at spaces and tabs outside double quotes, which are dropped and may sit inside a word:
// a"b c"d e gives "ab cd" and "e". There is no escape character.
std::vector<std::string> command_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone starts a word, so "" yields an empty argument instead of vanishing.
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

namespace {

// The program words[0] names: itself when it holds a '/', else the first
// executable of that name in PATH. Found before the fork, so the child
// only calls what is safe there.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  while (true) {
    const size_t cut = dirs.find(':');
    std::string dir(dirs.substr(0, cut));
    // An empty PATH element means the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (cut == std::string_view::npos) return name;
    dirs.remove_prefix(cut + 1);
  }
}

// The run's environment, each variable that env sets replaced.
std::vector<std::string> environment(const std::vector<std::string>& env) {
  std::vector<std::string> all;
  for (char** e = environ; e && *e; ++e) {
    std::string_view var(*e);
    const std::string_view name = var.substr(0, var.find('='));
    bool replaced = false;
    // Whole names are compared: PATH=/x in env drops an inherited PATH=/bin but keeps PATHX=1.
    for (const std::string& set : env)
      if (std::string_view(set).substr(0, set.find('=')) == name)
        replaced = true;
    if (!replaced) all.emplace_back(var);
  }
  all.insert(all.end(), env.begin(), env.end());
  return all;
}

// Monotonic, so setting the system time does not move a deadline.
int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

struct pipe_pair {
  int fd[2] = {-1, -1};
  ~pipe_pair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    // Marks the end closed, so the destructor cannot close a descriptor that has since reused the
    // number.
    fd[i] = -1;
  }
};

}  // namespace

// A non-zero exit or a timeout is still an outcome; failure is kept for a command that could not
// be started or an input that could not be rewound.
result<command_outcome> run_command(const std::vector<std::string>& words,
                                    const std::vector<std::string>& env,
                                    dos_file* input, int seconds) {
  if (words.empty()) return failure{EINVAL, "an empty command"};
  const std::string program = program_path(words[0]);
  std::vector<std::string> vars = environment(env);
  // These point into words and vars, which must stay unchanged until the exec.
  std::vector<char*> argv, envp;
  for (const std::string& w : words)
    argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  int in_fd = -1;
  if (input != nullptr) {
    in_fd = dos_command_access::fd(*input);
    if (!input->seek(0, dos_seek_set)) {
      const int err = dos_last_error();
      return failure{err, "its input could not be rewound"};
    }
  }
  pipe_pair out, status;
  // A successful exec closes the status pipe's write end, so the parent reads end of file there.
  // Descriptors made by dup2 do not inherit the flag, so 0 to 2 survive.
  if (pipe2(out.fd, O_CLOEXEC) != 0 || pipe2(status.fd, O_CLOEXEC) != 0)
    return failure{errno, "no pipe for its output"};
  const pid_t pid = fork();
  if (pid < 0) return failure{errno, "it could not be started"};
  if (pid == 0) {
    // The child: async-signal-safe calls only, up to the exec.
    setpgid(0, 0);
    // An ignored signal would stay ignored across the exec.
    signal(SIGPIPE, SIG_DFL);
    const int null_fd = in_fd >= 0 ? -1 : open("/dev/null", O_RDONLY);
    const int stdin_fd = in_fd >= 0 ? in_fd : null_fd;
    if (stdin_fd < 0 || dup2(stdin_fd, 0) < 0 || dup2(out.fd[1], 1) < 0 ||
        dup2(out.fd[1], 2) < 0) {
      const int err = errno;
      (void)!write(status.fd[1], &err, sizeof err);
      // Skips the exit handlers and stdio flushing that belong to the parent.
      _exit(127);
    }
    // Everything else stays with the run: its lock, its journal, the
    // databases it writes.
    if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    execve(program.c_str(), argv.data(), envp.data());
    const int err = errno;
    (void)!write(status.fd[1], &err, sizeof err);
    _exit(127);
  }
  setpgid(pid, pid);  // as the child does, so a kill finds the group at once
  // While the parent held a write end, its reads could not meet end of file.
  out.close_end(1);
  status.close_end(1);

  command_outcome outcome;
  std::string first;
  bool line_done = false, open = true;
  const int64_t deadline = now_ms() + int64_t{seconds > 0 ? seconds : 1} * 1000;
  int wait_status = 0;
  bool exited = false;
  while (!exited) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      // The negative pid addresses the whole group, including processes the command started in it.
      kill(-pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      outcome.timed_out = true;
      exited = true;
      break;
    }
    if (open) {
      pollfd p{out.fd[0], POLLIN, 0};
      // Waits at most 50 ms, so the exit of a silent command is noticed soon.
      if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50))) > 0) {
        char buf[4096];
        const ssize_t n = read(out.fd[0], buf, sizeof buf);
        if (n <= 0) {
          open = false;
        } else {
          // Output past the first line is still read and discarded, lest a full pipe block the
          // command.
          for (ssize_t i = 0; i < n && !line_done; ++i) {
            if (buf[i] == '\n' || buf[i] == '\r') {
              // Blank lines are skipped: "\r\nOK\n" gives "OK".
              line_done = !first.empty();
            } else if (first.size() < 200) {
              first += buf[i];
            }
          }
        }
      }
    } else {
      struct timespec pause {
        0, 20 * 1000 * 1000
      };
      nanosleep(&pause, nullptr);
    }
    const pid_t w = waitpid(pid, &wait_status, WNOHANG);
    if (w == pid) exited = true;
  }
  // What it wrote before it ended, if its first line is not read yet.
  if (!line_done && open && !outcome.timed_out) {
    // A surviving descendant may hold the pipe open, and a blocking read would wait for it.
    fcntl(out.fd[0], F_SETFL, O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while (!line_done && (n = read(out.fd[0], buf, sizeof buf)) > 0)
      for (ssize_t i = 0; i < n && !line_done; ++i) {
        if (buf[i] == '\n' || buf[i] == '\r')
          line_done = !first.empty();
        else if (first.size() < 200)
          first += buf[i];
      }
  }
  int exec_err = 0;
  if (read(status.fd[0], &exec_err, sizeof exec_err) ==
      static_cast<ssize_t>(sizeof exec_err))
    return failure{exec_err, "it could not be started"};
  if (WIFEXITED(wait_status))
    outcome.status = WEXITSTATUS(wait_status);
  else if (WIFSIGNALED(wait_status))
    outcome.status = 128 + WTERMSIG(wait_status);
  outcome.first_line = std::move(first);
  // The child shared this file offset and moved it by reading.
  if (input != nullptr && !input->seek(0, dos_seek_set)) {
    const int err = dos_last_error();
    return failure{err, "its input could not be rewound"};
  }
  return outcome;
}

}  // namespace vantok
