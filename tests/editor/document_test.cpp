// Text documents: decoding, line endings, encoding back, the limits and the safe write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "editor/editor.h"
#include "core/utf8.h"
#include "fixed_metrics.h"
#include "replace_in_turn.h"
#include "save_steps.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

TextDocument decoded(std::string_view bytes) {
  auto doc = decode_text_bytes(bytes);
  EXPECT_TRUE(doc.has_value());
  return doc.value_or(TextDocument{});
}

TEST(TextDocument, LineEndingsAndMixedTable) {
  struct Case {
    std::string_view bytes;
    LineEnding ending;
    bool mixed;
  };
  const Case cases[] = {
      {"a\r\nb\nc", LineEnding::Lf, true},        {"a\r\nb\rc", LineEnding::Cr, true},
      {"a\r\nb\r\nc\nd\n", LineEnding::Lf, true}, {"a\r\nb", LineEnding::CrLf, false},
      {"abc", LineEnding::Lf, false},             {"a\rb\r", LineEnding::Cr, false},
  };
  for (const Case& c : cases) {
    const TextDocument doc = decoded(c.bytes);
    EXPECT_EQ(doc.line_ending, c.ending) << c.bytes;
    EXPECT_EQ(doc.mixed, c.mixed) << c.bytes;
    EXPECT_EQ(doc.text.find('\r'), std::string::npos);
  }
}

TEST(TextDocument, EncodingsRoundTripByteForByte) {
  const std::string_view files[] = {
      "",                                     // empty: Utf8, Lf, written back as nothing
      "x\r\ny",                               // no final break
      "x\r\ny\r\n",                           // a final break kept
      "\xE9t\xE9",                            // Windows-1252
      "\x81\x8D\x8F\x90\x9D\x80",             // the unassigned bytes and the euro
      "\xEF\xBB\xBFhello\n",                  // UTF-8 with BOM
      std::string_view("\xFF\xFEh\0i\0", 6),  // UTF-16 LE
      std::string_view("\xFE\xFF\0h\0i", 6),  // UTF-16 BE
  };
  for (const std::string_view bytes : files) {
    const TextDocument doc = decoded(bytes);
    EXPECT_EQ(encode_text_document(doc.text, doc), bytes);
  }
  EXPECT_EQ(decoded("").encoding, TextEncoding::Utf8);
  EXPECT_EQ(decoded("\xE9t\xE9").encoding, TextEncoding::Windows1252);
  EXPECT_EQ(decoded("\xE9t\xE9").text, "\xC3\xA9t\xC3\xA9");
}

TEST(TextDocument, FinalBreakRules) {
  const TextDocument doc = decoded("x\r\ny");
  EXPECT_EQ(encode_text_document("x\ny\n", doc), "x\r\ny");  // an appended break goes again
  TextDocument lone = decoded("a\r\nb");
  EXPECT_EQ(encode_text_document("a\nb\n", lone), "a\r\nb");
}

// Every line keeps its own break; a new line takes the main one. Saved files are compared with
// `cmp` against the original.
TEST(TextDocument, MixedLineEndingsAreWrittenBackAsTheyWere) {
  TempDir dir;
  const std::string files[] = {"a\r\nb\nc\r\n", "a\r\nb\rc\r\n", "x\ry\nz", "1\n2\r\n3\r4"};
  for (const std::string& bytes : files) {
    const auto file = dir.write("mixed.txt", bytes);
    const auto original = dir.write("original", bytes);
    auto opened = open_editor_state(file.string(), "t", "s", {}, std::nullopt, 1);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->document->mixed);
    EXPECT_FALSE(save_in_turn(*opened).message);
    EXPECT_EQ(std::system(("cmp -s " + file.string() + " " + original.string()).c_str()), 0) << bytes;
  }
  struct Edit {
    std::size_t at, length;
    std::string inserted;
    std::string expected;
  };
  // On "a CRLF b LF c CRLF" (main ending CRLF).
  const Edit edits[] = {
      {3, 0, "\n", "a\r\nb\n\r\nc\r\n"},      // Enter at the end of b: b keeps LF
      {2, 0, "\n", "a\r\n\r\nb\nc\r\n"},      // Enter before b: the new empty line gets CRLF
      {1, 1, "", "ab\nc\r\n"},               // a joined to b: the line ends as b did
      {0, 1, "z", "z\r\nb\nc\r\n"},            // an edit within a line changes no break
  };
  for (const Edit& e : edits) {
    EditorState s;
    s.document = decoded("a\r\nb\nc\r\n");
    s.buffer = s.document->text;
    replace_text(s, e.at, e.length, e.inserted);
    EXPECT_EQ(encode_text_document(s.buffer.whole(), *s.document), e.expected) << e.at;
  }
  // Replacing every match at once, across lines, keeps their breaks too.
  EditorState s;
  s.document = decoded("x\r\nb x\nx\r");
  s.buffer = s.document->text;
  s.find_query = "x";
  s.replace_text = "y";
  find_matches(s);
  replace_all(s);
  EXPECT_EQ(encode_text_document(s.buffer.whole(), *s.document), "y\r\nb y\ny\r");
}

// What a save then a reopen gives: the bytes written and the text read back.
struct RoundTrip {
  std::string bytes;
  std::string text;
};

RoundTrip saved_and_reopened(const EditorState& s) {
  RoundTrip out{encode_text_document(s.buffer.whole(), *s.document), {}};
  out.text = decoded(out.bytes).text;
  return out;
}

// The edited text, but for a final break added to a file that had none: a save drops it.
std::string expected_back(const EditorState& s) {
  std::string text = s.buffer.str();
  if (!s.document->ends_with_newline && text.ends_with('\n')) text.pop_back();
  return text;
}

// Each break keeps its own kind through edits, undo and redo, and no two are written so that
// they read back as one. The files are real: opened, edited, saved and opened again.
TEST(TextDocument, EditSaveReopenKeepsEveryBreak) {
  enum class Do : std::uint8_t { Replace, Command };
  struct Step {
    Do what;
    std::size_t at;  // where the cursor is put first
    std::size_t length = 0;
    std::string inserted = {};
    TextCommand command = TextCommand::Undo;
  };
  const auto enter = [](std::size_t at) { return Step{Do::Command, at, 0, {}, TextCommand::Newline}; };
  const auto key = [](TextCommand command) { return Step{Do::Command, static_cast<std::size_t>(-1), 0, {}, command}; };
  const auto at_key = [](std::size_t at, TextCommand command) { return Step{Do::Command, at, 0, {}, command}; };
  struct Case {
    const char* name;
    std::string file;
    std::vector<Step> steps;
    std::string saved;
  };
  const Case cases[] = {
      {"Enter before b after a CR", "a\rb\nc\nd", {enter(2)}, "a\r\r\nb\nc\nd"},
      {"Enter at the end of a CR line followed by an LF one", "a\nb\rc\n", {enter(3)}, "a\nb\r\r\nc\n"},
      {"Enter at the end of a CRLF line: it keeps its break", "a\r\nb\rc", {enter(1)}, "a\r\n\rb\rc"},
      {"the same, then Undo", "a\r\nb\rc", {enter(1), key(TextCommand::Undo)}, "a\r\nb\rc"},
      {"the line between CR and LF emptied", "a\rx\nb\n", {{Do::Replace, 2, 1}}, "a\r\r\nb\n"},
      {"Backspace at a CRLF, then Undo", "x\r\ny\n", {at_key(2, TextCommand::Backspace), key(TextCommand::Undo)},
       "x\r\ny\n"},
      {"Backspace, Undo, Redo", "x\r\ny\n",
       {at_key(2, TextCommand::Backspace), key(TextCommand::Undo), key(TextCommand::Redo)}, "xy\n"},
      {"two Deletes merged, then Undo", "a\r\nb\nc\rd",
       {at_key(1, TextCommand::Delete), key(TextCommand::Delete), key(TextCommand::Delete), key(TextCommand::Undo)},
       "a\r\nb\nc\rd"},
      {"two Backspaces over two kinds merged, then Undo", "a\r\n\rb\n",
       {at_key(4, TextCommand::Backspace), key(TextCommand::Backspace), key(TextCommand::Undo)}, "a\r\n\rb\n"},
      {"lines typed, undone, redone", "a\rb\n", {{Do::Replace, 0, 0, "p\nq"}, key(TextCommand::Undo), key(TextCommand::Redo)},
       "p\rqa\rb\n"},
      {"a selection across breaks replaced, then undone", "a\rb\nc\rd",
       {{Do::Replace, 2, 3, "X"}, key(TextCommand::Undo)}, "a\rb\nc\rd"},
      {"a selection across breaks replaced", "a\rb\nc\rd", {{Do::Replace, 2, 3, "X"}}, "a\rX\rd"},
      {"Undo of a join that left CR before LF", "a\rx\nb\n", {{Do::Replace, 2, 1}, key(TextCommand::Undo)}, "a\rx\nb\n"},
  };
  TempDir dir;
  const TextMetrics metrics = fixed_metrics(8, 16);
  for (const Case& c : cases) {
    const auto file = dir.write("mixed.txt", c.file);
    auto opened = open_editor_state(file.string(), "t", "s", {}, std::nullopt, 1);
    ASSERT_TRUE(opened) << c.name;
    EditorState& s = *opened;
    for (const Step& step : c.steps) {
      if (step.at != static_cast<std::size_t>(-1)) click_text(s, step.at, TextClick::Place);
      if (step.what == Do::Replace) replace_text(s, step.at, step.length, step.inserted);
      else run_text_command(s, metrics, step.command, false);
    }
    const std::string edited = expected_back(s);
    EXPECT_FALSE(save_in_turn(s).message) << c.name;
    EXPECT_EQ(read_file(file), c.saved) << c.name;
    auto reopened = open_editor_state(file.string(), "t", "s", {}, std::nullopt, 2);
    ASSERT_TRUE(reopened) << c.name;
    EXPECT_EQ(reopened->buffer, edited) << c.name;
  }
}

// Random edits, undos and redos on files of every kind of break: what is saved reads back as
// the edited text.
TEST(TextDocument, RandomEditsReadBackAsEdited) {
  const std::string files[] = {"a\rb\nc\r\nd", "\r\n\n\r\r\n", "x\ry\rz\n", "1\n2\r\n3\r", "\r\r\n\n\r"};
  const std::string pieces[] = {"\n", "x", "\n\n", "y\nz", ""};
  const TextMetrics metrics = fixed_metrics(8, 16);
  std::uint32_t seed = 12345;
  const auto next = [&](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (const std::string& file : files) {
    for (int run = 0; run < 40; ++run) {
      EditorState s;
      s.document = decoded(file);
      s.buffer = s.document->text;
      for (int step = 0; step < 12; ++step) {
        const std::uint32_t what = next(5);
        if (what == 3) {
          run_text_command(s, metrics, TextCommand::Undo, false);
        } else if (what == 4) {
          run_text_command(s, metrics, TextCommand::Redo, false);
        } else {
          const std::size_t at = next(static_cast<std::uint32_t>(s.buffer.size() + 1));
          const std::size_t length = next(static_cast<std::uint32_t>(std::min<std::size_t>(3, s.buffer.size() - at) + 1));
          replace_text(s, at, length, pieces[next(5)]);
        }
        EXPECT_EQ(saved_and_reopened(s).text, expected_back(s)) << "file " << testing::PrintToString(file) << " run " << run;
      }
    }
  }
}

// Random edits, word steps over long lines of multi-byte characters, regular-expression Replace
// all, undo and redo, on real files of several encodings and kinds of break: every step leaves
// whole characters, Replace all writes what replacing its matches one at a time writes and its
// undo gives the text back, and each save reopens as the edited text in its encoding.
TEST(TextDocument, RandomWordStepsAndReplaceAllSaveAndReopenAsEdited) {
  const auto repeat = [](std::string_view c, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += c;
    return out;
  };
  // Two lines longer than the text a word step reads around the cursor.
  const std::string text = repeat("\xE4\xB8\xAD", 23000) + "\r\n" + repeat("\xC3\xA9", 34000) + "x\nshort \xF0\x9F\x98\x80 b\rb\r\nend";
  const std::string files[] = {text, "\xEF\xBB\xBF" + text, encode_utf16_with_bom(text, false),
                               encode_utf16_with_bom(text, true)};
  const std::string pieces[] = {"\n", "\xE4\xB8\xAD", "\xC3\xA9", " ", "x\ny", "\xF0\x9F\x98\x80", "", "b\n"};
  const std::string patterns[] = {"\\n", "b\\n", "(?m)$", "x\\n|\\n[a-z]", "(\xE4\xB8\xAD|\xC3\xA9)\\n", "[a-z]+\\n?"};
  const std::string replacements[] = {"", "B", "\n", "-\n-"};
  const TextCommand word_steps[] = {TextCommand::WordLeft, TextCommand::WordRight, TextCommand::WordDelete,
                                    TextCommand::WordBackspace};
  const TextMetrics metrics = fixed_metrics(8, 16);
  std::mt19937 random(78);
  TempDir dir;
  for (const std::string& bytes : files) {
    for (int run = 0; run < 4; ++run) {
      const auto file = dir.write("long.txt", bytes);
      auto opened = open_editor_state(file.string(), "t", "s", {}, std::nullopt, 1);
      ASSERT_TRUE(opened);
      EditorState& s = *opened;
      ASSERT_TRUE(s.document->mixed);
      const TextEncoding encoding = s.document->encoding;
      // A character boundary picked at random.
      const auto somewhere = [&] {
        std::size_t at = random() % (s.buffer.size() + 1);
        while (at > 0 && at < s.buffer.size() && (static_cast<unsigned char>(s.buffer[at]) & 0xC0) == 0x80) --at;
        return at;
      };
      for (int step = 0; step < 16; ++step) {
        const std::string where = "encoding " + std::to_string(static_cast<int>(encoding)) + " run " +
                                  std::to_string(run) + " step " + std::to_string(step);
        switch (random() % 5) {
          case 0: {
            const std::size_t at = somewhere();
            std::size_t end = at;
            for (std::size_t n = random() % 3; n > 0 && end < s.buffer.size(); --n)
              for (++end; end < s.buffer.size() && (static_cast<unsigned char>(s.buffer[end]) & 0xC0) == 0x80;) ++end;
            replace_text(s, at, end - at, pieces[random() % std::size(pieces)]);
            break;
          }
          case 1:
          case 2:
            click_text(s, somewhere(), TextClick::Place);
            for (std::size_t n = 1 + random() % 3; n > 0; --n)
              run_text_command(s, metrics, word_steps[random() % std::size(word_steps)], false);
            break;
          case 3: {
            s.find_query = patterns[random() % std::size(patterns)];
            s.use_regex = true;
            s.replace_text = replacements[random() % std::size(replacements)];
            find_matches(s);
            if (s.matches.empty()) break;
            const std::string before = saved_bytes(s);
            const std::string in_turn = replaced_in_turn(s);
            replace_all(s);
            ASSERT_TRUE(saved_bytes(s) == in_turn) << where << " " << s.find_query;
            if (random() % 2 == 0) break;
            run_text_command(s, metrics, TextCommand::Undo, false);
            ASSERT_TRUE(saved_bytes(s) == before) << where << " " << s.find_query;
            break;
          }
          default: run_text_command(s, metrics, random() % 2 ? TextCommand::Undo : TextCommand::Redo, false);
        }
        const std::size_t cursor = s.area.selection.end;
        ASSERT_TRUE(cursor == s.buffer.size() || (static_cast<unsigned char>(s.buffer[cursor]) & 0xC0) != 0x80) << where;
        ASSERT_TRUE(valid_utf8(s.buffer.whole())) << where;
      }
      const std::string edited = expected_back(s);
      ASSERT_FALSE(save_in_turn(s).message);
      auto reopened = open_editor_state(file.string(), "t", "s", {}, std::nullopt, 2);
      ASSERT_TRUE(reopened);
      EXPECT_TRUE(reopened->buffer == edited) << "encoding " << static_cast<int>(encoding) << " run " << run;
      EXPECT_EQ(reopened->document->encoding, encoding) << "run " << run;
      EXPECT_FALSE(reopened->read_only) << "run " << run;
      EXPECT_TRUE(saved_bytes(*reopened) == read_file(file)) << "encoding " << static_cast<int>(encoding) << " run " << run;
    }
  }
}

// A file whose bytes cannot all be decoded is never changed by a save: it opens read-only.
TEST(TextDocument, UndecodableBytesOpenReadOnly) {
  TempDir dir;
  UI_LANG = 1;
  // Also a UTF-16 mark followed by a second mark: the text is decoded by the second, which a
  // save would drop while keeping the first's encoding.
  const std::string files[] = {"\xEF\xBB\xBF" "caf\xE9 au lait\n", std::string("\xFF\xFEh\0\x00\xD8", 6),
                               std::string("\xFE\xFF\0h\0", 5), std::string("\xFF\xFE\xFE\xFF\0h\0i", 8),
                               "\xFF\xFE\xEF\xBB\xBFhi", std::string("\xFE\xFF\xFF\xFEh\0i\0", 8),
                               std::string("\xFF\xFE\xFF\xFEh\0", 6)};
  for (const std::string& bytes : files) {
    const auto file = dir.write("f.txt", bytes);
    auto opened = open_editor_state(file.string(), "t", "s", {}, std::nullopt, 1);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->read_only);
    ASSERT_TRUE(opened->read_only_reason);
    EXPECT_NE(opened->read_only_reason->find("cannot represent"), std::string::npos);
    type_text(*opened, "unrelated edit");
    EXPECT_FALSE(save_in_turn(*opened).message);
    EXPECT_FALSE(read_only_to_remove(*opened));
    EXPECT_EQ(read_file(file), bytes);
  }
  // A mark followed by valid UTF-8 (a literal U+FFFD included) stays editable.
  const auto fine = dir.write("fine.txt", "\xEF\xBB\xBF\xEF\xBF\xBD ok\n");
  auto opened = open_editor_state(fine.string(), "t", "s", {}, std::nullopt, 1);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->read_only);
}

TEST(TextDocument, SecondMarkAfterUtf16MarkDecidesTheDecoder) {
  const TextDocument doc = decoded("\xFF\xFE\xEF\xBB\xBFok");
  EXPECT_EQ(doc.text, "ok");
  EXPECT_EQ(doc.encoding, TextEncoding::Utf16Le);
  EXPECT_EQ(decoded(std::string_view("\xFF\xFEh\0\x00\xD8", 6)).text, "h\xEF\xBF\xBD");  // unpaired surrogate
  EXPECT_EQ(decoded(std::string_view("\xFF\xFEh\0i", 5)).text, "h\xEF\xBF\xBD");       // odd byte
}

TEST(TextDocument, Windows1252AndUtf16Encoding) {
  TextDocument cp{.encoding = TextEncoding::Windows1252};
  EXPECT_EQ(encode_text_document("\xE2\x82\xAC \xE2\x86\x92 \xE3\x81\x82", cp), "\x80 &#8594; &#12354;");
  EXPECT_EQ(encode_utf16_with_bom("\xF0\x9F\x98\x80", false), std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6));
}

TEST(TextDocument, ContentTest) {
  std::string forty(40, 'a'), fifty(50, 'a');
  forty[3] = '\x01';
  fifty[3] = '\x01';
  EXPECT_FALSE(decode_text_bytes(forty));  // 2.5 %
  EXPECT_TRUE(decode_text_bytes(fifty));   // 2 % is still text
  EXPECT_FALSE(decode_text_bytes(std::string("ab\0c", 4)));
  std::string late(65536, 'a');
  late += '\0';
  EXPECT_EQ(decoded(late).encoding, TextEncoding::Utf8);
}

TEST(TextDocument, EditLimitAndOnlyRegularFiles) {
  TempDir dir;
  const auto at = dir.write("exact.txt", std::string(EDIT_LIMIT, 'a'));
  auto loaded = load_text_document(at.string());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(std::holds_alternative<TextLoaded>(*loaded));
  const auto over = dir.write("over.txt", std::string(EDIT_LIMIT + 1, 'a'));
  loaded = load_text_document(over.string());
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(std::holds_alternative<TextTooLarge>(*loaded));
  EXPECT_EQ(std::get<TextTooLarge>(*loaded).size, EDIT_LIMIT + 1);

  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  loaded = load_text_document(fifo);  // never blocks on the writer-less FIFO
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(std::holds_alternative<TextNotText>(*loaded));
  EXPECT_FALSE(load_text_document((dir.path() / "missing").string()));
}

TEST(SaveTextFile, KeepsModeLeavesNoSiblingAndWritesThroughLinks) {
  TempDir dir;
  const auto file = dir.write("notes.txt", "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(save_text_file(file.string(), "new"));
  EXPECT_EQ(read_file(file), "new");
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(save_temp_prefix(file.string()), ".notes.txt.brisklane-tmp-" + std::to_string(getpid()));

  const auto link = dir.path() / "link.txt";
  std::filesystem::create_symlink(file, link);
  ASSERT_TRUE(save_text_file(link.string(), "through"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(file), "through");

  // A failed write (the folder is gone) leaves nothing behind and says so.
  EXPECT_FALSE(save_text_file((dir.path() / "none" / "x.txt").string(), "x"));
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find("brisklane-tmp"), std::string::npos);
    ++entries;
  }
  EXPECT_EQ(entries, 2u);
}

TEST(EditorFigures, SizeLinesGutterPosition) {
  EXPECT_EQ(size_text(8388608), "8 MB");
  EXPECT_EQ(size_text(1536), "1.50 kB");
  EXPECT_EQ(size_text(512), "512 B");
  EXPECT_EQ(size_text(9000000), "8.58 MB");
  EXPECT_EQ(gutter_digits(9), 1u);
  EXPECT_EQ(gutter_digits(10), 2u);
  UI_LANG = 1;
  const std::string text = "\xC3\xA9\tx\nmore";
  EXPECT_EQ(position_text(cursor_position(text, 4)), "Ln 1, Col 4");
  EXPECT_EQ(position_text(cursor_position(text, 6)), "Ln 2, Col 2");
  EXPECT_EQ(lines_size_text(3, 10), "3 lines - 10 B");
  EXPECT_EQ(too_large_text("big.log", 9000000).substr(0, 52), "big.log is 8.58 MB, the editing limit is 8 MB. Beyon");
}

}  // namespace
}  // namespace bl
