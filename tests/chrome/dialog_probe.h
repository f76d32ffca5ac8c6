// Test helpers for the dialog window: where it lies, where its buttons are, and which texts
// a frame drew.
#pragma once
#include <optional>
#include <string>

#include "chrome/chrome.h"
#include "core/text.h"
#include "support/imgui_harness.h"

namespace bl {

// Runs the dialog step in every frame and keeps what it returned.
struct DialogUi {
  ImguiHarness ui;
  std::optional<Dialog> dialog;
  DialogBodies bodies;
  std::vector<FileOpRequest> requests;
  // Called with each returned request, after the step (the application's apply_file_op).
  std::function<void(const FileOpRequest&)> apply;
  std::string drawn;  // texts drawn in the last frame

  ImguiHarness::Body body();
  // Enough frames for a fitted window to measure and show itself.
  void settle() { ui.frames(3, body()); }
  // The window of a dialog, by its stable ID ("dialog_rename").
  Rect window(const char* id) const;
  // A point inside the header's close button.
  ImVec2 close_button(const char* id) const;
  // A point on the footer row, `from_right` pixels left of the content's right edge.
  ImVec2 footer(const char* id, float from_right) const;
  // The footer row's stretch from `from_right` to `from_right + width` pixels left of that edge,
  // and 2 pixels around it.
  Rect footer_box(const char* id, float from_right, float width) const;
  // The vertices the window drew inside `box` in the last frame.
  std::vector<ImDrawVert> vertices(const char* id, Rect box) const;
  void click(ImVec2 point) { ui.click(point, body()); }
  void key(int glfw_key) { ui.press_key(glfw_key, {}, body()); }
  void type(const char* text) { ui.type_text(text, body()); }
};

// Sets the interface language for the scope (1 English, 0 French).
struct ScopedLang {
  std::uint8_t saved = UI_LANG.load();
  explicit ScopedLang(std::uint8_t lang) { UI_LANG.store(lang); }
  ~ScopedLang() { UI_LANG.store(saved); }
};

}  // namespace bl
