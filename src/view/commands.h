// Owns: the command registry's table, one row per command id that says what the command is:
// its palette label and icon, its keys and where they act, the buttons that stand for it (top
// toolbar, pane toolbar, key legend) with their texts, and its line in the shortcuts window;
// and the captions of its keys.
// Does not: run a command or check whether it is enabled (the application does, as only it
// knows the App), or draw a button (each bar draws the buttons of its place).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/text.h"
#include "view/keys.h"

namespace bl {

// Every command, the index of its row in the registry. Palette rows come first, in the
// palette's order; `GoTo` and `SelectTab` are the palette's rows that carry data, built from
// their sources instead of their registry rows.
enum class CommandId : std::uint8_t {
  NewFolder, NewFile, Rename, BatchRename, DeleteToRecycleBin, DeletePermanently,
  CopyToOtherPane, MoveToOtherPane, Paste, Refresh, ToggleHidden, ToggleSidebar,
  QuickPreview, Edit, NewTab, CloseTab, Search, CompressToZip, CompareSync,
  Undo, ShowJournal, AnalyzeDiskUsage, RemoteConnection, ShowShortcuts,
  SaveLayout, TogglePin, ZoomIn, ZoomOut, ZoomReset,
  GoTo,       // carries `path`
  SelectTab,  // carries `side` and `tab`
  // Keys and buttons without a palette row.
  OpenPalette, PreviousTab, NextTab, SwitchPane, SessionSlot, Back, Forward, BackspaceKey,
  ParentFolder, EnterEntry, CursorDown, CursorUp, PageDown, PageUp, CursorFirst, CursorLast,
  ToggleSelect, OpenCursor, CreateAndEdit, ToggleQueue, SelectAll, CopyToClipboard,
  CutToClipboard, EditPath, ClearSelection, QuickFilter, ClosePreview, ToggleTheme,
  ToggleLanguage, ViewList, ViewIcons, ViewLargeIcons, ToggleVerify,
  Count  // not a command: the number of ids, the size of every table indexed by them
};
inline constexpr std::size_t COMMAND_COUNT = static_cast<std::size_t>(CommandId::Count);

// Where a command's keys act. `Always`: in every mode, before anything else looks at the keys;
// `Preview`: while the quick preview is open; `Panes`: while nothing else has the keyboard.
enum class KeyContext : std::uint8_t { Always, Preview, Panes };

// Where a button stands. `Toolbar`: the top toolbar's right part, laid out from the right edge;
// `ToolbarLeft`: its left part after the application icon; `PaneToolbar`: each pane's
// navigation toolbar; `KeyLegend`: the bottom bar's passive key hints.
enum class ButtonPlace : std::uint8_t { None, Toolbar, ToolbarLeft, PaneToolbar, KeyLegend };

// How a top toolbar button is drawn: an icon, an icon lit while its setting is on, the icon
// and the current language's code, or the search box that opens the palette.
enum class ButtonLook : std::uint8_t { Plain, Toggle, Language, PaletteBox };

// The pane toolbar drops a `WideOnly` button when the row is narrow.
enum class ButtonFit : std::uint8_t { Always, WideOnly };

struct CommandButton {
  ButtonPlace place = ButtonPlace::None;
  std::uint8_t order = 0;  // its place among the buttons of `place`, the first drawn first
  // The tooltip, which the key's caption follows ("Refresh (Ctrl+R)"), or the legend's label;
  // in the pane toolbar "{}" stands for the other pane's name.
  Text text{"", ""};
  const char* icon = "";
  std::uint8_t key = 0;  // which of the command's keys it names
  // The command whose key it names, where that is not its own: the parent-folder button runs
  // a plain go-to-parent and names Backspace, whose command also edits the quick filter.
  std::optional<CommandId> key_of = std::nullopt;
  ButtonLook look = ButtonLook::Plain;
  ButtonFit fit = ButtonFit::Always;
  bool separator_after = false;  // pane toolbar: a separator follows it
};

// The command's line in the shortcuts window (F1). Lines follow their `line` numbers; the
// commands of one line show their keys in `part` order, the line's text is its part 0's, and
// `keys` stands where no key caption says it ("Arrows / Enter").
struct HelpLine {
  std::uint8_t line = 0;  // 0: the command has no line of its own
  std::uint8_t part = 0;
  Text text{"", ""};
  Text keys{"", ""};
};

struct Command {
  CommandId id = CommandId::NewFolder;
  Text label{"", ""};     // the palette row's label
  const char* icon = "";  // the palette row's icon
  bool in_palette = false;
  std::span<const KeyBinding> keys = {};  // the first one is the one shown
  KeyContext context = KeyContext::Panes;
  // Lower ranks' keys are tested first in their context (the order shows when several keys of
  // one frame act, or when only the first may act).
  std::uint8_t key_rank = 1;
  KeyStyle caption_style = KeyStyle::Joined;
  std::array<CommandButton, 2> buttons = {};  // unused ones stand nowhere
  HelpLine help = {};
};

// The registry, indexed by id: palette rows first, in the palette's order.
std::span<const Command> command_registry();

const Command* find_command(std::span<const Command> commands, CommandId id);
// The caption of the command's first key in its style; empty when it has none.
std::string command_caption(const Command& command);
// The caption of the key `index` of the command `id` in `style`; empty when there is none.
std::string key_caption_of(std::span<const Command> commands, CommandId id, std::size_t index,
                           KeyStyle style = KeyStyle::Joined);

// One button of a place and the command it stands for.
struct PlacedButton {
  const Command* command = nullptr;
  const CommandButton* button = nullptr;
};
// The buttons of `place` in their order.
std::vector<PlacedButton> buttons_at(ButtonPlace place, std::span<const Command> commands = command_registry());
// The caption of the key the button names, in `style`; empty when it names none.
std::string button_key_caption(const PlacedButton& placed, std::span<const Command> commands,
                               KeyStyle style = KeyStyle::Joined);

// Whether a command's enabled check passes this frame, as the application answers it (the
// drawing code cannot run the checks, which read the App). Empty: every command is enabled.
using CommandEnabled = std::function<bool(CommandId)>;
bool is_enabled(const CommandEnabled& enabled, CommandId id);

}  // namespace bl
