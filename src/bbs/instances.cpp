// What a running WWIV 5 BBS's instances are doing (instance.dat): where a
// caller is in the file directories, whose databases that caller's instance
// may be about to write back.
#include <cstring>
#include <string_view>
#include <vector>

#include "vantok/bbs.h"
#include "vantok/bytes.h"
#include "vantok/records.h"

namespace vantok {

namespace {

constexpr uint16_t user_online = 0x0001;
// WWIV's locations of an instance that hold a directory's database.
constexpr uint16_t loc_transfer_area = 4;
constexpr uint16_t loc_directory_editor = 19;
constexpr uint16_t loc_downloading = 42;
constexpr uint16_t loc_uploading = 43;

}  // namespace

std::vector<caller_in_directory> callers_in_directories(
    std::string_view bytes) {
  std::vector<caller_in_directory> callers;
  constexpr size_t rec = sizeof(instance_rec);
  for (size_t at = rec, n = 1; at + rec <= bytes.size(); at += rec, ++n) {
    instance_rec r;
    std::memcpy(&r, bytes.data() + at, rec);
    if ((get_u16(r.flags) & user_online) == 0) continue;
    const uint16_t loc = get_u16(r.loc);
    if (loc == loc_directory_editor)
      callers.push_back({static_cast<int>(n), -1});
    else if (loc == loc_transfer_area || loc == loc_downloading ||
             loc == loc_uploading)
      callers.push_back({static_cast<int>(n), get_u16(r.subloc)});
  }
  return callers;
}

const caller_in_directory* caller_in(
    const std::vector<caller_in_directory>& callers, int dirnum) {
  for (const caller_in_directory& c : callers)
    if (c.dirnum == -1 || c.dirnum == dirnum) return &c;
  return nullptr;
}

}  // namespace vantok
