// Runs the frame UI step headless (ImGui without a renderer) with the editor open on an 8 MiB
// document, then on an 8 KiB one, and prints the ratio of the frame times; then the same for
// 8 MiB held in one long wrapped line, and for frames in which a character is typed (at the start,
// and at the end of the text), and typed with the find bar open. No renderer draws the frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/editor_actions.h"
#include "headless_app.h"

namespace bl {

namespace {

enum class Shape { Lines, OneLine };

// Lines of 64 characters, or words of 8 characters with no line break at all.
std::string sample(std::size_t bytes, Shape shape) {
  std::string text;
  text.reserve(bytes + 64);
  while (text.size() < bytes) {
    const char c = static_cast<char>('a' + text.size() / 64 % 26);
    text += shape == Shape::Lines ? std::string(63, c) + "\n" : std::string(7, c) + " ";
  }
  text.resize(bytes);
  return text;
}

// Where the cursor is when the typing starts.
enum class Cursor { Start, End };

// The editor open on the sample, the text area focused with the cursor at the start, as after
// opening, or moved to the end.
bool open_sample(App& app, const std::filesystem::path& folder, std::size_t bytes, Shape shape, Cursor cursor) {
  const std::string text = sample(bytes, shape);
  const std::filesystem::path file = folder / ("doc_" + std::to_string(bytes) + ".txt");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  app.text_editor.reset();
  open_editor(app, EditOrigin{}, file.string(), file.filename().string(), folder.string(), std::nullopt);
  if (app.text_editor && cursor == Cursor::End) app.text_editor->area.selection = {text.size(), text.size()};
  return app.text_editor.has_value();
}

// A frame in which one character is typed at the cursor, or a plain frame.
enum class Typing { No, Yes };
// The find bar open on a query that matches all along the text, or closed.
enum class Finding { No, Yes };

constexpr int FRAMES = 20;

// The median frame times with the editor on each sample, over alternating rounds; -1 for all
// when an editor did not open or, typing, did not take every character.
struct Sample {
  std::size_t bytes;
  Shape shape;
  Finding finding = Finding::No;
};

std::vector<double> frame_ms(App& app, const std::filesystem::path& folder, int rounds,
                             const std::vector<Sample>& samples, Typing typing, Cursor cursor = Cursor::Start) {
  bool intact = true;
  std::optional<std::size_t> typed_size;  // what the open editor must hold after its run
  const auto check_typed = [&] {
    if (typed_size) intact = intact && app.text_editor && app.text_editor->buffer.size() == *typed_size;
  };
  std::vector<std::function<void(App&)>> setups;
  for (const auto& [bytes, shape, finding] : samples)
    setups.push_back([&, bytes, shape, finding](App& app) {
      check_typed();
      intact = intact && open_sample(app, folder, bytes, shape, cursor);
      if (intact && finding == Finding::Yes) {
        // Shown with its query, the text keeping the keyboard: what typing does with find open.
        app.text_editor->find_shown = true;
        app.text_editor->find_query = "bbbb";
        find_matches(*app.text_editor);
      }
      if (typing == Typing::Yes) typed_size = bytes + FRAMES;
    });
  const auto type = [&] {
    if (typing == Typing::Yes) ImGui::GetIO().AddInputCharacter('x');
  };
  const std::vector<double> ms = alternating_frame_ms(app, rounds, FRAMES, setups, type);
  check_typed();
  return intact ? ms : std::vector<double>(samples.size(), -1);
}

constexpr std::string_view ROWS =
    "usage: editor_bench [--rounds N]\n"
    "\n"
    "Runs the frame UI step headless with the editor open and prints these rows, each frame\n"
    "time against the same on an 8 KiB document of 64-character lines:\n"
    "  lines     a frame on 8 MiB of 64-character lines (target <= 4x)\n"
    "  one line  a frame on 8 MiB in one wrapped line\n"
    "  typing    a frame in which a character is typed, on 8 MiB of lines and on 8 MiB in one\n"
    "            wrapped line (target <= 4x), and at the end of that line\n"
    "  find      a character typed into 8 MiB of lines with the find bar open on a query\n"
    "            that matches all along it, against the same with the bar closed (<= 1.2x)\n"
    "The frames are built without drawing: no renderer turns them into pixels.\n";

}  // namespace

}  // namespace bl

int main(int argc, char** argv) {
  using namespace bl;
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 0);
  const int rounds = args.number("rounds", 5, 5);
  with_headless_app("brisklane_editor_bench", [rounds](App& app, const std::filesystem::path& home) {
    constexpr std::size_t BIG = 8u << 20, SMALL = 8u << 10;
    const std::vector<Sample> samples{{BIG, Shape::Lines}, {BIG, Shape::OneLine}, {SMALL, Shape::Lines}};
    const std::vector<double> plain = frame_ms(app, home, rounds, samples, Typing::No);
    const std::vector<double> typed = frame_ms(app, home, rounds, samples, Typing::Yes);
    const std::vector<double> at_end = frame_ms(app, home, rounds, samples, Typing::Yes, Cursor::End);
    const std::vector<double> finding =
        frame_ms(app, home, rounds, {{BIG, Shape::Lines, Finding::Yes}, {BIG, Shape::Lines}}, Typing::Yes);
    const auto row = [](const char* what, double big, double small, double target, const char* against = "8 KiB") {
      std::printf("%-62s %8.3f ms, %s %8.3f ms   %s\n", what, big, against, small,
                  target > 0 ? ratio_against(big, small, target).c_str()
                             : fmt::format("ratio {:.2f}x (no target)", big / small).c_str());
    };
    std::printf("frame UI step without drawing (ImGui builds the frame, no renderer draws it)\n");
    row("editor on 8 MiB of lines:", plain[0], plain[2], 4);
    row("editor on 8 MiB in one wrapped line:", plain[1], plain[2], 0);
    row("a character typed, 8 MiB of lines:", typed[0], typed[2], 0);
    row("a character typed, 8 MiB in one wrapped line:", typed[1], typed[2], 4);
    row("the same at the end of the line:", at_end[1], at_end[2], 0);
    row("a character typed, 8 MiB of lines, find open on \"bbbb\":", finding[0], finding[1], 1.2, "find closed");
    std::printf("%62s medians of %d rounds, %s\n", "", rounds, load_average_line().c_str());
    // The text's own part of those keystrokes, without any frame: the edit, and the matches
    // found again near it.
    const auto text_with = [](const char* query) {
      EditorState text;
      text.buffer = sample(BIG, Shape::Lines);
      text.document = TextDocument{};
      text.find_query = query;
      find_matches(text);
      return text;
    };
    EditorState finding_text = text_with("bbbb"), plain_text = text_with("");
    const auto keystrokes = [](EditorState& text) {
      return [&text] {
        for (int i = 0; i < 100; ++i) replace_text(text, 0, 0, "x", UndoMerge::Typing);
        return true;
      };
    };
    timed_row("100 keystrokes into 8 MiB, no frame", rounds, {"find open on \"bbbb\"", keystrokes(finding_text)},
              {{"find closed", keystrokes(plain_text), 1.2}});
  });
  return 0;
}
