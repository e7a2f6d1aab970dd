// ZIP files for tests, made with libzip.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vantok::test {

// The bytes of a ZIP file holding the entries (name, bytes) in order, each
// with the fixture's time so that the bytes are the same in every run.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& in);

}  // namespace vantok::test
