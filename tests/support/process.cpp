/*
 * Starts programs by fork and exec and turns how they ended into one number. A foreground run
 * reads the child's two pipes until both close, then reaps it; a background run appends to a file
 * and is polled or stopped through its pid. Both share the same child setup and status decoding. A
 * pid above zero marks a child not yet reaped, and once it is reaped the stored status answers
 * later calls.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vantok::test {

namespace {

using environment = std::vector<std::pair<std::string, std::string>>;

// In the forked child: output to out, errors to err, no input, then the
// program in cwd with env added.
[[noreturn]] void exec_child(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::string& cwd, const environment& env,
                             int out, int err) {
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  // The background case passes one descriptor for both streams, already closed above.
  if (err != out) close(err);
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // After this a relative program path is looked up from cwd. Exit status 126 means the setup
  // failed, 127 that execv did.
  if (chdir(cwd.c_str()) != 0) _exit(126);
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// A child killed by SIGKILL (9) gives 128 + 9 = 137.
int status_of(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

run_result run_program(const std::string& program,
                       const std::vector<std::string>& args,
                       const std::string& cwd, const environment& env) {
  run_result result;
  int fds[2], err_fds[2];
  if (pipe(fds) != 0) return result;
  if (pipe(err_fds) != 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {fds[0], fds[1], err_fds[0], err_fds[1]}) close(fd);
    return result;
  }
  if (pid == 0) {
    close(fds[0]);
    close(err_fds[0]);
    exec_child(program, args, cwd, env, fds[1], err_fds[1]);
  }
  // While the parent held a write end open, read would never report end of file and the loop below
  // would not finish.
  close(fds[1]);
  close(err_fds[1]);
  // Both streams as they come, so that output keeps their order.
  pollfd open_fds[2] = {{fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  char buf[4096];
  while (open_fds[0].fd >= 0 || open_fds[1].fd >= 0) {
    if (poll(open_fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : open_fds) {
      // A closed stream has fd -1, which poll skips. Any event leads to a read, so a hang-up
      // without data ends the stream too.
      if (p.fd < 0 || p.revents == 0) continue;
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        continue;
      }
      result.output.append(buf, static_cast<size_t>(n));
      if (&p == &open_fds[1]) result.errors.append(buf, static_cast<size_t>(n));
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  result.status = status_of(st);
  return result;
}

background_process::background_process(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::string& cwd,
                                       const std::string& output_file,
                                       const environment& env) {
  pid_ = fork();
  // Its own process group (set on both sides, whichever runs first), so
  // that stopping it reaches what it started.
  if (pid_ > 0) setpgid(pid_, pid_);
  if (pid_ != 0) return;
  setpgid(0, 0);
  // Opened before exec_child changes directory, so a relative path is taken from the caller's
  // directory.
  int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out < 0) _exit(126);
  exec_child(program, args, cwd, env, out, out);
}

background_process::~background_process() { stop(); }

void background_process::pause(double seconds) {
  // 1.5 becomes 1 s and 500000000 ns.
  timespec t{static_cast<time_t>(seconds),
             static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&t, nullptr);
}

int background_process::wait(double seconds) {
  if (pid_ <= 0) return status_;
  for (double waited = 0;; waited += 0.01) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    // An error from waitpid also ends the wait, with -1 as the status.
    if (r == pid_ || r < 0) {
      status_ = r == pid_ ? status_of(st) : -1;
      pid_ = -1;
      return status_;
    }
    if (waited >= seconds) return -1;
    pause(0.01);
  }
}

int background_process::stop() {
  if (pid_ <= 0) return status_;
  // A negative pid signals the whole process group set up in the constructor.
  kill(-pid_, SIGTERM);
  kill(pid_, SIGTERM);
  if (wait(1.0) != -1) return status_;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  return wait(10.0);
}

}  // namespace vantok::test
