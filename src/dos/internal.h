// Pieces shared by the files of the DOS layer. Not part of the interface.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantok/dos_seam.h"

namespace vantok::dos_detail {

// The table currently installed (the real calls unless a test set another).
const dos_syscalls& sys();

// Records err as the cause of the failure being reported; returns false so
// that callers can write `return fail(EIO);`.
bool fail(int err);

// True for '\' and '/'.
inline bool is_sep(char c) { return c == '\\' || c == '/'; }

// Resolves a DOS path to a host path. Every component but the last must
// exist; the last is resolved when it exists and otherwise keeps the given
// spelling. A path without components names its base directory (the drive's
// directory, "/", or "." for an empty path). On failure records the cause
// (ENOENT for an unmapped drive or a missing directory) and returns
// nothing.
std::optional<std::string> resolve(std::string_view path);

// Host name of the directory named by the directory part of a DOS path
// (may be empty, meaning the current directory, or just "X:"): every
// component must exist. Same failures as resolve().
std::optional<std::string> resolve_dir(std::string_view dir);

// Whether a and b are equal when ASCII letters are folded to one case.
bool equal_nocase(std::string_view a, std::string_view b);

// Splits a DOS path after its last separator (or after "X:"): the
// directory part keeps its trailing separator.
void split_last(std::string_view path, std::string_view& dir,
                std::string_view& name);

}  // namespace vantok::dos_detail
