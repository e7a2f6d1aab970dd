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

// A finding in its parts: what sort it is ("problem", "warning", ...), the
// file or directory it names, the cause and the fix ("" when it has none).
struct finding_parts {
  std::string kind, file, cause, fix;
};
// A finding's line in the parts such lines are written in, "FILE: cause;
// fix.": the file before the first ": " (when that holds no blank, as a
// path a finding names does not), the fix after the last "; ", the cause
// between. line_of gives the line again.
finding_parts parts_of(std::string kind, std::string_view line);
std::string line_of(const finding_parts& f);
// The finding as an object: kind, file, cause, fix and text, its line.
nlohmann::ordered_json json_of(const finding_parts& f);

}  // namespace vantok
