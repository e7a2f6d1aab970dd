// Which received files may be filed at all: names the file database can
// hold and the BBS can serve, and never a file of the BBS or of VANTOK.
#include <string>
#include <string_view>

#include "vantok/dos.h"
#include "vantok/run_files.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

// The run's own files are refused by their base name, VANTOK, which
// covers VANTOK.INI and the check's probe too; so each must be named so.
constexpr bool named_vantok(const run_file& f) {
  return std::string_view(f.name).starts_with("VANTOK.");
}
static_assert(named_vantok(the_run_files.lock) &&
              named_vantok(the_run_files.log) &&
              named_vantok(the_run_files.journal) &&
              named_vantok(the_run_files.posting_note) &&
              named_vantok(the_run_files.post_times) &&
              named_vantok(the_run_files.outcomes) &&
              named_vantok(the_run_files.outcomes_aside));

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

const char* file_name_problem(std::string_view name, bool in_main_directory,
                              bool long_name) {
  const size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (!long_name && !dos_83_name(name)) return "is not a DOS 8.3 file name";
  const std::string b = upcase(base), e = upcase(ext);
  if (!long_name && device_name(b)) return "is a DOS device name";
  const std::string whole = e.empty() ? b : b + "." + e;
  if (e == "TIC" || e == "BAD" || b == "VANTOK" || whole == "CONFIG.DAT" ||
      whole == "NETWORKS.DAT" || whole == "DIRS.DAT" || whole == "LOCAL.NET")
    return "names a file of the BBS or of VANTOK";
  if (in_main_directory && bbs_program_extension(e))
    return "names a file of the BBS's main directory";
  return nullptr;
}

}  // namespace vantok
