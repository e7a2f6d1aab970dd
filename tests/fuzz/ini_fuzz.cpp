// The settings text under arbitrary bytes: a text loaded from a file (or
// put in memory as open_ini_file leaves it), then a sequence of reads
// chosen by the input. After every step the text must be whole: NUL at its
// length, shorter than its buffer, the buffer within its limit; an
// operation that fails must leave the text as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "hooks/test_hooks.h"
#include "vantok/ini.h"
#include "vantok/kit.h"

using namespace vantok;

namespace {

void check_text(const ini_info& info) {
  if (info.text == nullptr) return;
  FUZZ_CHECK(info.length >= 0);
  FUZZ_CHECK(info.length < info.allocated);
  FUZZ_CHECK(info.allocated <= ini_growth_limit);
  FUZZ_CHECK(info.text[info.length] == '\0');
  FUZZ_CHECK(std::strlen(info.text) == static_cast<size_t>(info.length));
}

std::string text_of(const ini_info& info) {
  return info.text ? std::string(info.text, info.length) : std::string();
}

// A value buffer of exactly max + 1 bytes holding a default of at most max
// characters, so that a write past it is caught.
std::unique_ptr<char[]> value_buffer(FuzzedDataProvider& in, int max) {
  auto buf = std::make_unique<char[]>(static_cast<size_t>(max) + 1);
  std::string def = in.ConsumeRandomLengthString(static_cast<size_t>(max));
  std::memcpy(buf.get(), def.c_str(), std::strlen(def.c_str()) + 1);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  od_reset_for_tests();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string path = fuzz::scratch_dir() + "/VANTOK.INI";
  const bool from_file = in.ConsumeBool();
  std::string bytes = in.ConsumeRandomLengthString(70000);

  ini_info info;
  if (from_file) {
    fuzz::put_file(path, bytes);
    if (!open_ini_file(path.c_str(), &info)) {
      FUZZ_CHECK(info.text == nullptr);
      return 0;
    }
  } else {
    // The state open_ini_file leaves: the text up to its first NUL.
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.size() >= static_cast<size_t>(ini_load_limit)) return 0;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.filename, path.c_str(), path.size() + 1);
    info.length = static_cast<int32_t>(bytes.size());
    info.allocated = info.length + ini_headroom;
    info.text = static_cast<char*>(std::malloc(info.allocated));
    std::memcpy(info.text, bytes.c_str(), bytes.size() + 1);
  }
  check_text(info);

  for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
    const std::string before = text_of(info);
    std::string section = in.ConsumeRandomLengthString(300);
    std::string key = in.ConsumeRandomLengthString(300);
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        int max = in.ConsumeIntegralInRange(0, 200);
        auto value = value_buffer(in, max);
        ini_read r = read_ini_string(&info, section.c_str(), key.c_str(),
                                     value.get(), max);
        FUZZ_CHECK(std::strlen(value.get()) <= static_cast<size_t>(max));
        if (r == ini_read::found) FUZZ_CHECK(text_of(info) == before);
        break;
      }
      case 1: {
        std::string def = in.ConsumeRandomLengthString(100);
        read_ini_boolean(&info, section.c_str(), key.c_str(), def.c_str());
        break;
      }
      case 2: {
        int32_t at = find_ini_area(info.text, section.c_str());
        FUZZ_CHECK(at >= 0 && at <= info.length);
        FUZZ_CHECK(text_of(info) == before);
        break;
      }
      case 3: {
        // Every line of the text, read with a random maximum: one read per
        // line however long it is, so the tail of a long line (a comment's)
        // is never read as a line, a setting, of its own.
        int max = in.ConsumeIntegralInRange(1, 255);
        auto line = std::make_unique<char[]>(static_cast<size_t>(max) + 1);
        int32_t pos = 0;
        int32_t last = -1;
        size_t lines = 0;
        while (get_ini_line(line.get(), max, &pos, info.text) != nullptr) {
          FUZZ_CHECK(pos <= info.length);
          FUZZ_CHECK(std::strlen(line.get()) <= static_cast<size_t>(max));
          FUZZ_CHECK(pos > last);  // always moves on
          FUZZ_CHECK(pos == info.length || info.text[pos - 1] == '\n');
          last = pos;
          ++lines;
        }
        const std::string text = text_of(info);
        size_t want = 0;
        for (size_t at = 0; at < text.size(); ++want) {
          const size_t lf = text.find('\n', at);
          at = lf == std::string::npos ? text.size() : lf + 1;
        }
        FUZZ_CHECK(lines == want);
        FUZZ_CHECK(text == before);
        break;
      }
      case 4: {
        std::string text = in.ConsumeRandomLengthString(255);
        auto line = std::make_unique<char[]>(256);
        std::memcpy(line.get(), text.c_str(), std::strlen(text.c_str()) + 1);
        auto k = std::make_unique<char[]>(128);
        auto v = std::make_unique<char[]>(128);
        break_up_ini(line.get(), k.get(), v.get());
        FUZZ_CHECK(std::strlen(k.get()) <= 127 && std::strlen(v.get()) <= 127);
        break;
      }
      case 5: {
        int32_t was = info.allocated;
        if (increase_ini_allocation(&info) == nullptr)
          FUZZ_CHECK(info.allocated == was);
        else
          FUZZ_CHECK(info.allocated == was + ini_headroom);
        FUZZ_CHECK(text_of(info) == before);
        break;
      }
    }
    check_text(info);
  }
  free_ini_info(&info);
  return 0;
}
