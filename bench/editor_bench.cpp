// Runs the frame UI step headless (ImGui without a renderer) with the editor open on an 8 MiB
// document, then on an 8 KiB one, and prints the ratio of the frame times; then the same for
// 8 MiB held in one long wrapped line, and for frames in which a character is typed (at the start,
// and at the end of the text), and typed with the find bar open. No renderer draws the frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/features/editor.h"
#include "headless_app.h"
#include "ui_samples.h"

namespace bl {

namespace {

// A frame in which one character is typed at the cursor, or a plain frame.
enum class Typing { No, Yes };
// The find bar open on a query that matches all along the text, or closed.
enum class Finding { No, Yes };

constexpr int FRAMES = 300;  // a run of the quickest sample lasts some milliseconds

// The median frame times with the editor on each sample, over alternating rounds; -1 for all
// when an editor did not open or, typing, did not take every character.
struct Sample {
  std::size_t bytes;
  Shape shape;
  Finding finding = Finding::No;
};

std::vector<RunTimes> frame_times(App& app, const std::filesystem::path& folder, int rounds,
                             const std::vector<Sample>& samples, Typing typing, Cursor cursor = Cursor::Start) {
  bool intact = true;
  std::optional<std::size_t> typed_size;  // what the open editor must hold after its run
  const auto check_typed = [&] {
    if (typed_size) intact = intact && app.features.editor->state && app.features.editor->state->buffer.size() == *typed_size;
  };
  std::vector<std::function<void(App&)>> setups;
  for (const auto& [bytes, shape, finding] : samples)
    setups.push_back([&, bytes, shape, finding](App& app) {
      check_typed();
      intact = intact && open_sample(app, folder, bytes, shape, cursor);
      if (intact && finding == Finding::Yes) {
        // Shown with its query, the text keeping the keyboard: what typing does with find open.
        app.features.editor->state->find_shown = true;
        app.features.editor->state->find_query = "bbbb";
        find_matches(*app.features.editor->state);
      }
      if (typing == Typing::Yes) typed_size = bytes + FRAMES;
    });
  const auto type = [&] {
    if (typing == Typing::Yes) ImGui::GetIO().AddInputCharacter('x');
  };
  const std::vector<RunTimes> times = alternating_frame_times(app, rounds, FRAMES, setups, type);
  check_typed();
  return intact ? times : std::vector<RunTimes>(samples.size());
}

constexpr std::string_view ROWS =
    "usage: editor_bench [--rounds N]\n"
    "\n"
    "Runs the frame UI step headless with the editor open and prints these rows, each frame\n"
    "time against the same on an 8 KiB document of 64-character lines:\n"
    "  lines     a frame on 8 MiB of 64-character lines (target <= 4x)\n"
    "  one line  a frame on 8 MiB in one wrapped line\n"
    "  typing    a frame in which a character is typed, on 8 MiB of lines (target <= 2x) and on\n"
    "            8 MiB in one wrapped line (target <= 4x), and at the end of that line\n"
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
    const std::vector<RunTimes> plain = frame_times(app, home, rounds, samples, Typing::No);
    const std::vector<RunTimes> typed = frame_times(app, home, rounds, samples, Typing::Yes);
    const std::vector<RunTimes> at_end = frame_times(app, home, rounds, samples, Typing::Yes, Cursor::End);
    const std::vector<RunTimes> finding =
        frame_times(app, home, rounds, {{BIG, Shape::Lines, Finding::Yes}, {BIG, Shape::Lines}}, Typing::Yes);
    std::printf("frame UI step without drawing (ImGui builds the frame, no renderer draws it)\n");
    print_frame_row("editor on 8 MiB of lines:", plain[0], "8 KiB", plain[2], 4);
    print_frame_row("editor on 8 MiB in one wrapped line:", plain[1], "8 KiB", plain[2], 0);
    print_frame_row("a character typed, 8 MiB of lines:", typed[0], "8 KiB", typed[2], 2);
    print_frame_row("a character typed, 8 MiB in one wrapped line:", typed[1], "8 KiB", typed[2], 4);
    print_frame_row("the same at the end of the line:", at_end[1], "8 KiB", at_end[2], 0);
    print_frame_row("a character typed, 8 MiB of lines, find open on \"bbbb\":", finding[0], "find closed", finding[1],
                    1.2);
    std::printf("%58s medians of %d rounds, %s\n", "", rounds, load_average_line().c_str());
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
    // Repeated until a run lasts a second: a run of a hundredth of one moves with every hiccup.
    const int repeats = repeats_to_last(1.0, {keystrokes(finding_text), keystrokes(plain_text)});
    timed_row(fmt::format("{} x 100 keystrokes into 8 MiB, no frame", repeats), rounds,
              {"find open on \"bbbb\"", repeated(repeats, keystrokes(finding_text))},
              {{"find closed", repeated(repeats, keystrokes(plain_text)), 1.2}});
  });
  return 0;
}
