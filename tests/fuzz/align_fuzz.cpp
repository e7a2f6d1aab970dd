// align over arbitrary names, against a model of its contract: always 12
// characters NNNNNNNN.EEE in capitals, the blank name for an invalid one,
// '*' spreading as '?' and a blank ending the base.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vantok/bbs.h"

using namespace vantok;

namespace {

std::string model_align(std::string_view name) {
  if ((!name.empty() && name[0] == '.') ||
      name.find_first_of("\\/:<>|") != std::string_view::npos)
    return "        .   ";
  size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string ext =
      dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  base.resize(8, ' ');
  ext = ext.substr(0, 3);
  ext.resize(3, ' ');
  std::string out;
  for (size_t i = 0; i < 8; ++i) {
    std::string_view upto(base.data(), i + 1);
    if (upto.find('*') != std::string_view::npos)
      out += '?';
    else if (upto.find(' ') != std::string_view::npos)
      out += ' ';
    else
      out += base[i];
  }
  out += '.';
  for (size_t i = 0; i < 3; ++i)
    out +=
        std::string_view(ext.data(), i + 1).find('*') != std::string_view::npos
            ? '?'
            : ext[i];
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.substr(0, name.find('\0'));
  // The caller's buffer: the name and its NUL, at least the 13 bytes align
  // writes; not a byte more, so a write past it is caught.
  size_t room = name.size() + 1 < 13 ? 13 : name.size() + 1;
  auto buf = std::make_unique<char[]>(room);
  std::memset(buf.get(), 0, room);
  std::memcpy(buf.get(), name.data(), name.size());
  align(buf.get());
  std::string once(buf.get());
  FUZZ_CHECK(once.size() == 12);
  FUZZ_CHECK(once == model_align(name));
  return 0;
}
