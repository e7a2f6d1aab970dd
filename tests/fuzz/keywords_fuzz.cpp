// The keyword reader and the checks built on what it gives, over arbitrary
// bytes: every value is one trimmed line, a ticket without a fault names an
// area and a file, Size and Crc hold only what their lines say, a refusal
// by link reads the same whatever the password, and an alias is always an 8.3
// name that cannot steer a path; its texts in the board's code page hold
// nothing WWIV would act on, and so does the uploader made from it.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vantok/bbs.h"
#include "vantok/tic.h"

using namespace vantok;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Nothing a terminal or WWIV would act on: no control character, no '|'
// before what starts one of WWIV's codes.
bool inert_on_the_board(const std::string& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 32 || c == 127) return false;
    const char next = i + 1 < v.size() ? v[i + 1] : ' ';
    if (c == '|' && ((next >= '0' && next <= '9') || next == '#' ||
                     next == '@' || next == '{' || next == '['))
      return false;
  }
  return true;
}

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

  // Converted as the whole ticket says, or forced either way.
  const bool utf8 = ticket_is_utf8(text, ticket_charset::automatic);
  for (bool as_utf8 : {utf8, !utf8}) {
    for (const std::string* v : {&t.desc, &t.long_name, &t.from}) {
      const std::string shown = board_text(*v, as_utf8);
      FUZZ_CHECK(inert_on_the_board(shown));
      // No character grows past the longest form a character has.
      FUZZ_CHECK(shown.size() <= 6 * v->size());
      if (!as_utf8) FUZZ_CHECK(shown.size() == v->size());
    }
  }
  if (!utf8) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) FUZZ_CHECK(cp437_of_utf8(t.desc) == t.desc);
  }
  settings s;
  s.uploader = t.desc + "%o%a%%";
  t.origin = t.from;
  t.utf8 = utf8;
  const std::string uploader = uploader_of(s, t, t.area);
  FUZZ_CHECK(uploader.size() <= 36 && inert_on_the_board(uploader));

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
