// Reading a ticket into its fields.
#include <algorithm>
#include <string>

#include "vantok/bbs.h"
#include "vantok/dos.h"
#include "vantok/events.h"
#include "vantok/records.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// Ticket line n of text with its keyword dropped.
std::string ticket_value(std::string_view text, uint16_t n) {
  char line[100];
  text_line(n, line, text);
  return after_keyword(line, 5);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool keyword_is(std::string_view word, std::string_view name) {
  return same_name(word, name);
}

std::optional<uint64_t> decimal(std::string_view v) {
  if (v.empty() || v.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

std::optional<uint32_t> hex32(std::string_view v) {
  if (v.empty() || v.size() > 8) return std::nullopt;
  uint32_t n = 0;
  for (char c : v) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    n = n << 4 | static_cast<uint32_t>(d);
  }
  return n;
}

// The whole ticket from the stream's position (its start: it has just
// been opened), at most ticket_max characters; false when it is longer
// (too_long) or cannot be read.
bool whole_text(dos_file& stream, std::string& text, bool& too_long) {
  too_long = false;
  text.clear();
  // Grown as it is read: a ticket is a few hundred bytes, and room for the
  // longest one, filled anew for each, cost more than reading it.
  char chunk[4096];
  while (text.size() <= ticket_max) {
    const size_t want = std::min(sizeof chunk, ticket_max + 1 - text.size());
    const long got = stream.read(chunk, want);
    if (got < 0) return false;
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  too_long = text.size() > ticket_max;
  return true;
}

// The texts of t that the board shows, neutralised once here, where they
// enter.
// Decided once for the whole ticket, before anything is cut to a field.
void make_shown(ticket& t, std::string_view text, ticket_charset charset) {
  t.utf8 = ticket_is_utf8(text, charset);
  t.desc = board_text(t.desc, t.utf8);
  for (std::string& l : t.ldesc) l = board_text(l, t.utf8);
  t.long_name = board_text(t.long_name, t.utf8);
}

bool read_error(const std::string& path, const events& ev) {
  ev.logf("Error reading %s: %s", path.c_str(),
          dos_strerror(dos_last_error()).c_str());
  return false;
}

}  // namespace

void parse_ticket(std::string_view text, ticket& t) {
  bool have_area = false, have_file = false, have_desc = false;
  bool have_from = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A NUL ends a line's text, as it does for a reading by line number.
    line = trimmed(line.substr(0, line.find('\0')));
    size_t cut = 0;
    while (cut < line.size() && !is_blank(line[cut])) ++cut;
    const std::string_view word = line.substr(0, cut);
    const std::string_view value = trimmed(line.substr(cut));
    // The first of a repeated single keyword counts, as old writers
    // repeated Desc.
    if (keyword_is(word, "Area")) {
      if (!have_area) t.area = value;
      have_area = true;
    } else if (keyword_is(word, "File")) {
      if (!have_file) t.file = value;
      have_file = true;
    } else if (keyword_is(word, "Desc")) {
      if (!have_desc) t.desc = value;
      have_desc = true;
    } else if (keyword_is(word, "Ldesc")) {
      t.ldesc.emplace_back(value);
    } else if (keyword_is(word, "Lfile") || keyword_is(word, "Fullname")) {
      if (t.long_name.empty()) t.long_name = value;
    } else if (keyword_is(word, "Origin")) {
      if (t.origin.empty()) t.origin = value;
    } else if (keyword_is(word, "From")) {
      if (!have_from) t.from = value;
      have_from = true;
    } else if (keyword_is(word, "To")) {
      if (t.to.empty()) t.to = value;
    } else if (keyword_is(word, "Pw")) {
      if (!t.pw) t.pw = std::string(value);
    } else if (keyword_is(word, "Replaces")) {
      if (t.replaces.empty()) t.replaces = value;
    } else if (keyword_is(word, "Size")) {
      if (t.size) continue;
      t.size = decimal(value);
      if (!t.size && t.fault.empty())
        t.fault = "Size " + std::string(value) + " is not a length";
    } else if (keyword_is(word, "Crc")) {
      if (t.crc) continue;
      t.crc = hex32(value);
      if (!t.crc && t.fault.empty())
        t.fault = "Crc " + std::string(value) + " is not a CRC-32";
    }
  }
  if (t.desc.empty()) {
    for (const std::string& l : t.ldesc) {
      if (l.empty()) continue;
      if (!t.desc.empty()) t.desc += ' ';
      t.desc += l;
    }
  }
  if (t.file.empty() && t.fault.empty()) t.fault = "no File line";
  if (t.area.empty()) t.fault = "no Area line";
}

bool read_ticket(dos_file& stream, const std::string& path, const settings& s,
                 ticket& t, const events& ev) {
  t = ticket();
  // Read once, whichever way it is read: the lines by number are taken from
  // the text as a reading by line number gives them (the longest ticket
  // holds line 5 whole).
  std::string text;
  bool too_long = false;
  if (!whole_text(stream, text, too_long)) return read_error(path, ev);
  if (s.reading == ticket_reading::keywords) {
    if (too_long) {
      t.fault = "longer than 64 KiB";
      return true;
    }
    parse_ticket(text, t);
    make_shown(t, text, s.charset);
    return true;
  }
  // The area, file and description stand on lines 1, 4 and 5.
  t.area = ticket_value(text, 1);
  t.file = ticket_value(text, 4);
  t.desc = ticket_value(text, 5);
  // Its code page, its Origin, its sender and addressee, and its link's
  // password (when [LINKS] has entries) are wherever the writer put them.
  make_shown(t, text, s.charset);
  ticket keyed;
  parse_ticket(text, keyed);
  t.origin = keyed.origin;
  t.from = keyed.from;
  t.to = keyed.to;
  if (s.links.empty()) return true;
  t.pw = keyed.pw;
  return true;
}

bool ticket_is_utf8(std::string_view text, ticket_charset charset) {
  if (charset != ticket_charset::automatic)
    return charset == ticket_charset::utf8;
  return utf8_beyond_ascii(text);
}

std::string uploader_of(const settings& s, const ticket& t,
                        std::string_view tag) {
  // VANTOK.INI's own text is UTF-8 where it is well formed; the Origin is
  // in the ticket's code page.
  const bool ini_utf8 = utf8_beyond_ascii(s.uploader);
  const auto in_cp437 = [](std::string_view text, bool utf8) {
    return utf8 ? cp437_of_utf8(text) : std::string(text);
  };
  std::string out;
  const std::string_view form = s.uploader;
  size_t plain = 0;  // the start of the text not yet taken
  for (size_t i = 0; i + 1 < form.size(); ++i) {
    const char next = form[i + 1];
    if (form[i] != '%' || (next != 'o' && next != 'a' && next != '%'))
      continue;
    out += in_cp437(form.substr(plain, i - plain), ini_utf8);
    out += next == 'o'   ? in_cp437(t.origin, t.utf8)
           : next == 'a' ? in_cp437(tag, ini_utf8)
                         : std::string("%");
    plain = ++i + 1;
  }
  out += in_cp437(form.substr(plain), ini_utf8);
  // WWIV acts on the codes of the uploader it shows.
  out = shown_text(out);
  return out.substr(0, sizeof(file_rec::uploader) - 1);
}

}  // namespace vantok
