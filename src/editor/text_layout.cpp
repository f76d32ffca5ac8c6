// The text area's layout: the line index, word wrapping at the area's width, and the geometry
// of bytes, rows and x positions. Only the lines in view are broken into rows each frame; the
// row counts of all lines are kept and measured again only for lines that changed.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/unicode.h"
#include "editor/editor.h"
#include "editor/internal.h"

namespace bl {

namespace {

constexpr std::size_t ROW_CACHE_LINES = 64;
constexpr std::size_t LONG_LINE = 65536;  // measured with its row starts kept, as it is likely drawn next
// An edit in a long line wraps its rows again this far past it at once, the rest as they are
// asked for (in a text of even words, a word moved down a row moves one on every row after it).
constexpr std::size_t PATCH_BYTES = 4096;
constexpr std::size_t MAX_BROKEN = 16;

float advance_of(char32_t c, float x, const TextMetrics& m) {
  if (c == '\t') return m.tab_stop > 0 ? (std::floor(x / m.tab_stop) + 1) * m.tab_stop - x : 0;
  if (c < 128) return m.ascii[c];
  return m.other ? m.other(c) : m.ascii['?'];
}

// One character at `at` (not past `end`): its code point and length.
std::size_t next_char(std::string_view text, std::size_t at, char32_t& c) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    c = b;
    return 1;
  }
  return decode_utf8(text.substr(at), c);
}

// Word wrapping of [start, end): a row breaks after the last blank that fits, else before the
// character that does not fit; blanks never start a row break (they hang past the edge). Each
// row is laid out from its own start as if the wrap began there, so wrapping again from any
// row start gives the same rows. `stop`, when given, ends the wrap at a row start it accepts.
std::uint32_t wrap_rows(std::string_view text, std::size_t start, std::size_t end, const TextMetrics& m, float width,
                        std::vector<std::size_t>* starts, const std::function<bool(std::size_t)>& stop = {}) {
  if (starts) starts->push_back(start);
  std::uint32_t rows = 1;
  float x = 0;
  std::size_t row_start = start, after_blank = 0;
  for (std::size_t i = start; i < end;) {
    char32_t c = 0;
    const std::size_t len = next_char(text, i, c);
    const bool blank = c == ' ' || c == '\t';
    const float w = advance_of(c, x, m);
    if (!blank && i > row_start && x + w > width) {
      row_start = after_blank > row_start ? after_blank : i;
      after_blank = 0;
      ++rows;
      if (stop && stop(row_start)) return rows;
      if (starts) starts->push_back(row_start);
      x = 0;
      i = row_start;
      continue;
    }
    x += w;
    i += len;
    if (blank) after_blank = i;
  }
  return rows;
}

// The starts stored off begin at index `to` instead, each keeping its place in the text.
void move_line_boundary(LineStarts& starts, std::size_t to) {
  if (starts.moved_by != 0) {
    for (std::size_t i = starts.moved_from; i < to; ++i) starts.stored[i] += starts.moved_by;
    for (std::size_t i = to; i < starts.moved_from; ++i) starts.stored[i] -= starts.moved_by;
  }
  starts.moved_from = to;
}

void build_lines(TextLayout& layout, std::string_view text) {
  layout.line_starts = LineStarts{};
  std::vector<std::size_t>& starts = layout.line_starts.stored;
  const char* const begin = text.data();
  const char* at = begin;
  const char* const end = begin + text.size();
  while (at < end) {
    const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (lf == nullptr) break;
    at = static_cast<const char*>(lf) + 1;
    starts.push_back(static_cast<std::size_t>(at - begin));
  }
  layout.text_size = text.size();
  layout.lines_built = true;
  layout.rows_built = false;
  layout.row_cache.clear();
  layout.row_patch.reset();
  layout.unsettled.reset();
  layout.column_at = static_cast<std::size_t>(-1);
}

// The entry of the line wrapped only in part stays: its rows are not all in the text's rows.
std::vector<std::size_t>& cached_rows(TextLayout& layout, std::size_t line) {
  if (layout.row_cache.size() >= ROW_CACHE_LINES)
    std::erase_if(layout.row_cache, [&](const auto& entry) { return !layout.unsettled || entry.first != layout.unsettled->line; });
  return layout.row_cache.emplace_back(line, std::vector<std::size_t>{}).second;
}

std::size_t moved_by(std::size_t at, std::ptrdiff_t delta) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta);
}

// Characters (not continuation bytes) in bytes that hold no line break.
std::size_t characters(std::string_view bytes) {
  return static_cast<std::size_t>(
      std::ranges::count_if(bytes, [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
}

std::size_t end_of_line(const TextLayout& layout, std::size_t text_size, std::size_t line) {
  return line + 1 < layout.line_starts.size() ? layout.line_starts[line + 1] - 1 : text_size;
}

void set_line_rows(TextLayout& layout, std::size_t line, std::size_t rows) {
  const auto moved = static_cast<std::ptrdiff_t>(rows) - static_cast<std::ptrdiff_t>(layout.line_rows[line]);
  layout.line_rows[line] = static_cast<std::uint32_t>(rows);
  for (std::size_t l = line + 1; l < layout.rows_before.size(); ++l) layout.rows_before[l] = moved_by(layout.rows_before[l], moved);
}

// A row start and its index: whether the rows up to it are all that is needed exact.
using Enough = std::function<bool(std::size_t start, std::size_t index)>;

struct Rewrap {
  std::size_t at = 0;  // the row start where the kept rows were taken back, or where it stopped
  bool resumed = false;
  bool stopped = false;
};

// Wraps a line again from its exact row start `starts[first]` on. The starts after it are the
// kept rows, those past the change `delta` bytes off where they are now; the first new start
// past `past` that is one of them takes them back, else the first one `enough` accepts stops the
// wrap, the kept rows after it staying as they are (the row it starts may then be broken).
Rewrap rewrap(std::vector<std::size_t>& starts, std::size_t first, const TextBuffer& buffer, std::size_t end,
              const TextMetrics& m, float width, std::ptrdiff_t delta, std::size_t past, const Enough& enough) {
  std::vector<std::size_t> fresh;  // from starts[first] on
  Rewrap r;
  const auto kept = starts.begin() + static_cast<std::ptrdiff_t>(first) + 1;
  std::size_t keep = starts.size();  // the first kept start
  wrap_rows(buffer.window(starts[first], end), starts[first], end, m, width, &fresh, [&](std::size_t start) {
    if (start <= past) return false;
    const std::size_t before = moved_by(start, -delta);
    const auto it = std::lower_bound(kept, starts.end(), before);
    if (it != starts.end() && *it == before) r = {start, true, false};
    else if (enough(start, first + fresh.size())) r = {start, false, true};
    else return false;
    keep = static_cast<std::size_t>((r.resumed ? it : std::upper_bound(it, starts.end(), before)) - starts.begin());
    return true;
  });
  for (std::size_t k = keep; k < starts.size(); ++k) starts[k] = moved_by(starts[k], delta);
  if (r.stopped) fresh.push_back(r.at);
  const auto from = static_cast<std::ptrdiff_t>(first) + 1;
  const auto replaced = static_cast<std::ptrdiff_t>(keep) - from, made = static_cast<std::ptrdiff_t>(fresh.size()) - 1;
  const std::ptrdiff_t common = std::min(replaced, made);
  std::copy(fresh.begin() + 1, fresh.begin() + 1 + common, starts.begin() + from);
  if (made < replaced) starts.erase(starts.begin() + from + made, starts.begin() + from + replaced);
  else starts.insert(starts.begin() + from + replaced, fresh.begin() + 1 + common, fresh.end());
  return r;
}

// The broken rows after wrapping again from `from`: those it went over are exact now, the row
// where it stopped may be broken.
void mend(std::vector<std::size_t>& broken, std::size_t from, const Rewrap& r) {
  const std::size_t to = r.resumed || r.stopped ? r.at : static_cast<std::size_t>(-1);
  std::erase_if(broken, [&](std::size_t b) { return b >= from && b < to; });
  if (r.stopped) broken.insert(std::upper_bound(broken.begin(), broken.end(), r.at), r.at);
}

void keep_unsettled(TextLayout& layout, std::size_t line, std::vector<std::size_t> broken) {
  if (broken.empty()) layout.unsettled.reset();
  else layout.unsettled = TextLayout::Unsettled{line, std::move(broken)};
}

// Wraps the patched line again from the row before the change on, up to the first new row start
// that is an old one moved by the change, or a little past the change: the rest is wrapped again
// as it is asked for.
void apply_row_patch(TextLayout& layout, const TextBuffer& text, const TextMetrics& m) {
  TextLayout::RowPatch patch = std::move(*layout.row_patch);
  layout.row_patch.reset();
  std::vector<std::size_t>& starts = patch.old_starts;
  const auto delta = static_cast<std::ptrdiff_t>(patch.new_end) - static_cast<std::ptrdiff_t>(patch.old_end);
  const auto row = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), patch.at) - starts.begin()) - 1;
  std::size_t first = row > 0 ? row - 1 : 0;  // a shorter word may move up a row
  std::vector<std::size_t> broken;
  if (layout.unsettled && layout.unsettled->line == patch.line) {
    broken = std::move(layout.unsettled->broken);
    // Broken rows inside the change are wrapped again with it; those after it moved.
    std::erase_if(broken, [&](std::size_t b) { return b > patch.at && b <= patch.old_end; });
    for (std::size_t& b : broken)
      if (b > patch.old_end) b = moved_by(b, delta);
    if (!broken.empty() && broken.front() < starts[first])
      first = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), broken.front()) - starts.begin());
  }
  const std::size_t from = starts[first];
  const Rewrap r = rewrap(starts, first, text, end_of_line(layout, text.size(), patch.line), m, layout.wrap_width, delta,
                          patch.new_end, [&](std::size_t start, std::size_t) {
                            return start > patch.new_end + PATCH_BYTES && broken.size() < MAX_BROKEN;
                          });
  mend(broken, from, r);
  keep_unsettled(layout, patch.line, std::move(broken));
  set_line_rows(layout, patch.line, starts.size());
  cached_rows(layout, patch.line) = std::move(starts);
}

// The rows of `line`, made exact from its first broken row on until `enough` accepts an exact start.
const std::vector<std::size_t>& rows_of(EditorState& state, const TextMetrics& m, std::size_t line, const Enough& enough) {
  TextLayout& layout = state.area.layout;
  if (layout.row_patch) apply_row_patch(layout, state.buffer, m);
  const bool partial = layout.unsettled && layout.unsettled->line == line;
  for (auto& [cached, starts] : layout.row_cache) {
    if (cached != line) continue;
    if (!partial) return starts;
    std::vector<std::size_t>& broken = layout.unsettled->broken;
    while (!broken.empty()) {
      const std::size_t from = broken.front();
      const auto first = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), from) - starts.begin());
      if (enough(from, first)) break;
      mend(broken, from,
           rewrap(starts, first, state.buffer, end_of_line(layout, state.buffer.size(), line), m, layout.wrap_width, 0, from,
                  enough));
    }
    if (broken.empty()) layout.unsettled.reset();
    set_line_rows(layout, line, starts.size());
    return starts;
  }
  std::vector<std::size_t>& starts = cached_rows(layout, line);
  const std::size_t begin = layout.line_starts[line], end = end_of_line(layout, state.buffer.size(), line);
  wrap_rows(state.buffer.window(begin, end), begin, end, m, layout.wrap_width, &starts);
  if (partial) {  // its kept rows were dropped: these are exact
    layout.unsettled.reset();
    set_line_rows(layout, line, starts.size());
  }
  return starts;
}

}  // namespace

std::size_t text_lines(EditorState& state) {
  TextLayout& layout = state.area.layout;
  if (!layout.lines_built || layout.text_size != state.buffer.size()) build_lines(layout, state.buffer.whole());
  // The selection always lies on character boundaries of this text.
  const TextBuffer& text = state.buffer;
  for (std::size_t* end : {&state.area.selection.start, &state.area.selection.end}) {
    *end = std::min(*end, text.size());
    while (*end > 0 && *end < text.size() && (static_cast<unsigned char>(text[*end]) & 0xC0) == 0x80) --*end;
  }
  return layout.line_starts.size();
}

void update_text_layout(EditorState& state, const TextMetrics& metrics, float wrap_width) {
  const std::size_t lines = text_lines(state);
  TextLayout& layout = state.area.layout;
  if (!layout.rows_built || layout.wrap_width != wrap_width || layout.metrics_id != metrics.id ||
      layout.line_rows.size() != lines) {
    layout.line_rows.assign(lines, 0);
    layout.stale_from = 0;
    layout.stale_to = lines;
    layout.wrap_width = wrap_width;
    layout.metrics_id = metrics.id;
    layout.row_cache.clear();
    layout.row_patch.reset();
    layout.unsettled.reset();
  }
  if (layout.row_patch) apply_row_patch(layout, state.buffer, metrics);
  if (layout.stale_from >= layout.stale_to && layout.rows_built) return;
  const std::size_t to = std::min(layout.stale_to, lines);
  bool counts_changed = false;
  for (std::size_t line = layout.stale_from; line < to; ++line) {
    const std::size_t begin = layout.line_starts[line], end = line_end(state, line);
    const std::uint32_t rows = wrap_rows(state.buffer.window(begin, end), begin, end, metrics, wrap_width,
                                         end - begin > LONG_LINE ? &cached_rows(layout, line) : nullptr);
    counts_changed = counts_changed || rows != layout.line_rows[line];
    layout.line_rows[line] = rows;
  }
  // A line typed into keeps its rows mostly: the rows above each line then stay as they are,
  // rather than being counted again down to the end of a long text on every keystroke.
  const bool rows_kept = layout.rows_built && !layout.lines_moved && !counts_changed && layout.rows_before.size() == lines + 1;
  layout.lines_moved = false;
  if (rows_kept) {
    layout.stale_from = layout.stale_to = 0;
    return;
  }
  layout.rows_before.resize(lines + 1);
  const std::size_t from = layout.rows_built ? std::min(layout.stale_from, lines) : 0;
  if (from == 0) layout.rows_before[0] = 0;
  for (std::size_t line = from; line < lines; ++line)
    layout.rows_before[line + 1] = layout.rows_before[line] + layout.line_rows[line];
  layout.stale_from = layout.stale_to = 0;
  layout.rows_built = true;
}

std::size_t text_rows(const EditorState& state) {
  const TextLayout& layout = state.area.layout;
  return layout.rows_built && !layout.rows_before.empty() ? layout.rows_before.back() : 1;
}

void layout_after_change(TextLayout& layout, std::size_t text_size, std::size_t at, std::size_t removed,
                         std::string_view inserted) {
  // The known rows of the changed line, kept to be patched when the change stays inside it.
  std::optional<TextLayout::RowPatch> patch;
  const bool in_step = layout.lines_built && layout.text_size + inserted.size() == text_size + removed;
  const auto measure_again = [&](std::size_t line) {
    const bool none = layout.stale_from >= layout.stale_to;
    layout.stale_from = none ? line : std::min(layout.stale_from, line);
    layout.stale_to = none ? line + 1 : std::max(layout.stale_to, line + 1);
  };
  if (layout.row_patch && layout.rows_built) {  // a second change before the first was measured
    measure_again(layout.row_patch->line);
  } else if (in_step && layout.rows_built && layout.stale_from >= layout.stale_to) {
    const std::size_t line = line_of_byte(layout, at);
    const bool one_line = line == line_of_byte(layout, at + removed) && inserted.find('\n') == std::string_view::npos;
    for (auto& [cached, starts] : layout.row_cache)
      if (cached == line && one_line)
        patch = TextLayout::RowPatch{line, at, at + removed, at + inserted.size(), std::move(starts)};
  }
  // A line wrapped only in part is measured whole again, unless the change is patched into it.
  if (layout.unsettled && !(patch && patch->line == layout.unsettled->line)) {
    patch.reset();
    if (in_step && layout.rows_built) measure_again(layout.unsettled->line);
    layout.unsettled.reset();
  }
  layout.row_cache.clear();
  layout.row_patch.reset();
  if (layout.column_at > at) layout.column_at = static_cast<std::size_t>(-1);  // the text before `at` is as it was
  if (!in_step) {
    layout.lines_built = false;  // it was not in step: made again from the text
    return;
  }
  LineStarts& starts = layout.line_starts;
  const std::size_t first = starts.line_of(at);
  const std::size_t gone = starts.line_of(at + removed) - first;
  // The lines after the change move by it: only those stored exact since the last change are
  // rewritten, the rest keep being stored off, by one more move.
  move_line_boundary(starts, first + 1);
  const auto at_index = [&](std::size_t i) { return starts.stored.begin() + static_cast<std::ptrdiff_t>(i); };
  starts.stored.erase(at_index(first + 1), at_index(first + 1 + gone));
  std::vector<std::size_t> added;
  for (std::size_t i = 0; i < inserted.size(); ++i)
    if (inserted[i] == '\n') added.push_back(at + i + 1);
  starts.stored.insert(at_index(first + 1), added.begin(), added.end());
  starts.moved_from = first + 1 + added.size();
  starts.moved_by += inserted.size() - removed;
  layout.text_size = text_size;
  if (!layout.rows_built) return;
  if (patch && gone == 0 && added.empty()) {
    layout.row_patch = std::move(patch);
    return;
  }
  auto& rows = layout.line_rows;
  layout.lines_moved = layout.lines_moved || gone != 0 || !added.empty();
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(first + 1),
             rows.begin() + static_cast<std::ptrdiff_t>(first + 1 + gone));
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(first + 1), added.size(), 0);
  // The stale lines so far, moved by the lines this change took or added, joined with its own.
  const std::size_t own_to = first + 1 + added.size();
  std::size_t from = first, to = own_to;
  if (layout.stale_from < layout.stale_to) {
    const std::size_t old_to = layout.stale_to > first ? layout.stale_to + added.size() - std::min(gone, layout.stale_to - first)
                                                       : layout.stale_to;
    from = std::min(from, layout.stale_from);
    to = std::max(to, old_to);
  }
  layout.stale_from = from;
  layout.stale_to = std::min(to, starts.size());
}

const std::vector<std::size_t>& line_row_starts(EditorState& state, const TextMetrics& metrics, std::size_t line,
                                                std::size_t rows) {
  return rows_of(state, metrics, line, [rows](std::size_t, std::size_t index) { return index >= rows; });
}

std::size_t LineStarts::line_of(std::size_t at) const {
  std::size_t low = 0, high = size();  // the first start past `at`
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if ((*this)[mid] <= at) low = mid + 1;
    else high = mid;
  }
  return low - 1;
}

std::vector<std::size_t> LineStarts::values() const {
  std::vector<std::size_t> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

std::size_t line_of_byte(const TextLayout& layout, std::size_t at) { return layout.line_starts.line_of(at); }

std::size_t line_of_row(const TextLayout& layout, std::size_t row) {
  const auto& before = layout.rows_before;
  const auto it = std::upper_bound(before.begin(), before.end() - 1, row);
  return static_cast<std::size_t>(it - before.begin()) - 1;
}

std::size_t line_end(const EditorState& state, std::size_t line) {
  const auto& starts = state.area.layout.line_starts;
  return line + 1 < starts.size() ? starts[line + 1] - 1 : state.buffer.size();
}

float x_in_row(std::string_view text, std::size_t row_start, std::size_t at, const TextMetrics& metrics) {
  float x = 0;
  for (std::size_t i = row_start; i < at;) {
    char32_t c = 0;
    i += next_char(text, i, c);
    x += advance_of(c, x, metrics);
  }
  return x;
}

TextPlace place_of_byte(EditorState& state, const TextMetrics& metrics, std::size_t at) {
  const TextLayout& layout = state.area.layout;
  at = std::min(at, state.buffer.size());
  const std::size_t line = line_of_byte(layout, at);
  const std::vector<std::size_t>& starts =
      rows_of(state, metrics, line, [at](std::size_t start, std::size_t) { return start > at; });
  const auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
  return {state.area.layout.rows_before[line] + k, x_in_row(state.buffer.window(starts[k], at), starts[k], at, metrics)};
}

std::size_t byte_at_place(EditorState& state, const TextMetrics& metrics, std::size_t row, float x) {
  const TextLayout& layout = state.area.layout;
  row = std::min(row, text_rows(state) - 1);
  const std::size_t line = line_of_row(layout, row);
  const std::vector<std::size_t>& starts = line_row_starts(state, metrics, line, row - layout.rows_before[line] + 1);
  const std::size_t k = std::min(row - layout.rows_before[line], starts.size() - 1);
  const std::size_t begin = starts[k];
  const bool wrapped = k + 1 < starts.size();
  const std::size_t end = wrapped ? starts[k + 1] : line_end(state, line);
  const std::string_view text = state.buffer.window(begin, end);
  float at_x = 0;
  std::size_t last = begin;
  for (std::size_t i = begin; i < end;) {
    char32_t c = 0;
    const std::size_t len = next_char(text, i, c);
    const float w = advance_of(c, at_x, metrics);
    if (x < at_x + w / 2) return i;
    last = i;
    at_x += w;
    i += len;
  }
  // A wrapped row's end is the next row's start: stay before its last character.
  return wrapped ? last : end;
}

void column_before_change(TextLayout& layout, const TextBuffer& text, std::size_t at) {
  if (layout.column_at == static_cast<std::size_t>(-1) || layout.column_at <= at) return;
  const bool in_line = layout.lines_built && layout.text_size == text.size() && layout.column_at <= text.size() &&
                       at >= layout.line_starts[line_of_byte(layout, layout.column_at)];
  if (in_line) {
    layout.column -= characters(text.window(at, layout.column_at).substr(at, layout.column_at - at));
    layout.column_at = at;
  } else {
    layout.column_at = static_cast<std::size_t>(-1);
  }
}

LineColumn text_cursor_position(EditorState& state) {
  text_lines(state);
  const TextBuffer& text = state.buffer;
  const std::size_t cursor = std::min(state.area.selection.end, text.size());
  TextLayout& layout = state.area.layout;
  const std::size_t line = line_of_byte(layout, cursor);
  if (layout.column_at != cursor) {
    // Counted from the last column known in this line, else from the line's start.
    const std::size_t known = layout.column_at;
    if (known <= text.size() && line_of_byte(layout, known) == line) {
      const std::size_t from = std::min(known, cursor), to = std::max(known, cursor);
      const std::size_t between = characters(text.window(from, to).substr(from, to - from));
      if (known < cursor) layout.column += between;
      else layout.column -= between;
    } else {
      const std::size_t start = layout.line_starts[line];
      layout.column = cursor_position(text.window(start, cursor).substr(start), cursor - start).column;
    }
    layout.column_at = cursor;
  }
  return {line + 1, layout.column};
}

}  // namespace bl
