// Owns: drawing the two panes (the split of the central panel, tab bar, navigation toolbar, path
// bar, quick-filter bar, details table, icon grids, empty and error views) and the pure functions
// that apply to a pane what those widgets report.
// Does not: act on the application record (the caller applies PaneRequests right after a pane),
// decide how an item click changes the selection (the chrome's item rules), or draw the item menu
// (its `menu_choice` slot is in ItemEvents).
//
// Drawing reads the pane, fills request records and applies at once only what concerns the pane
// itself (tab selection, pins, navigation, sorting); everything else comes back in PaneRequests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "pane/pane.h"
#include "view/commands.h"
#include "view/view.h"

namespace bl {

// ---------------------------------------------------------------------------------------------
// What rows and tiles report in one frame

// The entries of an item's context menu; the byte values are stored nowhere but kept fixed.
enum class ContextAction : std::uint8_t {
  Open = 0,
  Edit = 1,
  Rename = 2,
  Delete = 3,
  Properties = 4,
  ToggleFavorite = 5,
  ExtractHere = 6,
  ExtractTo = 7,
  CompressVideo = 8,
};

// The menu's answer: an index into the tab's entries and the chosen action; `path` names the
// entry the menu was opened on, which the action finds again (the listing may have changed).
struct ContextChoice {
  std::size_t row = 0;
  ContextAction action = ContextAction::Open;
  std::string path = {};
  bool operator==(const ContextChoice&) const = default;
};

// A folder entry (".." included) laid out this frame: dropping dragged files inside its
// rectangle (window points, edges included) moves them into `path`.
struct DropTarget {
  std::string path;
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DropTarget&) const = default;
};

// Indices into the tab's `entries` (never row numbers). A later item of the frame overwrites an
// earlier one. A double click's frame also reports `clicked` for the same item.
struct ItemEvents {
  std::optional<std::size_t> clicked = std::nullopt;
  std::optional<std::size_t> secondary_clicked = std::nullopt;
  std::optional<std::size_t> double_clicked = std::nullopt;
  std::optional<ContextChoice> menu_choice = std::nullopt;
  // The left button went down on this entry (never "..") and moved past the drag threshold.
  std::optional<std::size_t> drag_started = std::nullopt;
  std::vector<DropTarget> drop_targets = {};
};

// Whether Ctrl and Shift were held when the pane began drawing.
struct ItemModifiers {
  bool ctrl = false;
  bool shift = false;
};

// ---------------------------------------------------------------------------------------------
// One pane

using ThumbnailLookup = std::function<std::optional<Texture>(const PaneEntry& entry, int side_px)>;
// Draws the body of the tooltip of the row or tile under the pointer (the tooltip is open).
using HoverTooltip = std::function<void(const PaneEntry& entry)>;

// What a pane is drawn with, lent for one frame.
struct PaneViewInput {
  Side side = Side::Left;
  bool is_active = false;
  bool focus_path_bar = false;  // from take_path_bar_focus
  ViewMode view_mode = ViewMode::List;
  const std::vector<std::string>& favorites;
  ShellIconCache& icons;
  TextureFactory& textures;
  // The folder-size cache: asking may start a computation; empty knows no size.
  FolderSizeLookup folder_size = nullptr;
  std::uint64_t folder_sizes_version = 0;  // raised when an answer of `folder_size` may have changed
  // The thumbnail of a file at a side in pixels once it is made; asking may start it.
  ThumbnailLookup thumbnail = nullptr;
  // The tooltip of every row and tile; none: no tooltip.
  HoverTooltip hover_tooltip = nullptr;
  // How much narrower the other pane is: the toolbar is laid out for that width, so both panes
  // drop the same buttons.
  float other_narrower_by = 0;
};

struct PaneMessage {
  std::string title;
  std::string text;
  bool operator==(const PaneMessage&) const = default;
};

// What only the application can apply, right after the pane, in field order.
struct PaneRequests {
  bool activate = false;               // the pane becomes the active side
  // The registry command of a clicked button; runs on the active side (after `activate`).
  std::optional<CommandId> command = std::nullopt;
  std::optional<PaneMessage> message = std::nullopt;  // replaces whatever dialog is open
  // Enter in the path field: the path typed (trimmed), asked of the disk off the frame and then
  // handed to submit_path.
  std::optional<std::string> path_entered = std::nullopt;
  ItemEvents items;                    // for the item rules, with the modifiers below
  ItemModifiers modifiers;
};

// Draws one pane into the rest of the current window's content region.
void draw_pane(Pane& pane, const PaneViewInput& in, PaneRequests& out);

// Whether the path field of `side` takes the keyboard focus this frame; the request is used once.
bool take_path_bar_focus(std::optional<Side>& focus, Side side);

// The index of the favourite that is the same path as `path`, if any (rows star it, the item
// menu offers to add or remove it).
std::optional<std::size_t> favorite_index(const std::vector<std::string>& favorites, std::string_view path);

// ---------------------------------------------------------------------------------------------
// The central panel: the left pane as a resizable strip, the right pane in what remains

struct PaneSplit {
  float min = 0, max = 0;  // the left pane's allowed width, points
  float width = 0;         // its width this frame
  bool resizable = false;
};
// For `available` points: the range [220, max(available - 220, 220)]; the remembered width, or
// max(available / 2, 200), clamped into it.
PaneSplit split_central(float available, std::optional<float> remembered);

// Lays both panes out in the current window's content region; `draw_side` draws one pane (and
// applies its requests) inside the area prepared for it, told how much narrower the other pane
// is (0 when it is not). The left width is kept in ImGui's state.
void central_panel(const std::function<void(Side, float other_narrower_by)>& draw_side);

// ---------------------------------------------------------------------------------------------
// Tab bar

struct TabBarRequests {
  std::optional<std::size_t> select = std::nullopt;
  std::optional<std::size_t> toggle_pin = std::nullopt;
  std::optional<std::size_t> close = std::nullopt;
  bool pane_clicked = false;
  bool on_tab_button = false;  // the pointer is on a tab's pin or close button, which keep the active side
};

enum class TabClose : std::uint8_t { Closed, Missing, Pinned, LastTab };
// Closes tab `index` unless it is missing, pinned or the pane's only tab. The active index keeps
// its number (so the tab after a closed active tab becomes active), capped at the last tab.
TabClose close_tab_in(Pane& pane, std::size_t index);

// Applies select, toggle_pin and close in that order (indices out of range are ignored);
// returns whether the pane becomes the active side.
bool apply_tab_bar_requests(Pane& pane, const TabBarRequests& requests);

// ---------------------------------------------------------------------------------------------
// Path bar

// Submits the typed path, `folder` telling whether it is an existing folder (links followed):
// a folder is navigated to; anything else puts the tab's location back into the field and gives
// the "Path not found" message.
std::optional<PaneMessage> submit_path(TabState& tab, std::string_view typed, bool folder);

// ---------------------------------------------------------------------------------------------
// Details table

// A header click: the same column flips the order, another sorts ascending; then re-lists.
void apply_sort(TabState& tab, SortColumn column);

// A local tab sorted by size: asks the size of every folder (never "..") and re-sorts the entries
// stably with the known sizes (0 while unknown), keeping the cursor on its entry. Other tabs keep
// their order. Nothing is asked or sorted again while the rows and `sizes_version` stay.
void sort_by_folder_sizes(TabState& tab, const FolderSizeLookup& folder_size, std::uint64_t sizes_version);

// The entries the quick filter lets through, in listing order (row r shows entry [r]). While the
// filter text is empty that is every entry, and no list is built: long listings stay cheap. A
// filtered list lives in the tab's filter index.
struct VisibleEntries {
  std::span<const std::size_t> filtered = {};
  std::optional<std::size_t> all = std::nullopt;  // every entry of a listing this long
  std::size_t size() const { return all ? *all : filtered.size(); }
  bool empty() const { return size() == 0; }
  std::size_t operator[](std::size_t row) const { return all ? row : filtered[row]; }
};
VisibleEntries visible_rows(TabState& tab);

// The row showing the cursor entry among the visible entries; none when it is filtered out.
std::optional<std::size_t> cursor_row(const TabState& tab, const VisibleEntries& visible);

// ---------------------------------------------------------------------------------------------
// Icon grid

struct TileGeometry {
  float icon = 0;  // side of the icon area, points
  float width = 0;
  float height = 0;
  bool large = false;  // thumbnails (LargeIcons)
};
inline constexpr TileGeometry ICON_TILES{32, 92, 70, false};
inline constexpr TileGeometry LARGE_ICON_TILES{112, 132, 152, true};

struct GridLayout {
  std::size_t columns = 1;
  std::size_t rows = 0;
  float pitch = 0;           // tile height plus the vertical item spacing
  float content_height = 0;  // rows * pitch - spacing, never below 0
};
GridLayout grid_layout(float available_width, std::size_t count, const TileGeometry& tile, float spacing);

// The rows [first, end) that meet the view from `top` to `bottom` (content coordinates); near
// the end the same number of rows is kept, ending at the last row.
struct RowSpan {
  std::size_t first = 0;
  std::size_t end = 0;
};
RowSpan grid_rows_in_view(float top, float bottom, float pitch, std::size_t rows);

// Where the parts of a tile lie, from the tile's top-left corner, points.
struct TileParts {
  float icon_left = 0, icon_top = 0;
  float name_left = 0, name_top = 0, name_width = 0, name_height = 0;
};
TileParts tile_parts(const TileGeometry& tile);

}  // namespace bl
