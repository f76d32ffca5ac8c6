/*
 * Holds the application's table of commands and the two ways to run one. Small builders turn an
 * id, a function and, where there are any, labels and keys into a table entry. run_command finds
 * an entry by its id, dispatch_command_keys by the keys pressed in a frame; both ask the entry's
 * enabled check first, then call its function with a CommandFrame and an integer. Those functions
 * hand the work to an action function or change the App and its config directly, saving the config
 * where the change must last. Table order counts: among entries of equal key rank, the earlier one
 * is tested first.
 */
#include "app/commands.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "app/archive_actions.h"
#include "app/editor_actions.h"
#include "app/pane_actions.h"
#include "app/preview_step.h"
#include "app/remote_actions.h"
#include "briskops/job.h"
#include "pane/pane_actions.h"

namespace bl {

namespace {

using K = PaletteCommandKind;
using F = const CommandFrame&;

// Fields not named in these constants keep the defaults of KeyMods. Commands that share a key
// differ only by these values, and shadowed() compares them to decide which command gets the key.
constexpr KeyMods CTRL{.ctrl = true};
constexpr KeyMods CTRL_SHIFT{.ctrl = true, .shift = true};
constexpr KeyMods SHIFT{.shift = true};
constexpr KeyMods ALT{.alt = true};

// The keys, one list per command.
namespace keys {
// A binding is a key, its modifiers and the integer handed to the command's function as second
// argument. It is 0 wherever the function ignores that argument; of these lists only SESSION_SLOTS
// carries other values.
constexpr KeyBinding F1[]{{Key::F1, {}, 0}};
constexpr KeyBinding F2[]{{Key::F2, {}, 0}};
constexpr KeyBinding F3[]{{Key::F3, {}, 0}};
constexpr KeyBinding F4[]{{Key::F4, {}, 0}};
constexpr KeyBinding SHIFT_F4[]{{Key::F4, SHIFT, 0}};
constexpr KeyBinding F5[]{{Key::F5, {}, 0}};
constexpr KeyBinding F6[]{{Key::F6, {}, 0}};
constexpr KeyBinding F7[]{{Key::F7, {}, 0}};
constexpr KeyBinding ALT_F7[]{{Key::F7, ALT, 0}};
// Either key runs the command, and with both pressed in one frame it still runs once, because the
// dispatcher leaves the list at the first match. Delete stands first, so the pane button's tooltip
// names Delete and not F8.
constexpr KeyBinding DEL_F8[]{{Key::Delete, {}, 0}, {Key::F8, {}, 0}};
// The same key as in DEL_F8 with one more modifier. While Shift is held, shadowed() turns the
// plain Delete binding down, so a permanent delete does not also start a delete to the recycle
// bin.
constexpr KeyBinding SHIFT_DEL[]{{Key::Delete, SHIFT, 0}};
constexpr KeyBinding F9[]{{Key::F9, {}, 0}};
constexpr KeyBinding F10[]{{Key::F10, {}, 0}};
constexpr KeyBinding CTRL_A[]{{Key::A, CTRL, 0}};
constexpr KeyBinding CTRL_C[]{{Key::C, CTRL, 0}};
constexpr KeyBinding CTRL_F[]{{Key::F, CTRL, 0}};
constexpr KeyBinding CTRL_H[]{{Key::H, CTRL, 0}};
constexpr KeyBinding CTRL_K[]{{Key::K, CTRL, 0}};
constexpr KeyBinding CTRL_L[]{{Key::L, CTRL, 0}};
constexpr KeyBinding CTRL_M[]{{Key::M, CTRL, 0}};
constexpr KeyBinding CTRL_N[]{{Key::N, CTRL, 0}};
constexpr KeyBinding CTRL_R[]{{Key::R, CTRL, 0}};
constexpr KeyBinding CTRL_T[]{{Key::T, CTRL, 0}};
constexpr KeyBinding CTRL_V[]{{Key::V, CTRL, 0}};
constexpr KeyBinding CTRL_W[]{{Key::W, CTRL, 0}};
constexpr KeyBinding CTRL_X[]{{Key::X, CTRL, 0}};
constexpr KeyBinding CTRL_Z[]{{Key::Z, CTRL, 0}};
constexpr KeyBinding CTRL_SHIFT_D[]{{Key::D, CTRL_SHIFT, 0}};
constexpr KeyBinding CTRL_SHIFT_S[]{{Key::S, CTRL_SHIFT, 0}};
constexpr KeyBinding TAB[]{{Key::Tab, {}, 0}};
constexpr KeyBinding CTRL_TAB[]{{Key::Tab, CTRL, 0}};
constexpr KeyBinding CTRL_SHIFT_TAB[]{{Key::Tab, CTRL_SHIFT, 0}};
constexpr KeyBinding ALT_LEFT[]{{Key::Left, ALT, 0}};
constexpr KeyBinding ALT_RIGHT[]{{Key::Right, ALT, 0}};
constexpr KeyBinding BACKSPACE[]{{Key::Backspace, {}, 0}};
constexpr KeyBinding LEFT[]{{Key::Left, {}, 0}};
constexpr KeyBinding RIGHT[]{{Key::Right, {}, 0}};
constexpr KeyBinding DOWN[]{{Key::Down, {}, 0}};
constexpr KeyBinding UP[]{{Key::Up, {}, 0}};
constexpr KeyBinding PAGE_DOWN[]{{Key::PageDown, {}, 0}};
constexpr KeyBinding PAGE_UP[]{{Key::PageUp, {}, 0}};
constexpr KeyBinding HOME[]{{Key::Home, {}, 0}};
constexpr KeyBinding END[]{{Key::End, {}, 0}};
constexpr KeyBinding SPACE_INSERT[]{{Key::Space, {}, 0}, {Key::Insert, {}, 0}};
constexpr KeyBinding ENTER[]{{Key::Enter, {}, 0}, {Key::KeypadEnter, {}, 0}};
constexpr KeyBinding ESCAPE[]{{Key::Escape, {}, 0}};
// "+" is "=" with Shift on the main row.
constexpr KeyBinding ZOOM_IN[]{{Key::KeypadAdd, CTRL, 0}, {Key::Equal, CTRL, 0}};
constexpr KeyBinding ZOOM_OUT[]{{Key::Minus, CTRL, 0}, {Key::KeypadSubtract, CTRL, 0}};
constexpr KeyBinding ZOOM_RESET[]{{Key::Digit0, CTRL, 0}, {Key::Keypad0, CTRL, 0}};
// Each digit of the main row, then of the numeric keypad, for slots 1 to 9.
constexpr std::array<KeyBinding, 18> SESSION_SLOTS = [] {
  std::array<KeyBinding, 18> slots{};
  // The integer is the zero-based slot, one less than the digit. With i = 0, digit 1 goes to
  // element 0 and keypad 1 to element 9, both for slot 0; with i = 8, digit 9 goes to element 8
  // and keypad 9 to element 17, both for slot 8. Digit 0 has no slot.
  for (int i = 0; i < 9; ++i) {
    slots[i] = {digit_key(1 + i), CTRL_SHIFT, i};
    slots[9 + i] = {keypad_digit_key(1 + i), CTRL_SHIFT, i};
  }
  return slots;
}();
}  // namespace keys

Side other(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// The last character of a UTF-8 text, all its bytes.
void pop_character(std::string& text) {
  // Steps back over continuation bytes (binary 10xxxxxx), then drops the byte before them, the
  // lead byte. For "é", bytes C3 A9, the position goes from 2 to 1 and the text is cut to length
  // 0. The limit of three steps fits the longest UTF-8 character, four bytes, so malformed text
  // loses no more than four bytes at a time. An empty text stays empty.
  std::size_t at = text.size();
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80 && text.size() - at < 3) --at;
  text.resize(at > 0 ? at - 1 : 0);
}

// Signed, because the Home command negates it; negating the unsigned size would wrap to a huge
// positive number.
std::int64_t row_count(const TabState& tab) { return static_cast<std::int64_t>(tab.entries.size()); }

// Moves to the neighbouring tab and wraps at both ends; only the sign of step counts, not its
// size. The pane must have at least one tab, as the count is the divisor.
void step_tab(F f, int step) {
  Pane& p = f.side_pane();
  const std::size_t count = p.tabs.size();
  // The count is added before 1 is taken away so that the unsigned index cannot drop below zero.
  // With 3 tabs and tab 0 active, stepping back gives (0 + 3 - 1) % 3 = 2, and stepping forward
  // from tab 2 gives 3 % 3 = 0.
  p.active = step < 0 ? (p.active + count - 1) % count : (p.active + 1) % count;
}

// One key with two uses: while a quick filter holds text it deletes the last character, otherwise
// it goes to the parent folder. A filter that is active but still empty counts as no filter, so
// the key leaves the folder then too.
void backspace(F f, int) {
  TabState& tab = f.tab();
  if (!tab.filter_active || tab.filter.empty()) return go_parent(tab, f.show_hidden);
  pop_character(tab.filter);
  // Deleting the last character also ends the filter. With "a" typed, the first press empties and
  // closes the filter, and the next one goes to the parent folder.
  if (tab.filter.empty()) tab.filter_active = false;
}

// Ctrl+Shift+digit: a free slot stores the layout, a used one opens it.
void session_slot(F f, int slot) {
  const auto index = static_cast<std::size_t>(slot);
  const auto& sessions = f.app.config.sessions;
  // The list may be shorter than nine slots and may have gaps; both count as free. The size test
  // has to come first, since indexing past the end of the list is undefined.
  if (index < sessions.size() && sessions[index]) return load_session(f.app, index);
  save_layout(f.app, index, default_session_name(index));
  set_status_message(f.app, tr("Session saved.", "Session enregistree."));
}

// One press drops both the selection and the quick filter, whichever of them is in use; the folder
// shown stays the same.
void escape(F f, int) {
  TabState& tab = f.tab();
  clear_selection(tab);
  tab.filter.clear();
  tab.filter_active = false;
}

// Works on the config and not on f.show_hidden, which is a copy made when the frame was built and
// keeps the old value until the next one. The flag is flipped before the relisting, which is given
// only the App and so can find just the value stored there.
void toggle_hidden(F f, int) {
  App& app = f.app;
  app.config.show_hidden = !app.config.show_hidden;
  relist_every_tab(app);
  save_config(app.config, app.store);
}

void save_active_layout(F f, int) {
  // Without an active session there is no slot to write to, so the user is told how to create one
  // and nothing is saved.
  const std::optional<std::size_t> slot = f.services.active_session_slot(f.app.config);
  if (!slot) {
    f.services.set_status(f.app, tr("No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot).",
                                    "Aucune session active : creez-en une (barre de sessions, bouton +, ou Ctrl+Maj+<chiffre> sur un emplacement libre)."));
    return;
  }
  f.services.save_layout(f.app, *slot, session_name_or_default(f.app.config, *slot));
  f.services.set_status(f.app, tr("Layout saved.", "Disposition enregistree."));
}

void toggle_pin(F f, int) {
  Pane& active = f.side_pane();
  // The index is checked against the tab count before use, so an index out of range changes
  // nothing.
  if (active.active < active.tabs.size()) active.tabs[active.active].pinned = !active.tabs[active.active].pinned;
}

void toggle_theme(F f, int) {
  AppConfig& config = f.app.config;
  // The new theme is stored first because the style is then built from the config: its theme, font
  // size and scale. Saving comes last, once the new look is in place.
  config.theme = config.theme == Theme::Dark ? Theme::Light : Theme::Dark;
  apply_style(*f.app.look, config.theme, effective_font_size(config), config.scale);
  save_config(config, f.app.store);
}

void toggle_language(F f, int) {
  AppConfig& config = f.app.config;
  config.lang = config.lang == Language::En ? Language::Fr : Language::En;
  const auto byte = static_cast<std::uint8_t>(config.lang);
  // The language is kept in three places: the config, which is saved, and two atomics. All three
  // must change together, or texts that read one of them would stay in the former language.
  // Relaxed order is enough because each atomic carries only its own byte and announces no other
  // data.
  UI_LANG.store(byte, std::memory_order_relaxed);
  OPS_LANG.store(byte, std::memory_order_relaxed);
  save_config(config, f.app.store);
}

// The mode is a template argument so that each mode yields a plain function that fits the Run
// pointer; a lambda that captured the mode could not be converted to one.
template <ViewMode mode>
void set_view_mode(F f, int) {
  f.app.config.view_mode = mode;
  save_config(f.app.config, f.app.store);
}

void toggle_verify(F f, int) {
  f.app.config.verify_after_copy = !f.app.config.verify_after_copy;
  save_config(f.app.config, f.app.store);
}

template <ZoomAction action>
void zoom(F f, int) {
  f.services.zoom(f.app, action);
}

// The enabled check of the palette command: false as soon as a search, a comparison, a connection
// form or a disk usage analysis exists.
bool no_tool_window_open(const App& app) {
  return !(app.search || app.compare || app.connect_form || app.disk_usage_state);
}

using Run = void (*)(const CommandFrame&, int);

// Builds a command the palette lists. Fields not named here, such as the context and the key rank,
// keep the defaults of Command. An empty key list is allowed: the dispatcher then passes the
// command over, and it is run by its id.
constexpr Command row(K id, Text label, const char* icon, std::span<const KeyBinding> keys, Run run) {
  return {.id = id, .label = label, .icon = icon, .in_palette = true, .keys = keys, .run = run};
}
// The zoom keys act in every mode; their captions are spaced: "Ctrl +".
constexpr Command zoom_row(K id, Text label, const char* icon, std::span<const KeyBinding> keys, std::uint8_t rank,
                           Run run) {
  // Starts from a palette row and changes only how its keys are treated. The ranks given in the
  // table are 0 for actual size, 1 for zoom in and 2 for zoom out, so the keys are tested in that
  // order although the rows stand in another.
  Command command = row(id, label, icon, keys, run);
  command.context = KeyContext::Always;
  command.caption_style = KeyStyle::Spaced;
  command.key_rank = rank;
  return command;
}
// Builds a command without label or icon and does not mark it for the palette. A null enabled
// check means the command can run at any time.
constexpr Command key(K id, std::span<const KeyBinding> keys, Run run, KeyContext context = KeyContext::Panes,
                      bool (*enabled)(const App&) = nullptr) {
  return {.id = id, .keys = keys, .context = context, .enabled = enabled, .run = run};
}
// Tested before the other pane keys: the keys after it in the frame act on the side it made active.
constexpr Command first_key(K id, std::span<const KeyBinding> keys, Run run) {
  Command command = key(id, keys, run);
  command.key_rank = 0;
  return command;
}
// With neither keys nor a palette mark, such a command is reached only by its id, through
// run_command.
constexpr Command button(K id, Run run) { return {.id = id, .run = run}; }

// Palette rows first, in the palette's order.
const Command COMMANDS[] = {
    row(K::NewFolder, {"New folder", "Nouveau dossier"}, "folder-plus", keys::F7,
        [](F f, int) { new_folder_action(f.app); }),
    row(K::NewFile, {"New file", "Nouveau fichier"}, "file-plus", {}, [](F f, int) { new_file_action(f.app, false); }),
    row(K::Rename, {"Rename", "Renommer"}, "pencil", keys::F2, [](F f, int) { rename_action(f.app); }),
    row(K::BatchRename, {"Batch rename", "Renommage par lot"}, "replace", keys::CTRL_M,
        [](F f, int) { open_batch_rename(f.app); }),
    row(K::DeleteToRecycleBin, {"Delete (recycle bin)", "Supprimer (corbeille)"}, "trash-2", keys::DEL_F8,
        [](F f, int) { delete_action(f.app, false); }),
    row(K::DeletePermanently, {"Delete permanently", "Supprimer definitivement"}, "trash-2", keys::SHIFT_DEL,
        [](F f, int) { delete_action(f.app, true); }),
    row(K::CopyToOtherPane, {"Copy to the other pane", "Copier vers l'autre panneau"}, "copy", keys::F5,
        [](F f, int) { check_copy_move(f.app, false); }),
    row(K::MoveToOtherPane, {"Move to the other pane", "Deplacer vers l'autre panneau"}, "scissors", keys::F6,
        [](F f, int) { check_copy_move(f.app, true); }),
    row(K::Paste, {"Paste", "Coller"}, "download", keys::CTRL_V, [](F f, int) { paste_clipboard(f.app); }),
    row(K::Refresh, {"Refresh", "Actualiser"}, "rotate-cw", keys::CTRL_R,
        [](F f, int) { refresh_shown_tab(f.app, f.tab()); }),
    row(K::ToggleHidden, {"Show/hide hidden files", "Afficher/masquer les fichiers caches"}, "eye-off", keys::CTRL_H,
        toggle_hidden),
    row(K::ToggleSidebar, {"Show/hide the sidebar", "Afficher/masquer la barre laterale"}, "panel-left", keys::F9,
        [](F f, int) { f.app.show_sidebar = !f.app.show_sidebar; }),
    row(K::QuickPreview, {"Quick preview", "Apercu rapide"}, "zoom-in", keys::F3,
        [](F f, int) { quick_preview_action(f.app); }),
    row(K::Edit, {"Edit", "Editer"}, "file-pen-line", keys::F4,
        [](F f, int) { edit_selection(f.app, f.side, f.open); }),
    row(K::NewTab, {"New tab", "Nouvel onglet"}, "plus", keys::CTRL_T,
        [](F f, int) { new_tab(f.side_pane(), f.show_hidden); }),
    row(K::CloseTab, {"Close tab", "Fermer l'onglet"}, "x", keys::CTRL_W,
        [](F f, int) { close_tab(f.app, f.side, f.side_pane().active); }),
    row(K::Search, {"Search by name/content", "Rechercher par nom/contenu"}, "search", keys::ALT_F7,
        [](F f, int) { open_search(f.app); }),
    row(K::CompressToZip, {"Compress selection to zip", "Compresser la selection en zip"}, "archive", {},
        [](F f, int) { compress_selection(f.app); }),
    row(K::CompareSync, {"Compare and sync the panes", "Comparer et synchroniser les panneaux"}, "git-compare-arrows", keys::CTRL_SHIFT_S,
        [](F f, int) { open_compare(f.app); }),
    row(K::Undo, {"Undo the last operation", "Annuler la derniere operation"}, "undo-2", keys::CTRL_Z,
        [](F f, int) { f.services.undo(f.app); }),
    row(K::ShowJournal, {"Operations journal", "Journal des operations"}, "history", {},
        [](F f, int) { f.app.show_journal = true; }),
    row(K::AnalyzeDiskUsage, {"Analyze disk usage", "Analyser l'espace disque"}, "hard-drive", keys::CTRL_SHIFT_D,
        [](F f, int) { open_disk_usage(f.app); }),
    row(K::RemoteConnection, {"FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"}, "globe", keys::CTRL_N,
        [](F f, int) { open_connection_dialog(f.app, f.side); }),
    row(K::ShowShortcuts, {"Help - Keyboard shortcuts", "Aide - Raccourcis clavier"}, "circle-help", keys::F1,
        [](F f, int) { f.app.dialog = Dialog{Dialog::KeyboardShortcuts{}}; }),
    row(K::SaveLayout, {"Save layout (active session)", "Enregistrer la disposition (session active)"}, "save", {},
        save_active_layout),
    row(K::TogglePin, {"Pin/unpin the active tab", "Epingler/detacher l'onglet actif"}, "pin", {}, toggle_pin),
    zoom_row(K::ZoomIn, {"Zoom in", "Agrandir l'interface"}, "zoom-in", keys::ZOOM_IN, 1, zoom<ZoomAction::In>),
    zoom_row(K::ZoomOut, {"Zoom out", "Reduire l'interface"}, "zoom-out", keys::ZOOM_OUT, 2, zoom<ZoomAction::Out>),
    zoom_row(K::ZoomReset, {"Actual size", "Taille reelle"}, "undo-2", keys::ZOOM_RESET, 0, zoom<ZoomAction::ActualSize>),

    // Used up even while a tool window is open, so no widget gets it either.
    key(K::OpenPalette, keys::CTRL_K, [](F f, int) { open_palette(f.app); }, KeyContext::Panes, no_tool_window_open),
    first_key(K::PreviousTab, keys::CTRL_SHIFT_TAB, [](F f, int) { step_tab(f, -1); }),
    first_key(K::NextTab, keys::CTRL_TAB, [](F f, int) { step_tab(f, +1); }),
    first_key(K::SwitchPane, keys::TAB, [](F f, int) { f.app.active_side = other(f.side); }),
    key(K::SessionSlot, keys::SESSION_SLOTS, session_slot),
    key(K::Back, keys::ALT_LEFT, [](F f, int) { go_back(f.tab(), f.show_hidden); }),
    key(K::Forward, keys::ALT_RIGHT, [](F f, int) { go_forward(f.tab(), f.show_hidden); }),
    key(K::BackspaceKey, keys::BACKSPACE, backspace),
    key(K::ParentFolder, keys::LEFT, [](F f, int) { go_parent(f.tab(), f.show_hidden); }),
    key(K::EnterEntry, keys::RIGHT, [](F f, int) { enter_entry(f.app, f.side, f.open); }),
    key(K::CursorDown, keys::DOWN, [](F f, int) { move_cursor(f.tab(), +1); }),
    key(K::CursorUp, keys::UP, [](F f, int) { move_cursor(f.tab(), -1); }),
    key(K::PageDown, keys::PAGE_DOWN, [](F f, int) { move_cursor(f.tab(), +15); }),
    key(K::PageUp, keys::PAGE_UP, [](F f, int) { move_cursor(f.tab(), -15); }),
    // The farthest moves: they stop at the first and the last row the quick filter shows.
    key(K::CursorFirst, keys::HOME, [](F f, int) { move_cursor(f.tab(), -row_count(f.tab())); }),
    key(K::CursorLast, keys::END, [](F f, int) { move_cursor(f.tab(), row_count(f.tab())); }),
    key(K::ToggleSelect, keys::SPACE_INSERT, [](F f, int) { toggle_select(f.tab()); }),
    key(K::OpenCursor, keys::ENTER, [](F f, int) { open_cursor_entry(f.app, f.side, f.open); }),
    key(K::CreateAndEdit, keys::SHIFT_F4, [](F f, int) { new_file_action(f.app, true); }),
    key(K::ToggleQueue, keys::F10, [](F f, int) { f.app.show_queue = !f.app.show_queue; }),
    key(K::SelectAll, keys::CTRL_A, [](F f, int) { select_all(f.tab()); }),
    key(K::CopyToClipboard, keys::CTRL_C, [](F f, int) { clipboard_take(f.app, f.side, false); }),
    key(K::CutToClipboard, keys::CTRL_X, [](F f, int) { clipboard_take(f.app, f.side, true); }),
    key(K::EditPath, keys::CTRL_L, [](F f, int) { f.app.path_bar_focus = f.side; }),
    key(K::ClearSelection, keys::ESCAPE, escape),
    key(K::QuickFilter, keys::CTRL_F, [](F f, int) { f.tab().filter_active = true; }),
    key(K::ClosePreview, keys::ESCAPE, [](F f, int) { close_quick_preview(f.app); }, KeyContext::Preview),

    // The toolbar's buttons that have neither a key nor a palette row.
    button(K::ToggleTheme, toggle_theme),
    button(K::ToggleLanguage, toggle_language),
    button(K::ViewList, set_view_mode<ViewMode::List>),
    button(K::ViewIcons, set_view_mode<ViewMode::Icons>),
    button(K::ViewLargeIcons, set_view_mode<ViewMode::LargeIcons>),
    button(K::ToggleVerify, toggle_verify),
};

bool enabled(const Command& command, const App& app) { return command.enabled == nullptr || command.enabled(app); }

// Another key of the context is the same key with more modifiers, and those are held.
bool shadowed(const KeyBinding& key, KeyContext context, std::span<const Command> commands) {
  // With Shift+F4 held, the plain F4 binding finds the wider one of CreateAndEdit and gives way,
  // so Edit does not run as well. A binding cannot shadow itself, since the other must name more
  // modifiers. Whether the wider command is enabled is not asked: its key wins even when it would
  // do nothing.
  for (const Command& other : commands) {
    // Contexts are tested apart, so a wider key in one context does not hold back a key in
    // another.
    if (other.context != context) continue;
    for (const KeyBinding& wider : other.keys)
      if (wider.key == key.key && names_more_modifiers(wider.mods, key.mods) && key_matches(wider.key, wider.mods))
        return true;
  }
  return false;
}

}  // namespace

// The span views a table that lives as long as the program, so callers may keep it and pointers to
// its entries.
std::span<const Command> command_registry() { return COMMANDS; }

std::string pane_button_key(PaneButton button) {
  using B = PaneButton;
  // The parent button is tied to BackspaceKey and not to ParentFolder, so its tooltip names
  // Backspace and not the Left arrow. A button added to PaneButton needs a pair here, or it gets
  // an empty caption.
  constexpr std::pair<B, K> COMMAND_OF[]{
      {B::Back, K::Back}, {B::Forward, K::Forward}, {B::Parent, K::BackspaceKey}, {B::Refresh, K::Refresh},
      {B::NewFolder, K::NewFolder}, {B::NewFile, K::NewFile}, {B::Rename, K::Rename},
      {B::Delete, K::DeleteToRecycleBin}, {B::CopyToOther, K::CopyToOtherPane},
      {B::MoveToOther, K::MoveToOtherPane}, {B::CompressToZip, K::CompressToZip},
      {B::Connect, K::RemoteConnection}, {B::NewTab, K::NewTab},
  };
  const auto* found = std::ranges::find(COMMAND_OF, button, &std::pair<B, K>::first);
  return found == std::end(COMMAND_OF) ? std::string() : key_caption_of(COMMANDS, found->second, 0);
}

// An id that is not in the table counts as disabled, which agrees with run_command, where such an
// id does nothing.
bool command_enabled(const App& app, PaletteCommandKind id) {
  const Command* command = find_command(COMMANDS, id);
  return command != nullptr && enabled(*command, app);
}

void run_command(App& app, PaletteCommandKind id, const PaletteServices& services, int arg) {
  const Command* command = find_command(COMMANDS, id);
  if (command == nullptr || !enabled(*command, app)) return;
  // Built anew for each call, so the command acts on the pane that is active now. The frame is a
  // local that holds references; a command's function must not keep it for later work.
  const CommandFrame frame{app, app.active_side, app.config.show_hidden, app_open_services(), services};
  // Only session_slot reads the argument, as a zero-based slot; the other functions ignore it.
  command->run(frame, arg);
}

void dispatch_command_keys(const CommandFrame& frame, KeyContext context, KeyRun run, std::span<const Command> commands) {
  std::vector<const Command*> ordered;
  for (const Command& command : commands)
    if (command.context == context && !command.keys.empty()) ordered.push_back(&command);
  // The sort must be stable: commands of equal rank then keep their table order, which decides who
  // is asked first when several match.
  std::ranges::stable_sort(ordered, {}, &Command::key_rank);
  for (const Command* each : ordered) {
    const Command& command = *each;
    for (const KeyBinding& key : command.keys) {
      if (!key_matches(key.key, key.mods) || shadowed(key, context, commands)) continue;
      // The key is used up before the enabled check, so a disabled command still keeps it from
      // later commands and widgets. It is consumed whatever its modifiers.
      consume_key(key.key);
      if (enabled(command, frame.app)) command.run(frame, key.arg);
      // Reached for a disabled command too: a matching key is enough to end the test.
      if (run == KeyRun::FirstOnly) return;
      // Leaves only this command's key list; the next commands are still tested. If Ctrl+Shift+1
      // and Ctrl+Shift+2 arrive in one frame, slot 0 is handled and the key 2 is not consumed
      // here.
      break;
    }
  }
}

}  // namespace bl
