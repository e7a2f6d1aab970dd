// The extended descriptions of a batch's files: what each record's one
// line cannot hold, in its directory's .EXT.
#include <string>
#include <vector>

#include "intake.h"
#include "vantok/bbs.h"
#include "vantok/board.h"

namespace vantok::intake {
namespace {

// The characters of the record's description.
constexpr size_t record_line = sizeof(file_rec::description) - 1;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string extended_text(const entry& e, size_t* uncut) {
  const std::vector<std::string> lines = lines_of(e.lines);
  std::vector<std::string> more;
  if (!lines.empty() && lines[0] == e.desc)
    // The record shows the first line; the rest is more.
    more.assign(lines.begin() + 1, lines.end());
  else if (e.desc.size() > record_line)
    // Ldesc lines joined into the record, and cut there.
    more = lines;
  std::string text;
  if (!e.shown.empty()) text += e.shown + "\r\n";
  for (const std::string& l : more) text += l + "\r\n";
  if (uncut != nullptr) *uncut = text.size();
  return extended_cut(text);
}

result<void> describe_entries(const bbs_board& board, int16_t dirnum,
                              const std::vector<const entry*>& entries,
                              const std::vector<std::string>& gone) {
  const std::string path = board.extended_path(dirnum);
  if (path.empty()) return {};  // no such directory: nothing of it to write
  std::vector<extended_entry> adds;
  for (const entry* e : entries)
    if (get_u16(e->rec.file_mask) & file_mask_extended)
      adds.push_back({std::string(field_text(e->rec.file_name)),
                      extended_text(*e)});
  return update_extended(path, board.spelling(), adds, gone);
}

}  // namespace vantok::intake
