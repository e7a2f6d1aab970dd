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

std::string without_display_codes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == 3) {
      ++i;
    } else if (c == '|' && (next == '#' || next == '@' ||
                            (next >= '0' && next <= '9'))) {
      i += 2;
    } else if (c == '|' && (next == '{' || next == '[')) {
      // A cursor movement: its numbers up to the letter that ends it.
      i += 2;
      while (i < text.size() &&
             !((text[i] >= 'A' && text[i] <= 'Z') ||
               (text[i] >= 'a' && text[i] <= 'z')))
        ++i;
    } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
      out += c;
    }
  }
  // What a code left at either end.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

}  // namespace vantok
