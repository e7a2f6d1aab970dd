// Copying a received file into its area's directory.
#include <cerrno>
#include <string>

#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/screen.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

constexpr int32_t copy_block = 25000;

std::string upper(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace

int16_t copyfile(const char* source, const char* destination) {
  const std::string src = upper(source);
  const std::string dst = upper(destination);
  if (exist(dst)) return 1;

  dos_file in = dos_open(src, dos_read);
  const std::string message = strf("Copy Error: %s -> %s", src.c_str(), dst.c_str());
  if (!in) {
    error(message.c_str());
    return 0;
  }
  // Exclusive: a file that appeared since the test above is never replaced.
  dos_file out =
      dos_open(dst, dos_readwrite | dos_create | dos_truncate | dos_exclusive);
  if (!out) {
    if (dos_last_error() == EEXIST) return 1;
    error(message.c_str());
    return 0;
  }

  // From here on the destination is ours: a failed copy removes it, so no
  // truncated file is offered to callers or blocks the next delivery.
  auto fail = [&](const char* text) -> int16_t {
    error(text);
    in.close();
    out.close();
    dos_delete(dst);
    return 0;
  };

  malloca_ptr buf(malloca(copy_block));
  if (!buf) return fail("Could not allocate memory to copy file");
  for (;;) {
    long got = in.read(buf.get(), copy_block);
    if (got < 0) return fail(message.c_str());
    if (got == 0) break;
    if (out.write(buf.get(), static_cast<size_t>(got)) != got)
      return fail(message.c_str());
  }
  in.close();
  if (!out.close()) {
    error(message.c_str());
    dos_delete(dst);
    return 0;
  }
  return 2;
}

}  // namespace vantok
