/*
 * Builds a ZIP archive with libzip in a scratch directory and returns the bytes of the finished
 * file.
 */
#include "zip_file.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <ctime>

#include "bbs_fixture.h"
#include "tempdir.h"

namespace vantok::test {

std::string zip_of(
    const std::vector<std::pair<std::string, std::string>>& in) {
  TempDir scratch;
  const std::string path = scratch.file("a.zip");
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  if (z == nullptr) return "";
  for (const auto& [name, bytes] : in) {
    // The last argument 0 leaves the bytes with the caller: libzip reads them at zip_close, so in
    // must stay unchanged until then.
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    const zip_int64_t at = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_GUESS);
    EXPECT_GE(at, 0);
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(at),
                       static_cast<time_t>(fixture_time), 0);
  }
  EXPECT_EQ(zip_close(z), 0);
  return read_file(path);
}

}  // namespace vantok::test
