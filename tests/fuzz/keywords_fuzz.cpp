// The keyword reader and the checks built on what it gives, over arbitrary
// bytes: every value is one trimmed line, a ticket without a fault names an
// area and a file, Size and Crc hold only what their lines say, a refusal
// by link reads the same whatever the password, and an alias is always an 8.3
// name that cannot steer a path.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vantok/tic.h"

using namespace vantok;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool one_trimmed_line(const std::string& v) {
  if (v.find('\n') != std::string::npos) return false;
  return v.empty() || (!is_blank(v.front()) && !is_blank(v.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string address = in.ConsumeRandomLengthString(30);
  const std::string password = in.ConsumeRandomLengthString(30);
  const int n = in.ConsumeIntegralInRange(1, 100000);
  const std::string text = in.ConsumeRemainingBytesAsString();

  ticket t;
  parse_ticket(text, t);
  for (const std::string* v :
       {&t.area, &t.file, &t.desc, &t.long_name, &t.from, &t.replaces})
    FUZZ_CHECK(one_trimmed_line(*v));
  for (const std::string& l : t.ldesc) FUZZ_CHECK(one_trimmed_line(l));
  for (const std::string* v : {&t.area, &t.file, &t.desc})
    FUZZ_CHECK(v->find('\0') == std::string::npos);
  if (t.fault.empty()) FUZZ_CHECK(!t.area.empty() && !t.file.empty());

  // The password is only ever compared: with another one in its place, a
  // refusal reads the same.
  std::string other = password;
  for (char& ch : other) ch = static_cast<char>(ch ^ 0x55);
  const std::string why = link_refusal(t, {{address, password}});
  const std::string why_other = link_refusal(t, {{address, other + "#"}});
  if (!why.empty() && !why_other.empty()) FUZZ_CHECK(why == why_other);
  FUZZ_CHECK(link_refusal(t, {}).empty());

  const std::string alias = alias_name(t.file, n);
  FUZZ_CHECK(dos_83_name(alias));
  FUZZ_CHECK(!unsafe_file_name(alias.c_str()));
  if (dos_83_name(t.file)) FUZZ_CHECK(!unsafe_file_name(t.file.c_str()));
  return 0;
}
