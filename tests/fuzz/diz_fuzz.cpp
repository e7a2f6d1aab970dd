// The FILE_ID.DIZ reader over arbitrary bytes, taken for an archive of any
// kind it reads: a file that can be read never fails, and what it gives is
// at most 64 KiB of trimmed lines, none of them empty at either end, that
// the board shows without acting on them.
#include <string>

#include "fuzz_support.h"
#include "vantok/bbs.h"
#include "vantok/tic.h"

using namespace vantok;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratch_dir() + "/ARCHIVE";
  fuzz::put_file(path, std::string_view(reinterpret_cast<const char*>(data),
                                        size));
  const result<std::vector<std::string>> got = diz_lines(path, events(nullptr));
  FUZZ_CHECK(got);
  size_t bytes = 0;
  for (const std::string& l : *got) {
    bytes += l.size() + 1;
    FUZZ_CHECK(l.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(l.empty() || (l.back() != ' ' && l.back() != '\t'));
    FUZZ_CHECK(shown_text(l) == l);
  }
  FUZZ_CHECK(bytes <= 64 * 1024 + 1);
  if (!got->empty()) FUZZ_CHECK(!got->front().empty() && !got->back().empty());
  return 0;
}
