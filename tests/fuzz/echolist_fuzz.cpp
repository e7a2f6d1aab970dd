// A network's file-echo list from arbitrary bytes. Every entry has a tag
// WWIV's editor could hold (1 to 60 printable bytes, no blank) listed
// once without regard to case, and a description that shows nothing
// WWIV would act on: no control character, no '|' starting a code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vantok/dos.h"
#include "vantok/echolist.h"

using namespace vantok;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<echo_entry> entries = parse_echo_list(text);
  for (size_t i = 0; i < entries.size(); ++i) {
    const echo_entry& e = entries[i];
    if (e.tag.empty() || e.tag.size() > 60) std::abort();
    for (char ch : e.tag) {
      const auto c = static_cast<unsigned char>(ch);
      if (c <= 32 || c == 127) std::abort();
    }
    for (size_t k = 0; k < i; ++k)
      if (same_name(entries[k].tag, e.tag)) std::abort();
    const std::string& d = e.description;
    for (size_t k = 0; k < d.size(); ++k) {
      const auto c = static_cast<unsigned char>(d[k]);
      if (c < 32 || c == 127) std::abort();
      if (c == '|' && k + 1 < d.size() &&
          std::string_view("0123456789#@{[").find(d[k + 1]) !=
              std::string_view::npos)
        std::abort();
    }
    if (!d.empty() && (d.front() == ' ' || d.back() == ' ')) std::abort();
  }
  return 0;
}
