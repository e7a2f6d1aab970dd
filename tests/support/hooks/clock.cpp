// A fixed clock for the run's dates, through the DOS layer's own clock slot.
#include <cstdint>
#include <optional>

#include "hooks/test_hooks.h"
#include "vantok/dos.h"

namespace vantok {
namespace {

int64_t fixed_instant = 0;
int64_t fixed_now() { return fixed_instant; }

}  // namespace

void dos_set_fixed_time(std::optional<int64_t> t) {
  if (t) fixed_instant = *t;
  dos_set_clock(t ? fixed_now : nullptr);
}

}  // namespace vantok
