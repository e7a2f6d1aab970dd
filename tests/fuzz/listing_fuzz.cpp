// The companion tool's decoders over arbitrary bytes: .DIR and LOCAL.NET
// listings and the readable form of texts. Besides running clean, each
// must agree with an independent reading of the same bytes: whether a
// database has a warning, and whether LOCAL.NET's records end exactly at
// its end.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vantok/bytes.h"
#include "vantok/listing.h"
#include "vantok/records.h"

using namespace vantok;

namespace {

uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Header (24 bytes), 2 bytes per listed system, the text: one after the
// other up to exactly the end.
bool records_complete(std::string_view b) {
  size_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < 24) return false;
    uint64_t list = static_cast<uint8_t>(b[at + 12]) |
                    (static_cast<uint8_t>(b[at + 13]) << 8);
    uint64_t len = 24 + 2 * list + le32(b, at + 18);
    if (len > b.size() - at) return false;
    at += static_cast<size_t>(len);
  }
  return true;
}

bool database_warning(std::string_view b) {
  if (b.size() < 144) return true;
  return b.size() % 144 != 0 || le32(b, 140) != b.size() / 144 - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string dir = dir_listing(bytes);
  FUZZ_CHECK(!dir.empty());
  FUZZ_CHECK(dir_has_warning(bytes) == database_warning(bytes));
  bool complete = false;
  std::string net = net_listing(bytes, &complete);
  FUZZ_CHECK(complete == records_complete(bytes));
  std::string text = readable_text(bytes);
  FUZZ_CHECK(text.size() >= bytes.size() / 2);
  return 0;
}
