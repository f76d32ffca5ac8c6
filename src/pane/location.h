// Owns: the location interface: what a tab asks of where it is (a folder of the local disk, a
// folder on a server, a folder inside a browsed archive), one implementation per kind, with the
// refusals each kind gives, in one place.
// Does not: act on the App record (src/app's location actions carry out what needs it), draw,
// or read a folder itself (listing.cpp and the workers do).
#pragma once
#include "core/text.h"
#include "pane/pane.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bl {

// What a location lets its tab do.
struct LocationCaps {
  // Its folder follows the disk: watched, and listed again after a change made or synced there.
  bool watched = false;
  bool kept_in_sessions = false;      // the tab is stored with the session and restored
  bool in_recent_folders = false;     // its back history offers recent folders
  bool on_drive = false;  // its folder lies on a drive: shown with its free space, matched to favourites
  // A copy between it and another location is planned by the other's route to or from the disk.
  bool local_transfer_side = false;
  // Its items' paths are handed to the disk's tools: extracted, converted by ffmpeg, made favourites.
  bool item_disk_actions = false;
  bool read_only = false;    // nothing is made, renamed or deleted in it: shown as such
  bool can_trash = false;    // a delete may go to the Recycle Bin; otherwise it is permanent
  bool can_preview = false;  // thumbnails and previews read its files
  bool folder_sizes = false;  // its folders' sizes are measured (and forgotten when they change)
  bool browse_archives = false;  // an archive file in it opens as a folder in the tab
  bool drag_out = false;         // its items can be dragged to other programs
  bool edit_in_place = false;    // the editor opens its files where they are, not a private copy
};

// Where a location's rows come from: a worker listing the disk (with entry updates and a fallback
// when the folder goes), the server, or the index read when an archive was opened, which no
// change made since alters.
enum class ListingSource : std::uint8_t { Worker, Server, Index };

// The actions a kind of location may refuse.
enum class LocationAction {
  NewFolder,
  NewFile,
  NewFileAndEdit,  // Shift+F4: the new file opens in the editor
  Rename,
  Delete,
  BatchRename,
  ClipboardTake,
  Paste,
  Compare,
  Compress,
  DiskUsage,
};

// How a refusal is told: in the message box under its title, on the status line, or not at all.
enum class RefusalShown { MessageBox, StatusLine, Silently };
struct Refusal {
  RefusalShown shown = RefusalShown::Silently;
  Text title{"", ""};
  Text text{"", ""};
};

// What F5 (copy) or F6 (move) becomes between the source and destination tabs.
enum class TransferRoute { Local, Upload, Download, Extract };
struct TransferRefusal {
  Text text;
};
using TransferPlan = std::variant<TransferRoute, TransferRefusal>;

inline constexpr Text ACTION_NOT_ALLOWED{"Action not allowed", "Action impossible"};
inline constexpr Text CANNOT_CREATE_FILE{"Cannot create file", "Creation du fichier impossible"};

class Location {
 public:
  virtual ~Location() = default;
  virtual LocationCaps caps() const = 0;
  virtual ListingSource listing_source() const = 0;
  // Why this kind refuses `action`; none when it allows it.
  virtual std::optional<Refusal> refusal(LocationAction action) const = 0;
  // The icon before the tab's title in the tab bar.
  virtual std::string_view icon() const = 0;
  // The tab's label in the tab bar and the palette.
  virtual std::string title(const TabState& tab) const = 0;
  // The root the tab never leaves; none for a local folder.
  virtual std::optional<std::string> root(const TabState& tab) const = 0;
  // Going up from the tab's root: true when the location let the tab go (it is then another
  // kind, its history dropped), false when the root stays.
  virtual bool leave_root(TabState& tab) const = 0;
  // Going to `folder` of the local disk, outside the root (a typed path, a favourite): true
  // when the location let the tab go there (as for leave_root), false when it stays.
  virtual bool leave_for(TabState& tab, const std::string& folder) const = 0;
  // Carries out list_again: a local or remote folder is asked for (`listing_asked`), which the
  // frame takes up on a worker through the location's actions while the tab is shown; a browsed
  // archive's folder is built at once from the directory read when it was opened.
  virtual void list_again(TabState& tab) const = 0;
  // A new tab beside `from` (of this location), on its folder, arrives there.
  virtual void open_beside(const TabState& from, TabState& tab) const = 0;
  // What a copy from here into a local folder becomes, and from a local folder into here.
  virtual TransferPlan sent_to_disk() const = 0;
  virtual TransferPlan received_from_disk() const = 0;
};

// The implementation of the tab's kind of location.
const Location& location_of(const TabState& tab);
inline LocationCaps caps_of(const TabState& tab) { return location_of(tab).caps(); }
inline bool listed_in_background(const TabState& tab) {
  return location_of(tab).listing_source() == ListingSource::Worker;
}
// The tab's folder when it lies on a drive: pseudo-paths of remote and archive tabs lie on no
// drive and match no favourite.
inline std::optional<std::string_view> drive_folder(const TabState& tab) {
  if (!caps_of(tab).on_drive) return std::nullopt;
  return tab.path;
}
inline std::optional<Refusal> refusal_of(const TabState& tab, LocationAction action) {
  return location_of(tab).refusal(action);
}

}  // namespace bl
