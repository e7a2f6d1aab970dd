// The activity log and the end of the run.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "internal.h"
#include "vantok/dos.h"
#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {

od_control_rec& od_control() {
  // Logging is on, but nothing is logged until main names the file.
  static od_control_rec control = {"", false, true, "", "", "", "", false};
  return control;
}

namespace {

struct log_state {
  dos_file file;
  bool begun = false;   // the header and the start entry are written
  bool made = false;    // od_log_ready created the file
  std::string failure;  // the first failure of the run, told at its end
};

log_state& log() {
  static log_state s;
  return s;
}

void note_failure(const char* what) {
  if (!log().failure.empty()) return;
  log().failure = std::string("VANTOK: ") + what + " the log " +
                  od_control().od_logfile_name + ": " +
                  dos_strerror(dos_last_error()) + "\n";
}

bool write_text(const std::string& text) {
  long n = log().file.write(text.data(), text.size());
  if (n == static_cast<long>(text.size())) return true;
  note_failure("Could not write to");
  return false;
}

// "> %2.2d:%02.2d:%02.2d  %s\n" for the hours 10-23 and
// ">  %1.1d:%02.2d:%02.2d  %s\n" for 0-9 are both this one format.
// An entry is one line, and the log is read on terminals: a control
// character in it (from a ticket, a name in the tick directory) could end
// the line early or steer the terminal, so it is made inert.
bool write_entry(const char* text) {
  dos_datetime now = dos_localtime(dos_time());
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "> %2d:%02d:%02d  ", now.hour % 100,
                now.minute % 100, now.second % 100);
  return write_text(stamp + inert_text(text) + "\n");
}

constexpr unsigned log_mode = dos_readwrite | dos_append | dos_text;

bool open_log() {
  log_state& s = log();
  const od_control_rec& control = od_control();
  if (!control.od_logfile_enabled || control.od_logfile_name[0] == 0)
    return false;
  if (!s.file) s.file = dos_open(control.od_logfile_name, log_mode | dos_create);
  if (!s.file) {
    note_failure("Could not open");
    return false;
  }
  s.begun = true;
  write_text(strf("\n----------  %s, %.*s\n",
                  od_log_day(dos_localtime(dos_time())).c_str(),
                  static_cast<int>(sizeof control.od_prog_name - 1),
                  control.od_prog_name));
  if (control.od_log_start[0] != 0) write_entry(control.od_log_start);
  return true;
}

// The closing entry (if the log is open), the log closed, the screen
// cleared, the terminal given back and a log failure told.
void end_run(const std::string& closing) {
  kit_detail::ensure_init();
  log_state& s = log();
  if (s.file) {
    if (s.begun && !closing.empty()) write_entry(closing.c_str());
    if (!s.file.close() && s.begun) note_failure("Could not close");
    // Made only to learn that it can be written: a run that logged
    // nothing leaves no log.
    if (!s.begun && s.made) dos_delete(od_control().od_logfile_name);
  }
  s.begun = s.made = false;
  kit_detail::clear_model();
  kit_detail::term_end();
  kit_detail::end_session();
  if (!s.failure.empty()) {
    kit_detail::term_note(s.failure);
    s.failure.clear();
  }
}

// The exit text with its %d replaced by the errorlevel. Replaced by hand:
// the text is data, not a format this code can check.
std::string exit_text(int errorlevel) {
  std::string text = od_control().od_log_exit;
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(errorlevel));
  return text;
}

}  // namespace

int od_log_ready() {
  kit_detail::ensure_init();
  log_state& s = log();
  if (!od_control().od_logfile_enabled || od_control().od_logfile_name[0] == 0 ||
      s.file)
    return 1;
  const char* name = od_control().od_logfile_name;
  for (int attempt = 0; attempt < 2 && !s.file; ++attempt) {
    s.file = dos_open(name, log_mode);
    if (s.file || dos_last_error() != ENOENT) break;
    s.file = dos_open(name, log_mode | dos_create | dos_exclusive);
    s.made = static_cast<bool>(s.file);
    if (!s.file && dos_last_error() != EEXIST) break;
  }
  return s.file ? 1 : 0;
}

int od_log_write(const char* text) {
  kit_detail::ensure_init();
  if (!log().begun && !open_log()) return 0;
  return write_entry(text == nullptr ? "" : text) ? 1 : 0;
}

int od_log_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vstrf(format, args);
  va_end(args);
  return od_log_write(text.c_str());
}

int od_log_summary(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = inert_text(vstrf(format, args));
  va_end(args);
  kit_detail::term_after_screen(text + "\n");
  return od_log_write(text.c_str());
}

void od_stderr_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vstrf(format, args);
  va_end(args);
  kit_detail::term_note(text);
}

int od_exit_return(int errorlevel) {
  end_run(exit_text(errorlevel));
  return errorlevel;
}

void od_exit(int errorlevel, int /*term_call*/) {
  throw od_exit_signal{od_exit_return(errorlevel)};
}

int od_main_return(int result) {
  end_run(od_control().od_log_shutdown);
  return result;
}

}  // namespace vantok
