// The order of a run.
#include <cstring>
#include <string>

#include "vantok/bbs.h"
#include "vantok/globals.h"
#include "vantok/kit.h"
#include "vantok/run.h"
#include "vantok/screen.h"
#include "vantok/tic.h"

namespace vantok {
namespace {

void kit_setup() {
  copy_text(od_control.od_prog_name, sizeof od_control.od_prog_name - 1,
            "VANTOK v1.0");
  od_control.od_force_local = true;
  od_set_statusline(8);
  od_control.od_logfile_enabled = true;
  copy_text(od_control.od_logfile_name, 80, "VANTOK.LOG");
  copy_text(od_control.od_log_start, 80, "VANTOK Beginning Operations");
  copy_text(od_control.od_log_shutdown, 80, "VANTOK Shutting Down");
  copy_text(od_control.od_log_exit, 80, "Exiting VANTOK with errorlevel %d");
  od_init();
}

void usage() {
  od_printf(
      "VANTOK v1.0 - WWIV TIC file Processor\n"
      "\n"
      "Usage: vantok [/P]\n"
      "\n"
      "Run in the BBS's main directory. Every *.TIC ticket in the tick\n"
      "directory (VANTOK.INI, [MAIN] TICKDIR) is handled: its file is\n"
      "copied into the WWIV directory of its area and entered at the head\n"
      "of that directory's .DIR database; tickets of unknown areas are\n"
      "renamed to .BAD. With /P, one announcement per area is appended to\n"
      "LOCAL.NET of the network [MAIN] NETNUM.\n"
      "\n"
      "Reads:  CONFIG.DAT, VANTOK.INI; NETWORKS.DAT, DIRS.DAT (data dir).\n"
      "Writes: VANTOK.LOG, <area>.TMP (temp dir), *.DIR, LOCAL.NET.\n"
      "\n"
      "Exit codes: 0 done; 1 CONFIG.DAT, NETWORKS.DAT, DIRS.DAT or\n"
      "VANTOK.INI unusable; 2 invalid command line or an unusable\n"
      "announcement work file; 3 no memory for the progress window.\n");
}

// The run proper; ends early only through od_exit.
int run(int argc, char** argv) {
  kit_setup();

  post = 0;
  if (argc > 1) {
    const char* arg = argv[1];
    if (std::strcmp(arg, "--help") == 0) {
      usage();
      return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
      od_printf("VANTOK v1.0\n");
      return 0;
    }
    if (arg[0] == '-' || arg[0] == '/') {
      if (arg[1] == 'P' || arg[1] == 'p') post = 1;
    } else {
      od_log_write("Invalid Command line. VANTOK or VANTOK /P only.");
      od_exit(2, 0);
    }
  }

  std::string why;
  if (!load_board(why)) {
    od_printf("%s", why.c_str());
    od_exit(1, 0);
  }
  if (!load_settings("VANTOK.INI")) {
    od_printf("Error reading VANTOK.INI.\n");
    return 1;
  }
  if (!settle_board(why)) {
    od_printf("%s", why.c_str());
    od_exit(1, 0);
  }

  gettick();
  if (post == 1) {
    action(1);
    post_it();
  }
  remove_w(&w2);
  return 0;
}

}  // namespace

int vantok_main(int argc, char** argv) {
  try {
    return od_main_return(run(argc, argv));
  } catch (const od_exit_signal& e) {
    return e.errorlevel;
  }
}

}  // namespace vantok
