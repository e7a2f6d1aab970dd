// Text from outside the board, made safe to show on it.
#include <string>
#include <string_view>

#include "vantok/bbs.h"

namespace vantok {

std::string shown_text(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == '\t') {
      out[i] = ' ';
    } else if (c < 32 || c == 127) {
      // Ctrl-C starts a colour, Ctrl-O another code, the rest steer a
      // terminal.
      out[i] = '?';
    } else if (c == '|' && i + 1 < text.size()) {
      // The pipe codes: |nn and |#n colours, |@x macros, |{ and |[ cursor
      // movement.
      const char next = text[i + 1];
      if ((next >= '0' && next <= '9') || next == '#' || next == '@' ||
          next == '{' || next == '[')
        out[i] = '!';
    }
  }
  return out;
}

}  // namespace vantok
