// The progress screen on its own, for the test that looks at it on a real
// terminal: draws the screen, fills the fields and waits for a line of input
// (at most 20 s) before removing the window and ending the run.
#include <sys/select.h>
#include <unistd.h>

#include "vantok/kit.h"
#include "vantok/screen.h"

using namespace vantok;

int main() {
  try {
    od_set_statusline(8);
    draw_screen();
    bnw(&progress_window(), "ONE", 10, 2);
    bnw(&progress_window(), "FOO.ZIP", 10, 4);
    bnw(&progress_window(), "A fine file", 10, 6);
    action(0);
    for (int i = 0; i < 200; ++i) {
      fd_set in;
      FD_ZERO(&in);
      FD_SET(STDIN_FILENO, &in);
      timeval tv{0, 100000};
      if (select(STDIN_FILENO + 1, &in, nullptr, nullptr, &tv) > 0) break;
    }
    remove_w(&progress_window());
    return od_main_return(0);
  } catch (const od_exit_signal& e) {
    return e.errorlevel;
  }
}
