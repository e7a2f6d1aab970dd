#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vantok::test {

run_result run_program(
    const std::string& program, const std::vector<std::string>& args,
    const std::string& cwd,
    const std::vector<std::pair<std::string, std::string>>& env) {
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
    dup2(fds[1], 1);
    dup2(err_fds[1], 2);
    for (int fd : {fds[0], fds[1], err_fds[0], err_fds[1]}) close(fd);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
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
  if (WIFEXITED(st))
    result.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st))
    result.status = 128 + WTERMSIG(st);
  return result;
}

}  // namespace vantok::test
