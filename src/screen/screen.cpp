// The progress screen: the title box, the shaded background and the
// progress window with its four fields.
#include "vantok/screen.h"

#include <string>

#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {

// One window shared by draw_screen, which creates it, and action, which writes into it. It is made
// on the first call and lasts until the program ends.
window_rec& progress_window() {
  static window_rec window;
  return window;
}

bool create_w(window_rec* w, int16_t left, int16_t top, int16_t right,
              int16_t bottom, const char* title, uint8_t frame_attr,
              uint8_t title_attr, uint8_t inside_attr) {
  w->handle = od_window_create(left, top, right, bottom, title, frame_attr,
                               title_attr, inside_attr, 0);
  // The place is recorded even when creation failed; a null handle is what tells the two apart.
  w->left = left;
  w->top = top;
  w->right = right;
  w->bottom = bottom;
  w->colour = inside_attr;
  if (w->handle != nullptr) return true;
  od_log_write("Error Allocating memory. ");
  return false;
}

int remove_w(window_rec* w) {
  // On failure the handle is kept, so the window still counts as open.
  int result = od_window_remove(w->handle);
  if (result) w->handle = nullptr;  // the kit has freed it
  return result;
}

void write_wc(window_rec* w, int16_t x, int16_t y, const char* text,
              int16_t fore, int16_t back) {
  // 15 on 1 gives 31. x and y count from the window's corner, and the cursor call takes the row
  // first: (2, 4) in a window at 6, 6 is row 10, column 8.
  od_set_attrib(fore + 16 * back);
  od_set_cursor(w->top + y, w->left + x);
  od_disp_str(text);
}

void bnw(window_rec* w, const char* text, int16_t x, int16_t y) {
  write_wc(w, x, y, std::string(30, ' ').c_str(), 15, 1);
  write_wc(w, x, y, inert_text(text).c_str(), 15, 1);
}

void action(int16_t n) {
  static constexpr const char* texts[] = {
      "Copying File", "Posting Announcement", "Unknown Area",
      "Updating WWIV File Database"};
  // The upper bound must grow with texts.
  if (n < 0 || n > 3) return;
  bnw(&progress_window(), texts[n], 12, 8);
}

void error(const char* text) {
  od_set_cursor(14, 18);
  od_repeat(' ', 40);  // in the attribute left by the previous output
  od_set_cursor(14, 18);
  od_set_attrib(63);
  od_disp_str(inert_text(text).c_str());
}

bool draw_screen() {
  od_set_attrib(31);
  od_draw_box(1, 1, 80, 4);
  od_set_cursor(2, 2);
  od_disp_str("                    VANTOK v1.0 - WWIV TIC file Processor");
  od_set_cursor(3, 2);
  std::string credit =
      "         Free software; see LICENSE. Made for WWIV sysops.";
  credit.resize(66, ' ');
  od_disp_str(credit.c_str());

  od_set_attrib(15);
  for (int row = 5; row <= 24; ++row) {
    od_set_cursor(row, 1);
    od_repeat(static_cast<char>(176), 80);
  }

  window_rec& window = progress_window();
  // Without the window there is nowhere to put the labels; the title box and background stay
  // drawn.
  if (!create_w(&window, 6, 6, 75, 15, "  Processing  ", 63, 63, 63))
    return false;
  write_wc(&window, 2, 2, " Area : ", 15, 1);
  write_wc(&window, 2, 4, " File : ", 15, 1);
  write_wc(&window, 2, 6, " Desc : ", 15, 1);
  // Ten characters from column 2 end at 11, so action's text starts at 12.
  write_wc(&window, 2, 8, " Action : ", 15, 1);
  return true;
}

}  // namespace vantok
