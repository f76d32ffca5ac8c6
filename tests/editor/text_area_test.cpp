// The text area's logic: the layout kept in step with edits, wrapping, cursor moves, editing,
// the clipboard's text, clicks and the undo history.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/utf8.h"
#include "editor/editor.h"
#include "fixed_metrics.h"

namespace bl {
namespace {

// One column per character, one unit per row.
const TextMetrics M = fixed_metrics(1, 1);

EditorState area_on(std::string text, float width = 1000) {
  EditorState s;
  s.buffer = std::move(text);
  s.document = TextDocument{};
  update_text_layout(s, M, width);
  return s;
}

void put_cursor(EditorState& s, std::size_t start, std::size_t end) {
  s.area.selection = {start, end};
  s.area.wanted_x.reset();
}

std::string run(EditorState& s, TextCommand c, bool extend = false, std::string_view clip = {}) {
  return run_text_command(s, M, c, extend, clip).value_or("");
}

TEST(TextLayout, WrapsAtBlanksElseInsideWords) {
  struct Case {
    std::string text;
    float width;
    std::vector<std::size_t> starts;
  };
  const Case cases[] = {
      {"", 5, {0}},
      {"aaa bbb ccc", 6, {0, 4, 8}},
      {"aaa bbb ccc", 7, {0, 8}},          // "aaa bbb" fills the row, its blank hangs
      {"abcdefghij", 4, {0, 4, 8}},
      {"ab    cd", 3, {0, 6}},             // blanks hang past the edge, never start a row
      {"\tab", 5, {0, 1}},                 // the tab reaches the stop at 4; "ab" goes after it
      {"a\xC3\xA9" "bcd", 2, {0, 3, 5}},   // a character is never split
      {"x", 0.5f, {0}},                    // a row holds at least one character
  };
  for (const Case& c : cases) {
    EditorState s = area_on(c.text, c.width);
    EXPECT_EQ(line_row_starts(s, M, 0), c.starts) << c.text;
    EXPECT_EQ(text_rows(s), c.starts.size()) << c.text;
  }
}

TEST(TextLayout, KeptInStepWithEditsAsIfMadeAgain) {
  // Random edits through the text area: the kept index and rows must equal a fresh layout's.
  std::mt19937 random(7);
  EditorState s = area_on("first line\nsecond one is longer\n\nlast", 6);
  const std::string pieces[] = {"", "x", "\n", "ab\ncd", "long word here\n\n", "\t", "\xC3\xA9", " ", "abcdefghijk"};
  for (int i = 0; i < 400; ++i) {
    // The rows of a line asked for (as drawing does) are patched by the next change inside it.
    const std::size_t shown = random() % text_lines(s);
    line_row_starts(s, M, shown);
    const std::size_t at = random() % (s.buffer.size() + 1);
    std::size_t length = random() % 6;
    while (at + length < s.buffer.size() && (static_cast<unsigned char>(s.buffer[at + length]) & 0xC0) == 0x80) ++length;
    replace_text(s, at, length, pieces[random() % std::size(pieces)]);
    if (i % 3 == 0) replace_text(s, at, 0, pieces[random() % std::size(pieces)]);  // two edits in one frame
    update_text_layout(s, M, 6);
    EditorState fresh = area_on(s.buffer.str(), 6);
    ASSERT_EQ(s.area.layout.line_starts.values(), fresh.area.layout.line_starts.values()) << i;
    ASSERT_EQ(s.area.layout.rows_before, fresh.area.layout.rows_before) << i;
    const std::size_t line = line_of_byte(s.area.layout, std::min(at, s.buffer.size()));
    ASSERT_EQ(line_row_starts(s, M, line), line_row_starts(fresh, M, line)) << i;
  }
  EXPECT_EQ(text_lines(s), static_cast<std::size_t>(s.buffer.count('\n', 0, s.buffer.size())) + 1);
}

TEST(TextLayout, LongLineWrappedAgainAsFarAsAskedIsAsIfMadeAgain) {
  // Even words in one long line: a word pushed down a row moves one on every row after it, so
  // the rows past what is asked for are wrapped again later. What is asked for, and then the
  // whole line, must equal a fresh layout's, and so must the rows of the lines after it.
  std::string words;
  for (int i = 0; i < 6000; ++i) words += "abcdefg ";
  EditorState s = area_on("top\n" + words + "\nafter the long line\nend", 20);
  std::mt19937 random(11);
  const std::string pieces[] = {"x", "xy", " ", "wxyz ", "\xC3\xA9", "\t"};
  std::size_t cursor = 4, partial = 0;
  for (int i = 0; i < 300; ++i) {
    line_row_starts(s, M, 1, 12);  // the rows in view, as drawing asks
    cursor = std::min<std::size_t>(cursor + random() % 40, line_end(s, 1)) - (i % 50 == 49 ? 200 : 0) % cursor;
    while ((static_cast<unsigned char>(s.buffer[cursor]) & 0xC0) == 0x80) ++cursor;
    if (random() % 4 == 0) {
      replace_text(s, cursor, 1 + (static_cast<unsigned char>(s.buffer[cursor]) >= 0xC0), {}, UndoMerge::Deleting);
    } else {
      replace_text(s, cursor, 0, pieces[random() % std::size(pieces)], UndoMerge::Typing);
      cursor = s.area.selection.end;
    }
    update_text_layout(s, M, 20);
    partial += s.area.layout.unsettled.has_value();
    EditorState fresh = area_on(s.buffer.str(), 20);
    const std::vector<std::size_t> want = line_row_starts(fresh, M, 1);
    const std::vector<std::size_t>& got = line_row_starts(s, M, 1, 12);
    ASSERT_TRUE(std::equal(want.begin(), want.begin() + 13, got.begin())) << i;
    const TextPlace place = place_of_byte(s, M, cursor), fresh_place = place_of_byte(fresh, M, cursor);
    ASSERT_EQ(std::pair(place.row, place.x), std::pair(fresh_place.row, fresh_place.x)) << i;
    ASSERT_EQ(byte_at_place(s, M, place.row + 1, 7), byte_at_place(fresh, M, place.row + 1, 7)) << i;
    if (i % 30 == 29) {
      ASSERT_EQ(line_row_starts(s, M, 1), want) << i;
      ASSERT_EQ(s.area.layout.rows_before, fresh.area.layout.rows_before) << i;
      ASSERT_EQ(line_row_starts(s, M, 2), line_row_starts(fresh, M, 2)) << i;
    }
  }
  EXPECT_GT(partial, 0u);  // the fixture did leave rows to wrap later
  // Changes elsewhere while rows wait: a line break into the long line, an edit of another line.
  for (const auto& [at, inserted] : {std::pair<std::size_t, std::string>{2000, "\n"}, {1, "op"}}) {
    line_row_starts(s, M, 1, 12);
    replace_text(s, 4, 0, "xxxxxxx");  // a word pushed down: rows wait again
    replace_text(s, at, 0, inserted);
    update_text_layout(s, M, 20);
    EditorState fresh = area_on(s.buffer.str(), 20);
    ASSERT_EQ(s.area.layout.rows_before, fresh.area.layout.rows_before) << at;
    for (std::size_t line = 0; line < text_lines(s); ++line)
      ASSERT_EQ(line_row_starts(s, M, line), line_row_starts(fresh, M, line)) << at;
  }
}

TEST(TextLayout, LinesAndCursorPosition) {
  EditorState empty = area_on("");
  EXPECT_EQ(text_lines(empty), 1u);
  EditorState two = area_on("a\nb\n");
  EXPECT_EQ(text_lines(two), 3u);  // the empty line after a final break counts
  UI_LANG = 1;
  EditorState s = area_on("\xC3\xA9\tx\nmore");
  put_cursor(s, 4, 4);
  EXPECT_EQ(position_text(text_cursor_position(s)), "Ln 1, Col 4");
  put_cursor(s, 6, 6);
  EXPECT_EQ(position_text(text_cursor_position(s)), "Ln 2, Col 2");
  s.buffer = "ab";  // changed behind the area's back: the cursor is brought back inside
  EXPECT_EQ(position_text(text_cursor_position(s)), "Ln 1, Col 3");
}

TEST(TextLayout, CursorColumnKeptThroughMovesAndChangesInALongLine) {
  // The column is counted on from the last one known: after each step it must be the count
  // from the line's start.
  EditorState s = area_on("head\n" + std::string(5000, 'a') + "\xC3\xA9" + std::string(5000, 'b') + "\ntail", 100);
  put_cursor(s, 8000, 8000);
  text_cursor_position(s);
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"typed at the cursor", [&] { type_text(s, "x\xC3\xA9y"); }},
      {"backspace", [&] { run(s, TextCommand::Backspace); }},
      {"deleted before the cursor", [&] { replace_text(s, 5010, 3, {}); }},
      {"moved back past the two-byte character", [&] { put_cursor(s, 5003, 5003); }},
      {"typed after the cursor", [&] { replace_text(s, 6000, 0, "zz"); }},
      {"a line break before the cursor", [&] { replace_text(s, 4000, 0, "\n"); }},
      {"the line break taken back", [&] { run(s, TextCommand::Undo); }},
      {"a line break taken out before the cursor", [&] { replace_text(s, 4, 1, {}); }},
      {"end of text", [&] { run(s, TextCommand::TextEnd); }},
      {"deleted across the line break before it", [&] { replace_text(s, s.buffer.size() - 6, 3, {}); }},
  };
  for (const Step& step : steps) {
    step.run();
    const std::size_t cursor = s.area.selection.end;
    const LineColumn want = cursor_position(s.buffer.str(), cursor), got = text_cursor_position(s);
    EXPECT_EQ(std::pair(got.line, got.column), std::pair(want.line, want.column)) << step.what;
  }
}

TEST(TextLayout, PointsAndPlaces) {
  EditorState s = area_on("abcd efgh\nxy", 5);  // rows: "abcd ", "efgh", "xy"
  EXPECT_EQ(text_rows(s), 3u);
  EXPECT_EQ(byte_at_place(s, M, 0, 1.4f), 1u);
  EXPECT_EQ(byte_at_place(s, M, 0, 1.6f), 2u);
  EXPECT_EQ(byte_at_place(s, M, 0, 99), 4u);   // a wrapped row ends before its last character
  EXPECT_EQ(byte_at_place(s, M, 1, 99), 9u);   // a line's last row ends at its end
  EXPECT_EQ(byte_at_place(s, M, 9, 0), 10u);   // past the last row: the last row
  EXPECT_EQ(place_of_byte(s, M, 5).row, 1u);   // a wrap point shows at the next row's start
  EXPECT_EQ(place_of_byte(s, M, 12).x, 2.0f);
}

TEST(TextCommands, MovesAndSelection) {
  EditorState s = area_on("one two\n\xC3\xA9t\xC3\xA9\nlonger line");
  struct Case {
    std::size_t from;
    TextCommand command;
    bool extend;
    TextSelection after;
  };
  const Case cases[] = {
      {0, TextCommand::Right, false, {1, 1}},
      {8, TextCommand::Right, false, {10, 10}},   // é is two bytes, one step
      {10, TextCommand::Left, false, {8, 8}},
      {0, TextCommand::WordRight, false, {4, 4}},
      {4, TextCommand::WordRight, false, {7, 7}},
      {7, TextCommand::WordRight, false, {8, 8}},  // over the line break alone
      {7, TextCommand::WordLeft, false, {4, 4}},
      {1, TextCommand::Down, false, {10, 10}},     // the same column, over a two-byte character
      {3, TextCommand::Down, false, {13, 13}},     // column 3 of a 3-character line: its end
      {21, TextCommand::Up, false, {13, 13}},      // "longer line" column 8: the end of "été"
      {2, TextCommand::Up, false, {0, 0}},
      {14, TextCommand::Down, false, {25, 25}},
      {5, TextCommand::RowStart, true, {5, 0}},
      {5, TextCommand::RowEnd, false, {7, 7}},
      {5, TextCommand::TextEnd, false, {25, 25}},
      {5, TextCommand::TextStart, true, {5, 0}},
  };
  for (const Case& c : cases) {
    put_cursor(s, c.from, c.from);
    run(s, c.command, c.extend);
    EXPECT_EQ(s.area.selection, c.after) << "from " << c.from << " command " << static_cast<int>(c.command);
  }
  put_cursor(s, 2, 6);
  run(s, TextCommand::Left);
  EXPECT_EQ(s.area.selection, (TextSelection{2, 2}));  // a selection collapses to its start
  put_cursor(s, 2, 6);
  run(s, TextCommand::Right);
  EXPECT_EQ(s.area.selection, (TextSelection{6, 6}));
  // Down then Down keeps the column of the first line across the short one.
  put_cursor(s, 6, 6);
  run(s, TextCommand::Down);
  run(s, TextCommand::Down);
  EXPECT_EQ(s.area.selection.end, 20u);
  run(s, TextCommand::SelectAll);
  EXPECT_EQ(s.area.selection, (TextSelection{0, 25}));
  EXPECT_FALSE(s.dirty);
}

TEST(TextCommands, MovesFollowWrappedRows) {
  EditorState s = area_on("aaaa bbbb cccc", 5);  // rows "aaaa ", "bbbb ", "cccc"
  put_cursor(s, 1, 1);
  run(s, TextCommand::Down);
  EXPECT_EQ(s.area.selection.end, 6u);
  run(s, TextCommand::RowEnd);
  EXPECT_EQ(s.area.selection.end, 9u);
  run(s, TextCommand::RowStart);
  EXPECT_EQ(s.area.selection.end, 5u);
  s.area.page_rows = 2;
  put_cursor(s, 0, 0);
  run(s, TextCommand::PageDown);
  EXPECT_EQ(s.area.selection.end, 10u);
}

TEST(TextEditing, TypingDeletingAndTheClipboard) {
  EditorState s = area_on("hello world");
  s.find_query = "lo";
  find_matches(s);
  put_cursor(s, 6, 11);
  type_text(s, "there");
  EXPECT_EQ(s.buffer, "hello there");
  EXPECT_TRUE(s.dirty);
  put_cursor(s, 5, 5);
  run(s, TextCommand::Newline);
  run(s, TextCommand::Tab);
  EXPECT_EQ(s.buffer, "hello\n\t there");
  type_text(s, "lo");
  EXPECT_EQ(s.matches.size(), 2u);  // found again after every change
  run(s, TextCommand::WordBackspace);
  EXPECT_EQ(s.buffer, "hello\n\t there");
  run(s, TextCommand::Backspace);
  EXPECT_EQ(s.buffer, "hello\n there");
  put_cursor(s, 0, 0);
  run(s, TextCommand::WordDelete);
  EXPECT_EQ(s.buffer, "\n there");
  run(s, TextCommand::Delete);
  EXPECT_EQ(s.buffer, " there");

  EditorState u = area_on("\xC3\xA9t\xC3\xA9");
  put_cursor(u, 5, 5);
  run(u, TextCommand::Backspace);
  EXPECT_EQ(u.buffer, "\xC3\xA9t");  // one character, both bytes

  EditorState c = area_on("cut me");
  put_cursor(c, 0, 4);
  EXPECT_EQ(run(c, TextCommand::Copy), "cut ");
  EXPECT_EQ(run(c, TextCommand::Cut), "cut ");
  EXPECT_EQ(c.buffer, "me");
  put_cursor(c, 2, 2);
  run(c, TextCommand::Paste, false, "\r\nline\rnext\x01\x7F\tend\xFF");
  EXPECT_EQ(c.buffer, "me\nline\nnext\tend\xEF\xBF\xBD");  // LF only, controls out, U+FFFD
  EXPECT_EQ(c.area.selection, (TextSelection{c.buffer.size(), c.buffer.size()}));
  put_cursor(c, 0, 0);
  EXPECT_EQ(run(c, TextCommand::Copy), "");  // nothing selected: nothing copied
}

TEST(TextEditing, ReadOnlyMovesSelectsAndCopiesOnly) {
  EditorState s = area_on("fixed text");
  s.read_only = true;
  put_cursor(s, 0, 5);
  EXPECT_EQ(run(s, TextCommand::Copy), "fixed");
  EXPECT_EQ(run(s, TextCommand::Cut), "");
  for (TextCommand c : {TextCommand::Backspace, TextCommand::Delete, TextCommand::Newline, TextCommand::Tab,
                        TextCommand::WordBackspace, TextCommand::Undo})
    run(s, c);
  run(s, TextCommand::Paste, false, "pasted");
  type_text(s, "typed");
  EXPECT_EQ(s.buffer, "fixed text");
  EXPECT_FALSE(s.dirty);
  run(s, TextCommand::WordRight);
  EXPECT_EQ(s.area.selection, (TextSelection{6, 6}));
}

TEST(TextEditing, ClicksPlaceExtendAndPickWords) {
  EditorState s = area_on("alpha beta_2, gamma\nnext");
  click_text(s, 8, TextClick::Word);
  EXPECT_EQ(s.area.selection, (TextSelection{6, 12}));
  click_text(s, 12, TextClick::Word);
  EXPECT_EQ(s.area.selection, (TextSelection{12, 13}));  // a run of marks
  click_text(s, 19, TextClick::Word);  // at the line's end: the word before it
  EXPECT_EQ(s.area.selection, (TextSelection{14, 19}));
  click_text(s, 2, TextClick::Place);
  click_text(s, 99, TextClick::Extend);
  EXPECT_EQ(s.area.selection, (TextSelection{2, 24}));
}

// A word longer than the text read around the cursor is crossed in several steps, each ending
// on a character: the line's characters are two, three and four bytes long, and the text read
// from either end of the line ends inside one of them.
TEST(TextCommands, WordStepsPastTheTextReadAroundTheCursorStopOnCharacters) {
  const auto repeat = [](std::string_view c, std::size_t n, std::string_view around) {
    std::string out(around);
    for (std::size_t i = 0; i < n; ++i) out += c;
    return out + std::string(around);
  };
  const std::string lines[] = {
      repeat("\xC3\xA9", 45000, "x"),
      repeat("\xE4\xB8\xAD", 30000, ""),
      repeat("\xF0\x9F\x98\x80", 22500, "x"),
  };
  const auto on_character = [](const EditorState& s, std::size_t at) {
    return at >= s.buffer.size() || (static_cast<unsigned char>(s.buffer[at]) & 0xC0) != 0x80;
  };
  const std::string rest = "\nnext";
  for (const std::string& line : lines) {
    const std::size_t end = line.size();
    const std::string name = line.substr(0, 5);
    ASSERT_FALSE(on_character(area_on(line), 65536)) << name;
    ASSERT_FALSE(on_character(area_on(line), end - 65536)) << name;
    struct Step {
      TextCommand command;
      std::size_t from, to;  // the cursor's start and end
    };
    for (const Step step : {Step{TextCommand::WordRight, 0, end}, Step{TextCommand::WordLeft, end, 0},
                            Step{TextCommand::WordDelete, 0, 0}, Step{TextCommand::WordBackspace, end, 0}}) {
      EditorState s = area_on(line + rest);
      put_cursor(s, step.from, step.from);
      const bool deleting = step.command == TextCommand::WordDelete || step.command == TextCommand::WordBackspace;
      const auto done = [&] { return deleting ? s.buffer == std::string_view(rest) : s.area.selection.end == step.to; };
      for (int i = 0; i < 8 && !done(); ++i) {
        run(s, step.command);
        ASSERT_TRUE(on_character(s, s.area.selection.end)) << name << " command " << static_cast<int>(step.command);
        ASSERT_TRUE(valid_utf8(s.buffer.whole())) << name << " command " << static_cast<int>(step.command);
      }
      EXPECT_TRUE(done()) << name << " command " << static_cast<int>(step.command);
      EXPECT_EQ(s.area.selection.end, step.to) << name << " command " << static_cast<int>(step.command);
    }
    // A double click at either end of the long word selects whole characters.
    for (const std::size_t at : {std::size_t{0}, end}) {
      EditorState s = area_on(line);
      click_text(s, at, TextClick::Word);
      EXPECT_TRUE(on_character(s, s.area.selection.start) && on_character(s, s.area.selection.end)) << name << " at " << at;
    }
  }
}

TEST(TextUndo, StepsMergeAndGoBackAndForth) {
  EditorState s = area_on("");
  for (const char* c : {"a", "b", "c"}) type_text(s, c);
  run(s, TextCommand::Left);
  type_text(s, "X");  // after a move: a step of its own
  EXPECT_EQ(s.buffer, "abXc");
  run(s, TextCommand::Undo);
  EXPECT_EQ(s.buffer, "abc");
  EXPECT_EQ(s.area.selection, (TextSelection{2, 2}));
  run(s, TextCommand::Undo);
  EXPECT_EQ(s.buffer, "");
  run(s, TextCommand::Undo);  // nothing more
  run(s, TextCommand::Redo);
  EXPECT_EQ(s.buffer, "abc");
  EXPECT_EQ(s.area.selection, (TextSelection{3, 3}));
  run(s, TextCommand::Backspace);
  run(s, TextCommand::Backspace);
  EXPECT_EQ(s.buffer, "a");
  run(s, TextCommand::Redo);  // a new change dropped what could be redone
  EXPECT_EQ(s.buffer, "a");
  run(s, TextCommand::Undo);
  EXPECT_EQ(s.buffer, "abc");  // both backspaces in one step

  EditorState r = area_on("one two one two");
  r.find_query = "one";
  r.replace_text = "1";
  find_matches(r);
  replace_all(r);
  EXPECT_EQ(r.buffer, "1 two 1 two");
  run(r, TextCommand::Undo);
  EXPECT_EQ(r.buffer, "one two one two");
  EXPECT_EQ(r.matches.size(), 2u);
}

}  // namespace
}  // namespace bl
