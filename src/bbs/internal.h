// Pieces shared by the files of the bbs layer. Not part of the interface.
#pragma once

#include <string>

#include "vantok/result.h"

namespace vantok::bbs_detail {

// "Could not update PATH: cause": a database that could not be read or
// rewritten.
failure update_failure(const std::string& path, int err);

}  // namespace vantok::bbs_detail
