// The console door kit: the local screen, the activity log and the end of
// the run.
//
// The screen is a model of 80 x 25 cells, each a code page 437 character
// and a PC text attribute (foreground + 16 x background, 8 = bright).
// Rows 1-25 and columns 1-80 are counted from 1. When standard output is a
// terminal, the model is drawn on the terminal's alternate screen with ANSI
// sequences; otherwise only the text of od_printf reaches standard output,
// as plain UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantok {

struct dos_datetime;

struct od_control_rec {
  char od_prog_name[40];     // in the log's header line
  bool od_force_local;       // local mode: no door file, no serial port
  bool od_logfile_enabled;   // logging on
  char od_logfile_name[81];  // the log file, in the current directory
  char od_log_start[81];     // entry written when the log is opened
  char od_log_shutdown[81];  // entry written when main returns
  char od_log_exit[81];      // entry written by od_exit, a %d format
  bool od_no_screen;         // never draw on a terminal: only the od_printf
                             // text reaches standard output (set before
                             // od_init)
};
// The kit's control record. Until main fills it: logging on, every text
// empty (so no log is written before a file is named).
od_control_rec& od_control();

// Initialises the kit; every other operation does it on first use, and a
// second call does nothing. The end of the run (od_exit, od_main_return)
// ends the kit's session: every window is forgotten, and the next
// operation begins a fresh one.
void od_init();
// 8 turns the status line off: rows 24 and 25 are blanked in attribute 7.
void od_set_statusline(int setting);
void od_set_cursor(int row, int col);
void od_set_attrib(int attribute);
// Writes text at the cursor, in the current attribute; the cursor moves on.
void od_disp_str(const char* text);
// Writes count copies of c at the cursor.
void od_repeat(char c, uint8_t count);
// Formatted text at the cursor, as printf.
void od_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Single-line frame in the current attribute, the inside blanked.
void od_draw_box(int left, int top, int right, int bottom);

struct od_window;
// Where the kit takes the memory that keeps the screen under a window: the
// heap, unless a caller stands in an allocator of its own (one that gives
// nullptr makes od_window_create give no handle, as when memory runs out).
struct od_memory {
  void* (*allocate)(size_t bytes);  // nullptr when none is left
  void (*release)(void* block);
};
// Installs an allocator (nullptr: the heap again); it must outlive every
// window made with it.
void od_set_memory(const od_memory* memory);
// Saves the screen under the box, draws its frame with the title in the top
// edge and blanks the inside. Nothing (nullptr) when memory runs out, the
// box leaves the screen or is under 3 cells wide or high.
od_window* od_window_create(int left, int top, int right, int bottom,
                            const char* title, int frame_attr, int title_attr,
                            int inside_attr, int reserved);
// Restores the saved screen and frees the handle; 1, or 0 on failure.
int od_window_remove(od_window* window);

// Appends one entry to the log, opening it (header line and start entry
// first) on the first call; the entry is one line, its control characters
// made inert (inert_text, vantok/text.h). 1, or 0 when the log cannot be
// opened (or written, or logging is off). The first failure of a run is
// told on standard error, naming the file and the cause, when the run
// ends.
int od_log_write(const char* text);
// Opens the log now, created when missing, without writing to it, so that
// a run learns before it changes anything that it can log: 1 when it is
// open (or logging is off), 0 when it cannot be opened (dos_last_error()
// tells why; nothing is noted for the end of the run). The first entry
// then writes the header and the start entry; a log that this call
// created and that got no entry is removed when the run ends.
int od_log_ready();
// od_log_write of a formatted entry, as printf.
int od_log_printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// An entry that also stays on the main screen after the run, below the
// od_printf text, when the screen was drawn on a terminal (a pipe or
// od_no_screen drops it there; the log still gets it).
int od_log_summary(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// The date of the log's header lines for when: "Sun 05 Jan 103" (the year
// counted from 1900).
std::string od_log_day(const dos_datetime& when);
// Of texts, those that no entry of today's runs in the log already holds
// (the runs whose header gives today's date, read from the end of the log
// back to the first run of another day): what a run tells once a day.
// All of them when the log is missing, cannot be read or logging is off.
std::vector<std::string> od_log_untold_today(std::vector<std::string> texts);
// A bar of cells characters for a chart in od_printf text: full blocks
// when standard output is a terminal, '#' when it is not (a pipe, a file),
// so that what a program reads stays plain ASCII.
std::string od_bar(int cells);
// Formatted text for the operator on standard error, as UTF-8, at once.
void od_stderr_printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Thrown by od_exit so that the stack unwinds (closing every open file) on
// its way out of the program; the main that called it turns it into the
// exit status.
struct od_exit_signal {
  int errorlevel;
};
// Ends the run as od_exit_return does, then throws
// od_exit_signal{errorlevel}, so it never returns to its caller: the stack
// unwinds up to main, which returns errorlevel as the exit status. A catch
// on the way must let it pass. (vantok itself never calls it: its run
// returns how it ends, and vantok_main ends the session.)
[[noreturn]] void od_exit(int errorlevel, int term_call);
// Ends the run early: the exit entry with errorlevel if the log is open,
// the log closed, the screen cleared to attribute 7 with the cursor at 1,1,
// the terminal restored. Returns errorlevel, the process's exit status.
int od_exit_return(int errorlevel);
// The end-of-run handling when main returns: the shutdown entry if the log
// is open, the log closed, the screen cleared, the terminal restored.
// Returns result, the process's exit status.
int od_main_return(int result);

// The Unicode character that shows code page 437 character c on the screen
// (control characters as their pictures, 0 as a blank).
char32_t od_cp437_unicode(uint8_t c);

// The cell model behind the screen, for tests and for the companion tools.
struct od_cell {
  uint8_t ch;
  uint8_t attr;
};
od_cell od_screen_cell(int row, int col);
int od_cursor_row();
// 81 once the last column of a row was written: the next character goes to
// column 1 of the next row.
int od_cursor_col();
int od_current_attrib();

}  // namespace vantok
