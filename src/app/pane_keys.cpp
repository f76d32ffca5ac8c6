#include "app/pane_keys.h"

#include <GLFW/glfw3.h>

#include <array>

#include "app/editor_actions.h"
#include "app/palette_step.h"
#include "app/pane_actions.h"
#include "app/preview_step.h"
#include "pane/pane_actions.h"
#include "view/keys.h"

namespace bl {

namespace {

// What the rows act on: the side and the hidden-files setting as the frame began, so that a
// Tab earlier in the same frame does not move the later rows to the other pane.
struct KeyFrame {
  App& app;
  Side side;
  bool show_hidden;
  const OpenServices& open;
  Pane& side_pane() { return pane(app, side); }
  TabState& tab() { return active_tab_mut(side_pane()); }
};

using KeyAction = void (*)(KeyFrame&, int arg);

struct PaneKey {
  int key = 0;
  KeyMods mods;
  // None: the key is taken and nothing happens yet (the window it opens is not built).
  KeyAction action = nullptr;
  int arg = 0;
  // Tested only when the key before it in the same row did not act ("Space, or else Insert").
  bool otherwise = false;
};

constexpr KeyMods CTRL{.ctrl = true};
constexpr KeyMods CTRL_SHIFT{.ctrl = true, .shift = true};
constexpr KeyMods SHIFT{.shift = true};
constexpr KeyMods ALT{.alt = true};

Side other(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// The last character of a UTF-8 text, all its bytes.
void pop_character(std::string& text) {
  std::size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80 && text.size() - at < 3) --at;
  text.resize(at > 0 ? at - 1 : 0);
}

void step_tab(KeyFrame& f, int step) {
  Pane& p = f.side_pane();
  const std::size_t count = p.tabs.size();
  p.active = step < 0 ? (p.active + count - 1) % count : (p.active + 1) % count;
}

void backspace(KeyFrame& f, int) {
  TabState& tab = f.tab();
  if (!tab.filter_active || tab.filter.empty()) return go_parent(tab, f.show_hidden);
  pop_character(tab.filter);
  if (tab.filter.empty()) tab.filter_active = false;
}

// Ctrl+Shift+digit: a free slot stores the layout, a used one opens it.
void session_slot(KeyFrame& f, int slot) {
  const auto index = static_cast<std::size_t>(slot);
  const auto& sessions = f.app.config.sessions;
  if (index < sessions.size() && sessions[index]) return load_session(f.app, index);
  save_layout(f.app, index, default_session_name(index));
  set_status_message(f.app, tr("Session saved.", "Session enregistree."));
}

bool tool_window_open(const App& app) {
  return app.search || app.compare || app.connect_form || app.disk_usage_state;
}

using K = PaletteCommandKind;

// A key of a palette command runs the command's one action, the one its palette row runs.
void run_command(KeyFrame& f, int kind) {
  run_palette_command(f.app, plain_command(static_cast<K>(kind)), app_palette_services());
}

constexpr PaneKey command_key(int key, KeyMods mods, K command, bool otherwise = false) {
  return {key, mods, run_command, static_cast<int>(command), otherwise};
}

void escape(KeyFrame& f, int) {
  TabState& tab = f.tab();
  clear_selection(tab);
  tab.filter.clear();
  tab.filter_active = false;
}

constexpr std::array BASE_KEYS{
    PaneKey{GLFW_KEY_TAB, CTRL_SHIFT, [](KeyFrame& f, int) { step_tab(f, -1); }},
    PaneKey{GLFW_KEY_TAB, CTRL, [](KeyFrame& f, int) { step_tab(f, +1); }, 0, true},
    PaneKey{GLFW_KEY_TAB, {}, [](KeyFrame& f, int) { f.app.active_side = other(f.side); }, 0, true},
    PaneKey{GLFW_KEY_T, CTRL, [](KeyFrame& f, int) { new_tab(f.side_pane(), f.show_hidden); }},
    PaneKey{GLFW_KEY_W, CTRL, [](KeyFrame& f, int) { close_tab(f.app, f.side, f.side_pane().active); }},
};

// Each digit of the main row, else of the numeric keypad, for slots 1 to 9.
constexpr std::array<PaneKey, 18> SLOT_KEYS = [] {
  std::array<PaneKey, 18> keys{};
  for (int i = 0; i < 9; ++i) {
    keys[2 * i] = {GLFW_KEY_1 + i, CTRL_SHIFT, session_slot, i};
    keys[2 * i + 1] = {GLFW_KEY_KP_1 + i, CTRL_SHIFT, session_slot, i, true};
  }
  return keys;
}();

constexpr std::array MORE_KEYS{
    PaneKey{GLFW_KEY_LEFT, ALT, [](KeyFrame& f, int) { go_back(f.tab(), f.show_hidden); }},
    PaneKey{GLFW_KEY_RIGHT, ALT, [](KeyFrame& f, int) { go_forward(f.tab(), f.show_hidden); }},
    PaneKey{GLFW_KEY_BACKSPACE, {}, backspace},
    PaneKey{GLFW_KEY_LEFT, {}, [](KeyFrame& f, int) { go_parent(f.tab(), f.show_hidden); }},
    PaneKey{GLFW_KEY_RIGHT, {}, [](KeyFrame& f, int) { enter_entry(f.app, f.side, f.open); }},
    PaneKey{GLFW_KEY_DOWN, {}, [](KeyFrame& f, int) { move_cursor(f.tab(), +1); }},
    PaneKey{GLFW_KEY_UP, {}, [](KeyFrame& f, int) { move_cursor(f.tab(), -1); }},
    PaneKey{GLFW_KEY_PAGE_DOWN, {}, [](KeyFrame& f, int) { move_cursor(f.tab(), +15); }},
    PaneKey{GLFW_KEY_PAGE_UP, {}, [](KeyFrame& f, int) { move_cursor(f.tab(), -15); }},
    PaneKey{GLFW_KEY_HOME, {}, [](KeyFrame& f, int) { set_cursor(f.tab(), 0); }},
    PaneKey{GLFW_KEY_END, {}, [](KeyFrame& f, int) { set_cursor(f.tab(), f.tab().entries.size() - 1); }},
    PaneKey{GLFW_KEY_SPACE, {}, [](KeyFrame& f, int) { toggle_select(f.tab()); }},
    PaneKey{GLFW_KEY_INSERT, {}, [](KeyFrame& f, int) { toggle_select(f.tab()); }, 0, true},
    PaneKey{GLFW_KEY_ENTER, {}, [](KeyFrame& f, int) { open_cursor_entry(f.app, f.side, f.open); }},
    PaneKey{GLFW_KEY_KP_ENTER, {}, [](KeyFrame& f, int) { open_cursor_entry(f.app, f.side, f.open); }, 0, true},
    command_key(GLFW_KEY_F2, {}, K::Rename),
    PaneKey{GLFW_KEY_M, CTRL, [](KeyFrame& f, int) { open_batch_rename(f.app); }},
    command_key(GLFW_KEY_Z, CTRL, K::Undo),
    command_key(GLFW_KEY_S, CTRL_SHIFT, K::CompareSync),
    command_key(GLFW_KEY_D, CTRL_SHIFT, K::AnalyzeDiskUsage),
    command_key(GLFW_KEY_N, CTRL, K::RemoteConnection),
    // Used up even while a tool window is open, so no widget gets it either.
    PaneKey{GLFW_KEY_K, CTRL, [](KeyFrame& f, int) { if (!tool_window_open(f.app)) open_palette(f.app); }},
    command_key(GLFW_KEY_F3, {}, K::QuickPreview),
    PaneKey{GLFW_KEY_F4, SHIFT, [](KeyFrame& f, int) { new_file_action(f.app, true); }},
    PaneKey{GLFW_KEY_F4, {}, [](KeyFrame& f, int) { edit_selection(f.app, f.side, f.open); }, 0, true},
    command_key(GLFW_KEY_F5, {}, K::CopyToOtherPane),
    command_key(GLFW_KEY_F6, {}, K::MoveToOtherPane),
    PaneKey{GLFW_KEY_F7, ALT, [](KeyFrame& f, int) { open_search(f.app); }},
    command_key(GLFW_KEY_F7, {}, K::NewFolder, true),
    command_key(GLFW_KEY_DELETE, SHIFT, K::DeletePermanently),
    command_key(GLFW_KEY_DELETE, {}, K::DeleteToRecycleBin, true),
    command_key(GLFW_KEY_F8, {}, K::DeleteToRecycleBin, true),
    command_key(GLFW_KEY_F9, {}, K::ToggleSidebar),
    PaneKey{GLFW_KEY_F10, {}, [](KeyFrame& f, int) { f.app.show_queue = !f.app.show_queue; }},
    command_key(GLFW_KEY_F1, {}, K::ShowShortcuts),
    PaneKey{GLFW_KEY_A, CTRL, [](KeyFrame& f, int) { select_all(f.tab()); }},
    PaneKey{GLFW_KEY_C, CTRL, [](KeyFrame& f, int) { clipboard_take(f.app, f.side, false); }},
    PaneKey{GLFW_KEY_X, CTRL, [](KeyFrame& f, int) { clipboard_take(f.app, f.side, true); }},
    command_key(GLFW_KEY_V, CTRL, K::Paste),
    PaneKey{GLFW_KEY_R, CTRL, [](KeyFrame& f, int) { reload_listing(f.tab(), f.show_hidden); }},
    command_key(GLFW_KEY_H, CTRL, K::ToggleHidden),
    PaneKey{GLFW_KEY_L, CTRL, [](KeyFrame& f, int) { f.app.path_bar_focus = f.side; }},
    PaneKey{GLFW_KEY_ESCAPE, {}, escape},
    PaneKey{GLFW_KEY_F, CTRL, [](KeyFrame& f, int) { f.tab().filter_active = true; }},
};

// Every row is tested every frame, so several shortcuts can act in one frame.
void run_keys(KeyFrame& f, std::span<const PaneKey> keys) {
  bool row_acted = false;
  for (const PaneKey& key : keys) {
    if (key.otherwise && row_acted) continue;
    const bool acted = take_key(key.key, key.mods);
    if (acted && key.action) key.action(f, key.arg);
    row_acted = key.otherwise ? row_acted || acted : acted;
  }
}

// Typed text joins the active tab's filter; the cursor goes to the first row that passes.
void filter_typing(KeyFrame& f) {
  const std::string typed = strip_whitespace(typed_text());
  if (typed.empty()) return;
  TabState& tab = f.tab();
  tab.filter += typed;
  tab.filter_active = true;
  const std::vector<std::size_t> shown = visible_entries(tab);
  if (shown.empty()) return;
  tab.cursor = shown.front();
  tab.scroll_to_cursor = true;
}

}  // namespace

void handle_pane_action(App& app, const OpenServices& open) {
  if (app.text_editor) return editor_keys(app);
  if (app.preview) {
    if (take_key(GLFW_KEY_ESCAPE, {})) close_quick_preview(app);
    return;
  }
  if (app.palette || app.dialog || app.connect_form || text_field_focused()) return;
  KeyFrame frame{app, app.active_side, app.config.show_hidden, open};
  run_keys(frame, BASE_KEYS);
  run_keys(frame, SLOT_KEYS);
  run_keys(frame, MORE_KEYS);
  filter_typing(frame);
}

}  // namespace bl
