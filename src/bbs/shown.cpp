// Text from outside the board, made safe to show on it.
#include <string>
#include <string_view>

#include "vantok/bbs.h"
#include "vantok/text.h"

namespace vantok {

std::string shown_text(std::string_view text) {
  // Ctrl-C starts a colour, Ctrl-O another code, the rest steer a
  // terminal.
  std::string out = inert_text(text);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    // The pipe codes: |nn and |#n colours, |@x macros, |{ and |[ cursor
    // movement.
    const char next = text[i + 1];
    if (text[i] == '|' && ((next >= '0' && next <= '9') || next == '#' ||
                           next == '@' || next == '{' || next == '['))
      out[i] = '!';
  }
  return out;
}

}  // namespace vantok
