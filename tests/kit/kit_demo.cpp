// A small program on the kit, for the tests that watch its output:
//   kit_demo exit        draws, prints a message and ends by od_exit(1);
//   kit_demo wait FILE   writes its pid to FILE, draws and waits (at most
//                        20 s) for a signal, then returns through
//                        od_main_return(0). The pid is in place, whole,
//                        before the screen shows, so a test that has seen
//                        the screen can read it.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vantok/kit.h"

using namespace vantok;

namespace {

void draw() {
  od_set_statusline(8);
  od_set_attrib(31);
  od_draw_box(1, 1, 80, 4);
  od_set_cursor(2, 3);
  od_disp_str("KIT DEMO \xB0\xB1\xB2");
  od_window_create(10, 8, 40, 14, "Demo", 63, 63, 63, 0);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const bool wait = argc > 2 && std::strcmp(argv[1], "wait") == 0;
    if (wait) {
      const std::string part = std::string(argv[2]) + ".part";
      if (FILE* f = std::fopen(part.c_str(), "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
        std::rename(part.c_str(), argv[2]);
      }
    }
    draw();
    if (wait) {
      for (int i = 0; i < 200; ++i) usleep(100000);
      return od_main_return(0);
    }
    od_printf("%s NOT FOUND.\n", "CONFIG.DAT");
    od_printf("caf\x82 \xB0\xC4\xB3\n");
    od_exit(1, 0);
  } catch (const od_exit_signal& e) {
    return e.errorlevel;
  }
}
