// Output for scripts: an object a line of JSON.
#include "vantok/json_lines.h"

#include "vantok/kit.h"
#include "vantok/text.h"

namespace vantok {

// Each byte is taken as CP437 and written as UTF-8, since the JSON library throws on a string that
// is not valid UTF-8.
std::string json_text(std::string_view text) {
  std::string out;
  for (char ch : inert_text(text))
    append_utf8(out, od_cp437_unicode(static_cast<uint8_t>(ch)));
  return out;
}

// Indent -1 keeps the object on one line, and the last argument escapes everything outside ASCII.
std::string json_line(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', true) + "\n";
}

std::string check_line(const check_finding& f) {
  std::string line = f.file.empty() ? "" : f.file + ": ";
  line += f.cause;
  if (!f.fix.empty()) line += "; " + f.fix;
  return f.full_stop ? line + "." : line;
}

// Undoes check_line: "A.INI: no key; add it." gives file A.INI, cause "no key", fix "add it" and
// full_stop set.
check_finding parts_of(std::string kind, std::string_view line) {
  check_finding f;
  f.kind = std::move(kind);
  f.full_stop = line.ends_with('.');
  if (f.full_stop) line.remove_suffix(1);
  // A lead with a blank in it is part of the sentence, not a file name.
  if (const size_t colon = line.find(": ");
      colon != std::string_view::npos && colon > 0 &&
      line.substr(0, colon).find(' ') == std::string_view::npos) {
    f.file = line.substr(0, colon);
    line.remove_prefix(colon + 2);
  }
  // The last "; " splits, so a cause may hold others.
  if (const size_t semi = line.rfind("; ");
      semi != std::string_view::npos && semi + 2 < line.size()) {
    f.fix = line.substr(semi + 2);
    line = line.substr(0, semi);
  }
  f.cause = line;
  return f;
}

nlohmann::ordered_json json_of(const check_finding& f, const char* level) {
  nlohmann::ordered_json o = {{"kind", json_text(f.kind)}};
  if (level != nullptr) o["level"] = level;
  o["file"] = json_text(f.file);
  o["cause"] = json_text(f.cause);
  o["fix"] = json_text(f.fix);
  o["text"] = json_text(check_line(f));
  return o;
}

}  // namespace vantok
