// FTN addresses as networks write them (3D, 4D and 5D), and how they are
// compared.
#include <optional>
#include <string>
#include <string_view>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// The decimal number at the front of s, taken off it; at most 65535.
std::optional<uint16_t> take_number(std::string_view& s) {
  size_t n = 0;
  uint32_t v = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    v = v * 10 + static_cast<uint32_t>(s[n] - '0');
    // Checked after each digit, so v can't wrap: it is at most 65535 before a step and 655359
    // after it. "65536" fails at its last digit.
    if (v > 65535) return std::nullopt;
    ++n;
  }
  // No digit is a failure, not zero. s is shortened only on success, so a failed call leaves it as
  // it was.
  if (n == 0) return std::nullopt;
  s.remove_prefix(n);
  return static_cast<uint16_t>(v);
}

// A miss leaves s untouched, which lets parse_address probe for the optional point and domain.
bool take(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<ftn_address> parse_address(std::string_view text) {
  // Only what follows the last comma is read: "x,1:2/3" gives 1:2/3, and a comma at the end leaves
  // nothing to parse.
  if (const size_t comma = text.rfind(','); comma != std::string_view::npos)
    text.remove_prefix(comma + 1);
  std::string_view s = trimmed(text);
  ftn_address a;
  std::optional<uint16_t> zone = take_number(s);
  if (!zone || !take(s, ':')) return std::nullopt;
  std::optional<uint16_t> net = take_number(s);
  if (!net || !take(s, '/')) return std::nullopt;
  std::optional<uint16_t> node = take_number(s);
  if (!node) return std::nullopt;
  a.zone = *zone;
  a.net = *net;
  a.node = *node;
  // Once the dot is taken a number must follow, so "1:2/3." is refused.
  if (take(s, '.')) {
    std::optional<uint16_t> point = take_number(s);
    if (!point) return std::nullopt;
    a.point = *point;
  }
  if (take(s, '@')) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
        return std::nullopt;
    // The domain is all that was left; s is emptied so that the check for leftovers below passes.
    a.domain = s;
    s = {};
  }
  // Leftovers refuse the whole text, such as the blank and word in "1:2/3 x".
  if (!s.empty()) return std::nullopt;
  return a;
}

std::string address_text(const ftn_address& a) {
  std::string out =
      strf("%u:%u/%u", static_cast<unsigned>(a.zone),
           static_cast<unsigned>(a.net), static_cast<unsigned>(a.node));
  if (a.point != 0) out += strf(".%u", static_cast<unsigned>(a.point));
  if (!a.domain.empty()) out += "@" + a.domain;
  return out;
}

bool same_address(const ftn_address& a, const ftn_address& b) {
  if (a.zone != b.zone || a.net != b.net || a.node != b.node ||
      a.point != b.point)
    return false;
  // A missing domain matches any other, so this is no strict equality: 1:2/3 matches both 1:2/3@a
  // and 1:2/3@b, which don't match each other. Don't group or sort addresses by it.
  return a.domain.empty() || b.domain.empty() || same_name(a.domain, b.domain);
}

// Compares domains alone, never zone, net or node; the network's name serves as its domain too.
bool network_id::domain_fits(const ftn_address& addr) const {
  if (addr.domain.empty()) return true;
  if (same_name(addr.domain, name)) return true;
  return address && !address->domain.empty() &&
         same_name(addr.domain, address->domain);
}

std::string work_file_name(std::string_view tag, std::string_view network) {
  std::string out;
  auto put = [&out](std::string_view part) {
    for (char ch : part) {
      const auto c = static_cast<unsigned char>(ch);
      const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                         c == '!' || c == '+' || c == '=' || c == '~' ||
                         c == '^';
      // A dot only inside: no hidden file, no "." or "..".
      if (plain || (c == '.' && !out.empty()))
        out += ch;
      else
        out += strf("%%%02X", static_cast<unsigned>(c));
    }
  };
  put(tag);
  if (!network.empty()) {
    out += '@';
    put(network);
  }
  return out + ".TMP";
}

}  // namespace vantok
