// File names in the board's own case and form.
#include "vantok/board.h"

#include <set>
#include <vector>

#include "vantok/dos.h"
#include "vantok/globals.h"
#include "vantok/kit.h"

namespace vantok {

unsigned board_spelling() {
  return board == board_kind::wwiv5 ? dos_as_spelled : 0u;
}

std::string board_file_name(std::string_view name) {
  return board == board_kind::wwiv5 ? downcase(name) : std::string(name);
}

const char* database_extension() {
  return board == board_kind::wwiv5 ? ".dir" : ".DIR";
}

const char* local_net_name() {
  return board == board_kind::wwiv5 ? "local.net" : "LOCAL.NET";
}

bool board_file_there(std::string_view path) {
  if (board != board_kind::wwiv5) return exist(path) != 0;
  std::vector<dos_found> found;
  if (!dos_find(path, dos_attr_normal | dos_attr_hidden, found)) return false;
  std::string_view dir, name;
  dos_split_last(path, dir, name);
  for (const dos_found& f : found)
    if (f.name == name) return true;
  static std::set<std::string, std::less<>> told;
  if (!found.empty() && told.insert(std::string(path)).second) {
    const std::string wanted(path);
    const std::string other = std::string(dir) + found.front().name;
    od_log_printf(
        "%s is in another case than %s, the name WWIV opens: VANTOK writes "
        "%s and leaves %s as it is",
        other.c_str(), wanted.c_str(), wanted.c_str(), other.c_str());
  }
  return false;
}

}  // namespace vantok
