// Archives for tests: ZIP, 7z, tar (plain and compressed) and ISO 9660
// images written with libarchive; LHA, CAB and ARJ with the Debian tools
// that write them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantok::test {

using archive_entries = std::vector<std::pair<std::string, std::string>>;

// The bytes of a ZIP file holding the entries (name, bytes) in order, each
// with the fixture's time so that the bytes are the same in every run.
std::string zip_of(const archive_entries& in);

// An archive of a kind ("zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz",
// "iso", "lha", "cab", "arj") holding the entries, in order where the kind
// keeps an order. need names the Debian package to install when the tool
// that writes the kind is missing; bytes is then empty.
struct archive_made {
  std::string bytes;
  std::string need;
};
archive_made archive_of(std::string_view kind, const archive_entries& in);

}  // namespace vantok::test
