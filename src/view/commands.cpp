/*
 * Builds the table of commands at compile time and answers lookups on it. The key arrays come
 * first; small constexpr builder functions combine them with texts, icons and buttons into rows,
 * and a static assertion ties each row's position to its id. At run time nothing here changes: the
 * lookup functions take a span of commands, normally the one from command_registry(), and return
 * pointers into it or freshly built captions. A bar first collects its buttons with buttons_at,
 * then passes each result to button_key_caption, which goes back through find_command and
 * key_caption_of to reach the right key.
 */
#include "view/commands.h"

#include <algorithm>

namespace bl {

namespace {

using K = CommandId;
using P = ButtonPlace;

// Only the modifiers that are set are named; the others keep the defaults of KeyMods.
constexpr KeyMods CTRL{.ctrl = true};
constexpr KeyMods CTRL_SHIFT{.ctrl = true, .shift = true};
constexpr KeyMods SHIFT{.shift = true};
constexpr KeyMods ALT{.alt = true};

// The keys, one list per command.
namespace keys {
// These arrays live at namespace scope because a Command holds only a span over its keys: the
// constexpr table can point to them just because they have static storage. Order inside an array
// matters, since the first entry is the one command_caption shows and CommandButton::key is an
// index into the array. The last field is 0 except in SESSION_SLOTS, where it tells the slots
// apart.
constexpr KeyBinding F1[]{{Key::F1, {}, 0}};
constexpr KeyBinding F2[]{{Key::F2, {}, 0}};
constexpr KeyBinding F3[]{{Key::F3, {}, 0}};
constexpr KeyBinding F4[]{{Key::F4, {}, 0}};
// Shares its key with F4, so only the modifier separates creating a file from editing one.
constexpr KeyBinding SHIFT_F4[]{{Key::F4, SHIFT, 0}};
constexpr KeyBinding F5[]{{Key::F5, {}, 0}};
constexpr KeyBinding F6[]{{Key::F6, {}, 0}};
constexpr KeyBinding F7[]{{Key::F7, {}, 0}};
constexpr KeyBinding ALT_F7[]{{Key::F7, ALT, 0}};
// Delete must stay at index 0 and F8 at index 1: the palette caption and the pane toolbar button
// name index 0, while the key legend asks for index 1. Swapping them would swap those captions.
constexpr KeyBinding DEL_F8[]{{Key::Delete, {}, 0}, {Key::F8, {}, 0}};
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
// Bound to ParentFolder, although that command's toolbar button names Backspace through key_of.
constexpr KeyBinding LEFT[]{{Key::Left, {}, 0}};
constexpr KeyBinding RIGHT[]{{Key::Right, {}, 0}};
constexpr KeyBinding DOWN[]{{Key::Down, {}, 0}};
constexpr KeyBinding UP[]{{Key::Up, {}, 0}};
constexpr KeyBinding PAGE_DOWN[]{{Key::PageDown, {}, 0}};
constexpr KeyBinding PAGE_UP[]{{Key::PageUp, {}, 0}};
constexpr KeyBinding HOME[]{{Key::Home, {}, 0}};
constexpr KeyBinding END[]{{Key::End, {}, 0}};
// Two keys for one command; Space comes first, so it supplies the caption.
constexpr KeyBinding SPACE_INSERT[]{{Key::Space, {}, 0}, {Key::Insert, {}, 0}};
constexpr KeyBinding ENTER[]{{Key::Enter, {}, 0}, {Key::KeypadEnter, {}, 0}};
// Used by two rows, ClearSelection in the Panes context and ClosePreview in the Preview context.
// The context is what keeps the two uses of the key apart.
constexpr KeyBinding ESCAPE[]{{Key::Escape, {}, 0}};
// "+" is "=" with Shift on the main row.
constexpr KeyBinding ZOOM_IN[]{{Key::KeypadAdd, CTRL, 0}, {Key::Equal, CTRL, 0}};
// The main row's key comes first here, so it is the one named in the caption; the keypad key is an
// alternative.
constexpr KeyBinding ZOOM_OUT[]{{Key::Minus, CTRL, 0}, {Key::KeypadSubtract, CTRL, 0}};
constexpr KeyBinding ZOOM_RESET[]{{Key::Digit0, CTRL, 0}, {Key::Keypad0, CTRL, 0}};
// Each digit of the main row, then of the numeric keypad, for slots 1 to 9.
constexpr std::array<KeyBinding, 18> SESSION_SLOTS = [] {
  // The lambda is called on the spot and its result initializes a constexpr array, so the loop
  // runs in the compiler and the finished array can be referenced by the command table.
  std::array<KeyBinding, 18> slots{};
  for (int i = 0; i < 9; ++i) {
    // The digit is one-based and the stored value zero-based: for i = 4, entry 4 is the main row's
    // 5 and entry 13 the keypad's 5, and both carry the value 4. Both keys therefore lead to the
    // same slot.
    slots[i] = {digit_key(1 + i), CTRL_SHIFT, i};
    slots[9 + i] = {keypad_digit_key(1 + i), CTRL_SHIFT, i};
  }
  return slots;
}();
}  // namespace keys

// Makes a command that appears in the palette. Context, rank and caption style keep the Command
// defaults (Panes, 1, Joined). An empty key list is allowed, as for NewFile, and then the caption
// is empty. A button left out stays at ButtonPlace::None, so no bar picks it up.
constexpr Command row(K id, Text label, const char* icon, std::span<const KeyBinding> keys, CommandButton first = {},
                      CommandButton second = {}) {
  return {.id = id, .label = label, .icon = icon, .in_palette = true, .keys = keys, .buttons = {first, second}};
}
// The zoom keys act in every mode; their captions are spaced: "Ctrl +".
constexpr Command zoom_row(K id, Text label, const char* icon, std::span<const KeyBinding> keys, std::uint8_t rank) {
  // Starts from row, so the zoom commands stay in the palette, and then overrides only what
  // differs.
  Command command = row(id, label, icon, keys);
  command.context = KeyContext::Always;
  command.caption_style = KeyStyle::Spaced;
  // The three zoom rows pass distinct ranks, so their order is fixed whatever their position in
  // the table: reset is 0, in is 1, out is 2.
  command.key_rank = rank;
  return command;
}
// Makes a command that has keys but no palette entry: in_palette stays false, and label and icon
// stay empty. Any visible text has to come from its button or its help line.
constexpr Command key(K id, std::span<const KeyBinding> keys, CommandButton button = {}) {
  return {.id = id, .keys = keys, .buttons = {button}};
}
// Tested before the other pane keys: the keys after it in the frame act on the side it made active.
constexpr Command first_key(K id, std::span<const KeyBinding> keys) {
  Command command = key(id, keys);
  // The default rank is 1 and lower ranks go first, so 0 puts SwitchPane, NextTab and PreviousTab
  // ahead of the other keys in the Panes context. Ranks are compared within one context, so the 0
  // of ZoomReset does not compete with these.
  command.key_rank = 0;
  return command;
}
// Makes a command reachable only by its button. With no keys, its button's caption comes out
// empty.
constexpr Command button(K id, CommandButton button) { return {.id = id, .buttons = {button}}; }

// Its line in the shortcuts window; a later part of a line shows only its keys.
constexpr Command helped(Command command, std::uint8_t line, Text text, Text keys = {"", ""}) {
  // Replaces the whole help entry and leaves part at 0, which makes this command the one that
  // supplies the line's text. Line numbers start at 1, because 0 means no line.
  command.help = {.line = line, .text = text, .keys = keys};
  return command;
}
constexpr Command helped_part(Command command, std::uint8_t line, std::uint8_t part) {
  command.help = {.line = line, .part = part};
  return command;
}

// The key argument picks which of the command's keys the hint names. It is 0 for all but the
// recycle bin hint, which passes 1 to show F8 instead of Delete.
constexpr CommandButton legend(std::uint8_t order, Text label, std::uint8_t key = 0) {
  return {.place = P::KeyLegend, .order = order, .text = label, .key = key};
}

// One row per id, in the ids' order.
constexpr std::array<Command, COMMAND_COUNT> COMMANDS{{
    helped(row(K::NewFolder, {"New folder", "Nouveau dossier"}, "folder-plus", keys::F7,
               {.place = P::PaneToolbar, .order = 4, .text = {"New folder", "Nouveau dossier"}, .icon = "folder-plus"},
               legend(3, {"Folder", "Dossier"})),
           22, {"New folder", "Nouveau dossier"}),
    row(K::NewFile, {"New file", "Nouveau fichier"}, "file-plus", {},
        {.place = P::PaneToolbar, .order = 5, .text = {"New file", "Nouveau fichier"}, .icon = "file-plus",
         .fit = ButtonFit::WideOnly}),
    helped(row(K::Rename, {"Rename", "Renommer"}, "pencil", keys::F2,
               {.place = P::PaneToolbar, .order = 6, .text = {"Rename", "Renommer"}, .icon = "pencil"}),
           12, {"Rename", "Renommer"}),
    helped(row(K::BatchRename, {"Batch rename", "Renommage par lot"}, "replace", keys::CTRL_M,
               legend(6, {"Batch rename", "Renommer par lot"})),
           13, {"Batch rename", "Renommage par lot"}),
    helped(row(K::DeleteToRecycleBin, {"Delete (recycle bin)", "Supprimer (corbeille)"}, "trash-2", keys::DEL_F8,
               {.place = P::PaneToolbar, .order = 7, .text = {"Delete", "Supprimer"}, .icon = "trash-2",
                .separator_after = true},
               legend(4, {"Recycle bin", "Corbeille"}, 1)),
           24, {"Recycle bin", "Corbeille"}),
    helped(row(K::DeletePermanently, {"Delete permanently", "Supprimer definitivement"}, "trash-2", keys::SHIFT_DEL),
           25, {"Permanent deletion", "Suppression definitive"}),
    helped(row(K::CopyToOtherPane, {"Copy to the other pane", "Copier vers l'autre panneau"}, "copy", keys::F5,
               {.place = P::PaneToolbar, .order = 8, .text = {"Copy to the {} pane", "Copier vers le panneau {}"},
                .icon = "copy"},
               legend(1, {"Copy", "Copier"})),
           20, {"Copy to the other pane", "Copier vers l'autre panneau"}),
    helped(row(K::MoveToOtherPane, {"Move to the other pane", "Deplacer vers l'autre panneau"}, "scissors", keys::F6,
               {.place = P::PaneToolbar, .order = 9, .text = {"Move to the {} pane", "Deplacer vers le panneau {}"},
                .icon = "scissors"},
               legend(2, {"Move", "Deplacer"})),
           21, {"Move to the other pane", "Deplacer vers l'autre panneau"}),
    helped_part(row(K::Paste, {"Paste", "Coller"}, "download", keys::CTRL_V), 11, 2),
    helped(row(K::Refresh, {"Refresh", "Actualiser"}, "rotate-cw", keys::CTRL_R,
               {.place = P::PaneToolbar, .order = 3, .text = {"Refresh", "Actualiser"}, .icon = "rotate-cw",
                .separator_after = true}),
           27, {"Refresh", "Actualiser"}),
    helped(row(K::ToggleHidden, {"Show/hide hidden files", "Afficher/masquer les fichiers caches"}, "eye-off", keys::CTRL_H,
               {.place = P::Toolbar, .order = 7, .text = {"Show/hide hidden files", "Afficher/masquer les fichiers caches"},
                .icon = "eye-off", .look = ButtonLook::Toggle}),
           26, {"Show/hide hidden files", "Afficher/masquer fichiers caches"}),
    helped(row(K::ToggleSidebar, {"Show/hide the sidebar", "Afficher/masquer la barre laterale"}, "panel-left", keys::F9,
               {.place = P::Toolbar, .order = 3, .text = {"Show/hide the sidebar", "Afficher/masquer la barre laterale"},
                .icon = "panel-left", .look = ButtonLook::Toggle}),
           29, {"Show/hide the sidebar", "Afficher/masquer la barre laterale"}),
    helped(row(K::QuickPreview, {"Quick preview", "Apercu rapide"}, "zoom-in", keys::F3, legend(0, {"Preview", "Apercu"})),
           18, {"Quick preview", "Aper\u00e7u rapide"}),
    helped(row(K::Edit, {"Edit", "Editer"}, "file-pen-line", keys::F4),
           19, {"Edit / create and edit a file", "Editer / creer et editer un fichier"}),
    helped(row(K::NewTab, {"New tab", "Nouvel onglet"}, "plus", keys::CTRL_T),
           5, {"New tab / close tab", "Nouvel onglet / fermer l'onglet"}),
    helped_part(row(K::CloseTab, {"Close tab", "Fermer l'onglet"}, "x", keys::CTRL_W), 5, 1),
    helped(row(K::Search, {"Search by name/content", "Rechercher par nom/contenu"}, "search", keys::ALT_F7,
               legend(5, {"Search", "Rechercher"})),
           15, {"Search by name/content", "Rechercher par nom/contenu"}),
    row(K::CompressToZip, {"Compress selection to zip", "Compresser la selection en zip"}, "archive", {},
        {.place = P::PaneToolbar, .order = 10, .text = {"Compress selection to ZIP", "Compresser la selection en ZIP"},
         .icon = "archive", .fit = ButtonFit::WideOnly, .separator_after = true}),
    helped(row(K::CompareSync, {"Compare and sync the panes", "Comparer et synchroniser les panneaux"}, "git-compare-arrows",
               keys::CTRL_SHIFT_S,
               {.place = P::ToolbarLeft, .order = 0, .text = {"Compare/sync the panes", "Comparer/synchroniser les panneaux"},
                .icon = "git-compare-arrows"}),
           16, {"Compare/sync the panes", "Comparer/synchroniser les panneaux"}),
    helped(row(K::Undo, {"Undo the last operation", "Annuler la derniere operation"}, "undo-2", keys::CTRL_Z),
           2, {"Undo the last operation (journal)", "Annuler la derniere operation (journal)"}),
    row(K::ShowJournal, {"Operations journal", "Journal des operations"}, "history", {}),
    helped(row(K::AnalyzeDiskUsage, {"Analyze disk usage", "Analyser l'espace disque"}, "hard-drive", keys::CTRL_SHIFT_D),
           17, {"Analyze the current disk's usage", "Analyser l'espace du disque courant"}),
    helped(row(K::RemoteConnection, {"FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"}, "globe", keys::CTRL_N,
               {.place = P::PaneToolbar, .order = 11,
                .text = {"FTP/SFTP/WebDAV connection in this pane", "Connexion FTP/SFTP/WebDAV dans ce panneau"},
                .icon = "globe"}),
           33, {"FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"}),
    helped(row(K::ShowShortcuts, {"Help - Keyboard shortcuts", "Aide - Raccourcis clavier"}, "circle-help", keys::F1,
               {.place = P::Toolbar, .order = 0, .text = {"Help", "Aide"}, .icon = "circle-help"}),
           32, {"This help", "Cette aide"}),
    row(K::SaveLayout, {"Save layout (active session)", "Enregistrer la disposition (session active)"}, "save", {}),
    row(K::TogglePin, {"Pin/unpin the active tab", "Epingler/detacher l'onglet actif"}, "pin", {}),
    helped(zoom_row(K::ZoomIn, {"Zoom in", "Agrandir l'interface"}, "zoom-in", keys::ZOOM_IN, 1),
           35, {"Zoom the interface in/out, actual size", "Agrandir/reduire l'interface, taille reelle"},
           {"Ctrl +/\u2212/0", "Ctrl +/\u2212/0"}),
    zoom_row(K::ZoomOut, {"Zoom out", "Reduire l'interface"}, "zoom-out", keys::ZOOM_OUT, 2),
    zoom_row(K::ZoomReset, {"Actual size", "Taille reelle"}, "undo-2", keys::ZOOM_RESET, 0),
    {.id = K::GoTo},
    {.id = K::SelectTab},

    helped(key(K::OpenPalette, keys::CTRL_K,
               {.place = P::Toolbar, .order = 9, .text = {"Command palette", "Palette de commandes"}, .icon = "search",
                .look = ButtonLook::PaletteBox}),
           1, {"Command palette", "Palette de commandes"}),
    helped_part(first_key(K::PreviousTab, keys::CTRL_SHIFT_TAB), 4, 1),
    helped(first_key(K::NextTab, keys::CTRL_TAB), 4, {"Next / previous tab", "Onglet suivant / precedent"}),
    helped(first_key(K::SwitchPane, keys::TAB), 3, {"Switch active pane", "Changer de panneau actif"}),
    helped(key(K::SessionSlot, keys::SESSION_SLOTS),
           34, {"Recall/save a tab session", "Rappeler/enregistrer une session d'onglets"},
           {"Ctrl+Shift+1\u20269", "Ctrl+Maj+1\u20269"}),
    helped(key(K::Back, keys::ALT_LEFT,
               {.place = P::PaneToolbar, .order = 0, .text = {"Back", "Precedent"}, .icon = "arrow-left"}),
           8, {"Back / forward (history)", "Precedent / suivant (historique)"}),
    helped_part(key(K::Forward, keys::ALT_RIGHT,
               {.place = P::PaneToolbar, .order = 1, .text = {"Forward", "Suivant"}, .icon = "arrow-right"}),
                8, 1),
    key(K::BackspaceKey, keys::BACKSPACE),
    helped(key(K::ParentFolder, keys::LEFT,
               {.place = P::PaneToolbar, .order = 2, .text = {"Parent folder", "Dossier parent"}, .icon = "arrow-up",
                .key_of = K::BackspaceKey}),
           7, {"Parent folder", "Dossier parent"}, {"Backspace / Left arrow", "Retour arriere / Fleche gauche"}),
    key(K::EnterEntry, keys::RIGHT),
    helped(key(K::CursorDown, keys::DOWN),
           6, {"Navigate / open", "Naviguer / ouvrir"}, {"Arrows / Enter", "Fleches / Entree"}),
    key(K::CursorUp, keys::UP),
    key(K::PageDown, keys::PAGE_DOWN),
    key(K::PageUp, keys::PAGE_UP),
    key(K::CursorFirst, keys::HOME),
    key(K::CursorLast, keys::END),
    helped(key(K::ToggleSelect, keys::SPACE_INSERT), 9, {"Select and move down", "Selectionner et descendre"}),
    key(K::OpenCursor, keys::ENTER),
    helped_part(key(K::CreateAndEdit, keys::SHIFT_F4), 19, 1),
    helped(key(K::ToggleQueue, keys::F10), 23, {"Operations queue", "File d'attente des operations"}),
    helped(key(K::SelectAll, keys::CTRL_A), 10, {"Select all", "Tout selectionner"}),
    helped(key(K::CopyToClipboard, keys::CTRL_C), 11, {"Copy / cut / paste", "Copier / couper / coller"}),
    helped_part(key(K::CutToClipboard, keys::CTRL_X), 11, 1),
    helped(key(K::EditPath, keys::CTRL_L), 28, {"Edit the path", "Editer le chemin"}),
    helped(key(K::ClearSelection, keys::ESCAPE), 30, {"Clear selection / filter", "Effacer la selection / le filtre"}),
    helped(key(K::QuickFilter, keys::CTRL_F),
           14, {"Quick search (or just start typing)", "Recherche rapide (ou taper directement)"}),
    {.id = K::ClosePreview, .keys = keys::ESCAPE, .context = KeyContext::Preview},

    button(K::ToggleTheme, {.place = P::Toolbar, .order = 1, .text = {"Switch theme", "Changer de theme"}, .icon = "moon"}),
    button(K::ToggleLanguage,
           {.place = P::Toolbar, .order = 2,
            .text = {"Switch language (French/English)", "Changer de langue (Francais/English)"}, .icon = "languages",
            .look = ButtonLook::Language}),
    button(K::ViewList, {.place = P::Toolbar, .order = 6, .text = {"List view", "Vue liste"}, .icon = "list",
                         .look = ButtonLook::Toggle}),
    button(K::ViewIcons, {.place = P::Toolbar, .order = 5, .text = {"Icons view", "Vue icones"}, .icon = "layout-grid",
                          .look = ButtonLook::Toggle}),
    button(K::ViewLargeIcons,
           {.place = P::Toolbar, .order = 4,
            .text = {"Large icons view (image preview)", "Vue grandes icones (apercu des images)"}, .icon = "grid-2x2",
            .look = ButtonLook::Toggle}),
    button(K::ToggleVerify,
           {.place = P::Toolbar, .order = 8,
            .text = {"Verify after copy: re-reads the destination and compares its SHA-256 hash to the source (~40% more "
                     "time)",
                     "Verifier apres copie : relit la destination et compare son empreinte SHA-256 a la source (~40% de "
                     "temps en plus)"},
            .icon = "shield-check", .look = ButtonLook::Toggle}),
}};

// Being consteval, this can run only in the compiler and costs nothing at run time. Rows left off
// the end are caught too: the array fills them with default commands, whose id is NewFolder, and
// that does not match their index.
consteval bool indexed_by_id(const std::array<Command, COMMAND_COUNT>& commands) {
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i].id != static_cast<K>(i)) return false;
  return true;
}
// A row missing or out of place stops the build.
static_assert(indexed_by_id(COMMANDS));

}  // namespace

// The table has static storage, so the span and any pointer taken from it stay valid for the whole
// program.
std::span<const Command> command_registry() { return COMMANDS; }

// Searches by id instead of indexing, so it also works on a span that is shorter or ordered
// differently from the registry. The returned pointer refers to an element of that span and lives
// no longer than its storage. An id that is absent gives null, so callers must check.
const Command* find_command(std::span<const Command> commands, CommandId id) {
  const auto found = std::ranges::find(commands, id, &Command::id);
  return found == commands.end() ? nullptr : &*found;
}

// The emptiness test must come first: calling an empty std::function throws
// std::bad_function_call.
bool is_enabled(const CommandEnabled& enabled, CommandId id) { return !enabled || enabled(id); }

std::string command_caption(const Command& command) {
  // front() is undefined on an empty span, so commands without keys return early with an empty
  // string.
  return command.keys.empty() ? std::string() : key_caption(command.keys.front(), command.caption_style);
}

// The style comes from the caller; the command's own caption_style is not consulted, unlike in
// command_caption.
std::string key_caption_of(std::span<const Command> commands, CommandId id, std::size_t index,
                           KeyStyle style) {
  const Command* command = find_command(commands, id);
  // The null test has to precede the size test, which dereferences the pointer. The size test also
  // covers commands without keys, where even index 0 is out of range.
  if (command == nullptr || index >= command->keys.size()) return {};
  return key_caption(command->keys[index], style);
}

// The results point into the given commands, so the span's storage must outlive the returned
// vector. Pass a real place: ButtonPlace::None would match the unused button entries.
std::vector<PlacedButton> buttons_at(ButtonPlace place, std::span<const Command> commands) {
  std::vector<PlacedButton> placed;
  // Both loops bind by reference because the addresses are stored; a copy would leave the pointers
  // dangling.
  for (const Command& command : commands)
    for (const CommandButton& button : command.buttons)
      if (button.place == place) placed.push_back({&command, &button});
  // Table order is not drawing order: the legend is gathered as Folder, Batch rename, Recycle bin,
  // Copy, Move, Preview, Search, and sorting by order (3, 6, 4, 1, 2, 0, 5) puts Preview first and
  // Batch rename last. The sort is not stable, so two buttons of one place must not share an order
  // value.
  std::ranges::sort(placed, {}, [](const PlacedButton& p) { return p.button->order; });
  return placed;
}

// Both pointers in placed must be set, as they are in what buttons_at returns. The commands span
// must also contain the command named by key_of, or the caption is empty.
std::string button_key_caption(const PlacedButton& placed, std::span<const Command> commands, KeyStyle style) {
  // The key index applies to whichever command is chosen here. The parent folder button has key_of
  // set to BackspaceKey and key 0, so it names Backspace and not the Left arrow of its own
  // command.
  return key_caption_of(commands, placed.button->key_of.value_or(placed.command->id), placed.button->key, style);
}

}  // namespace bl
