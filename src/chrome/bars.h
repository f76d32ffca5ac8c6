// Owns: the three bars around the panes (the top toolbar, the sidebar with favourites and
// drives, the bottom bar with the key legend, counts, free space, status and zoom buttons) and
// the texts and rules they show; does not: change the application (each bar fills a request
// record that its caller carries out right after).
//
// Drawing functions run inside an ImGui window; this header itself does not include imgui.h.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "view/commands.h"
#include "config/config.h"
#include "pane/drives.h"
#include "pane/location.h"
#include "view/view.h"

namespace bl {

// ---------------------------------------------------------------------------------------------
// Shared by the bars

// The drive whose root holds `folder` (the deepest such root), or none.
const DriveInfo* drive_holding(std::string_view folder, std::span<const DriveInfo> drives);
// "{free} free of {total}" / "{free} libres sur {total}".
std::string drive_space_label(const DriveInfo& drive);

// ---------------------------------------------------------------------------------------------
// Top toolbar

struct ToolbarInput {
  Theme theme = Theme::Dark;
  Language lang = Language::Fr;
  std::optional<Texture> app_icon = {};  // drawn at 18 points; none leaves its place empty
  std::span<const Command> commands = command_registry();  // the buttons and the keys they name
  CommandEnabled enabled = nullptr;  // a button whose command is disabled is drawn greyed
  std::function<bool(CommandId)> setting_on = nullptr;  // a toggle is lit while its setting is on
};

// The command of the clicked button. The palette box gives `OpenPalette`, which then opens the
// palette even over a tool window (unlike Ctrl+K): the box is never disabled.
struct ToolbarRequest {
  std::optional<CommandId> clicked;
};

// The application icon, a separator and the compare button on the left; on the right, from the right edge, help, theme, language,
// sidebar, the three view modes, hidden files, verify after copy and the palette box.
void toolbar_panel(const ToolbarInput& in, const ThemeColors& colors, ToolbarRequest& out);
// The application icon's pixels, 32 x 32.
Result<RgbaImage> app_icon_image();

// ---------------------------------------------------------------------------------------------
// Sidebar

struct SidebarInput {
  std::span<const std::string> favorites;
  std::span<const RemoteFavorite> remote_favorites;
  std::span<const DriveInfo> drives;
  std::optional<std::string_view> active_folder;  // drive_folder of the active tab
};

struct SidebarAction {
  struct Navigate {
    std::string path;
    bool operator==(const Navigate&) const = default;
  };
  struct RemoveFavorite {
    std::size_t index = 0;  // into `favorites`, checked when carried out
    bool operator==(const RemoveFavorite&) const = default;
  };
  struct AnalyzeDisk {
    std::string path;  // the drive's root
    bool operator==(const AnalyzeDisk&) const = default;
  };
  struct ConnectRemote {
    std::size_t index = 0;  // into `remote_favorites`, checked when carried out
    bool operator==(const ConnectRemote&) const = default;
  };
  struct RemoveRemoteFavorite {
    std::size_t index = 0;
    bool operator==(const RemoveRemoteFavorite&) const = default;
  };
  std::variant<Navigate, RemoveFavorite, AnalyzeDisk, ConnectRemote, RemoveRemoteFavorite> value;
  bool operator==(const SidebarAction&) const = default;
};

// "Favorites" with the favourite folders and the saved connections, and "This computer" with the drives, in a scroll area
// filling the panel. A later request of the frame replaces an earlier one.
void sidebar_panel(const SidebarInput& in, const ThemeColors& colors, std::optional<SidebarAction>& out);

// The drive's label, two spaces and its root without trailing "/" ("/" itself stays).
std::string drive_row_label(const DriveInfo& drive);
// 1 - free / total within 0 to 1; 0 when the total is not known.
double drive_used_fraction(const DriveInfo& drive);
// Danger above 85 % used, accent up to it.
Rgba usage_bar_colour(double used_fraction, const ThemeColors& colors);

// ---------------------------------------------------------------------------------------------
// Bottom bar

enum class ZoomRequest : std::uint8_t { In = 0, Out = 1, Reset = 2 };

// A server file on its way, shown until it has arrived; a cancellable one has a Cancel button.
struct BarTransfer {
  std::string_view text;
  bool cancellable = false;
};

struct BottomBarInput {
  const TabState& tab;  // the active tab
  std::span<const DriveInfo> drives;
  float scale = 1.0f;
  std::optional<std::string_view> status;  // shown while present
  std::span<const Command> commands;        // the registry: the legend's keys
  std::optional<BarTransfer> transfer;
  FolderSizeLookup folder_size = nullptr;  // the known totals of folders; none asks nothing
};

struct BottomBarRequest {
  std::optional<ZoomRequest> zoom = {};  // a zoom button was clicked
  bool cancel_transfer = false;     // the transfer's Cancel
};

// The key legend on the left; on the right, from the right edge, the zoom buttons, the version,
// the free space of the tab's drive, the counts, the status message and the transfer on its way.
void fkey_bar(const BottomBarInput& in, const ThemeColors& colors, BottomBarRequest& out);

// Over every row but "..": "{n} / {total} selected - {size}" while some listed row an action
// would take is selected (under the quick filter, the rows it shows), else "{total} item(s) -
// {size of the files}". A selected folder counts its total once `folder_size` knows it, its own
// entry's size until then. While the rows are on their way, "Loading…": never a count of 0.
std::string tab_counts_label(const TabState& tab, const FolderSizeLookup& folder_size = nullptr);
// The free space of the drive holding the tab's local folder; none off every drive.
std::optional<std::string> tab_free_space_label(const TabState& tab, std::span<const DriveInfo> drives);
// The zoom in per cent, rounded half away from zero ("125%", French "125\u00a0%"); 0 for NaN.
std::string zoom_percent_label(float scale);
bool zoom_in_enabled(float scale);
bool zoom_out_enabled(float scale);

}  // namespace bl
