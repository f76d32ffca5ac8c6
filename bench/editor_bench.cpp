// Runs the frame UI step headless (ImGui without a renderer) with the editor open on an 8 MiB
// document, then on an 8 KiB one, and prints the ratio of the frame times.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/editor_actions.h"
#include "headless_app.h"

namespace bl {

namespace {

// Best frame time with the editor open on a text of `bytes` bytes (lines of 64 characters), the
// text area focused with the cursor at the start, as after opening.
double frame_ms(App& app, const std::filesystem::path& folder, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += std::string(63, static_cast<char>('a' + text.size() / 64 % 26)) + "\n";
  text.resize(bytes);
  const std::filesystem::path file = folder / ("doc_" + std::to_string(bytes) + ".txt");
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return -1;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  app.text_editor.reset();
  open_editor(app, EditOrigin{}, file.string(), file.filename().string(), folder.string(), std::nullopt);
  if (!app.text_editor) return -1;
  return best_frame_ms(app, 60, 5);
}

}  // namespace

}  // namespace bl

int main() {
  bl::with_headless_app("brisklane_editor_bench", [](bl::App& app, const std::filesystem::path& home) {
    const double big = bl::frame_ms(app, home, 8u << 20);
    const double small = bl::frame_ms(app, home, 8u << 10);
    std::printf("frame UI step, editor on an 8 MiB document: %.3f ms\n", big);
    std::printf("frame UI step, editor on an 8 KiB document: %.3f ms\n", small);
    std::printf("ratio: %.2fx (target at most 4x)\n", big / small);
  });
  return 0;
}
