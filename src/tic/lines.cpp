// Reading numbered ticket lines and dropping their keyword.
#include <cerrno>
#include <cstring>

#include "vantok/dos.h"
#include "vantok/ini.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

constexpr int piece_max = 99;  // characters per line read, line feed included

// Reads one piece as fgets would into a 100-byte buffer: up to and
// including the next line feed, at most 99 characters. at_end is set when
// the read ran into the end of the stream (or failed).
void read_piece(dos_file& f, char* line, bool& at_end, bool& failed) {
  int n = 0;
  while (n < piece_max) {
    char c;
    long r = f.read(&c, 1);
    if (r != 1) {
      if (r < 0) failed = true;
      at_end = true;
      break;
    }
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
}

}  // namespace

result<void> ticket_line(uint16_t n, char* buf, dos_file* stream) {
  if (stream == nullptr || !stream->is_open()) {
    buf[0] = '\0';
    return failure{EBADF, ""};
  }
  char line[piece_max + 1] = "";
  // A stream that cannot be set back to its start would give another line.
  bool failed = !stream->seek(0, dos_seek_set);
  int err = failed ? dos_last_error() : 0;
  bool at_end = failed;
  for (uint16_t i = 0; i < n; ++i) {
    if (!at_end) {
      read_piece(*stream, line, at_end, failed);
      if (failed && err == 0) err = dos_last_error();
    }
    if (at_end) {
      line[0] = '\0';
    } else {
      for (char* p = line; *p; ++p)
        if (*p == '\r') *p = ' ';
    }
  }
  std::memcpy(buf, line, std::strlen(line) + 1);
  if (failed) return failure{err != 0 ? err : EIO, ""};
  return {};
}

char* after_keyword(char* text, int16_t n) {
  if (n > 0) {
    size_t len = std::strlen(text);
    if (len <= static_cast<size_t>(n))
      text[0] = '\0';
    else
      std::memset(text, ' ', static_cast<size_t>(n));
  }
  return strip_string(text);
}

bool unsafe_file_name(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
  return std::strpbrk(name, "\\/:*?") != nullptr;
}

}  // namespace vantok
