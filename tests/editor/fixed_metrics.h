// Text metrics for the editor's tests: every character the same width.
#pragma once
#include "editor/editor.h"

namespace bl {

// Every character `advance` wide, tabs every four of them.
inline TextMetrics fixed_metrics(float advance, float line_height) {
  TextMetrics m;
  m.ascii.fill(advance);
  m.other = [advance](char32_t) { return advance; };
  m.tab_stop = advance * 4;
  m.line_height = line_height;
  m.id = 1;
  return m;
}

}  // namespace bl
