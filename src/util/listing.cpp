// Readable listings of .DIR databases and LOCAL.NET.
#include "vantok/listing.h"

#include <cstring>
#include <map>
#include <string>

#include "vantok/bbs.h"
#include "vantok/bytes.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/records.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// A NUL-terminated field, read no further than its end.
template <size_t N>
std::string field(const char (&f)[N]) {
  return readable_text(field_text(f));
}

// A record of type T copied out of bytes at offset; the caller has checked
// that it lies inside.
template <typename T>
T record_at(std::string_view bytes, size_t offset) {
  // Copied and not cast in place, because a record can start at an offset that does not suit T's
  // alignment. T must be a plain type that can be filled byte by byte.
  T r;
  std::memcpy(&r, bytes.data() + offset, sizeof r);
  return r;
}

// Splits off the text up to the next line end (CR LF or LF), which is
// dropped.
std::string_view take_line(std::string_view& rest) {
  // Without a line end lf is npos, so substr takes all that is left and rest becomes empty. The
  // line returned is a view into the caller's bytes and lives no longer than they do.
  size_t lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  rest =
      lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Every line of text indented by four blanks.
std::string indented(std::string_view text) {
  // Made readable first, which turns CR LF into a single LF, so the loop needs to look for LF
  // only.
  std::string readable = readable_text(text);
  std::string out;
  size_t start = 0;
  while (start < readable.size()) {
    size_t lf = readable.find('\n', start);
    size_t end = lf == std::string::npos ? readable.size() : lf;
    // An empty line gets no blanks, and a last line without a line end is given one: "a", an empty
    // line and "b" come out as "    a", an empty line and "    b".
    if (end > start) out += "    " + readable.substr(start, end - start);
    out += "\n";
    start = end + 1;
  }
  return out;
}

// WWIV 5's "new post" packets lead their text with the sub type.
constexpr uint16_t main_type_new_post = 26;

// The message text of a packet record: the sub type of a new post, title,
// sender, date line and body.
std::string message_text(std::string_view text, uint16_t main_type) {
  std::string out;
  if (main_type == main_type_new_post) {
    size_t end = text.find('\0');
    if (end == std::string_view::npos) {
      out += "  sub type    : " + readable_text(text) + "  (no NUL ends it)\n";
      return out;
    }
    out += "  sub type    : " + readable_text(text.substr(0, end)) + "\n";
    // Steps over the sub type and its NUL, so that the title starts the text here as it does for
    // the other main types.
    text.remove_prefix(end + 1);
  }
  size_t nul = text.find('\0');
  if (nul == std::string_view::npos) {
    out += "  title       : " + readable_text(text) + "  (no NUL ends it)\n";
    return out;
  }
  out += "  title       : " + readable_text(text.substr(0, nul)) + "\n";
  // The order of the next calls matters: each take_line moves rest on, first past the sender, then
  // past the date line, and what remains is the body.
  std::string_view rest = text.substr(nul + 1);
  out += "  sender      : " + readable_text(take_line(rest)) + "\n";
  out += "  date line   : " + readable_text(take_line(rest)) + "\n";
  out += "  text        :\n" + indented(rest);
  return out;
}

// The texts of a database's extended descriptions by aligned name, the
// first entry of a name counting, as the board finds it; a torn entry at
// the end counts as none.
std::map<std::string, std::string> extended_texts(std::string_view bytes) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  // The subtraction cannot wrap, because at moves on only after the bytes it passes were found to
  // be there.
  while (bytes.size() - at >= sizeof(extended_head)) {
    const auto head = record_at<extended_head>(bytes, at);
    const size_t n = get_u16(head.length);
    at += sizeof head;
    // The length comes from the file, so it is checked against the bytes left before the text is
    // taken.
    if (bytes.size() - at < n) break;
    // emplace leaves an existing key alone, which is what makes the first entry count. The name is
    // put in upper case here and again at the lookup in dir_listing.
    out.emplace(upcase(field_text(head.file_name)),
                std::string(bytes.substr(at, n)));
    at += n;
  }
  return out;
}

// An extended description's text under its record, each line indented.
std::string extended_lines(std::string_view text) {
  std::string out;
  std::string_view rest = text;
  // Ends when nothing is left, so a line end at the very end of the text adds no empty line.
  while (!rest.empty())
    out += "         " + readable_text(take_line(rest)) + "\n";
  return out;
}

}  // namespace

std::string readable_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Byte 3 followed by '1' becomes <c1>, and the digit is used up with it. Byte 3 without a
    // digit falls through to the control bytes and shows as <x03>.
    if (c == 3 && i + 1 < bytes.size() && bytes[i + 1] >= '0' &&
        bytes[i + 1] <= '9') {
      out += "<c";
      out += bytes[++i];
      out += '>';
    } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      // A CR is dropped only in front of an LF; one standing alone shows as <x0D>.
      out += '\n';
      ++i;
    } else if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += strf("<x%02X>", c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes from 0x80 up are taken as code page 437 and written as UTF-8, so one byte may grow
      // to several.
      append_utf8(out, od_cp437_unicode(c));
    }
  }
  return out;
}

std::string utc_time_text(uint32_t t) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  int64_t days = t / 86400;
  uint32_t secs = t % 86400;
  // Counts from 0000-03-01, so that a leap day falls at the end of a counted year. For t = 0, z is
  // 719468.
  int64_t z = days + 719468;
  // 146097 days make 400 Gregorian years. For t = 0, era is 4 and doe, the day within it, is
  // 135080.
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  // The divisions take the leap days out before dividing by 365: 135080 - 92 + 3 - 0 = 134991,
  // which gives year 369 of the era.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Day of the year counted from 1 March as 0; here 135080 - 134774 = 306.
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 days make five of them. Day 306 gives mp 10, so day 1 of
  // month 1.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year before, so they add one: 369 + 1600 + 1 =
  // 1970.
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return strf("%04lld-%02lld-%02lld %02u:%02u:%02u UTC",
              static_cast<long long>(year), static_cast<long long>(month),
              static_cast<long long>(day), secs / 3600, secs / 60 % 60,
              secs % 60);
}

bool dir_has_warning(std::string_view bytes) {
  constexpr size_t rec = sizeof(file_rec);
  // Tested first, because the header could not be read from fewer bytes and the record count below
  // would wrap below zero.
  if (bytes.size() < rec) return true;
  file_rec head = record_at<file_rec>(bytes, 0);
  return bytes.size() % rec != 0 ||
         get_u32(head.file_size) != bytes.size() / rec - 1;
}

std::string dir_listing(std::string_view bytes, std::string_view ext,
                        std::string_view ext_name) {
  constexpr size_t rec = sizeof(file_rec);
  if (bytes.size() < rec) {
    if (bytes.empty()) return "Warning: the file is empty; it has no header.\n";
    return strf(
        "Warning: the file is %zu bytes long, shorter than its %zu-byte "
        "header; it holds no database.\n",
        bytes.size(), rec);
  }
  file_rec head = record_at<file_rec>(bytes, 0);
  // In the header record, the size field holds the number of files and the upload time that of the
  // newest one.
  uint32_t count = get_u32(head.file_size);
  uint32_t newest = get_u32(head.upload_time);
  // Whole records without the header. The listing goes by this number and not by the header's
  // count, so a wrong count cannot lead it past the end of the bytes.
  size_t held = bytes.size() / rec - 1;
  // A WWIV 5 database's header carries a marker; its records the file's
  // own date beside the upload date.
  const std::string marker = field(head.file_name);
  bool actual = !marker.empty();
  // One record with a date in spare is enough to give the whole table the extra column; the search
  // stops there.
  for (size_t k = 1; k <= held && !actual; ++k)
    actual = record_at<file_rec>(bytes, k * rec).spare[0] != '\0';
  // The temporary strings behind the c_str() calls live until the end of this statement, so they
  // must stay inside it.
  std::string out = strf("Header: %u files, newest upload %s%s\n", count,
                         newest ? utc_time_text(newest).c_str() : "none",
                         marker.empty() ? "" : (", marker " + marker).c_str());
  if (held > 0)
    out += strf("%5s  %-12s  %10s  %-8s  %s%-20s  %s\n", "#", "Name", "Size",
                "Date", actual ? "File date  " : "", "Uploader", "Description");
  std::map<std::string, std::string> texts;
  // The extended descriptions are decoded at the first record that needs them, and once only, even
  // when they turn out to hold nothing.
  bool decoded = false;
  for (size_t k = 1; k <= held; ++k) {
    file_rec r = record_at<file_rec>(bytes, k * rec);
    // Nine characters and two blanks, the width of "File date  " in the heading, keep the later
    // columns in line.
    const std::string file_date =
        actual ? strf("%-9s  ", field(r.spare).c_str()) : "";
    out += strf("%5zu  %-12s  %10u  %-8s  %s%-20s  %s\n", k,
                field(r.file_name).c_str(), get_u32(r.file_size),
                field(r.upload_date).c_str(), file_date.c_str(),
                field(r.uploader).c_str(), field(r.description).c_str());
    if (!(get_u16(r.file_mask) & file_mask_extended)) continue;
    if (!decoded) texts = extended_texts(ext);
    decoded = true;
    const auto text = texts.find(upcase(field_text(r.file_name)));
    if (text == texts.end()) {
      out += strf(
          "       Warning: its file mask says it has an extended description "
          "(0x0800), but %s holds none for it.\n",
          ext_name.empty() ? "the extended descriptions"
                           : std::string(ext_name).c_str());
      continue;
    }
    out += "       extended description (0x0800):\n" +
           extended_lines(text->second);
  }
  if (count != held)
    out += strf(
        "Warning: the header counts %u files, but the file's %zu bytes hold "
        "%zu after the header.\n",
        count, bytes.size(), held);
  if (size_t extra = bytes.size() % rec)
    out += strf(
        "Warning: the last %zu bytes are not a whole %zu-byte record and "
        "belong to no file.\n",
        extra, rec);
  return out;
}

std::string net_listing(std::string_view bytes, bool* complete) {
  constexpr size_t head_size = sizeof(packet_header);
  std::string out;
  size_t offset = 0;
  int n = 0;
  bool whole = true;
  while (offset < bytes.size()) {
    // Counted before the header is checked, so a record cut short has a number in its message too.
    ++n;
    size_t left = bytes.size() - offset;
    if (left < head_size) {
      out += strf(
          "Record %d at offset %zu: the file ends inside its header (%zu of "
          "%zu bytes).\n",
          n, offset, left, head_size);
      whole = false;
      break;
    }
    packet_header h = record_at<packet_header>(bytes, offset);
    uint16_t list = get_u16(h.list_length);
    uint32_t text_length = get_u32(h.text_length);
    // Worked out in 64 bits, since a text length near the 32-bit limit plus header and list would
    // overflow 32 bits.
    uint64_t size = head_size + 2ull * list + text_length;
    out += strf("Record %d at offset %zu: %llu bytes\n", n, offset,
                static_cast<unsigned long long>(size));
    out += strf("  to system   : %-6u  to user  : %u\n", get_u16(h.to_system),
                get_u16(h.to_user));
    out += strf("  from system : %-6u  from user: %u\n", get_u16(h.from_system),
                get_u16(h.from_user));
    out += strf("  main type   : %-6u  minor type: %u\n", get_u16(h.main_type),
                get_u16(h.minor_type));
    out += strf("  time sent   : %s\n",
                utc_time_text(get_u32(h.time_sent)).c_str());
    out += strf("  text length : %u   method: %u\n", text_length,
                get_u16(h.method));
    size_t pos = offset + head_size;
    if (list > 0) {
      out += "  systems     :";
      // The list length comes from the file, so the loop also stops when fewer than two bytes are
      // left. pos starts at or before the end, and each step checks its two bytes first, so the
      // subtraction cannot wrap.
      for (uint16_t i = 0; i < list && bytes.size() - pos >= 2; ++i, pos += 2) {
        uint8_t b[2] = {static_cast<uint8_t>(bytes[pos]),
                        static_cast<uint8_t>(bytes[pos + 1])};
        out += strf(" %u", get_u16(b));
      }
      out += "\n";
    }
    // The record claims more than the file holds. What is there is still shown, but the next
    // record's start is unknown, so the listing ends here.
    if (size > left) {
      size_t present = pos < bytes.size() ? bytes.size() - pos : 0;
      out += strf(
          "Record %d at offset %zu: its length runs %llu bytes past the end "
          "of the file; the %zu bytes of text present follow.\n",
          n, offset, static_cast<unsigned long long>(size - left), present);
      out += message_text(bytes.substr(pos), get_u16(h.main_type));
      whole = false;
      break;
    }
    // The record fits, so the loop above has read its whole list and pos stands at the first byte
    // of the text.
    out += message_text(bytes.substr(pos, text_length), get_u16(h.main_type));
    // size is at least the header's length, so the offset moves on in each round and the loop
    // comes to an end.
    offset += static_cast<size_t>(size);
  }
  // An empty input counts as whole and gives "0 records in 0 bytes." A broken end gets no total,
  // as its message has been written already.
  if (whole)
    out +=
        strf("%d record%s in %zu bytes.\n", n, n == 1 ? "" : "s", bytes.size());
  // The caller may pass null when it wants the text only.
  if (complete) *complete = whole;
  return out;
}

}  // namespace vantok
