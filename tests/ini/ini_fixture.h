// Small fixtures for the settings library's tests: a record over a given
// text, and a scratch directory with files of given bytes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/tempdir.h"
#include "vantok/ini.h"

namespace vantok::test {

// A record holding text as open_ini_file would hold it (2000 bytes of
// head-room unless told otherwise), freed at the end.
struct mem_ini {
  ini_info info{};
  explicit mem_ini(std::string_view text, int32_t headroom = ini_headroom) {
    info.length = static_cast<int32_t>(text.size());
    info.allocated = info.length + headroom;
    info.text = static_cast<char*>(std::malloc(info.allocated));
    std::memcpy(info.text, text.data(), text.size());
    info.text[info.length] = '\0';
  }
  ~mem_ini() { free_ini_info(&info); }
  mem_ini(const mem_ini&) = delete;
  mem_ini& operator=(const mem_ini&) = delete;

  // The text, after checking that it is terminated at length and fits.
  std::string text() const {
    EXPECT_LT(info.length, info.allocated);
    EXPECT_EQ(std::strlen(info.text), static_cast<size_t>(info.length));
    return std::string(info.text, info.length);
  }
};

// A temporary directory with whole-file helpers by name, and file times.
class scratch_dir {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& name) const { return dir_.file(name); }
  void write(const std::string& name, const std::string& bytes) const {
    write_file(path(name), bytes);
  }
  std::string read(const std::string& name) const {
    return read_file(path(name));
  }
  bool exists(const std::string& name) const { return file_exists(path(name)); }
  // Moves the file's time well into the past, so that any rewrite shows.
  void age(const std::string& name) const {
    std::filesystem::last_write_time(
        path(name),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  }
  std::filesystem::file_time_type mtime(const std::string& name) const {
    return std::filesystem::last_write_time(path(name));
  }

 private:
  TempDir dir_;
};

}  // namespace vantok::test
