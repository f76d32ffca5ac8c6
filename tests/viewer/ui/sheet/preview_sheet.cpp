// The quick preview of an image, a text file and a PDF, and the hover tooltip of a text file
// and of an image over a real pane, in a real GLFW/OpenGL window in both themes; one PNG each.
// Usage: preview_sheet PREFIX (under xvfb-run when there is no display).
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>

#include "core/text.h"
#include "viewer/fixtures.h"
#include "support/await_rows.h"
#include "support/gl_sheet.h"
#include "view/pane_view.h"
#include "viewer/ui/viewer_ui.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {

namespace {

// Also sets the pane in hover_sheet, which takes 55% of the width: 550 by 640.
constexpr int WIDTH = 1000;
constexpr int HEIGHT = 640;

// A landscape of soft bands with a sun: enough shape to see the fit and the aspect.
RgbaImage landscape(int w, int h) {
  // Four bytes per pixel, row by row with no padding. Widening to size_t first keeps the product
  // out of int arithmetic; 1200 by 800 gives 3,840,000 bytes.
  RgbaImage image{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      const float t = static_cast<float>(y) / h;
      // Height of the skyline as a fraction of the image, measured from the top like t. The two
      // waves keep it between 0.50 and 0.74, so the ground fills at least the lowest quarter.
      const float hill = 0.62f + 0.08f * std::sin(x * 0.012f) + 0.04f * std::sin(x * 0.031f);
      // For 1200 by 800 the centre is (864, 240) and the radius 88. The disc ends at 0.41 of the
      // height, above the highest hill, so testing it first never cuts into the ground.
      const float sun = std::hypot(x - w * 0.72f, y - h * 0.3f);
      if (sun < h * 0.11f) {
        p[0] = 250, p[1] = 200, p[2] = 90;
      } else if (t > hill) {
        // t stays below 1, so these sums stay under 70 and 150 and fit a byte.
        p[0] = static_cast<unsigned char>(40 + 30 * t), p[1] = static_cast<unsigned char>(110 + 40 * t), p[2] = 70;
      } else {
        p[0] = static_cast<unsigned char>(90 + 120 * t), p[1] = static_cast<unsigned char>(140 + 80 * t), p[2] = 230;
      }
      p[3] = 255;
    }
  return image;
}

// Only text to be previewed: sample_folder writes it out as pane_actions.cpp, and nothing here
// compiles it.
constexpr const char* SOURCE = R"(// Moves the cursor by `delta` rows, kept within the listing.
void move_cursor(TabState& tab, std::int64_t delta) {
  if (tab.entries.empty()) return;
  const auto last = static_cast<std::int64_t>(tab.entries.size()) - 1;
  const auto at = static_cast<std::int64_t>(tab.cursor) + delta;
  tab.cursor = static_cast<std::size_t>(std::clamp<std::int64_t>(at, 0, last));
  tab.scroll_to_cursor = true;
}

// Selects every entry but the parent row.
void select_all(TabState& tab) {
  for (std::size_t i = 0; i < tab.entries.size(); ++i)
    tab.selection.insert(tab.entries, i);
}
)";

// PDF coordinates start at the bottom left and y grows upwards, so the band at y 700 to 760 sits
// near the top of the 842-point page. The fill colour outlasts a text block, which is why the
// second body line sets none. The four bars stand on the line at y 420.
constexpr const char* PDF_PAGE =
    "0.12 0.23 0.54 rg 40 700 515 60 re f "
    "BT /F1 28 Tf 1 1 1 rg 56 720 Td (Quarterly report) Tj ET "
    "BT /F1 13 Tf 0.1 0.1 0.1 rg 56 660 Td (Copies, moves and deletions ran 18 % faster this quarter.) Tj ET "
    "BT /F1 13 Tf 56 640 Td (The queue now waits for a busy disk instead of sharing it.) Tj ET "
    "0.36 0.52 0.91 rg 56 420 60 160 re f 136 420 60 200 re f 216 420 60 120 re f 296 420 60 230 re f "
    "0.8 0.8 0.8 RG 1 w 50 420 m 380 420 l S";

std::string sample_folder() {
  char pattern[] = "/tmp/preview_sheet_XXXXXX";
  // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
  // pointer to a literal.
  const std::string folder = ::mkdtemp(pattern);
  write_png(folder + "/Sunset over the bay.png", landscape(1200, 800));
  // The unnamed stream closes at the end of the statement, so the file is complete before anything
  // reads it.
  std::ofstream(folder + "/pane_actions.cpp") << SOURCE;
  std::ofstream(folder + "/Quarterly report.pdf") << one_page_pdf(595, 842, 0, PDF_PAGE);
  std::ofstream(folder + "/notes.txt") << "Shopping\r\n- bread\r\n- coffee beans\r\n- olive oil\r\n";
  // No sheet previews this one; it only adds a folder to the listing.
  std::filesystem::create_directory(folder + "/Holidays");
  return folder;
}

std::optional<QuickPreview> loaded_preview(const std::string& path, TextureFactory& textures) {
  std::optional<QuickPreview> preview = preview_request(std::vector{path}, DecodeLimits{}, nullptr);
  // An empty preview ends the wait as well, and main then skips that file.
  step_until([&] { return !preview || !preview->loading; }, [&] { poll_preview(preview, &textures); });
  return preview;
}

// The pane of `folder` with the pointer resting on the row of `name`, once its tooltip shows
// the sniff's reply and, for a picture, the finished thumbnail; false when they never came.
bool hover_sheet(GlSheet& window, Look& look, const std::string& folder, const std::string& name,
                 const std::string& out) {
  Pane pane = listed_pane(folder);
  const std::vector<std::string> favorites;
  ShellIconCache icons;
  HoverMemory memory;
  ThumbnailCache cache(thumbnail_maker(DecodeLimits{}, system_shell_sources(DecodeLimits{})));
  const TabState& tab = active_tab(pane);
  // Stops at entries.size() when the name is not listed, which is tested below before any waiting.
  std::size_t row = 0;
  while (row < tab.entries.size() && tab.entries[row].name != name) ++row;
  // Draws one frame and is run again for each. The requests are new every time and dropped, so
  // nothing the pane asks for is carried out.
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(WIDTH * 0.55f, HEIGHT));
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration);
    PaneViewInput in{.side = Side::Left,
                     .is_active = true,
                     .favorites = favorites,
                     .icons = icons,
                     .textures = window.textures(),
                     .hover_tooltip = [&](const PaneEntry& e) { hover_preview_closure(memory, cache, e); }};
    PaneRequests requests;
    draw_pane(pane, in, requests);
    ImGui::End();
    drain_thumbnails(cache, window.textures());
  };
  // A text preview is enough by itself, but media also waits until its thumbnail leaves Pending.
  // The key has to match the one the tooltip stores under, path and size alike, or the wait cannot
  // succeed.
  const auto shown = [&] {
    if (!memory.preview) return false;
    if (!std::holds_alternative<HoverMedia>(*memory.preview)) return true;
    const auto thumb = cache.entries.find(thumb_key(folder + "/" + name, HOVER_THUMB_SIZE));
    return thumb != cache.entries.end() && thumb->second.status != ThumbStatus::Pending;
  };
  // The rows start under the tab bar, the toolbar, the path bar and the table header.
  const ImVec2 mouse(pt(200), pt(142) + pt(26) * static_cast<float>(row));
  // Each step draws one frame with the pointer in place, because body both triggers the tooltip
  // and drains the thumbnails that shown looks for.
  if (row == tab.entries.size() || !step_until(shown, [&] { window.frames(look, 1, body, mouse); })) {
    std::fprintf(stderr, "no hover preview of %s\n", name.c_str());
    return false;
  }
  // Then the glyphs it asked for are in the atlas.
  window.frames(look, 3, body, mouse);
  return window.write_png(out);
}

}  // namespace

}  // namespace bl

using namespace bl;

// Writes three quick previews and two hover sheets per theme. Exits with 2 on bad arguments, 1
// when the window or a hover sheet fails, and 0 otherwise.
int main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet window(WIDTH, HEIGHT, "Brisklane previews");
  if (!window.ok()) return 1;
  const std::string folder = sample_folder();
  Look look;
  int failures = 0;
  for (Theme theme : {Theme::Dark, Theme::Light}) {
    apply_style(look, theme, 15, 1.0f);
    UI_LANG.store(1);
    const std::string suffix = theme == Theme::Dark ? "-dark" : "-light";
    for (const char* name : {"Sunset over the bay.png", "pane_actions.cpp", "Quarterly report.pdf"}) {
      std::optional<QuickPreview> preview = loaded_preview(folder + "/" + name, window.textures());
      if (!preview) continue;
      window.frames(look, 5, [&] {
        PreviewRequests requests;
        quick_preview_window(*preview, EditorAvailability::Available, "F4", requests);
      });
      // Drops the dot from the extension: ".png" becomes "png", and the dark sheet is named
      // PREFIX-quick-png-dark.png.
      const std::string kind = std::filesystem::path(name).extension().string().substr(1);
      window.write_png(std::string(argv[1]) + "-quick-" + kind + suffix + ".png");
      close_preview(preview, &window.textures());
    }
    for (const auto& [name, kind] : {std::pair{"notes.txt", "text"}, std::pair{"Sunset over the bay.png", "image"}})
      failures += hover_sheet(window, look, folder, name, std::string(argv[1]) + "-hover-" + kind + suffix + ".png") ? 0 : 1;
  }
  // Both themes read the same files, so the folder goes only after the loop. The early returns
  // come before it is created.
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
