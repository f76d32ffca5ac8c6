// Find and replace, go to line, the keys and closing.
#include <gtest/gtest.h>

#include "editor/editor.h"
#include "fixed_metrics.h"
#include "replace_in_turn.h"

#include <random>

namespace bl {
namespace {

EditorState with_text(std::string text) {
  EditorState s;
  s.buffer = std::move(text);
  s.document = TextDocument{};
  return s;
}

std::vector<ByteRange> find(std::string text, std::string query, bool case_sensitive = false, bool regex = false) {
  EditorState s = with_text(std::move(text));
  s.find_query = std::move(query);
  s.case_sensitive = case_sensitive;
  s.use_regex = regex;
  find_matches(s);
  return s.matches.ranges();
}

using R = std::vector<ByteRange>;

TEST(Find, PlainCasesAndUnicodeTraps) {
  EXPECT_EQ(find("ababab", "ab"), (R{{0, 2}, {2, 4}, {4, 6}}));
  EXPECT_EQ(find("aaa", "aa"), (R{{0, 2}}));
  EXPECT_EQ(find("abcabc", "ABC"), (R{{0, 3}, {3, 6}}));
  EXPECT_TRUE(find("abcabc", "ABC", true).empty());
  // ß does not become ss.
  EXPECT_EQ(find("Stra\xC3\x9F" "e STRA\xC3\x9F" "E STRASSE", "stra\xC3\x9F" "e"), (R{{0, 7}, {8, 15}}));
  // The Kelvin sign (3 bytes) lowers to k (1 byte): the range is the sign's own bytes.
  EXPECT_EQ(find("a\xE2\x84\xAA" "b", "k"), (R{{1, 4}}));
  // İ lowers to two characters: "i" alone is half of it and never matches; "i̇" matches it whole.
  EXPECT_TRUE(find("\xC4\xB0x", "i").empty());
  EXPECT_EQ(find("x\xC4\xB0y", "i\xCC\x87"), (R{{1, 3}}));
  // Capital sigma ending a word lowers to final sigma: "οδος" finds both words.
  const std::string greek = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 and \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82";
  EXPECT_EQ(find(greek, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"), (R{{0, 8}, {13, 21}}));
  EXPECT_EQ(find(greek, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), (R{{0, 8}, {13, 21}}));
  // Inside a word it stays a plain sigma.
  EXPECT_EQ(find("\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"), (R{{0, 4}}));
}

// After each edit the matches kept and found near it are what a search of the whole new text
// finds: matches made and broken across the edit, a run of "aa" whose pairing an edit moves,
// lowered characters longer or shorter than their original, edits at both ends, and edits
// following ones whose moves of the later matches are still pending.
TEST(Find, AnEditFindsWhatAWholeSearchFinds) {
  struct Change {
    std::size_t at, removed;
    const char* inserted;
  };
  struct Edit {
    const char* text;
    const char* query;
    bool case_sensitive;
    std::vector<Change> changes;
  };
  const std::string far(9000, '.');
  const Edit edits[] = {
      {"abc abc abc", "abc", true, {{5, 1, "x"}}},              // breaks the middle match
      {"ab c abc", "abc", true, {{2, 1, ""}}},                   // makes one across the edit
      {"aaaaaaaaa", "aa", true, {{0, 1, ""}}},                   // every later pair moves by one
      {"aaaaaaaaa", "aa", true, {{9, 0, "a"}}},                  // at the end
      {"xaaaaaaaa", "aa", false, {{0, 1, "A"}}},
      {"a\xE2\x84\xAA k K", "K", false, {{0, 1, "\xE2\x84\xAA"}}},  // the Kelvin sign lowers to k
      {"x\xC4\xB0y \xC4\xB0", "i\xCC\x87", false, {{4, 0, "\xC4\xB0"}}},
      {"\xCE\x9F\xCE\xA3 \xCF\x83\xCE\xB1", "\xCF\x83", false, {{4, 0, "\xCE\x91"}}},  // a sigma's form depends on what follows
      // Typed before every match, then an edit among the moved ones, one before them all that
      // takes the typing back, and one that breaks a match.
      {"aa.aa.aa.aa", "aa", true, {{0, 0, "x"}, {1, 0, "y"}, {10, 0, "."}, {0, 2, ""}, {2, 2, ""}}},
  };
  for (const Edit& e : edits) {
    EditorState s = with_text(e.text);
    s.find_query = e.query;
    s.case_sensitive = e.case_sensitive;
    find_matches(s);
    for (const Change& c : e.changes) {
      replace_text(s, c.at, c.removed, c.inserted);
      EXPECT_EQ(s.matches.ranges(), find(s.buffer.str(), e.query, e.case_sensitive)) << e.text << " / " << e.query;
    }
  }
  // Random edits of a text the queries match densely, with far, untouched runs between.
  std::mt19937 random(5);
  const std::string pieces[] = {"a", "A", "b", "ab", "\xE2\x84\xAA", "\xC3\xA9", far};
  for (const auto& [query, case_sensitive] : {std::pair{"aa", true}, {"ab", false}, {"Aba", false}, {"k", false}}) {
    EditorState s = with_text("aab");
    s.find_query = query;
    s.case_sensitive = case_sensitive;
    find_matches(s);
    for (int i = 0; i < 400; ++i) {
      std::string inserted;
      for (std::size_t n = random() % 4; n > 0; --n) inserted += pieces[random() % (i % 50 == 0 ? 7 : 6)];
      std::size_t at = random() % (s.buffer.size() + 1), removed = random() % 3;
      while ((static_cast<unsigned char>(s.buffer[at]) & 0xC0) == 0x80) --at;
      std::size_t end = std::min(at + removed, s.buffer.size());
      while (end < s.buffer.size() && (static_cast<unsigned char>(s.buffer[end]) & 0xC0) == 0x80) ++end;
      replace_text(s, at, end - at, inserted);
      ASSERT_EQ(s.matches.ranges(), find(s.buffer.str(), query, case_sensitive)) << "edit " << i << " of \"" << query << "\"";
    }
  }
}

TEST(Find, RegularExpressions) {
  EXPECT_TRUE(find("abc", "a(", false, true).empty());
  EXPECT_TRUE(find("abc", "", false, true).empty());
  const R empties = find("baa", "a*", false, true);
  ASSERT_FALSE(empties.empty());
  EXPECT_EQ(empties.front(), (ByteRange{0, 0}));
  EXPECT_EQ(empties[1], (ByteRange{1, 3}));
  // An empty match steps over a whole character, never into it.
  for (const ByteRange& r : find("\xC3\xA9\xC3\xA9", "x*", false, true)) EXPECT_EQ(r.first % 2, 0u);
  EXPECT_EQ(find("ABab", "ab", false, true).size(), 2u);
}

TEST(Find, NextPreviousWrapAndSelection) {
  EditorState s = with_text("abcabc");
  s.find_query = "abc";
  find_matches(s);
  EXPECT_EQ(s.current_match, 0u);
  next_match(s, true);
  EXPECT_EQ(s.current_match, 1u);
  EXPECT_EQ(s.area.selection, (TextSelection{3, 6}));
  EXPECT_TRUE(s.area.scroll_to_cursor);
  next_match(s, true);
  EXPECT_EQ(s.current_match, 0u);
  next_match(s, false);
  EXPECT_EQ(s.current_match, 1u);
}

TEST(Replace, OneAllAndLiteralDollar) {
  EditorState s = with_text("abcabc");
  s.find_query = "abc";
  s.replace_text = "x";
  find_matches(s);
  replace_one(s);
  EXPECT_EQ(s.buffer, "xabc");
  EXPECT_TRUE(s.dirty);
  EXPECT_EQ(s.matches.size(), 1u);

  EditorState r = with_text("a1 b2");
  r.find_query = "([a-z])([0-9])";
  r.use_regex = true;
  r.replace_text = "$1";
  find_matches(r);
  replace_all(r);
  EXPECT_EQ(r.buffer, "$1 $1");

  EditorState ro = with_text("abc");
  ro.read_only = true;
  ro.find_query = "b";
  find_matches(ro);
  replace_all(ro);
  replace_one(ro);
  EXPECT_EQ(ro.buffer, "abc");
  EXPECT_FALSE(ro.dirty);
}

// A file's text ready to edit, with its document.
EditorState with_file(std::string_view bytes) {
  EditorState s;
  s.document = decode_text_bytes(bytes).value();
  s.buffer = std::exchange(s.document->text, {});
  return s;
}


// Replace all over a file of several kinds of line break leaves each break as replacing the
// matches one at a time would: the breaks between matches keep their kinds. Undo gives the file back.
TEST(Replace, AllOverMixedBreaksIsEachReplacementInTurn) {
  struct Case {
    std::string_view file, query, replacement, saved;
  };
  const Case cases[] = {
      {"b\r\nc\nb\rd", "b\\n", "B", "Bc\nBd"},
      // Each break doubled: the first keeps its kind, the new one takes the main one (CR LF).
      {"a\r\nb\nc\rd\r\n", "\\n", "\n\n", "a\r\n\r\nb\n\r\nc\r\r\nd\r\n\r\n"},
      // Empty matches at each line's end: a break put there ends that line, which keeps its own.
      {"x\ry\r\nz\n", "(?m)$", "\n", "x\r\ry\r\n\rz\n\r\r"},
      // The last match such an empty one: its line break is part of the change.
      {"a\r\n\nb\rc\n\rd", "(?m)^$", "\n", "a\r\n\n\rb\rc\n\r\rd"},
  };
  for (const Case& c : cases) {
    EditorState s = with_file(c.file);
    ASSERT_TRUE(s.document->mixed);
    s.find_query = c.query;
    s.use_regex = true;
    s.replace_text = c.replacement;
    find_matches(s);
    ASSERT_GT(s.matches.size(), 1u) << c.file;
    const std::string in_turn = replaced_in_turn(s);
    replace_all(s);
    EXPECT_EQ(saved_bytes(s), c.saved) << testing::PrintToString(c.file);
    EXPECT_EQ(saved_bytes(s), in_turn) << testing::PrintToString(c.file);
    run_text_command(s, fixed_metrics(8, 16), TextCommand::Undo, false);
    EXPECT_EQ(saved_bytes(s), c.file) << testing::PrintToString(c.file);
    run_text_command(s, fixed_metrics(8, 16), TextCommand::Redo, false);
    EXPECT_EQ(saved_bytes(s), c.saved) << testing::PrintToString(c.file);
  }
}

TEST(Replace, StaleRangesAreNeverUsed) {
  EditorState s = with_text("abcabc");
  s.find_query = "abc";
  find_matches(s);
  s.buffer = "ab";  // changed behind the matches' back
  replace_one(s);
  replace_all(s);
  next_match(s, true);
  EXPECT_EQ(s.buffer, "ab");
  EXPECT_EQ(s.area.selection, TextSelection{});
  EXPECT_FALSE(s.area.scroll_to_cursor);
}

TEST(GoToLine, ParsingAndJumps) {
  for (const char* bad : {"", "0", "abc", "-3", "3a", "+", "-", "99999999999999999999999"})
    EXPECT_FALSE(parse_line_number(bad)) << bad;
  EXPECT_EQ(parse_line_number(" +3 "), 3u);
  EditorState s = with_text("l1\nl2\nl3\nl4\nl5");
  s.goto_shown = true;
  s.goto_line_text = "6";
  go_to_typed_line(s);
  EXPECT_TRUE(s.goto_shown);
  EXPECT_FALSE(s.area.scroll_to_cursor);
  s.goto_line_text = "+3";
  go_to_typed_line(s);
  EXPECT_FALSE(s.goto_shown);
  EXPECT_EQ(s.area.selection, (TextSelection{6, 6}));
  EXPECT_EQ(line_start("a\nb\n", 3), 4u);  // the empty line after a final break exists
  EXPECT_FALSE(line_start("a\nb\n", 4));
}

TEST(EditorKeys, EscapeCascadeAndConfirmationGating) {
  EditorState s = with_text("x");
  s.find_shown = true;
  EXPECT_EQ(press_editor_key(s, EditorKey::Escape), EditorKeyEffect::None);
  EXPECT_FALSE(s.find_shown);
  EXPECT_EQ(press_editor_key(s, EditorKey::Escape), EditorKeyEffect::Close);
  s.dirty = true;
  EXPECT_EQ(press_editor_key(s, EditorKey::Escape), EditorKeyEffect::None);
  EXPECT_TRUE(s.close_prompt);
  // With the confirmation shown only Escape acts: it hides the confirmation.
  EXPECT_EQ(press_editor_key(s, EditorKey::Save), EditorKeyEffect::None);
  EXPECT_EQ(press_editor_key(s, EditorKey::Find), EditorKeyEffect::None);
  EXPECT_FALSE(s.find_shown);
  EXPECT_EQ(press_editor_key(s, EditorKey::Escape), EditorKeyEffect::None);
  EXPECT_FALSE(s.close_prompt);

  EXPECT_EQ(press_editor_key(s, EditorKey::Save), EditorKeyEffect::Save);
  EXPECT_EQ(press_editor_key(s, EditorKey::SaveAs), EditorKeyEffect::SaveAs);
  press_editor_key(s, EditorKey::FindReplace);
  EXPECT_TRUE(s.find_shown && s.replace_shown);
  press_editor_key(s, EditorKey::GoTo);
  EXPECT_TRUE(s.goto_shown && !s.find_shown);
  press_editor_key(s, EditorKey::Find);
  EXPECT_TRUE(s.find_shown && !s.goto_shown && !s.replace_shown);

  EditorState refused;
  refused.content = EditorContent::TooLarge;
  EXPECT_EQ(press_editor_key(refused, EditorKey::Save), EditorKeyEffect::None);
  EXPECT_EQ(press_editor_key(refused, EditorKey::Escape), EditorKeyEffect::Close);
}

}  // namespace
}  // namespace bl
