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

// Large enough that the calls cost little beside the bytes, small enough to
// stay in the processor's cache between the read and the CRC.
constexpr int32_t copy_block = 128 * 1024;

// Reads exactly n bytes of f into buf. False on failure or a short file.
bool read_exactly(dos_file& f, char* buf, long n) {
  for (long done = 0; done < n;) {
    long got = f.read(buf + done, static_cast<size_t>(n - done));
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

// Copies the rest of in to out by the kernel, taking the CRC-32 of each
// block from out as it was written (still in the page cache), so that the
// sum is of the very bytes filed, whatever happens to in meanwhile. 0 when
// done, dos_copy_by_hand when the kernel refused (the rest, from where both
// files stand, is then the read/write loop's), else the errno value of the
// cause.
int kernel_copy(dos_file& in, dos_file& out, char* buf, uint32_t& sum) {
  for (;;) {
    long got = out.copy_from(in, copy_block);
    if (got == dos_copy_by_hand) return static_cast<int>(dos_copy_by_hand);
    if (got < 0) return dos_last_error();
    if (got == 0) return 0;
    if (!out.seek(-got, dos_seek_cur) || !read_exactly(out, buf, got)) {
      const int err = dos_last_error();
      return err != 0 ? err : EIO;
    }
    sum = crc32_of(buf, static_cast<size_t>(got), sum);
  }
}

// Copies the rest of in to out (when given) in blocks through one buffer,
// by the kernel where it can, taking the CRC-32 of what passes into crc
// when it is given. 0 when done, else the errno value of the cause
// (ENOMEM: no buffer).
int copy_open_file(dos_file& in, dos_file* out, uint32_t* crc) {
  heap_block buf = allocate_block(copy_block);
  if (!buf) return ENOMEM;
  uint32_t sum = 0;
  if (out != nullptr) {
    const int k = kernel_copy(in, *out, buf.get(), sum);
    if (k != static_cast<int>(dos_copy_by_hand)) {
      if (k == 0 && crc != nullptr) *crc = sum;
      return k;
    }
  }
  // The CRC is taken from the blocks as they pass, so the file is read once.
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

result<uint32_t> crc_of_open_file(dos_file& in) {
  uint32_t crc = 0;
  if (int err = copy_open_file(in, nullptr, &crc); err != 0)
    return failure{err, ""};
  return crc;
}

result<file_copy> copy_beside(dos_file& in, const dos_status& from,
                              std::string_view destination, uint32_t* crc) {
  const auto failed = [&](int err) {
    return failure{err, std::string(destination)};
  };
  dos_rewrite out(destination);
  if (!out) return failed(dos_last_error());
  if (int err = copy_open_file(in, &out.file(), crc); err != 0)
    return failed(err);
  if (!out.file().set_mtime(from.mtime, from.mtime_ns))
    return failed(dos_last_error());
  file_copy copy;
  const std::string temp = out.keep(&copy.status);
  if (temp.empty()) return failed(dos_last_error());
  std::optional<std::string> host = dos_host_path(temp);
  copy.temp = host ? *host : temp;
  return copy;
}

}  // namespace vantok
