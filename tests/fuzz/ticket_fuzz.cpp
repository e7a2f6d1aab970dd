// Ticket reading over arbitrary bytes: ticket_line against a model of its
// contract (text mode drops CR and ends at Ctrl-Z; pieces of at most 99
// characters up to and including a line feed; a piece that runs into the
// end reads as empty, and so does every line after it), then
// after_keyword and the file-name check on what it gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "hooks/test_hooks.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/tic.h"

using namespace vantok;

namespace {

// Line n of the ticket as the contract gives it.
std::string model_line(std::string_view raw, int n) {
  std::string data;
  for (char c : raw) {
    if (c == '\x1a') break;
    if (c != '\r') data += c;
  }
  size_t pos = 0;
  bool at_end = false;
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (!at_end) {
      line.clear();
      while (line.size() < 99) {
        if (pos == data.size()) {
          at_end = true;
          break;
        }
        char c = data[pos++];
        line += c;
        if (c == '\n') break;
      }
    }
    if (at_end) line.clear();
  }
  return line.substr(0, line.find('\0'));
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  od_reset_for_tests();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int extra_line = in.ConsumeIntegralInRange(1, 400);
  const int16_t cut = in.ConsumeIntegralInRange<int16_t>(-3, 120);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const std::string path = fuzz::scratch_dir() + "/X.TIC";
  fuzz::put_file(path, bytes);

  dos_file ticket = dos_open(path, dos_read | dos_text);
  FUZZ_CHECK(ticket.is_open());
  for (int n : {1, 2, 3, 4, 5, 6, extra_line}) {
    // Exactly the 100 bytes the contract promises, so a longer write is
    // caught.
    auto buf = std::make_unique<char[]>(100);
    (void)ticket_line(static_cast<uint16_t>(n), buf.get(), &ticket);
    std::string got(buf.get());
    FUZZ_CHECK(got.size() <= 99);
    FUZZ_CHECK(got == model_line(bytes, n));

    for (int16_t k : {static_cast<int16_t>(5), cut}) {
      auto text = std::make_unique<char[]>(100);
      std::memcpy(text.get(), buf.get(), got.size() + 1);
      std::string value = after_keyword(text.get(), k);
      FUZZ_CHECK(value.size() <= got.size());
      if (!value.empty()) {
        FUZZ_CHECK(!is_blank(value.front()) && !is_blank(value.back()));
        // What is left is a part of the line past its first k characters.
        size_t skip = k > 0 ? static_cast<size_t>(k) : 0;
        FUZZ_CHECK(got.size() > skip &&
                   got.substr(skip).find(value) != std::string::npos);
      }
      bool unsafe = unsafe_file_name(value.c_str());
      bool steers = value == "." || value == ".." ||
                    value.find_first_of("\\/:*?") != std::string::npos;
      FUZZ_CHECK(unsafe == steers);
    }
  }
  return 0;
}
