// Shared by the fuzz targets: a scratch directory for the process and
// whole-file writes into it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vantok::fuzz {

// A directory of this process, made on first use, removed at exit.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string t =
        std::string(base && *base ? base : "/tmp") + "/vantok-fuzz-XXXXXX";
    if (mkdtemp(t.data()) == nullptr) std::abort();
    static std::string keep = t;
    std::atexit([] {
      std::string cmd = "rm -rf '" + keep + "'";
      if (std::system(cmd.c_str()) != 0) std::perror("rm");
    });
    return t;
  }();
  return dir;
}

// Writes bytes to the file (created or emptied); aborts when it cannot, as
// the harness itself has then failed.
inline void put_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// Whether a fixed-size text field holds its NUL.
template <size_t N>
bool ends_inside(const char (&f)[N]) {
  return std::memchr(f, '\0', N) != nullptr;
}

// Stops the run with a message when an invariant fails; libFuzzer saves
// the input.
#define FUZZ_CHECK(cond)                                                    \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                  \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

}  // namespace vantok::fuzz
