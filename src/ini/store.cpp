// The settings text in memory: loading, saving, growing, and reading it
// line by line.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "detail.h"
#include "vantok/dos.h"
#include "vantok/ini.h"

namespace vantok {

namespace {

constexpr unsigned text_rewrite =
    dos_readwrite | dos_create | dos_truncate | dos_text;

// A key or value as it stands in a line, cut to its buffer and trimmed.
void copy_field(char* dst, char* src) {
  strip_string(src);
  size_t n = std::strlen(src);
  if (n > static_cast<size_t>(ini_detail::field_max)) n = ini_detail::field_max;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  strip_string(dst);
}

}  // namespace

char* open_ini_file(const char* path, ini_info* info) {
  // A buffer the record still holds is the caller's to free, not ours.
  info->text = nullptr;
  info->length = 0;
  info->allocated = 0;
  std::memset(info->filename, 0, sizeof info->filename);
  info->changed = 0;

  size_t path_len = std::strlen(path);
  if (path_len >= sizeof info->filename) return nullptr;
  std::memcpy(info->filename, path, path_len);

  dos_file f = dos_open(path, dos_read | dos_text);
  // Only a missing file is created: one that is there but cannot be read
  // now (no permission, a disk error) must not be emptied.
  if (!f && dos_last_error() == ENOENT)
    f = dos_open(path, dos_readwrite | dos_create | dos_text);
  if (!f) return nullptr;

  int32_t size = filesize(f);
  if (size < 0) return nullptr;
  info->length = size;
  if (size >= ini_load_limit) return nullptr;
  malloca_ptr buf(malloca(size + ini_headroom));
  if (!buf) return nullptr;

  int32_t got = 0;
  while (got < size) {
    long n = f.read(buf.get() + got, static_cast<size_t>(size - got));
    // Half a text, written back later, would lose the rest of the file.
    if (n < 0) return nullptr;
    if (n == 0) break;
    got += static_cast<int32_t>(n);
  }
  buf.get()[got] = '\0';
  info->length = static_cast<int32_t>(std::strlen(buf.get()));  // NUL ends it
  info->allocated = info->length + ini_headroom;
  info->text = buf.release();
  f.close();
  return info->text;
}

void free_ini_info(ini_info* info) {
  if (info->text != nullptr) std::free(info->text);
}

int16_t write_ini_file(ini_info* info) {
  // Without a text there is nothing to save, and opening would empty the
  // file.
  if (info->text == nullptr) return 0;
  // The new text goes to a file beside the old one and replaces it only
  // when complete, so a full disk never leaves the settings half written.
  std::string temp;
  dos_file f = dos_create_temp(info->filename, temp);
  if (!f) {
    // No room for a second file beside it (a directory the sysop may not
    // write): rewrite the file itself in place.
    f = dos_open(info->filename, text_rewrite);
    if (!f) return 0;
    bool ok = f.write(info->text, static_cast<size_t>(info->length)) ==
              static_cast<long>(info->length);
    return f.close() && ok ? 1 : 0;
  }
  const std::string out = dos_text_image(
      std::string_view(info->text, static_cast<size_t>(info->length)));
  bool ok = f.write(out.data(), out.size()) == static_cast<long>(out.size());
  ok = f.close() && ok;
  if (!ok || !dos_replace(temp, info->filename)) {
    dos_delete(temp);
    return 0;
  }
  return 1;
}

char* increase_ini_allocation(ini_info* info) {
  if (info->text == nullptr) return nullptr;
  int32_t want = info->allocated + ini_headroom;
  if (want > ini_growth_limit) return nullptr;
  void* p = ini_detail::memory().resize(info->text, static_cast<size_t>(want));
  if (p == nullptr) return nullptr;
  info->text = static_cast<char*>(p);
  info->allocated = want;
  return info->text;
}

char* get_ini_line(char* line, int max, int32_t* pos, const char* text) {
  int32_t p = *pos;
  if (text[p] == '\0') return nullptr;
  int n = 0;
  while (n < max && text[p] != '\0' && text[p] != '\n') line[n++] = text[p++];
  // Only a line feed that ended the line is passed; when the maximum ended
  // it, the line feed is the next read's (an empty piece).
  if (n < max && text[p] == '\n') ++p;
  line[n] = '\0';
  if (char* semi = std::strchr(line, ';')) *semi = '\0';
  *pos = p;
  return line;
}

void break_up_ini(char* line, char* key, char* value) {
  strip_string(line);
  char* eq = std::strchr(line, '=');
  char none[1] = {'\0'};
  char* rest = none;
  if (eq != nullptr) {
    *eq = '\0';
    rest = eq + 1;
  }
  copy_field(key, line);
  copy_field(value, rest);
}

int32_t find_ini_area(const char* text, const char* name) {
  char line[ini_detail::line_max + 1];
  int32_t pos = 0;
  while (get_ini_line(line, ini_detail::line_max, &pos, text) != nullptr) {
    strip_string(line);
    if (line[0] != '[') continue;
    const char* close = std::strchr(line, ']');
    // An unclosed header ends the lookup, whatever the name.
    if (close == nullptr) return pos;
    std::string_view inside(line + 1, static_cast<size_t>(close - line - 1));
    if (same_name(inside, name)) return pos;
  }
  return pos;
}

}  // namespace vantok
