// A temporary directory mapped as a DOS drive for the length of a test.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "support/tempdir.h"

namespace vantok::test {

class mapped_drive {
 public:
  explicit mapped_drive(char letter) : var_("VANTOK_DRIVE_") {
    var_ += letter;
    setenv(var_.c_str(), dir_.path().c_str(), 1);
  }
  ~mapped_drive() { unsetenv(var_.c_str()); }

  // Host path of rel ('/'-separated) on the drive.
  std::string host(const std::string& rel) const { return dir_.file(rel); }
  const std::string& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string var_;
};

// Sets the umask for a scope.
class scoped_umask {
 public:
  explicit scoped_umask(mode_t m) : old_(umask(m)) {}
  ~scoped_umask() { umask(old_); }

 private:
  mode_t old_;
};

}  // namespace vantok::test
