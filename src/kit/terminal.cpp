// The local screen on a real terminal: the model drawn on the alternate
// screen with ANSI sequences, and the terminal given back however the run
// ends. When standard output is not a terminal, only the od_printf text
// goes out, as plain UTF-8.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "internal.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {
namespace {

// Unicode for each code page 437 character, as the PC's screen shows it.
constexpr char16_t cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// What the terminal shows and what the run has done with it.
struct terminal_state {
  bool plain = true;    // standard output is not a terminal
  bool active = false;  // the alternate screen is in use
  bool ended = false;   // the terminal was given back
  od_cell shown[kit_detail::rows][kit_detail::cols];
  std::string transcript;  // od_printf text, re-printed at the end
  std::string summary;     // shown below it
  bool restorers_installed = false;
  struct sigaction old_actions[3];
};

terminal_state& term() {
  static terminal_state t;
  return t;
}

constexpr int fatal_signals[3] = {SIGINT, SIGTERM, SIGHUP};

// Main screen, default colours, cursor shown. Async-signal-safe to write.
constexpr char restore_sequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The terminal's own writer, not the DOS layer's: it must be safe in a
// signal handler, and a failure has nowhere to be reported.
void tty_write(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;  // nowhere to report a broken terminal
    p += k;
    n -= static_cast<size_t>(k);
  }
}

void tty_write(int fd, const std::string& s) {
  tty_write(fd, s.data(), s.size());
}

void on_fatal_signal(int sig) {
  int saved = errno;
  tty_write(STDOUT_FILENO, restore_sequence, sizeof restore_sequence - 1);
  errno = saved;
  // The handler was reset to the default on entry: this ends the process.
  ::raise(sig);
}

void restore_at_exit() {
  if (term().active) {
    term().active = false;
    tty_write(STDOUT_FILENO, restore_sequence, sizeof restore_sequence - 1);
  }
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void restore_at_terminate() {
  restore_at_exit();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void restore_terminal_on_exit() {
  terminal_state& t = term();
  if (t.restorers_installed) return;
  t.restorers_installed = true;
  for (int i = 0; i < 3; ++i) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(fatal_signals[i], nullptr, &t.old_actions[i]);
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (t.old_actions[i].sa_handler != SIG_IGN)
      ::sigaction(fatal_signals[i], &sa, nullptr);
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(restore_at_exit);
    previous_terminate = std::set_terminate(restore_at_terminate);
  }
}

void remove_hooks() {
  terminal_state& t = term();
  if (!t.restorers_installed) return;
  t.restorers_installed = false;
  for (int i = 0; i < 3; ++i)
    ::sigaction(fatal_signals[i], &t.old_actions[i], nullptr);
}

// SGR for a PC attribute: PC colour numbers run blue-green-red, ANSI ones
// red-green-blue; bright foreground and the blink bit (bright background
// here) use the 90/100 ranges.
void append_sgr(std::string& out, uint8_t attr) {
  static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = ansi[attr & 7] + ((attr & 0x08) ? 90 : 30);
  int bg = ansi[(attr >> 4) & 7] + ((attr & 0x80) ? 100 : 40);
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[0;%d;%dm", fg, bg);
  out += buf;
}

void enter_alternate_screen() {
  terminal_state& t = term();
  restore_terminal_on_exit();
  std::string out = "\x1b[?1049h\x1b[?25l";
  append_sgr(out, 7);
  out += "\x1b[2J";
  tty_write(STDOUT_FILENO, out);
  for (auto& row : t.shown)
    for (od_cell& c : row) c = {' ', 7};
  t.active = true;
}

}  // namespace

char32_t od_cp437_unicode(uint8_t c) { return cp437[c]; }

std::string od_bar(int cells) {
  constexpr char full_block = '\xDB';  // in code page 437
  return std::string(cells > 0 ? static_cast<size_t>(cells) : 0,
                     ::isatty(STDOUT_FILENO) ? full_block : '#');
}

namespace kit_detail {

std::string to_utf8(std::string_view text, bool glyphs) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (!glyphs && (c == '\t' || c == '\n' || c == '\r'))
      out += ch;
    else
      append_utf8(out, cp437[c]);
  }
  return out;
}

void term_begin() {
  terminal_state& t = term();
  t.plain = od_control().od_no_screen || !::isatty(STDOUT_FILENO);
  t.active = false;
  t.ended = false;
  t.transcript.clear();
  t.summary.clear();
  for (auto& row : t.shown)
    for (od_cell& c : row) c = {' ', 7};
}

void term_update() {
  terminal_state& t = term();
  if (t.plain || t.ended) return;
  const cell_model& m = model();
  std::string out;
  int at_row = 0, at_col = 0;  // where the terminal's cursor is; 0: unknown
  int attr = -1;               // the colours in force; -1: unknown
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const od_cell& want = m.cells[r][c];
      od_cell& have = t.shown[r][c];
      if (want.ch == have.ch && want.attr == have.attr) continue;
      if (!t.active) enter_alternate_screen();
      if (at_row != r + 1 || at_col != c + 1) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1);
        out += buf;
      }
      if (attr != want.attr) {
        append_sgr(out, want.attr);
        attr = want.attr;
      }
      append_utf8(out, cp437[want.ch]);
      have = want;
      at_row = r + 1;
      at_col = c + 2;
      if (at_col > cols) at_row = at_col = 0;  // the terminal may wrap or not
    }
  }
  if (!out.empty()) tty_write(STDOUT_FILENO, out);
}

void term_text(std::string_view text) {
  terminal_state& t = term();
  if (t.plain || t.ended)
    tty_write(STDOUT_FILENO, to_utf8(text, false));
  else
    t.transcript += text;
}

void term_after_screen(std::string_view text) {
  terminal_state& t = term();
  if (!t.plain && !t.ended) t.summary += text;
}

void term_end() {
  terminal_state& t = term();
  if (t.ended) return;
  term_update();
  t.ended = true;
  if (t.plain) return;
  if (t.active) {
    t.active = false;
    tty_write(STDOUT_FILENO, restore_sequence, sizeof restore_sequence - 1);
    remove_hooks();
  }
  tty_write(STDOUT_FILENO, to_utf8(t.transcript, false));
  t.transcript.clear();
  tty_write(STDOUT_FILENO, to_utf8(t.summary, false));
  t.summary.clear();
}

void term_note(std::string_view text) {
  tty_write(STDERR_FILENO, to_utf8(text, false));
}

}  // namespace kit_detail
}  // namespace vantok
