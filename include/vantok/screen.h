// The progress screen: the title box, the shaded background and the
// progress window with its Area, File, Desc and Action fields.
#pragma once

#include <cstdint>

namespace vantok {

struct od_window;

struct window_rec {
  int16_t left, top, right, bottom;  // the frame's screen coordinates
  uint8_t colour;                    // attribute of the inside
  od_window* handle;                 // owns the saved screen under it
};

// The progress window: opened by draw_screen, removed at the end of the
// run; the screen's one window, kept here with the screen it is part of.
window_rec& progress_window();

// Opens a window; false (logged) when the kit has no memory for it: the
// run then ends with errorlevel 3.
bool create_w(window_rec* w, int16_t left, int16_t top, int16_t right,
              int16_t bottom, const char* title, uint8_t frame_attr,
              uint8_t title_attr, uint8_t inside_attr);
// Restores the screen under the window; the kit's result (1, or 0).
int remove_w(window_rec* w);
// Text at offset (x, y) from the window's top-left frame corner.
void write_wc(window_rec* w, int16_t x, int16_t y, const char* text,
              int16_t fore, int16_t back);
// 30 blanks at (x, y), then the text there, in attribute 31. The text (a
// ticket's area, file or description) is shown, never acted on: its
// control characters are made inert (inert_text, vantok/text.h), so a line
// feed or carriage return in it cannot move the cursor.
void bnw(window_rec* w, const char* text, int16_t x, int16_t y);
// The action text of number n in the Action field; others show nothing.
void action(int16_t n);
// An error message on the Action line, row 14, column 18; made inert as
// bnw's text is (it names received files).
void error(const char* text);
// Draws the whole screen and opens the progress window with its four
// labels; false as create_w gives it.
bool draw_screen();

}  // namespace vantok
