// Copying a received file into its area's directory.
#include <cerrno>
#include <string>

#include "vantok/board.h"
#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/screen.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

constexpr int32_t copy_block = 25000;

}  // namespace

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

int crc_of_open_file(dos_file& in, uint32_t& crc) {
  return copy_open_file(in, nullptr, &crc);
}

int16_t copyfile(const bbs_board& board, const char* source,
                 const char* destination, const uint32_t* want_crc,
                 uint32_t* got_crc) {
  const std::string src = upcase(source);
  // A WWIV 5 board opens the name only in the case it is given.
  const std::string dst = board.wwiv5()
                              ? std::string(destination)
                              : upcase(destination);
  if (board.file_there(dst)) return 1;

  dos_file in = dos_open(src, dos_read);
  const std::string message =
      strf("Copy Error: %s -> %s", src.c_str(), dst.c_str());
  if (!in) {
    error(message.c_str());
    return 0;
  }
  // The copy is made under a hidden name beside the destination and only
  // a whole copy takes the destination's name, so neither a failure nor a
  // sudden death leaves a truncated file that would be listed, or that
  // would block the next delivery as "already there".
  dos_rewrite out(dst);
  if (!out) {
    error(message.c_str());
    return 0;
  }

  // The CRC only when it is asked for: it costs about as much as the copy.
  uint32_t crc = 0;
  const bool want = want_crc != nullptr || got_crc != nullptr;
  if (int err = copy_open_file(in, &out.file(), want ? &crc : nullptr);
      err != 0) {
    error(err == ENOMEM ? "Could not allocate memory to copy file"
                        : message.c_str());
    return 0;
  }
  // The copy keeps the received file's modification time.
  dos_status from{};
  if (!in.status(from) || !out.file().set_mtime(from.mtime, from.mtime_ns)) {
    error(message.c_str());
    return 0;
  }
  in.close();
  if (got_crc != nullptr) *got_crc = crc;
  if (want_crc != nullptr && crc != *want_crc) return 3;
  // Never over a file that appeared since the test above.
  if (!out.put_in_place(dos_rewrite_unflushed, board.spelling())) {
    const bool there = dos_last_error() == EEXIST;
    if (!there) error(message.c_str());
    return there ? 1 : 0;
  }
  return 2;
}

}  // namespace vantok
