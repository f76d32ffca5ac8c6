// Owns: the record of one command of the command registry (id, labels, keys, where its keys
// act, its enabled check and its action) and the captions of its keys; does not: hold the
// registry itself or run a command (the application does, as only it knows the App).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/text.h"
#include "view/keys.h"

namespace bl {

struct App;
// What a command acts on; defined by the application.
struct CommandFrame;

// Every command. The palette shows the ones its registry row marks; `GoTo` and `SelectTab`
// are the palette's rows that carry data and have no registry row.
enum class PaletteCommandKind : std::uint8_t {
  NewFolder, NewFile, Rename, BatchRename, DeleteToRecycleBin, DeletePermanently,
  CopyToOtherPane, MoveToOtherPane, Paste, Refresh, ToggleHidden, ToggleSidebar,
  QuickPreview, Edit, NewTab, CloseTab, Search, CompressToZip, CompareSync,
  AnalyzeDiskUsage, RemoteConnection, ShowShortcuts, Undo, ShowJournal,
  GoTo,       // carries `path`
  SelectTab,  // carries `side` and `tab`
  SaveLayout, TogglePin, ZoomIn, ZoomOut, ZoomReset,
  // Keys and buttons without a palette row.
  OpenPalette, SwitchPane, NextTab, PreviousTab, SessionSlot, Back, Forward, BackspaceKey,
  ParentFolder, EnterEntry, CursorDown, CursorUp, PageDown, PageUp, CursorFirst, CursorLast,
  ToggleSelect, OpenCursor, CreateAndEdit, ToggleQueue, SelectAll, CopyToClipboard,
  CutToClipboard, EditPath, ClearSelection, QuickFilter, ClosePreview, ToggleTheme,
  ToggleLanguage, ViewList, ViewIcons, ViewLargeIcons, ToggleVerify,
};

// Where a command's keys act. `Always`: in every mode, before anything else looks at the keys;
// `Preview`: while the quick preview is open; `Panes`: while nothing else has the keyboard.
enum class KeyContext : std::uint8_t { Always, Preview, Panes };

struct Command {
  PaletteCommandKind id = PaletteCommandKind::NewFolder;
  Text label{"", ""};     // the palette row's label
  const char* icon = "";  // the palette row's icon
  bool in_palette = false;
  std::span<const KeyBinding> keys = {};  // the first one is the one shown
  KeyContext context = KeyContext::Panes;
  // Lower ranks' keys are tested first in their context (the order shows when several keys of
  // one frame act, or when only the first may act).
  std::uint8_t key_rank = 1;
  KeyStyle caption_style = KeyStyle::Joined;
  // None: always enabled. A key of a disabled command is used up and does nothing.
  bool (*enabled)(const App&) = nullptr;
  void (*run)(const CommandFrame&, int arg) = nullptr;
};

// Whether a command's enabled check passes this frame, as the application answers it (the
// chrome cannot run the checks, which read the App). Empty: every command is enabled.
using CommandEnabled = std::function<bool(PaletteCommandKind)>;
bool is_enabled(const CommandEnabled& enabled, PaletteCommandKind id);

const Command* find_command(std::span<const Command> commands, PaletteCommandKind id);
// The caption of the command's first key in its style; empty when it has none.
std::string command_caption(const Command& command);
// The caption of the key `index` of the command `id` in `style`; empty when there is none.
std::string key_caption_of(std::span<const Command> commands, PaletteCommandKind id, std::size_t index,
                           KeyStyle style = KeyStyle::Joined);

}  // namespace bl
