// The run: start-up, the BBS's records, the settings and the order of a run.
#pragma once

#include <string>

#include "vantok/dos.h"

namespace vantok {

// The lock file of a run, in the main directory.
constexpr const char* run_lock_file = "VANTOK.LCK";
// Takes the run's lock on run_lock_file; when another run holds it (or it
// cannot be had), ends the program with errorlevel 4 and one line on
// standard error naming the file, touching nothing else.
dos_lock take_run_lock();

// The whole program: kit set-up, command line, records, settings, tickets,
// announcements, end. Returns the process's exit status.
int vantok_main(int argc, char** argv);

// Loading of the BBS's record files into the global tables. Each returns
// true when loaded; otherwise why holds the message for the console
// ("CONFIG.DAT NOT FOUND.").
bool load_config(const char* path, std::string& why);
bool load_networks(std::string& why);
bool load_dirs(std::string& why);
// VANTOK.INI into the area table and settings. False when the settings file
// can be neither loaded nor created.
bool load_settings(const char* path);

}  // namespace vantok
