// Owns: the keyboard shortcuts, About and session name dialog bodies, the sessions bar, the item
// context menu and the menu item widget both menus are made of; does not: act on the application
// (bodies fill the dialog outcome, the bar and the menu fill request records the caller applies).
//
// Drawing functions run inside an ImGui frame; this header itself does not include imgui.h.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/chrome.h"
#include "view/commands.h"
#include "config/config.h"
#include "core/text.h"
#include "pane/pane.h"
#include "view/pane_view.h"
#include "view/view.h"

namespace bl {

// ---------------------------------------------------------------------------------------------
// Keyboard shortcuts window

struct ShortcutLine {
  std::string keys;
  const char* description;
};
// The rows of the help in display order and the current language, their keys as the
// registry `commands` binds them.
std::vector<ShortcutLine> shortcut_lines(std::span<const Command> commands);

// The body of the keyboard shortcuts dialog: Close closes it, About switches to the About window.
void shortcuts_window(DialogOutcome& out, std::span<const Command> commands);

// ---------------------------------------------------------------------------------------------
// About window

struct LicenceRow {
  std::string what;
  std::string licence;
};
// What ships with the program and under which licence, in display order, in the shown language.
std::vector<LicenceRow> shipped_licences();

// What the About window asks of its caller besides closing.
struct AboutRequests {
  bool hide_changed = false;                    // the check box changed the flag: save it now
  std::optional<std::string> open_link = std::nullopt;  // the web address clicked
};

// The logo's texture and the size of the picture, which lies in its top left.
struct AboutLogo {
  Texture texture = {};
  int width = 0;
  int height = 0;
  bool operator==(const AboutLogo&) const = default;
};

// The body of the About dialog; `hide_on_startup` is the check box's value, `logo` the logo
// (about_logo).
AboutRequests about_window(DialogOutcome& out, bool& hide_on_startup, const AboutLogo& logo);

// The logo, made from the built-in image the first time, in a texture of power-of-two sides
// (padded_to_power_of_two), and kept in `slot` after that. An image that cannot be made gives a
// 1 x 1 transparent texture instead.
AboutLogo about_logo(std::optional<AboutLogo>& slot, TextureFactory& textures);
// The built-in logo as pixels, 600 x 132.
Result<RgbaImage> about_logo_image();

// ---------------------------------------------------------------------------------------------
// Menus

// One menu row: the icon at 14 points and the label, then the hint (if any) in the monospace face;
// the whole row is one clickable area, and a click closes the menu it is in.
Response menu_item_button(const ThemeColors& colors, std::string_view icon, std::string_view label,
                          std::optional<std::string_view> hint = std::nullopt);

// What the item menu is built from: the entry it was opened on and the tab that lists it.
struct ItemMenuInput {
  std::string extension;  // lower case
  bool is_dir = false;
  bool is_favorite = false;
  bool off_disk = false;        // the tab's location is not the local disk (a server, an archive)
  bool rename_refused = false;  // the tab's location refuses Rename
  bool delete_refused = false;  // and Delete
};

// A line of the item menu: an entry (with its action) or a separator (none).
using ItemMenuLine = std::optional<ContextAction>;
// The menu's lines for that entry, in display order, leaving out the entries whose work is not
// built into the program yet.
std::vector<ItemMenuLine> item_menu_lines(const ItemMenuInput& input);

// Draws the open item menu's entries, their key hints as the registry `commands` binds them, an
// entry whose command is disabled greyed; a click writes (row, action) into `choice`.
void build_item_menu(const ThemeColors& colors, std::size_t row, const ItemMenuInput& input,
                     std::span<const Command> commands, std::optional<ContextChoice>& choice,
                     const CommandEnabled& enabled = nullptr);

// The item menu of one pane, after the pane is drawn: a secondary click on an entry other than
// ".." opens it beside the pointer; while it is open it is drawn for the entry it was opened on
// and its choice goes into `events.menu_choice`.
void item_context_menu(Side side, const TabState& tab, const std::vector<std::string>& favorites,
                       std::span<const Command> commands, ItemEvents& events, const CommandEnabled& enabled = nullptr);

// ---------------------------------------------------------------------------------------------
// Sessions bar and session name dialog

// What the sessions bar asked for in one frame; the frame step applies it right after the bar.
struct SessionBarRequests {
  std::optional<std::size_t> open = std::nullopt;    // a session tab was clicked
  bool create = false;                                // the "+" button
  bool save = false;                                  // "Save layout"
  std::optional<std::size_t> rename = std::nullopt;  // Rename in a tab's menu
  std::optional<std::size_t> remove = std::nullopt;  // Delete in a tab's menu
};

// One tab per used slot among the first nine, the "+" button and, at the right end, "Save layout"
// (disabled without an active session). `active` is the active session's slot, if any.
void sessions_bar(std::span<const std::optional<TabSession>> sessions, std::optional<std::size_t> active,
                  const ThemeColors& colors, SessionBarRequests& requests);

// The body of the session name dialog: confirming stores a SaveSession request with the name as
// typed.
void session_name_dialog(DialogOutcome& out, Dialog::SessionName& dialog);

}  // namespace bl
