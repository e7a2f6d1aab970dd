// Hatching: a file and its ticket put into a tick directory, as a file-echo
// network would deliver them.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool.h"
#include "vantok/dos.h"
#include "vantok/sample.h"
#include "vantok/result.h"
#include "vantok/settings.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// An empty dir gives the bare name, which is then relative to the current directory. Either slash
// at the end counts as a separator, so "TICK" and "TICK/" both give TICK/A.ZIP for A.ZIP.
std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + "/" + name;
}

// Reads the last error at the moment of the call, so it must come before another dos call can
// replace that error.
std::string cause() { return dos_strerror(dos_last_error()); }

}  // namespace

bool read_whole_file(const std::string& path, std::string& out,
                     std::string& why) {
  // Cleared before the open, so a file that cannot be opened leaves out empty and not with the
  // caller's earlier bytes.
  out.clear();
  dos_file f = dos_open(path, dos_read);
  if (!f) {
    why = "Cannot open " + path + ": " + cause() + ".";
    return false;
  }
  if (dos_read_rest(f, out)) return true;
  why = "Cannot read " + path + ": " + cause() + ".";
  return false;
}

namespace {

// Why a hatch cannot be done as asked, or "". Tags and names as a run
// takes them: a tag as long as a WWIV 5 board's, a long name that a run
// reading by keyword files under an 8.3 alias.
std::string request_problem(const std::string& area, const std::string& name,
                            const std::string& description) {
  if (area.empty() || area.size() > static_cast<size_t>(wwiv5_tag_max) ||
      area.find_first_of(" \t\r\n") != std::string::npos)
    return strf("The area tag \"%s\" must be 1 to %d characters without "
                "blanks, as in VANTOK.INI.",
                area.c_str(), wwiv5_tag_max);
  if (description.empty() ||
      description.find_first_of("\r\n") != std::string::npos)
    return "The description must be one line and not empty: vantok enters no "
           "file without a description.";
  const bool blank_end = !name.empty() && (name.front() == ' ' ||
                                           name.back() == ' ');
  const bool control =
      std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (name.empty() || blank_end || control || unsafe_file_name(name.c_str()))
    return "The file name \"" + name +
           "\" cannot stand on a ticket's File line (a blank at an end, a "
           "control character, a path or a wildcard). Rename the file.";
  if (upcase(name).ends_with(".TIC"))
    return "A file named " + name +
           " would be taken for a ticket in the tick directory. Rename it.";
  if (const char* why = file_name_problem(name, false, !dos_83_name(name)))
    return "The file name " + name + " " + why +
           "; vantok would refuse it. Rename the file.";
  return "";
}

// The ticket's path: the file's base name when it is a DOS name, else the
// first free HATCHnnn; "" when none is free.
std::string free_ticket(const std::string& tickdir, const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  const bool own = dos_83_name(base);
  for (int k = own ? 0 : 1; k < 1000; ++k) {
    std::string candidate = join(
        tickdir, k == 0 ? upcase(base) + ".TIC" : strf("HATCH%03d.TIC", k));
    if (!exist(candidate)) return candidate;
  }
  return "";
}

// The n-th name binkd gives a file of this name when the name is taken:
// postfix FOO.ZIP.n; extension FOO.ZI0 to FOO.ZI9, FOO.Z10 ... (n from 0),
// the name with a dot and n after it when it has no extension.
std::string binkd_name(const std::string& name, hatch_rename style, int n) {
  const size_t dot = name.rfind('.');
  if (style == hatch_rename::postfix || dot == std::string::npos)
    return name + "." + std::to_string(style == hatch_rename::postfix ? n + 1
                                                                      : n);
  const std::string digits = std::to_string(n);
  const size_t ext = name.size() - dot - 1;
  if (digits.size() > ext) return "";
  return name.substr(0, name.size() - digits.size()) + digits;
}

// Where the copy goes: the file's own name, or, when that is taken and a
// rename style is asked for, the first free name binkd would give it; ""
// when none is free.
std::string copy_path(const std::string& tickdir, const std::string& name,
                      hatch_rename style) {
  const std::string own = join(tickdir, name);
  if (style == hatch_rename::none || !exist(own)) return own;
  for (int n = 0; n < 1000; ++n) {
    const std::string other = binkd_name(name, style, n);
    if (other.empty()) break;
    if (!exist(join(tickdir, other))) return join(tickdir, other);
  }
  return "";
}

struct copied {
  uint32_t crc = 0;
  uint64_t size = 0;
};

// The file copied to copy, made new, with its CRC-32 and length taken on
// the way; a copy cut short goes again.
result<copied> copy_counting(const std::string& file, const std::string& copy) {
  dos_file in = dos_open(file, dos_read);
  if (!in) return failure{dos_last_error(), "Cannot open " + file + ": " +
                                                cause() + "."};
  // Exclusive creation protects a file of the same name still waiting in the tick directory. The
  // failure returns from here, before the deletion at the end, so that earlier file stays.
  dos_file out = dos_open(copy, dos_readwrite | dos_create | dos_exclusive);
  if (!out)
    return failure{dos_last_error(),
                   "Cannot create " + copy + ": " + cause() +
                       (dos_last_error() == EEXIST
                            ? " (remove the earlier copy first)."
                            : ".")};
  copied c;
  char buf[65536];
  std::string why;
  while (true) {
    long n = in.read(buf, sizeof buf);
    if (n < 0) {
      why = "Cannot read " + file + ": " + cause() + ".";
      break;
    }
    if (n == 0) break;
    // A count other than n means that part of the block did not reach the copy, so the loop ends
    // with a reason set.
    if (out.write(buf, static_cast<size_t>(n)) != n) {
      why = "Cannot write " + copy + ": " + cause() + ".";
      break;
    }
    // The CRC so far is passed back in, so the blocks add up to one CRC over the whole file. An
    // empty file keeps CRC 0 and size 0.
    c.crc = crc32_of(buf, static_cast<size_t>(n), c.crc);
    c.size += static_cast<uint64_t>(n);
  }
  // A write error may show only at the close, so the copy counts as good only once that has
  // succeeded.
  if (why.empty() && !out.close())
    why = "Cannot write " + copy + ": " + cause() + ".";
  if (why.empty()) return c;
  // Kept before the close and the deletion, either of which may change the last error.
  const int err = dos_last_error();
  out.close();
  dos_delete(copy);  // a partial copy must not be taken for the file
  return failure{err, why};
}

// The ticket written whole, made new; half a ticket goes again.
result<void> write_ticket(const std::string& ticket, const std::string& text) {
  dos_file t = dos_open(ticket, dos_readwrite | dos_create | dos_exclusive);
  if (!t)
    return failure{dos_last_error(),
                   "Cannot create " + ticket + ": " + cause() + "."};
  // Both the full length and a successful close are needed; the close is tried only after a
  // complete write.
  if (t.write(text.data(), text.size()) == static_cast<long>(text.size()) &&
      t.close())
    return {};
  // Built before the clean-up, so that it carries the error of the write and not one from closing
  // or deleting.
  failure f{dos_last_error(), "Cannot write " + ticket + ": " + cause() + "."};
  t.close();
  dos_delete(ticket);  // a run must not meet half a ticket
  return f;
}

}  // namespace

int hatch_file(const std::string& tickdir, const std::string& area,
               const std::string& file, const std::string& description,
               const hatch_options& options, std::string& done,
               std::string& why) {
  size_t cut = file.find_last_of("/\\");
  std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
  why = request_problem(area, name, description);
  if (!why.empty()) return 2;

  std::string copy = copy_path(tickdir, name, options.rename);
  if (copy.empty()) {
    why = "No free name for " + name + " in " + tickdir + ".";
    return 1;
  }
  std::string ticket = free_ticket(tickdir, name);
  if (ticket.empty()) {
    why = "No free ticket name in " + tickdir + ".";
    return 1;
  }
  result<copied> c = copy_counting(file, copy);
  if (!c) {
    why = c.error().text;
    return 1;
  }
  ticket_lines lines;
  lines.area = area;
  lines.file = name;
  lines.desc = description;
  lines.size = c->size;
  lines.crc = c->crc;
  lines.date = dos_time();
  lines.origin = lines.from = options.from;
  lines.to = options.to;
  lines.pw = options.pw;
  lines.program = "vantokutil hatch";
  if (result<void> written = write_ticket(ticket, keyword_ticket_text(lines));
      !written) {
    why = written.error().text;
    dos_delete(copy);
    return 1;
  }
  done = strf("Hatched %s (%llu bytes, CRC %08X) into the area %s: %s and %s.",
              name.c_str(), static_cast<unsigned long long>(c->size), lines.crc,
              area.c_str(), copy.c_str(), ticket.c_str());
  return 0;
}

}  // namespace vantok
