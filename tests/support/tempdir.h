// Small file helpers for tests: a temporary directory that removes itself,
// and whole-file reads and writes on host paths.
#pragma once

#include <string>
#include <string_view>

namespace vantok::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Host path of the directory, without a trailing '/'.
  const std::string& path() const { return path_; }
  // Host path of name inside the directory.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// Writes bytes to the host path (creating or truncating the file), making
// the directories above it. Fails the current test on error.
void write_file(const std::string& path, std::string_view bytes);
// The whole content of the host file ("" and a test failure when missing).
std::string read_file(const std::string& path);
// Whether something exists at the host path.
bool file_exists(const std::string& path);

}  // namespace vantok::test
