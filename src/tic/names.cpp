// Which received files may be filed at all: names the file database can
// hold and the BBS can serve, and never a file of the BBS or of VANTOK.
#include <cstring>
#include <string>
#include <string_view>

#include "vantok/tic.h"

namespace vantok {
namespace {

char fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

// The characters DOS allows in a name, beside letters and digits.
bool dos_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
      (c >= '0' && c <= '9'))
    return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool device_name(const std::string& base) {
  if (base == "CON" || base == "NUL" || base == "AUX" || base == "PRN")
    return true;
  return base.size() == 4 &&
         (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

// Extensions of the programs, batch files and settings a BBS keeps in its
// main directory.
bool bbs_program_extension(const std::string& ext) {
  static const char* const exts[] = {"EXE", "COM", "BAT", "OVR", "OVL",
                                     "DLL", "SYS", "DAT", "INI", "CFG",
                                     "LOG", "CMD", "PIF", "BIN"};
  for (const char* e : exts)
    if (ext == e) return true;
  return false;
}

}  // namespace

const char* file_name_problem(std::string_view name, bool in_main_directory) {
  const size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 ||
      (dot != std::string_view::npos && ext.empty()))
    return "is not a DOS 8.3 file name";
  for (char c : base)
    if (!dos_name_char(c)) return "is not a DOS 8.3 file name";
  for (char c : ext)
    if (!dos_name_char(c)) return "is not a DOS 8.3 file name";

  const std::string b = upper(base), e = upper(ext);
  if (device_name(b)) return "is a DOS device name";
  const std::string whole = e.empty() ? b : b + "." + e;
  if (e == "TIC" || e == "BAD" || b == "VANTOK" || whole == "CONFIG.DAT" ||
      whole == "NETWORKS.DAT" || whole == "DIRS.DAT" || whole == "LOCAL.NET")
    return "names a file of the BBS or of VANTOK";
  if (in_main_directory && bbs_program_extension(e))
    return "names a file of the BBS's main directory";
  return nullptr;
}

}  // namespace vantok
