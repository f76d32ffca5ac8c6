/*
 * Ties every command id to the function that carries it out, with an optional enabled check and an
 * optional setting to show. run_command and dispatch_command_keys both find the row by the id's
 * number and test it with runnable before calling it. The first acts on the side active at that
 * moment, the second on the side in the frame its caller passes. Actions reach the App, the pane
 * and the tab through that frame, and those that change a setting here save the configuration
 * afterwards.
 */
#include "app/command_actions.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/archive_actions.h"
#include "app/copy_paste.h"
#include "app/features/compare.h"
#include "app/features/connection.h"
#include "app/features/disk_usage.h"
#include "app/features/editor.h"
#include "app/features/palette.h"
#include "app/features/preview.h"
#include "app/features/search.h"
#include "app/open_entry.h"
#include "app/remote_actions.h"
#include "app/sessions.h"
#include "app/tab_actions.h"
#include "briskops/job.h"
#include "pane/pane_actions.h"

namespace bl {

namespace {

using K = CommandId;
using F = const CommandFrame&;

Side other(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// The last character of a UTF-8 text, all its bytes.
void pop_character(std::string& text) {
  // Steps back over continuation bytes (10xxxxxx), at most three since a UTF-8 character has at
  // most four bytes. For "aé", bytes 61 C3 A9, it goes from 3 to 2 and stops at the lead byte C3;
  // the resize to 1 then leaves "a".
  std::size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80 && text.size() - at < 3) --at;
  // Drops the lead byte as well. An empty text stays empty; without the test, 0 - 1 would wrap to
  // a huge size.
  text.resize(at > 0 ? at - 1 : 0);
}

// Signed, because the jump to the first row passes the negated count.
std::int64_t row_count(const TabState& tab) { return static_cast<std::int64_t>(tab.entries.size()); }

void step_tab(F f, int step) {
  Pane& p = f.side_pane();
  const std::size_t count = p.tabs.size();
  // Moves one tab and wraps at both ends; only the sign of step counts. Adding count first keeps
  // the unsigned subtraction from wrapping: with 3 tabs and tab 0 active, (0 + 3 - 1) % 3 gives 2.
  // The pane must have a tab, as count is the divisor.
  p.active = step < 0 ? (p.active + count - 1) % count : (p.active + 1) % count;
}

void backspace(F f, int) {
  TabState& tab = f.tab();
  // An open filter with no text does not hold the key: Backspace then goes to the parent folder.
  if (!tab.filter_active || tab.filter.empty()) return go_parent(tab);
  pop_character(tab.filter);
  // Erasing the last character also closes the filter, so with the filter "a" the first press
  // clears it and the second leaves the folder.
  if (tab.filter.empty()) tab.filter_active = false;
}

// Ctrl+Shift+digit: a free slot stores the layout, a used one opens it.
void session_slot(F f, int slot) {
  const auto index = static_cast<std::size_t>(slot);
  const auto& sessions = f.app.config.sessions;
  // A slot past the end of the list counts as free, just like an empty one inside it; the size
  // test must come first.
  if (index < sessions.size() && sessions[index]) return load_session(f.app, index);
  // The save result is passed on whole, so a failure can be told as well as a success.
  const Status saved = save_layout(f.app, index, default_session_name(index));
  tell_session_save(f.app, saved, {"Session saved.", "Session enregistree."});
}

void escape(F f, int) {
  TabState& tab = f.tab();
  clear_selection(tab);
  // The text goes together with the flag: the quick filter command sets only the flag, so text
  // left here would come back with it.
  tab.filter.clear();
  tab.filter_active = false;
}

void toggle_hidden(F f, int) {
  App& app = f.app;
  // Flipped before the tabs are listed again, so that the listing follows the new value.
  app.config.show_hidden = !app.config.show_hidden;
  relist_every_tab(app);
  save_config(app.config, app.context.store);
}

void save_active_layout(F f, int) {
  // Without an active session no layout is written, and the message says how to create one.
  const std::optional<std::size_t> slot = f.app.context.active_session_slot(f.app.config);
  if (!slot) {
    f.app.context.show_status(f.app, tr("No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot).",
                                    "Aucune session active : creez-en une (barre de sessions, bouton +, ou Ctrl+Maj+<chiffre> sur un emplacement libre)."));
    return;
  }
  // Overwrites the active slot under the name it already has, or a default one.
  const Status saved = f.app.context.save_layout(f.app, *slot, session_name_or_default(f.app.config, *slot));
  f.app.context.show_status(f.app, saved ? std::string(tr("Layout saved.", "Disposition enregistree.")) : saved.error());
}

void toggle_pin(F f, int) {
  Pane& active = f.side_pane();
  // An active index outside the tab list changes nothing.
  if (active.active < active.tabs.size()) active.tabs[active.active].pinned = !active.tabs[active.active].pinned;
}

void toggle_theme(F f, int) {
  AppConfig& config = f.app.config;
  config.theme = config.theme == Theme::Dark ? Theme::Light : Theme::Dark;
  // Restyles the running interface at once; changing the configuration alone would not call for
  // it.
  apply_style(*f.app.look, config.theme, effective_font_size(config), config.scale);
  save_config(config, f.app.context.store);
}

void toggle_language(F f, int) {
  AppConfig& config = f.app.config;
  config.lang = config.lang == Language::En ? Language::Fr : Language::En;
  const auto byte = static_cast<std::uint8_t>(config.lang);
  // Two variables hold the language, one for the interface and one for the operations, so both
  // must be written on every switch. They carry nothing but this byte, so relaxed order is enough.
  UI_LANG.store(byte, std::memory_order_relaxed);
  OPS_LANG.store(byte, std::memory_order_relaxed);
  save_config(config, f.app.context.store);
}

// The mode is a template argument because the table holds plain function pointers, which can carry
// no data of their own. The same holds for zoom and view_mode_is.
template <ViewMode mode>
void set_view_mode(F f, int) {
  f.app.config.view_mode = mode;
  save_config(f.app.config, f.app.context.store);
}

void toggle_verify(F f, int) {
  f.app.config.verify_after_copy = !f.app.config.verify_after_copy;
  save_config(f.app.config, f.app.context.store);
}

template <ZoomAction action>
void zoom(F f, int) {
  f.app.context.step_zoom(f.app, action);
}

template <ViewMode mode>
bool view_mode_is(const App& app) {
  // The configuration holds a single mode, so at most one of the view commands is shown as on.
  return app.config.view_mode == mode;
}

// The actions, one row per id, in the ids' order.
constexpr std::array<CommandAction, COMMAND_COUNT> ACTIONS{{
    {K::NewFolder, [](F f, int) { new_folder_action(f.app); }},
    {K::NewFile, [](F f, int) { new_file_action(f.app, false); }},
    {K::Rename, [](F f, int) { rename_action(f.app); }},
    {K::BatchRename, [](F f, int) { open_batch_rename(f.app); }},
    {K::DeleteToRecycleBin, [](F f, int) { delete_action(f.app, false); }},
    {K::DeletePermanently, [](F f, int) { delete_action(f.app, true); }},
    {K::CopyToOtherPane, [](F f, int) { check_copy_move(f.app, false); }},
    {K::MoveToOtherPane, [](F f, int) { check_copy_move(f.app, true); }},
    {K::Paste, [](F f, int) { paste_clipboard(f.app); }},
    {K::Refresh, [](F f, int) { list_changed_folder(f.app, f.tab()); }},
    {K::ToggleHidden, toggle_hidden, nullptr, [](const App& app) { return app.config.show_hidden; }},
    {K::ToggleSidebar, [](F f, int) { f.app.panels.show_sidebar = !f.app.panels.show_sidebar; }, nullptr,
     [](const App& app) { return app.panels.show_sidebar; }},
    {K::QuickPreview, [](F f, int) { quick_preview_action(f.app); }},
    {K::Edit, [](F f, int) { edit_selection(f.app, f.side); }},
    {K::NewTab, [](F f, int) { new_tab(f.side_pane()); }},
    {K::CloseTab, [](F f, int) { close_tab(f.app, f.side, f.side_pane().active); }},
    {K::Search, [](F f, int) { open_search(f.app); }},
    {K::CompressToZip, [](F f, int) { compress_selection(f.app); }},
    {K::CompareSync, [](F f, int) { open_compare(f.app); }},
    {K::Undo, [](F f, int) { f.app.context.undo_last(f.app); }},
    {K::ShowJournal, [](F f, int) { f.app.panels.show_journal = true; }},
    {K::AnalyzeDiskUsage, [](F f, int) { open_disk_usage(f.app); }},
    {K::RemoteConnection, [](F f, int) { open_connection_dialog(f.app, f.side); }},
    {K::ShowShortcuts, [](F f, int) { f.app.dialog = Dialog{Dialog::KeyboardShortcuts{}}; }},
    {K::SaveLayout, save_active_layout},
    {K::TogglePin, toggle_pin},
    {K::ZoomIn, zoom<ZoomAction::In>},
    {K::ZoomOut, zoom<ZoomAction::Out>},
    {K::ZoomReset, zoom<ZoomAction::ActualSize>},
    {K::GoTo},
    {K::SelectTab},
    // Used up even while a tool window is open, so no widget gets it either.
    {K::OpenPalette, [](F f, int) { open_palette(f.app); }, [](const App& app) { return !palette_held_back(app); }},
    {K::PreviousTab, [](F f, int) { step_tab(f, -1); }},
    {K::NextTab, [](F f, int) { step_tab(f, +1); }},
    {K::SwitchPane, [](F f, int) { f.app.active_side = other(f.side); }},
    {K::SessionSlot, session_slot},
    {K::Back, [](F f, int) { go_back(f.tab()); }},
    {K::Forward, [](F f, int) { go_forward(f.tab()); }},
    {K::BackspaceKey, backspace},
    {K::ParentFolder, [](F f, int) { go_parent(f.tab()); }},
    {K::EnterEntry, [](F f, int) { enter_entry(f.app, f.side); }},
    {K::CursorDown, [](F f, int) { move_cursor(f.tab(), +1); }},
    {K::CursorUp, [](F f, int) { move_cursor(f.tab(), -1); }},
    {K::PageDown, [](F f, int) { move_cursor(f.tab(), +15); }},
    {K::PageUp, [](F f, int) { move_cursor(f.tab(), -15); }},
    // The farthest moves: they stop at the first and the last row the quick filter shows.
    {K::CursorFirst, [](F f, int) { move_cursor(f.tab(), -row_count(f.tab())); }},
    {K::CursorLast, [](F f, int) { move_cursor(f.tab(), row_count(f.tab())); }},
    {K::ToggleSelect, [](F f, int) { toggle_select(f.tab()); }},
    {K::OpenCursor, [](F f, int) { open_cursor_entry(f.app, f.side); }},
    {K::CreateAndEdit, [](F f, int) { new_file_action(f.app, true); }},
    {K::ToggleQueue, [](F f, int) { f.app.panels.show_queue = !f.app.panels.show_queue; }},
    {K::SelectAll, [](F f, int) { select_all(f.tab()); }},
    {K::CopyToClipboard, [](F f, int) { clipboard_take(f.app, f.side, false); }},
    {K::CutToClipboard, [](F f, int) { clipboard_take(f.app, f.side, true); }},
    {K::EditPath, [](F f, int) { f.app.path_bar_focus = f.side; }},
    {K::ClearSelection, escape},
    {K::QuickFilter, [](F f, int) { f.tab().filter_active = true; }},
    {K::ClosePreview, [](F f, int) { close_quick_preview(f.app); }},
    {K::ToggleTheme, toggle_theme},
    {K::ToggleLanguage, toggle_language},
    {K::ViewList, set_view_mode<ViewMode::List>, nullptr, view_mode_is<ViewMode::List>},
    {K::ViewIcons, set_view_mode<ViewMode::Icons>, nullptr, view_mode_is<ViewMode::Icons>},
    {K::ViewLargeIcons, set_view_mode<ViewMode::LargeIcons>, nullptr, view_mode_is<ViewMode::LargeIcons>},
    {K::ToggleVerify, toggle_verify, nullptr, [](const App& app) { return app.config.verify_after_copy; }},
}};

consteval bool indexed_by_id(const std::array<CommandAction, COMMAND_COUNT>& actions) {
  // Rows are looked up by position, so row i must carry id i. A row left out at the end is filled
  // with the default id NewFolder, which fits position 0 alone and so fails here.
  for (std::size_t i = 0; i < actions.size(); ++i)
    if (actions[i].id != static_cast<K>(i)) return false;
  return true;
}
// An action missing or out of place stops the build.
static_assert(indexed_by_id(ACTIONS));

bool runnable(const CommandAction& action, const App& app) {
  // A row without a run function, such as GoTo or SelectTab, is never runnable. The null tests
  // come before the calls, so callers may use run directly after a true result.
  return action.run != nullptr && (action.enabled == nullptr || action.enabled(app));
}

// Another key of the context is the same key with more modifiers, and those are held.
bool shadowed(const KeyBinding& key, KeyContext context, std::span<const Command> commands) {
  // Looks through all the commands, not just the later ones, so the result does not depend on
  // their rank.
  for (const Command& other : commands) {
    // Keys of another context do not compete, even with the same key and more modifiers.
    if (other.context != context) continue;
    for (const KeyBinding& wider : other.keys)
      if (wider.key == key.key && names_more_modifiers(wider.mods, key.mods) && key_matches(wider.key, wider.mods))
        return true;
  }
  return false;
}

}  // namespace

// An id past the table throws std::out_of_range instead of reading outside it. The reference stays
// valid for the whole run, as the table is constant.
const CommandAction& action_of(CommandId id) { return ACTIONS.at(static_cast<std::size_t>(id)); }

bool command_enabled(const App& app, CommandId id) { return runnable(action_of(id), app); }

bool command_setting_on(const App& app, CommandId id) {
  const CommandAction& action = action_of(id);
  return action.setting_on != nullptr && action.setting_on(app);
}

void run_command(App& app, CommandId id, int arg) {
  const CommandAction& action = action_of(id);
  // A disabled command ends here silently, with no status message.
  if (!runnable(action, app)) return;
  // The side is copied into the frame, so an action that switches panes does not change the side
  // it was started on.
  const CommandFrame frame{app, app.active_side};
  action.run(frame, arg);
}

void dispatch_command_keys(const CommandFrame& frame, KeyContext context, KeyRun run, std::span<const Command> commands) {
  // Holds pointers into the caller's commands, which must stay in place until the call ends.
  std::vector<const Command*> ordered;
  for (const Command& command : commands)
    if (command.context == context && !command.keys.empty()) ordered.push_back(&command);
  // Lower ranks are tested first. The sort is stable, so commands of equal rank keep the order
  // they have in the span.
  std::ranges::stable_sort(ordered, {}, &Command::key_rank);
  for (const Command* command : ordered) {
    for (const KeyBinding& key : command->keys) {
      // A shadowed key is passed over without being consumed, which leaves it to the command with
      // the wider binding.
      if (!key_matches(key.key, key.mods) || shadowed(key, context, commands)) continue;
      // Comes before the runnable test, which is why a disabled command still uses up its key.
      consume_key(key.key);
      // The argument belongs to the key, not to the command: this is how one session command
      // serves several digits.
      if (const CommandAction& action = action_of(command->id); runnable(action, frame.app)) action.run(frame, key.arg);
      // Reached for a disabled command too, since its key has matched and been consumed.
      if (run == KeyRun::FirstOnly) return;
      // Ends this command's keys only, so two of its keys pressed in one frame run it once, with
      // the first one's argument. The next command is still tested.
      break;
    }
  }
}

}  // namespace bl
