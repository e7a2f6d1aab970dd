// The kit's 80x25 cell model: cursor, attribute, text output, boxes and
// windows.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {

namespace {

// Keeps an 80x25 grid of characters and attributes as the kit's picture of the screen, and draws
// text, frames and windows into it. Text runs from put_text through put to set_cell, and
// term_update then shows the changes. Apart from od_set_memory, the public functions call
// ensure_init first, so whichever is called first begins the session. A window saves the cells it
// covers and puts them back on removal; the session owns it until then. Rows and columns count
// from 1, array indices from 0.
void* heap_allocate(size_t bytes) { return std::malloc(bytes); }
void heap_release(void* block) { std::free(block); }
constexpr od_memory heap = {heap_allocate, heap_release};

// Gives a window's saved cells back to the allocator they came from.
struct cells_release {
  void (*release)(void*) = nullptr;
  void operator()(od_cell* cells) const { release(cells); }
};

}  // namespace

// The edges are inclusive, so saved holds (right - left + 1) * (bottom - top + 1) cells.
struct od_window {
  int left, top, right, bottom;
  // The cells under the window, row by row.
  std::unique_ptr<od_cell[], cells_release> saved;
};

namespace kit_detail {
namespace {

// The session: begun on first use, ended with the run.
struct session {
  bool begun = false;
  const od_memory* memory = &heap;
  // Held by pointer, so the address od_window_create hands out stays good while the vector grows
  // or other windows are erased.
  std::vector<std::unique_ptr<od_window>> windows;  // open, oldest first
};

session& current() {
  static session s;
  return s;
}

// Single-line frame characters of code page 437.
constexpr uint8_t top_left = 218, top_right = 191, bottom_left = 192,
                  bottom_right = 217, horizontal = 196, vertical = 179;

bool on_screen(int row, int col) {
  return row >= 1 && row <= rows && col >= 1 && col <= cols;
}

// Positions off the screen are skipped, which clips a box that reaches outside; the attribute
// keeps its low 8 bits.
void set_cell(int row, int col, uint8_t ch, int attr) {
  if (on_screen(row, col))
    model().cells[row - 1][col - 1] = {ch, static_cast<uint8_t>(attr)};
}

void scroll_up() {
  cell_model& m = model();
  std::memmove(&m.cells[0], &m.cells[1], sizeof m.cells[0] * (rows - 1));
  for (od_cell& c : m.cells[rows - 1]) c = {' ', static_cast<uint8_t>(m.attr)};
}

void new_line() {
  cell_model& m = model();
  m.col = 1;
  if (m.row == rows)
    scroll_up();
  else
    ++m.row;
}

// One character at the cursor; line feed starts the next row, carriage
// return goes to column 1, everything else is shown.
void put(uint8_t c) {
  cell_model& m = model();
  if (c == '\n') return new_line();
  if (c == '\r') {
    m.col = 1;
    return;
  }
  // The wrap waits for the next shown character. After 80 characters col is 81 and the row is
  // unchanged, so a line feed then moves down one row, not two, and filling the bottom right
  // corner does not scroll by itself.
  if (m.col > cols) new_line();
  set_cell(m.row, m.col, c, m.attr);
  ++m.col;
}

void put_text(std::string_view text) {
  for (char c : text) put(static_cast<uint8_t>(c));
}

// A single-line frame in frame_attr with the inside blanked in inside_attr.
void frame(int left, int top, int right, int bottom, int frame_attr,
           int inside_attr) {
  set_cell(top, left, top_left, frame_attr);
  set_cell(top, right, top_right, frame_attr);
  set_cell(bottom, left, bottom_left, frame_attr);
  set_cell(bottom, right, bottom_right, frame_attr);
  for (int col = left + 1; col < right; ++col) {
    set_cell(top, col, horizontal, frame_attr);
    set_cell(bottom, col, horizontal, frame_attr);
  }
  for (int row = top + 1; row < bottom; ++row) {
    set_cell(row, left, vertical, frame_attr);
    set_cell(row, right, vertical, frame_attr);
    for (int col = left + 1; col < right; ++col)
      set_cell(row, col, ' ', inside_attr);
  }
}

// The title in the top edge: with inside width w and the title cut to
// w - 4 characters (t), (w - t - 2) / 2 lines, a blank, the title, a blank
// and lines for the rest; the title and its blanks in title_attr.
void title_edge(int left, int top, int right, const char* title,
                int title_attr) {
  if (title == nullptr) return;
  // With left 1, right 20 and "Menu", w is 18 and t is 4: 6 lines, a blank in column 8, the title
  // in 9 to 12, a blank in 13 and 6 lines up to column 19. A w of 4 or less leaves no title.
  int w = right - left - 1;
  int t = std::min<int>(std::strlen(title), std::max(0, w - 4));
  if (t == 0) return;
  int col = left + 1 + (w - t - 2) / 2;
  set_cell(top, col++, ' ', title_attr);
  for (int i = 0; i < t; ++i)
    set_cell(top, col++, static_cast<uint8_t>(title[i]), title_attr);
  set_cell(top, col, ' ', title_attr);
}

}  // namespace

cell_model& model() {
  static cell_model m;
  return m;
}

void clear_model() {
  cell_model& m = model();
  for (auto& row : m.cells)
    for (od_cell& c : row) c = {' ', 7};
  m.row = m.col = 1;
  m.attr = 7;
}

void ensure_init() {
  if (current().begun) return;
  current().begun = true;
  clear_model();
  term_begin();
}

void end_session() {
  // Frees the saved cells without putting them back on the screen; window pointers from this
  // session are invalid afterwards. The chosen allocator stays in force.
  current().windows.clear();
  current().begun = false;
}

}  // namespace kit_detail

using namespace kit_detail;

void od_init() { ensure_init(); }

void od_set_statusline(int setting) {
  ensure_init();
  if (setting != 8) return;  // only "off" is built
  for (int row = rows - 1; row <= rows; ++row)
    for (int col = 1; col <= cols; ++col) set_cell(row, col, ' ', 7);
  term_update();
}

void od_set_cursor(int row, int col) {
  ensure_init();
  // Clamping the column to 80 also drops a wrap that was still waiting at 81.
  model().row = std::clamp(row, 1, rows);
  model().col = std::clamp(col, 1, cols);
}

void od_set_attrib(int attribute) {
  ensure_init();
  model().attr = attribute & 0xff;
}

void od_disp_str(const char* text) {
  ensure_init();
  if (text == nullptr) return;
  put_text(text);
  term_update();
}

void od_repeat(char c, uint8_t count) {
  ensure_init();
  for (int i = 0; i < count; ++i) put(static_cast<uint8_t>(c));
  term_update();
}

void od_printf(const char* format, ...) {
  ensure_init();
  va_list args;
  va_start(args, format);
  std::string text = vstrf(format, args);
  va_end(args);
  put_text(text);
  // od_disp_str and od_repeat skip this step, so their output is not part of the text re-printed
  // after the run.
  term_text(text);
  term_update();
}

void od_draw_box(int left, int top, int right, int bottom) {
  ensure_init();
  if (right <= left || bottom <= top) return;
  frame(left, top, right, bottom, model().attr, model().attr);
  term_update();
}

void od_set_memory(const od_memory* memory) {
  current().memory = memory ? memory : &heap;
}

od_window* od_window_create(int left, int top, int right, int bottom,
                            const char* title, int frame_attr, int title_attr,
                            int inside_attr, int /*reserved*/) {
  ensure_init();
  // With both corners on the screen, the cells between them are too. The size test also refuses
  // swapped corners, so the count below is at least 9.
  if (!on_screen(top, left) || !on_screen(bottom, right) ||
      right - left + 1 < 3 || bottom - top + 1 < 3)
    return nullptr;
  const od_memory& memory = *current().memory;
  const size_t cells =
      static_cast<size_t>(right - left + 1) * (bottom - top + 1);
  // The release function travels with the block, so a later od_set_memory does not affect how
  // these cells are given back.
  std::unique_ptr<od_cell[], cells_release> saved(
      static_cast<od_cell*>(memory.allocate(cells * sizeof(od_cell))),
      cells_release{memory.release});
  if (!saved) return nullptr;
  od_window* w = nullptr;
  // Nothing is drawn until the window is stored, so running out of memory here leaves the screen
  // as it was and the saved cells are released on the way out.
  try {
    auto owned = std::make_unique<od_window>();
    owned->left = left;
    owned->top = top;
    owned->right = right;
    owned->bottom = bottom;
    size_t k = 0;
    for (int row = top; row <= bottom; ++row)
      for (int col = left; col <= right; ++col)
        saved[k++] = model().cells[row - 1][col - 1];
    owned->saved = std::move(saved);
    current().windows.push_back(std::move(owned));
    w = current().windows.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  frame(left, top, right, bottom, frame_attr, inside_attr);
  title_edge(left, top, right, title, title_attr);
  term_update();
  return w;
}

int od_window_remove(od_window* window) {
  ensure_init();
  auto& windows = current().windows;
  // The pointer is compared, not followed, so null or an already removed window simply gives 0.
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const auto& w) { return w.get() == window; });
  if (it == windows.end()) return 0;
  const od_window& w = **it;
  size_t k = 0;
  // Same row by row order as the save. Overlapping windows should go newest first: restoring an
  // older one writes its saved cells over the newer.
  for (int row = w.top; row <= w.bottom; ++row)
    for (int col = w.left; col <= w.right; ++col)
      model().cells[row - 1][col - 1] = w.saved[k++];
  // Destroys the window w refers to, so the cells must be back before this.
  windows.erase(it);
  term_update();
  return 1;
}

od_cell od_screen_cell(int row, int col) {
  ensure_init();
  if (!on_screen(row, col)) return {0, 0};
  return model().cells[row - 1][col - 1];
}

int od_cursor_row() {
  ensure_init();
  return model().row;
}

// Can be 81, just after the last column of a row was written.
int od_cursor_col() {
  ensure_init();
  return model().col;
}

int od_current_attrib() {
  ensure_init();
  return model().attr;
}

}  // namespace vantok
