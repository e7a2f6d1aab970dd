// A fresh door kit for each test, and memory that runs out on request, both
// through the kit's and the settings library's own interfaces.
#include <cstring>

#include "hooks/test_hooks.h"
#include "vantok/ini.h"
#include "vantok/kit.h"

namespace vantok {
namespace {

// Allocators that fail once and then give the heap back.
void* window_memory_out(size_t) {
  od_set_memory(nullptr);
  return nullptr;
}
void no_release(void*) {}
constexpr od_memory window_fails = {window_memory_out, no_release};

void* ini_memory_out(size_t) {
  ini_set_memory(nullptr);
  return nullptr;
}
void* ini_resize_out(void*, size_t) {
  ini_set_memory(nullptr);
  return nullptr;
}
constexpr ini_memory ini_fails = {ini_memory_out, ini_resize_out};

}  // namespace

void od_reset_for_tests() {
  od_control_rec& control = od_control();
  control.od_no_screen = true;
  // The session ends as a run does, but without a closing entry.
  char shutdown[sizeof control.od_log_shutdown];
  std::memcpy(shutdown, control.od_log_shutdown, sizeof shutdown);
  control.od_log_shutdown[0] = '\0';
  od_main_return(0);
  std::memcpy(control.od_log_shutdown, shutdown, sizeof shutdown);
  od_set_memory(nullptr);
}

void od_fail_next_window_for_tests() { od_set_memory(&window_fails); }

void ini_fail_next_allocation_for_tests() { ini_set_memory(&ini_fails); }

}  // namespace vantok
