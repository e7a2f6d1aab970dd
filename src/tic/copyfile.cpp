// Copying a received file into its area's directory.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

constexpr int32_t copy_block = 25000;

// Copies the rest of in to out (when given) in 25,000-byte chunks through
// one buffer, taking the CRC-32 of what passes into crc when it is given.
// 0 when done, else the errno value of the cause (ENOMEM: no buffer).
int copy_open_file(dos_file& in, dos_file* out, uint32_t* crc) {
  heap_block buf = allocate_block(copy_block);
  if (!buf) return ENOMEM;
  // The CRC is taken from the chunks as they pass, so the file is read once.
  uint32_t sum = 0;
  for (;;) {
    long got = in.read(buf.get(), copy_block);
    if (got < 0) return dos_last_error();
    if (got == 0) break;
    if (crc != nullptr)
      sum = crc32_of(buf.get(), static_cast<size_t>(got), sum);
    if (out && out->write(buf.get(), static_cast<size_t>(got)) != got)
      return dos_last_error();
  }
  if (crc != nullptr) *crc = sum;
  return 0;
}

}  // namespace

int crc_of_open_file(dos_file& in, uint32_t& crc) {
  return copy_open_file(in, nullptr, &crc);
}

int copy_beside(dos_file& in, const dos_status& from,
                std::string_view destination, file_copy& copy, uint32_t* crc) {
  dos_rewrite out(destination);
  if (!out) return dos_last_error();
  if (int err = copy_open_file(in, &out.file(), crc); err != 0) return err;
  if (!out.file().set_mtime(from.mtime, from.mtime_ns)) return dos_last_error();
  const std::string temp = out.keep(&copy.status);
  if (temp.empty()) return dos_last_error();
  std::optional<std::string> host = dos_host_path(temp);
  copy.temp = host ? *host : temp;
  return 0;
}

}  // namespace vantok
