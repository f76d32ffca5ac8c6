// The text area's editing: changes with their undo history, the cursor commands, typing and
// pasting, clicks and the selection.
#include <algorithm>
#include <limits>

#include "core/unicode.h"
#include "editor/editor.h"
#include "editor/internal.h"

namespace bl {

namespace {

constexpr std::size_t UNDO_STEPS = 1000;
constexpr std::size_t UNDO_BYTES = 64u << 20;

std::size_t low(const TextSelection& s) { return std::min(s.start, s.end); }
std::size_t high(const TextSelection& s) { return std::max(s.start, s.end); }

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text around the cursor in one piece: `text` holds bytes [floor, text.size()) at their own
// offsets (a view of the whole would move the gap of a long text on every key).
struct Nearby {
  std::string_view text;
  std::size_t floor = 0;
};

// A word longer than this is crossed in steps.
constexpr std::size_t NEARBY_BYTES = 65536;

// The cursor's line, with the break before it and the first character after it, within reach of
// `at`. Both ends stand on character boundaries, so no step stops inside a character. The line
// index must be in step with the text.
Nearby nearby(const EditorState& state, std::size_t at) {
  const TextLayout& layout = state.area.layout;
  const TextBuffer& text = state.buffer;
  const std::size_t line = line_of_byte(layout, at);
  const std::size_t start = layout.line_starts[line];
  std::size_t floor = std::max(start > 0 ? start - 1 : 0, at > NEARBY_BYTES ? at - NEARBY_BYTES : 0);
  std::size_t to = std::min({text.size(), line_end(state, line) + 2, at + NEARBY_BYTES});
  while (floor > 0 && continuation(text[floor])) --floor;
  while (to < text.size() && continuation(text[to])) ++to;
  return {text.window(floor, to).substr(0, to), floor};
}

std::size_t previous_boundary(const Nearby& near, std::size_t at) {
  if (at <= near.floor) return at;
  --at;
  while (at > near.floor && continuation(near.text[at])) --at;
  return at;
}

std::size_t next_boundary(const Nearby& near, std::size_t at) {
  if (at >= near.text.size()) return near.text.size();
  ++at;
  while (at < near.text.size() && continuation(near.text[at])) ++at;
  return at;
}

enum class CharClass : std::uint8_t { Blank, Word, Mark, Break };

CharClass class_at(const Nearby& near, std::size_t at) {
  char32_t c = 0;
  decode_utf8(near.text.substr(at), c);
  if (c == '\n') return CharClass::Break;
  if (c < 0x80) {
    if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return CharClass::Word;
    return c <= ' ' ? CharClass::Blank : CharClass::Mark;
  }
  return is_unicode_white_space(c) ? CharClass::Blank : CharClass::Word;
}

// The start of the next word: the rest of this word or run of marks, then the blanks after it.
std::size_t word_right(const Nearby& near, std::size_t at) {
  const std::size_t end = near.text.size();
  if (at >= end) return end;
  const CharClass first = class_at(near, at);
  if (first == CharClass::Break) return next_boundary(near, at);
  if (first != CharClass::Blank)
    while (at < end && class_at(near, at) == first) at = next_boundary(near, at);
  while (at < end && class_at(near, at) == CharClass::Blank) at = next_boundary(near, at);
  return at;
}

// The start of this or the previous word: blanks before the cursor, then one word or run of marks.
std::size_t word_left(const Nearby& near, std::size_t at) {
  while (at > near.floor && class_at(near, previous_boundary(near, at)) == CharClass::Blank) at = previous_boundary(near, at);
  if (at <= near.floor) return at;
  const CharClass kind = class_at(near, previous_boundary(near, at));
  if (kind == CharClass::Break) return previous_boundary(near, at);
  while (at > near.floor && class_at(near, previous_boundary(near, at)) == kind) at = previous_boundary(near, at);
  return at;
}

// Control characters other than tab and LF dropped, CR LF and CR made LF, invalid bytes U+FFFD.
std::string clean_input(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size();) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(typed.substr(i), c);
    i += len;
    if (c == '\r') {
      if (i < typed.size() && typed[i] == '\n') ++i;
      c = '\n';
    }
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) continue;
    if (c == 0xFFFD && len == 1) append_utf8(out, c);
    else if (c == '\n') out += '\n';
    else out.append(typed.substr(i - len, len));
  }
  return out;
}

std::size_t step_bytes(const UndoStep& step) { return step.change.removed.size() + step.change.inserted.size(); }

// Line breaks before byte `at`: from the line index when it is in step with the buffer.
std::size_t breaks_before(const EditorState& state, std::size_t at) {
  const TextLayout& layout = state.area.layout;
  if (layout.lines_built && layout.text_size == state.buffer.size()) return line_of_byte(layout, at);
  return state.buffer.count('\n', 0, at);
}

// The kinds of the line breaks a change took out and put in (none in a document of one kind).
// They may reach one break past the change's own: see `apply`.
struct BreakKinds {
  std::vector<LineEnding> removed, inserted;
};

// The buffer changed and the layout kept in step; the caller sets the selection. The line
// breaks of `inserted` take the kinds of `breaks` when given (undo, redo), else new ones'.
BreakKinds apply(EditorState& state, std::size_t at, std::size_t length, std::string_view inserted,
                 const std::vector<LineEnding>* breaks = nullptr) {
  BreakKinds kinds;
  if (state.document && state.document->mixed) {
    TextDocument& document = *state.document;
    const std::size_t first = breaks_before(state, at);
    const std::size_t removed_lfs = state.buffer.count('\n', at, at + length);
    const auto added_lfs = static_cast<std::size_t>(std::ranges::count(inserted, '\n'));
    const bool replayed = breaks && breaks->size() >= added_lfs;
    // A break typed at a line's end starts a new line after it: the line keeps its own break,
    // which the change then covers too.
    const std::size_t covered = replayed ? breaks->size() - added_lfs
                                         : length == 0 && added_lfs > 0 && at < state.buffer.size() && state.buffer[at] == '\n';
    kinds.removed = replace_breaks(document, first, removed_lfs + covered, {});
    kinds.inserted = replayed ? *breaks : new_breaks(document, kinds.removed, added_lfs + covered);
    replace_breaks(document, first, 0, kinds.inserted);
  }
  column_before_change(state.area.layout, state.buffer, at);
  state.buffer.replace(at, length, inserted);
  layout_after_change(state.area.layout, state.buffer.size(), at, length, inserted);
  state.area.wanted_x.reset();
  state.dirty = true;
  find_matches_after_change(state, at, length, inserted.size());
  return kinds;
}

// The change's break kinds reach the break after it (a line break typed at a line's end).
bool covers_next_break(const TextChange& c) {
  return c.removed_breaks.size() > static_cast<std::size_t>(std::ranges::count(c.removed, '\n'));
}

// Joins the step to the last one when both are the same kind of keystroke, one right after the other.
bool merged(TextArea& area, const UndoStep& step) {
  if (area.undo.empty() || step.merge == UndoMerge::None) return false;
  UndoStep& last = area.undo.back();
  if (last.merge != step.merge || last.after != step.before) return false;
  if (covers_next_break(last.change) || covers_next_break(step.change)) return false;
  const TextChange& c = step.change;
  TextChange& l = last.change;
  if (step.merge == UndoMerge::Typing) {
    if (!c.removed.empty() || l.at + l.inserted.size() != c.at) return false;
    l.inserted += c.inserted;
    l.inserted_breaks.insert(l.inserted_breaks.end(), c.inserted_breaks.begin(), c.inserted_breaks.end());
  } else {
    if (!c.inserted.empty() || !l.inserted.empty()) return false;
    if (c.at + c.removed.size() == l.at) {
      l.removed.insert(0, c.removed);  // Backspace
      l.removed_breaks.insert(l.removed_breaks.begin(), c.removed_breaks.begin(), c.removed_breaks.end());
      l.at = c.at;
    } else if (c.at == l.at) {
      l.removed += c.removed;  // Delete
      l.removed_breaks.insert(l.removed_breaks.end(), c.removed_breaks.begin(), c.removed_breaks.end());
    } else {
      return false;
    }
  }
  last.after = step.after;
  area.undo_bytes += step_bytes(step);
  return true;
}

void record(TextArea& area, UndoStep step) {
  area.redo.clear();
  if (merged(area, step)) return;
  area.undo_bytes += step_bytes(step);
  area.undo.push_back(std::move(step));
  // The oldest steps go first; the last one always stays.
  std::size_t drop = 0;
  while (area.undo.size() - drop > 1 && (area.undo.size() - drop > UNDO_STEPS || area.undo_bytes > UNDO_BYTES))
    area.undo_bytes -= step_bytes(area.undo[drop++]);
  area.undo.erase(area.undo.begin(), area.undo.begin() + static_cast<std::ptrdiff_t>(drop));
}

void replace_selection(EditorState& state, std::string_view inserted, UndoMerge merge) {
  const TextSelection& s = state.area.selection;
  replace_text(state, low(s), high(s) - low(s), inserted, merge);
}

// Undo (from `undo` to `redo`) or redo (the other way).
void step_back(EditorState& state, bool undoing) {
  TextArea& area = state.area;
  auto& from = undoing ? area.undo : area.redo;
  auto& to = undoing ? area.redo : area.undo;
  if (state.read_only || from.empty()) return;
  UndoStep step = std::move(from.back());
  from.pop_back();
  const TextChange& c = step.change;
  if (c.at > state.buffer.size()) return;
  if (undoing) apply(state, c.at, c.inserted.size(), c.removed, &c.removed_breaks);
  else apply(state, c.at, c.removed.size(), c.inserted, &c.inserted_breaks);
  area.selection = undoing ? step.before : step.after;
  step.merge = UndoMerge::None;
  if (undoing) area.undo_bytes -= std::min(area.undo_bytes, step_bytes(step));
  else area.undo_bytes += step_bytes(step);
  to.push_back(std::move(step));
}

// Deletes the selection, else from the cursor to `to`.
void erase_towards(EditorState& state, std::size_t to, UndoMerge merge) {
  const TextSelection& s = state.area.selection;
  if (state.read_only) return;
  if (s.start != s.end) return replace_selection(state, {}, UndoMerge::None);
  const std::size_t from = std::min(s.end, to), till = std::max(s.end, to);
  if (from < till) replace_text(state, from, till - from, {}, merge);
}

// Bytes [at, at + length) become `inserted` as one undoable step; `breaks` as for `apply`.
void change_text(EditorState& state, std::size_t at, std::size_t length, std::string_view inserted, UndoMerge merge,
                 const std::vector<LineEnding>* breaks) {
  if (state.read_only) return;
  at = std::min(at, state.buffer.size());
  length = std::min(length, state.buffer.size() - at);
  UndoStep step{.change = {at, state.buffer.substr(at, length), std::string(inserted)},
                .before = state.area.selection,
                .after = {at + inserted.size(), at + inserted.size()},
                .merge = merge};
  BreakKinds kinds = apply(state, at, length, inserted, breaks);
  step.change.removed_breaks = std::move(kinds.removed);
  step.change.inserted_breaks = std::move(kinds.inserted);
  state.area.selection = step.after;
  record(state.area, std::move(step));
}

// The kinds of the line breaks from the first range's start to the last one's end once each
// range is replaced by `inserted` in turn, as `apply` gives them one replacement at a time; with
// the break after the last range when that one's replacement covers it.
std::vector<LineEnding> breaks_replaced_in_turn(const EditorState& state, const std::vector<ByteRange>& ranges,
                                                std::string_view inserted) {
  const std::vector<LineEnding>& old = state.document->breaks;
  const TextBuffer& text = state.buffer;
  const auto added_lfs = static_cast<std::size_t>(std::ranges::count(inserted, '\n'));
  std::size_t next = std::min(breaks_before(state, ranges.front().first), old.size());  // of the old breaks
  const auto take = [&](std::size_t n) {
    n = std::min(n, old.size() - next);
    const auto from = old.begin() + static_cast<std::ptrdiff_t>(next);
    next += n;
    return std::vector<LineEnding>(from, from + static_cast<std::ptrdiff_t>(n));
  };
  std::vector<LineEnding> out;
  std::size_t from = ranges.front().first;
  bool covered = false;  // the last replacement took the break right after it
  for (const auto& [start, end] : ranges) {
    const std::size_t between = text.count('\n', from, start);
    const std::vector<LineEnding> kept = take(between - std::min<std::size_t>(between, covered));
    out.insert(out.end(), kept.begin(), kept.end());
    covered = start == end && added_lfs > 0 && start < text.size() && text[start] == '\n';
    const std::vector<LineEnding> put = new_breaks(*state.document, take(text.count('\n', start, end) + covered),
                                                   added_lfs + covered);
    out.insert(out.end(), put.begin(), put.end());
    from = end;
  }
  return out;
}

}  // namespace

void replace_text(EditorState& state, std::size_t at, std::size_t length, std::string_view inserted, UndoMerge merge) {
  change_text(state, at, length, inserted, merge, nullptr);
}

void replace_ranges(EditorState& state, const std::vector<ByteRange>& ranges, std::string_view inserted) {
  if (state.read_only || ranges.empty()) return;
  const std::size_t first = ranges.front().first;
  std::string out;
  std::size_t from = first;
  for (const auto& [start, end] : ranges) {
    out += state.buffer.substr(from, start - from);
    out += inserted;
    from = end;
  }
  std::optional<std::vector<LineEnding>> breaks;
  if (state.document && state.document->mixed) breaks = breaks_replaced_in_turn(state, ranges, inserted);
  change_text(state, first, from - first, out, UndoMerge::None, breaks ? &*breaks : nullptr);
}

void type_text(EditorState& state, std::string_view typed) {
  if (state.read_only) return;
  const std::string clean = clean_input(typed);
  if (!clean.empty()) replace_selection(state, clean, UndoMerge::Typing);
}

std::string selected_text(const EditorState& state) {
  const TextSelection& s = state.area.selection;
  const std::size_t from = std::min(low(s), state.buffer.size());
  return state.buffer.substr(from, std::min(high(s), state.buffer.size()) - from);
}

void click_text(EditorState& state, std::size_t at, TextClick kind) {
  text_lines(state);
  TextSelection& s = state.area.selection;
  at = std::min(at, state.buffer.size());
  state.area.wanted_x.reset();
  if (kind == TextClick::Extend) {
    s.end = at;
    return;
  }
  s = {at, at};
  if (kind != TextClick::Word) return;
  // The word (or run of blanks or marks) under the point; at a line's end, the one before it.
  const Nearby near = nearby(state, at);
  const std::size_t end = near.text.size();
  std::size_t probe = at;
  if ((probe == end || class_at(near, probe) == CharClass::Break) && probe > near.floor) probe = previous_boundary(near, probe);
  if (probe >= end || class_at(near, probe) == CharClass::Break) return;
  const CharClass kind_there = class_at(near, probe);
  std::size_t from = probe, to = next_boundary(near, probe);
  while (from > near.floor && class_at(near, previous_boundary(near, from)) == kind_there) from = previous_boundary(near, from);
  while (to < end && class_at(near, to) == kind_there) to = next_boundary(near, to);
  s = {from, to};
}

std::optional<std::string> run_text_command(EditorState& state, const TextMetrics& metrics, TextCommand command,
                                            bool extend, std::string_view clipboard) {
  TextArea& area = state.area;
  const float width = area.layout.wrap_width > 0 ? area.layout.wrap_width : std::numeric_limits<float>::max();
  update_text_layout(state, metrics, width);
  TextSelection& s = area.selection;
  const Nearby near = nearby(state, s.end);
  const bool selected = s.start != s.end;
  const auto move_to = [&](std::size_t at) {
    s.end = at;
    if (!extend) s.start = at;
    area.wanted_x.reset();
  };
  const auto vertical = [&](std::ptrdiff_t rows) {
    const TextPlace place = place_of_byte(state, metrics, s.end);
    const float x = area.wanted_x.value_or(place.x);
    const auto target = static_cast<std::ptrdiff_t>(place.row) + rows;
    if (target < 0) move_to(0);
    else if (target >= static_cast<std::ptrdiff_t>(text_rows(state))) move_to(state.buffer.size());
    else move_to(byte_at_place(state, metrics, static_cast<std::size_t>(target), x));
    area.wanted_x = x;
  };
  const auto page = static_cast<std::ptrdiff_t>(std::max<std::size_t>(area.page_rows, 1));
  switch (command) {
    case TextCommand::Left: move_to(selected && !extend ? low(s) : previous_boundary(near, s.end)); break;
    case TextCommand::Right: move_to(selected && !extend ? high(s) : next_boundary(near, s.end)); break;
    case TextCommand::WordLeft: move_to(word_left(near, s.end)); break;
    case TextCommand::WordRight: move_to(word_right(near, s.end)); break;
    case TextCommand::Up: vertical(-1); break;
    case TextCommand::Down: vertical(1); break;
    case TextCommand::PageUp: vertical(-page); break;
    case TextCommand::PageDown: vertical(page); break;
    case TextCommand::RowStart: move_to(byte_at_place(state, metrics, place_of_byte(state, metrics, s.end).row, 0)); break;
    case TextCommand::RowEnd:
      move_to(byte_at_place(state, metrics, place_of_byte(state, metrics, s.end).row, std::numeric_limits<float>::max()));
      break;
    case TextCommand::TextStart: move_to(0); break;
    case TextCommand::TextEnd: move_to(state.buffer.size()); break;
    case TextCommand::SelectAll: s = {0, state.buffer.size()}; break;
    case TextCommand::Copy:
      if (selected) return selected_text(state);
      break;
    case TextCommand::Cut:
      if (!selected || state.read_only) break;
      {
        std::string cut = selected_text(state);
        replace_selection(state, {}, UndoMerge::None);
        return cut;
      }
    case TextCommand::Paste:
      if (!state.read_only) replace_selection(state, clean_input(clipboard), UndoMerge::None);
      break;
    case TextCommand::Backspace: erase_towards(state, previous_boundary(near, s.end), UndoMerge::Deleting); break;
    case TextCommand::Delete: erase_towards(state, next_boundary(near, s.end), UndoMerge::Deleting); break;
    case TextCommand::WordBackspace: erase_towards(state, word_left(near, s.end), UndoMerge::None); break;
    case TextCommand::WordDelete: erase_towards(state, word_right(near, s.end), UndoMerge::None); break;
    case TextCommand::Newline:
      if (!state.read_only) replace_selection(state, "\n", UndoMerge::None);
      break;
    case TextCommand::Tab: type_text(state, "\t"); break;
    case TextCommand::Undo: step_back(state, true); break;
    case TextCommand::Redo: step_back(state, false); break;
  }
  return std::nullopt;
}

}  // namespace bl
