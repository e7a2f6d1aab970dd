// File names in the board's own case and form. A 4.x board's names are
// looked up without regard to case; WWIV 5 on Linux opens each file in the
// one case it expects (lower case for what it makes), so on such a board
// VANTOK writes that case and nothing else counts as the file.
#pragma once

#include <string>
#include <string_view>

namespace vantok {

// dos_as_spelled on a WWIV 5 board, else 0: the open mode bit for files
// that must have exactly the spelling given.
unsigned board_spelling();
// A file name as the board opens it: lower case on a WWIV 5 board, as
// given on a 4.x board.
std::string board_file_name(std::string_view name);
// The extension of a directory's database: ".dir" on a WWIV 5 board,
// ".DIR" on a 4.x board.
const char* database_extension();
// The name of a network's local inbound packet file: "local.net" on a
// WWIV 5 board, "LOCAL.NET" on a 4.x board.
const char* local_net_name();
// Whether a file is at path in the board's spelling. On a WWIV 5 board a
// file of the same name in another case is not it (WWIV never opens that
// one); the log says so, once per path and run.
bool board_file_there(std::string_view path);

}  // namespace vantok
