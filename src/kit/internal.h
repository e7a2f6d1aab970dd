// Pieces shared by the files of the door kit. Not part of the interface.
#pragma once

#include <string>
#include <string_view>

#include "vantok/kit.h"

namespace vantok::kit_detail {

constexpr int rows = 25;
constexpr int cols = 80;

// The cell model. col may be cols + 1 after the last column of a row was
// written: the next character then goes to the start of the next row.
struct cell_model {
  od_cell cells[rows][cols];
  int row = 1, col = 1;
  int attr = 7;
};
cell_model& model();

// Initialises the kit on first use (od_init).
void ensure_init();
// Ends the session: every window forgotten, the next operation begins a
// fresh one.
void end_session();
// Blanks the whole model in attribute 7, cursor at 1,1.
void clear_model();

// The terminal. term_begin decides at initialisation whether standard
// output is a terminal; term_update shows the model's changes there (and
// does nothing when it is not); term_text takes the text of od_printf;
// term_end gives the terminal back (main screen, cursor, colours) and
// re-prints the od_printf text there.
void term_begin();
void term_update();
void term_text(std::string_view text);
// Text for the main screen after the run, below the od_printf text; only
// when the run drew on a terminal.
void term_after_screen(std::string_view text);
void term_end();
// Writes a note for the operator to standard error, as UTF-8.
void term_note(std::string_view text);

// code page 437 text as UTF-8. With glyphs, control characters show their
// screen pictures; otherwise tab, line feed and carriage return stay as
// they are (every other control character, ESC included, still becomes
// its picture, so no escape sequence can pass through).
std::string to_utf8(std::string_view text, bool glyphs);

}  // namespace vantok::kit_detail
