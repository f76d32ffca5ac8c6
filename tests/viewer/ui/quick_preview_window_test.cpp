// The quick preview window and the hover tooltip in real ImGui frames.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "support/hover_probe.h"
#include "support/imgui_harness.h"
#include "viewer/ui/viewer_ui.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {
namespace {

// Draws the quick preview window in a test frame and collects the outcome. `drawn` is replaced on
// each frame and holds the text of the latest one, while `asked` grows until a test clears it. The
// function from body() works on this object, so a test can change `preview` or `editor` between
// frames.
struct PreviewWindow {
  ImguiHarness ui;
  QuickPreview preview;
  EditorAvailability editor = EditorAvailability::Available;
  PreviewRequests asked;  // every request of the frames so far
  std::string drawn;

  ImguiHarness::Body body() {
    return [this] {
      drawn = ImguiHarness::logged([this] {
        PreviewRequests requests;
        quick_preview_window(preview, editor, "F4", requests);
        // Each frame starts with fresh requests, so they are merged here; otherwise a later frame
        // would wipe out the one in which a click took effect.
        asked.close |= requests.close;
        asked.edit |= requests.edit;
      });
    };
  }
  // The header's buttons, left to right: a sweep along the middle of the header row.
  std::vector<HoverSpan> buttons() {
    // The window exists only after it has been drawn once, and the lookup below needs it.
    ui.frame(body());
    // ImGui finds a window by its full name, including the part after ## that it does not display.
    // This must match the name the window is opened with.
    const ImGuiWindow* w = ImGui::FindWindowByName((file_name(preview.path) + "##quick_preview").c_str());
    // An empty list makes the callers' check on the number of buttons fail, with no null window
    // used.
    if (!w) return {};
    // The header row starts below the window's top padding; 12 points further down is inside the
    // buttons.
    const float y = w->Pos.y + ImGui::GetStyle().WindowPadding.y + pt(12);
    return sweep(ImVec2(w->Pos.x + 1, y), ImVec2(w->Pos.x + w->Size.x - 1, y), 2, [this] { ui.frame(body()); });
  }
};

TEST(QuickPreviewWindow, EditOnlyForTextWithTheEditorAndEachButtonSetsItsRequest) {
  // The language is a global that outlives a test, so each test that checks labels sets it first:
  // 1 gives the English texts, 0 the French.
  UI_LANG = 1;
  struct Case {
    PreviewKind kind;
    EditorAvailability editor;
    bool loading;
    std::size_t buttons;
  };
  // Edit needs all three at once: text, an available editor and a finished load. Close is there in
  // every row, which is why the count never drops below 1.
  const Case cases[] = {
      {PreviewKind::Text, EditorAvailability::Available, false, 2},
      {PreviewKind::Text, EditorAvailability::Unavailable, false, 1},
      {PreviewKind::Text, EditorAvailability::Available, true, 1},
      {PreviewKind::Image, EditorAvailability::Available, false, 1},
      {PreviewKind::Texture, EditorAvailability::Available, false, 1},
      {PreviewKind::Unavailable, EditorAvailability::Available, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + static_cast<int>(c.editor));
    PreviewWindow w;
    w.preview = QuickPreview{.kind = c.kind, .path = "/tmp/notes.txt", .text = "hello", .size = 1536};
    // No worker is behind this: only one end of a new channel is kept, and nothing polls it, so
    // the preview stays in its loading state.
    if (c.loading) w.preview.loading = channel<PreviewReply>().second;
    w.editor = c.editor;
    const std::vector<HoverSpan> spans = w.buttons();
    ASSERT_EQ(spans.size(), c.buttons);
    // The sweep only hovers over the buttons, which must not count as a request.
    EXPECT_FALSE(w.asked.close || w.asked.edit);
    EXPECT_NE(w.drawn.find("notes.txt"), std::string::npos);
    if (c.buttons == 2) {
      w.ui.hover(spans[0].centre(), w.body());
      EXPECT_NE(w.drawn.find("Edit (F4)"), std::string::npos);
      // The span runs between the first and last hovered positions of the sweep, so it can fall a
      // little short of the real width; hence the tolerance.
      EXPECT_NEAR(spans[0].last.x - spans[0].first.x, icon_label_button_width("file-pen-line", "Edit"), 4.0f);
      w.ui.click(spans[0].centre(), w.body());
      EXPECT_TRUE(w.asked.edit);
      EXPECT_FALSE(w.asked.close);
    }
    // Clears the edit request of the click above, so that the next checks see only what the close
    // button does.
    w.asked = {};
    // Close is the rightmost button, whether or not Edit stands before it.
    w.ui.click(spans.back().centre(), w.body());
    EXPECT_TRUE(w.asked.close);
    EXPECT_FALSE(w.asked.edit);
  }
}

TEST(QuickPreviewWindow, FrenchLabelsAndMessages) {
  UI_LANG = 0;
  PreviewWindow w;
  w.preview = QuickPreview{.kind = PreviewKind::Text, .path = "/tmp/notes.txt", .text = "bonjour"};
  const std::vector<HoverSpan> spans = w.buttons();
  ASSERT_EQ(spans.size(), 2u);
  w.ui.hover(spans[0].centre(), w.body());
  EXPECT_NE(w.drawn.find("Editer (F4)"), std::string::npos);
  // The button is as wide as its French label.
  EXPECT_NEAR(spans[0].last.x - spans[0].first.x, icon_label_button_width("file-pen-line", "Editer"), 4.0f);
  // The labels differ by more than the tolerance of 4 used above, so a button sized for the
  // English word could not pass the French check.
  EXPECT_GT(icon_label_button_width("file-pen-line", "Editer"), icon_label_button_width("file-pen-line", "Edit") + 4);

  const std::pair<QuickPreview, const char*> messages[] = {
      {QuickPreview{.kind = PreviewKind::Unavailable, .path = "/tmp/a.bin"},
       "Apercu non disponible pour ce type de fichier."},
      {QuickPreview{.kind = PreviewKind::Texture, .path = "/tmp/bad.pdf"},
       "Apercu indisponible (composant de rendu absent, format non reconnu, ou aucun gestionnaire de miniatures "
       "installe pour ce type de fichier)."},
      {QuickPreview{.path = "/tmp/big.dng", .loading = channel<PreviewReply>().second}, "Chargement..."},
  };
  for (const auto& [preview, text] : messages) {
    PreviewWindow m;
    // Rebuilt from its fields because the table is const and its channel end cannot be moved out;
    // a loading preview gets a new channel instead.
    m.preview = QuickPreview{.kind = preview.kind, .path = preview.path};
    if (preview.loading) m.preview.loading = channel<PreviewReply>().second;
    m.ui.frames(2, m.body());
    EXPECT_NE(m.drawn.find(text), std::string::npos) << m.drawn;
  }
}

TEST(QuickPreviewWindow, HeaderShowsTheSizeOnlyWhenKnownAndTheKindIcon) {
  struct Case {
    std::string path;
    std::optional<std::uint64_t> size;
    const char* icon;
    std::optional<std::string> size_text;
  };
  const Case cases[] = {
      {"/tmp/a.PNG", 2048, "image", "2 kB"},
      {"/tmp/.profile", std::nullopt, "file-text", std::nullopt},  // its only dot starts the name
      {"/tmp/notes", 512, "file-text", "512 B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The kind is left at its default, so the icon expected here has to come from the path. An
    // unknown size gives no text at all, not "0 B".
    const PreviewHeader header = preview_header_of(QuickPreview{.path = c.path, .size = c.size}, EditorAvailability::Available);
    EXPECT_STREQ(header.icon, c.icon);
    EXPECT_EQ(header.title, file_name(c.path));
    EXPECT_EQ(header.size_text, c.size_text);
    EXPECT_FALSE(header.edit_allowed);  // not a text preview
  }
}

// ---- the hover tooltip

bool draws_texture(const ImDrawData* data, std::uintptr_t id) {
  // Logged text cannot show that a picture was drawn, so this looks for a draw command that uses
  // the texture.
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
      if (reinterpret_cast<std::uintptr_t>(cmd.TextureId) == id) return true;
  return false;
}

// Draws one frame with the given body inside an open tooltip and keeps its text. Each show()
// replaces `drawn`, so a check sees only the latest frame.
struct Tooltip {
  ImguiHarness ui;
  std::string drawn;
  void show(const std::function<void()>& body) {
    ui.frame([&] {
      drawn = ImguiHarness::logged([&] {
        ImGui::BeginTooltip();
        body();
        ImGui::EndTooltip();
      });
    });
  }
};

// Builds an entry from a path string alone, split into folder and name as a listing would hold it;
// no such file has to exist.
PaneEntry file_entry(std::string path, std::uint64_t size, std::optional<std::int64_t> modified) {
  PaneEntry e;
  e.name = file_name(path);
  e.folder = std::make_shared<const std::string>(parent_path(path));
  e.extension = extension_of(e.name);
  e.size = size;
  e.modified = modified;
  return e;
}

TEST(HoverTooltip, BodiesByPreviewAndEntry) {
  UI_LANG = 1;
  ThumbnailCache cache;  // no maker: every thumbnail fails
  const std::int64_t when = filetime_from_unix(1'700'000'000, 0);
  const HoverPreview text = HoverText{"first line\nsecond line"};
  const HoverPreview none = HoverUnavailable{};
  PaneEntry folder = file_entry("/tmp/photos", 0, when);
  folder.is_dir = true;
  struct Case {
    PaneEntry entry;
    const HoverPreview* preview;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  // The separator joins size and date, so it must be missing when the date is unknown. A folder
  // shows neither, although this one has both a size of 0 and a date. A null preview means that
  // the sniff is still running.
  const Case cases[] = {
      {file_entry("/tmp/a.txt", 1536, when), &text, {"a.txt", "first line\nsecond line", "1.50 kB  -  " + format_date(when)}, {}},
      {file_entry("/tmp/b.bin", 512, std::nullopt), &none, {"No preview available.", "512 B"}, {"  -  "}},
      {folder, &none, {"photos", "No preview available."}, {"0 B", "  -  "}},
      {file_entry("/tmp/c.txt", 2048, std::nullopt), nullptr, {"Loading...", "2 kB"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(entry_path(c.entry));
    Tooltip t;
    t.show([&] { hover_preview_tooltip(cache, c.entry, c.preview); });
    for (const std::string& s : c.shown) EXPECT_NE(t.drawn.find(s), std::string::npos) << s << " in " << t.drawn;
    for (const std::string& s : c.not_shown) EXPECT_EQ(t.drawn.find(s), std::string::npos) << s << " in " << t.drawn;
  }
  UI_LANG = 0;
  Tooltip t;
  t.show([&] { hover_preview_tooltip(cache, file_entry("/tmp/b.bin", 1, {}), &none); });
  EXPECT_NE(t.drawn.find("Aucun apercu disponible."), std::string::npos);
}

// A .PNG shows the spinner while its thumbnail is made, then the picture at most 300 x 240
// points; a thumbnail that cannot be made says so.
TEST(HoverTooltip, MediaWaitsForTheThumbnailCache) {
  UI_LANG = 1;
  Tooltip t;  // before the cache, which releases its textures through the harness's factory
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  // Holds each thumbnail back until `go` is set, so the test can look at the waiting state for as
  // long as it needs. The lambda uses the mutex, condition and flag by reference, so they are
  // declared before the cache.
  ThumbnailCache cache([&](const ThumbRequest& request) -> std::optional<RgbaImage> {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return go; });
    if (request.path.ends_with("broken.PNG")) return std::nullopt;
    return RgbaImage{HOVER_THUMB_SIZE, 210, std::vector<unsigned char>(HOVER_THUMB_SIZE * 210 * 4, 255)};
  });
  HoverMemory memory;
  const PaneEntry photo = file_entry("/tmp/photo.PNG", 4096, std::nullopt);
  const PaneEntry broken = file_entry("/tmp/broken.PNG", 4096, std::nullopt);
  const auto draw = [&](const PaneEntry& entry) {
    t.show([&] { hover_preview_closure(memory, cache, entry); });
    // Finished thumbnails are taken in after the frame is drawn, so a new picture first shows in
    // the next frame.
    drain_thumbnails(cache, t.ui.textures());
  };
  draw(photo);  // the sniff of a media name opens nothing; its reply comes from a worker
  // Ends when the sniff's reply is in, or early if the spinner vanishes too soon, which the checks
  // below then report.
  step_until([&] { return t.drawn.find("Loading...") == std::string::npos || memory.preview; }, [&] { draw(photo); });
  ASSERT_TRUE(memory.preview && std::holds_alternative<HoverMedia>(*memory.preview));
  // The file is known to be media by now, but its thumbnail is still held back, so the spinner has
  // to stay.
  EXPECT_NE(t.drawn.find("Loading..."), std::string::npos);
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  released.notify_all();
  // Only the photo has been drawn so far, so the first entry of the cache is its own. This would
  // no longer hold once the broken file is added.
  step_until([&] { return cache.entries.begin()->second.status != ThumbStatus::Pending; }, [&] { draw(photo); });
  // One more frame, because the status changed after the last one had been drawn.
  draw(photo);
  EXPECT_EQ(t.drawn.find("Loading..."), std::string::npos);
  EXPECT_TRUE(draws_texture(t.ui.draw_data(), cache.entries.begin()->second.texture.id));

  // Hovering another file starts over with a new sniff and then a thumbnail request. `go` is still
  // set, so the maker fails at once and the message replaces the spinner.
  step_until([&] { return t.drawn.find("Preview unavailable for this file.") != std::string::npos; },
             [&] { draw(broken); });
  EXPECT_NE(t.drawn.find("Preview unavailable for this file."), std::string::npos);
}

}  // namespace
}  // namespace bl
