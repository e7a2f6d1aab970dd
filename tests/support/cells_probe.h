// Reading the kit's cell model in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantok/kit.h"

namespace vantok::test {

// The characters of row from column `from` to column `to`.
inline std::string chars(int row, int from, int to) {
  std::string s;
  for (int col = from; col <= to; ++col)
    s += static_cast<char>(od_screen_cell(row, col).ch);
  return s;
}

// Every cell of the screen, row by row.
inline std::vector<od_cell> snapshot() {
  std::vector<od_cell> cells;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      cells.push_back(od_screen_cell(row, col));
  return cells;
}

// Whether two snapshots agree; the first differing cell is reported.
inline bool same(const std::vector<od_cell>& a, const std::vector<od_cell>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) {
      ADD_FAILURE() << "row " << i / 80 + 1 << " col " << i % 80 + 1;
      return false;
    }
  return true;
}

}  // namespace vantok::test
