// Output for scripts: an object a line of JSON, built by the JSON library.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vantok {

// Text from the board or the tick directory as a JSON string: made inert
// as on the screen's lines (inert_text), each code page 437 character as
// the Unicode one it shows, so that any bytes give valid JSON.
std::string json_text(std::string_view text);

// One object as a line of its own, in ASCII (the rest escaped), so that
// the terminal's code page never touches it; the newline ends it.
std::string json_line(const nlohmann::ordered_json& j);

// A finding kept in its parts: what kind of thing it is ("finding" when
// nothing more particular), the file or directory it is about, what is
// wrong and what mends it ("" when it names none), and whether its line
// ends with a full stop (one ending with a command or a question does
// not).
struct check_finding {
  std::string kind, file, cause, fix;
  bool full_stop = true;
};
// Its line: "file: cause; fix.", a part that is "" left out with its
// separator.
std::string check_line(const check_finding& f);
// A line worded as such lines are, in its parts: the file before the first
// ": " (when that holds no blank, as a path a finding names does not), the
// fix after the last "; ", the cause between. check_line gives the line
// again.
check_finding parts_of(std::string kind, std::string_view line);
// The finding as an object: kind, with level ("problem", "warning", ...)
// when given, file, cause, fix, and text, its line.
nlohmann::ordered_json json_of(const check_finding& f,
                               const char* level = nullptr);

}  // namespace vantok
