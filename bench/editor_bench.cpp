// Runs the frame UI step headless (ImGui without a renderer) with the editor open on an 8 MiB
// document, then on an 8 KiB one, and prints the ratio of the frame times; then the same for
// 8 MiB held in one long wrapped line, and for frames in which a character is typed.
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

// The editor open on the sample, the text area focused with the cursor at the start, as after
// opening.
bool open_sample(App& app, const std::filesystem::path& folder, std::size_t bytes, Shape shape) {
  const std::string text = sample(bytes, shape);
  const std::filesystem::path file = folder / ("doc_" + std::to_string(bytes) + ".txt");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  app.text_editor.reset();
  open_editor(app, EditOrigin{}, file.string(), file.filename().string(), folder.string(), std::nullopt);
  return app.text_editor.has_value();
}

double frame_ms(App& app, const std::filesystem::path& folder, std::size_t bytes, Shape shape) {
  if (!open_sample(app, folder, bytes, shape)) return -1;
  return best_frame_ms(app, 60, 5);
}

// Best time of a frame in which one character is typed at the cursor; -1 when the text did not
// take them.
double typing_ms(App& app, const std::filesystem::path& folder, std::size_t bytes, Shape shape) {
  using Clock = std::chrono::steady_clock;
  if (!open_sample(app, folder, bytes, shape)) return -1;
  for (int i = 0; i < 30; ++i) bench_frame(app);
  double best = 1e9;
  constexpr int FRAMES = 20;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < FRAMES; ++i) {
      ImGui::GetIO().AddInputCharacter('x');
      bench_frame(app);
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count() / FRAMES);
  }
  return app.text_editor && app.text_editor->buffer.size() == bytes + 5 * FRAMES ? best : -1;
}

}  // namespace

}  // namespace bl

int main() {
  bl::with_headless_app("brisklane_editor_bench", [](bl::App& app, const std::filesystem::path& home) {
    using bl::Shape;
    const double big = bl::frame_ms(app, home, 8u << 20, Shape::Lines);
    const double small = bl::frame_ms(app, home, 8u << 10, Shape::Lines);
    const double one_line = bl::frame_ms(app, home, 8u << 20, Shape::OneLine);
    const double typing_big = bl::typing_ms(app, home, 8u << 20, Shape::Lines);
    const double typing_small = bl::typing_ms(app, home, 8u << 10, Shape::Lines);
    const double typing_line = bl::typing_ms(app, home, 8u << 20, Shape::OneLine);
    std::printf("frame UI step, editor on an 8 MiB document: %.3f ms\n", big);
    std::printf("frame UI step, editor on an 8 KiB document: %.3f ms\n", small);
    std::printf("ratio: %.2fx (target at most 4x)\n", big / small);
    std::printf("frame UI step, 8 MiB in one wrapped line: %.3f ms (%.2fx the 8 KiB document)\n", one_line,
                one_line / small);
    std::printf("frame with a character typed, 8 MiB: %.3f ms, 8 KiB: %.3f ms (%.2fx)\n", typing_big, typing_small,
                typing_big / typing_small);
    const double line_ratio = typing_line / typing_small;
    std::printf("frame with a character typed into 8 MiB of one wrapped line: %.3f ms, 8 KiB: %.3f ms (%.2fx, "
                "target at most 4x: %s)\n",
                typing_line, typing_small, line_ratio, line_ratio <= 4 ? "met" : "missed");
  });
  return 0;
}
