// Hatching: a file and its ticket put into a tick directory, as a file-echo
// network would deliver them.

#include <cerrno>
#include <cstring>

#include "tool.h"
#include "vantok/dos.h"
#include "vantok/sample.h"
#include "vantok/text.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + "/" + name;
}

std::string cause() { return dos_strerror(dos_last_error()); }

}  // namespace

bool read_whole_file(const std::string& path, std::string& out,
                     std::string& why) {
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

int hatch_file(const std::string& tickdir, const std::string& area,
               const std::string& file, const std::string& description,
               const hatch_options& options, std::string& done,
               std::string& why) {
  size_t cut = file.find_last_of("/\\");
  std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
  if (area.empty() || area.size() > 8 ||
      area.find_first_of(" \t\r\n") != std::string::npos) {
    why = "The area tag \"" + area +
          "\" must be 1 to 8 characters without blanks, as in VANTOK.INI.";
    return 2;
  }
  if (description.empty() ||
      description.find_first_of("\r\n") != std::string::npos) {
    why =
        "The description must be one line and not empty: vantok enters no "
        "file without a description.";
    return 2;
  }
  if (!dos_83_name(name) || unsafe_file_name(name.c_str())) {
    why = "The file name " + name +
          " is not a DOS 8.3 name (1-8 characters, a dot, 1-3 more); vantok "
          "could not enter it into a database. Rename the file.";
    return 2;
  }
  if (upcase(name).ends_with(".TIC")) {
    why = "A file named " + name +
          " would be taken for a ticket in the tick directory. Rename it.";
    return 2;
  }

  std::string copy = join(tickdir, name);
  std::string ticket;
  std::string base = name.substr(0, name.find('.'));
  for (int k = 0; k < 1000; ++k) {
    std::string candidate = join(
        tickdir, k == 0 ? upcase(base) + ".TIC" : strf("HATCH%03d.TIC", k));
    if (!exist(candidate)) {
      ticket = candidate;
      break;
    }
  }
  if (ticket.empty()) {
    why = "No free ticket name in " + tickdir + ".";
    return 1;
  }

  dos_file in = dos_open(file, dos_read);
  if (!in) {
    why = "Cannot open " + file + ": " + cause() + ".";
    return 1;
  }
  dos_file out = dos_open(copy, dos_readwrite | dos_create | dos_exclusive);
  if (!out) {
    why = "Cannot create " + copy + ": " + cause() +
          (dos_last_error() == EEXIST ? " (remove the earlier copy first)."
                                      : ".");
    return 1;
  }
  uint32_t crc = 0;
  uint64_t size = 0;
  char buf[65536];
  bool failed = false;
  while (true) {
    long n = in.read(buf, sizeof buf);
    if (n < 0) {
      why = "Cannot read " + file + ": " + cause() + ".";
      failed = true;
      break;
    }
    if (n == 0) break;
    if (out.write(buf, static_cast<size_t>(n)) != n) {
      why = "Cannot write " + copy + ": " + cause() + ".";
      failed = true;
      break;
    }
    crc = crc32_of(buf, static_cast<size_t>(n), crc);
    size += static_cast<uint64_t>(n);
  }
  if (!failed && !out.close()) {
    why = "Cannot write " + copy + ": " + cause() + ".";
    failed = true;
  }
  if (failed) {
    out.close();
    dos_delete(copy);  // a partial copy must not be taken for the file
    return 1;
  }
  ticket_lines lines;
  lines.area = area;
  lines.file = name;
  lines.desc = description;
  lines.size = size;
  lines.crc = static_cast<uint32_t>(crc);
  lines.date = dos_time();
  lines.origin = lines.from = options.from;
  lines.to = options.to;
  lines.pw = options.pw;
  lines.program = "vantokutil hatch";
  const std::string text = keyword_ticket_text(lines);
  dos_file t = dos_open(ticket, dos_readwrite | dos_create | dos_exclusive);
  if (!t) {
    why = "Cannot create " + ticket + ": " + cause() + ".";
    dos_delete(copy);
    return 1;
  }
  if (t.write(text.data(), text.size()) != static_cast<long>(text.size()) ||
      !t.close()) {
    why = "Cannot write " + ticket + ": " + cause() + ".";
    t.close();
    dos_delete(ticket);  // a run must not meet half a ticket
    dos_delete(copy);
    return 1;
  }
  done = strf("Hatched %s (%llu bytes, CRC %08X) into the area %s: %s and %s.",
              name.c_str(), static_cast<unsigned long long>(size), lines.crc,
              area.c_str(), copy.c_str(), ticket.c_str());
  return 0;
}

}  // namespace vantok
