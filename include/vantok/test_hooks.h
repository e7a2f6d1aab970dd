// Hooks that give tests a fresh kit or an injected failure. Only tests (and
// the files that define the hooks) include this header.
#pragma once

namespace vantok {

// Forgets every state of the kit (screen, windows, log) without writing
// anything: a fresh kit for the next test. od_control is left as it is.
// From then on the kit never takes the terminal: od_printf text goes to
// standard output as plain text.
void od_reset_for_tests();
// Makes the next od_window_create fail as if memory had run out.
void od_fail_next_window_for_tests();

// Makes the next heap request of the settings library (malloca, or the
// resize in increase_ini_allocation) fail as if memory had run out.
void ini_fail_next_allocation_for_tests();

}  // namespace vantok
