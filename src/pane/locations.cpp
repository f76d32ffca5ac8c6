// The three kinds of location a tab can be on. A new kind is one more implementation here (and
// its half in src/app/location_actions.cpp), with an alternative in TabLocation.
#include "core/overload.h"
#include "core/paths.h"
#include "pane/location.h"
#include "remote/remote.h"

namespace bl {

namespace {

// Each Text here gives the English wording first and the French second.
constexpr Text READ_ONLY_ARCHIVE{
    "Read-only browsing inside an archive: create/rename/delete is not supported.",
    "Navigation dans une archive en lecture seule : creation/renommage/suppression non pris en charge."};
constexpr Text BATCH_RENAME_LOCAL_ONLY{"Batch rename works on local folders only.",
                                       "Le renommage par lot ne fonctionne que sur les dossiers locaux."};
constexpr Text NO_EMPTY_FILE_ON_SERVER{"A server tab cannot create an empty file.",
                                       "Un onglet serveur ne peut pas creer de fichier vide."};
constexpr Text EDIT_NEW_FILE_LOCAL_ONLY{"Shift+F4: local folder only.", "Maj+F4 : uniquement pour un dossier local."};
// Taking to the clipboard is refused with this short line on the status line, while pasting gets
// the longer text below in a message box.
constexpr Text CLIPBOARD_STATUS{
    "Clipboard not supported for remote/archive locations (use Copy, F5)",
    "Presse-papiers non pris en charge pour les emplacements distants/archives (utilisez Copier, F5)"};
constexpr Text CLIPBOARD_PASTE_REFUSAL{
    "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes.",
    "Presse-papiers non pris en charge pour les emplacements distants/archives. Utilisez Copier (F5) entre les "
    "deux panneaux."};
constexpr Text COMPARE_LOCAL_ONLY{"Compare and sync works on local folders only.",
                                  "La comparaison et la synchronisation ne fonctionnent que sur des dossiers locaux."};
constexpr Text INTO_ARCHIVE_REFUSAL{
    "Cannot copy into an archive (read-only browsing). Use \"Compress\" to create an archive.",
    "Impossible de copier dans une archive (navigation en lecture seule). Utilisez \"Compresser\" pour creer une "
    "archive."};

// The box's title is fixed to ACTION_NOT_ALLOWED; a refusal that needs another title, as NewFile
// on a server does, builds its Refusal by hand.
constexpr Refusal message(Text text) { return {RefusalShown::MessageBox, ACTION_NOT_ALLOWED, text}; }
constexpr Refusal status(Text text) { return {RefusalShown::StatusLine, {"", ""}, text}; }

// What a location off the local disk refuses, whatever it is: everything that hands its
// pseudo-paths to the disk.
std::optional<Refusal> off_disk_refusal(LocationAction action) {
  // Both off-disk kinds call this from their own default case, so a case they handle themselves
  // wins over the one here.
  switch (action) {
    case LocationAction::ClipboardTake: return status(CLIPBOARD_STATUS);
    case LocationAction::Paste: return message(CLIPBOARD_PASTE_REFUSAL);
    case LocationAction::Compare: return message(COMPARE_LOCAL_ONLY);
    case LocationAction::Compress: return status(COMPRESS_REFUSED);
    // A default Refusal is shown Silently, yet it is still a refusal: nullopt here would allow the
    // action.
    case LocationAction::DiskUsage: return Refusal{};
    // NewFolder, Rename and Delete end here for a server tab, which is how they are allowed there.
    default: return std::nullopt;
  }
}

// The last named component; none for a root or a path ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
  const auto parts = path_components(path);
  // The empty check must come first, since back() on an empty list is undefined. A ".." names no
  // folder, so callers fall back to the whole path, the host or an empty title.
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return std::nullopt;
  return parts.back();
}

// Only raises a flag and reads nothing, so asking again before it is taken up adds no second
// request.
void ask_listing(TabState& tab) { tab.listing_asked = true; }

// Kept outside the classes because inside them the one-argument member list_again would hide the
// free function called here.
void arrive_beside(TabState& tab) { list_again(tab, ShownMeanwhile::Loading); }

// The unconfined kind: with no root, navigation never asks it to let the tab go, and every action
// and route is open to it.
class LocalFolderLocation final : public Location {
 public:
  LocationCaps caps() const override {
    // Designated initializers must keep the field order of LocationCaps. The one field left out,
    // read_only, stays false.
    return {.watched = true,
            .kept_in_sessions = true,
            .in_recent_folders = true,
            .on_drive = true,
            .local_transfer_side = true,
            .item_disk_actions = true,
            .can_trash = true,
            .can_preview = true,
            .folder_sizes = true,
            .browse_archives = true,
            .drag_out = true,
            .edit_in_place = true};
  }
  ListingSource listing_source() const override { return ListingSource::Worker; }
  std::optional<Refusal> refusal(LocationAction) const override { return std::nullopt; }
  std::string_view icon() const override { return "folder"; }
  std::string title(const TabState& tab) const override {
    const auto last = last_component(tab.path);
    // A path with no named last component, such as a root, is shown whole.
    return display_line(last ? *last : std::string_view(tab.path));
  }
  std::optional<std::string> root(const TabState&) const override { return std::nullopt; }
  // go_parent and go_to_disk_folder ask this and leave_for only of a location with a root, so here
  // the answers just complete the interface.
  bool leave_root(TabState&) const override { return false; }
  bool leave_for(TabState&, const std::string&) const override { return false; }
  void list_again(TabState& tab) const override { ask_listing(tab); }
  void open_beside(const TabState&, TabState& tab) const override { arrive_beside(tab); }
  TransferPlan sent_to_disk() const override { return TransferRoute::Local; }
  TransferPlan received_from_disk() const override { return TransferRoute::Local; }
};

// A folder on a server, confined to the root stored in the tab's RemoteLocation. Its state is all
// in the tab, so std::get relies on location_of having picked this class by the same variant; on
// another alternative it would throw.
class RemoteFolderLocation final : public Location {
 public:
  // Every capability stays false. With on_drive false, drive_folder gives nothing, so the server
  // path is never taken for one on a drive.
  LocationCaps caps() const override { return {}; }
  ListingSource listing_source() const override { return ListingSource::Server; }
  std::optional<Refusal> refusal(LocationAction action) const override {
    switch (action) {
      case LocationAction::NewFile: return Refusal{RefusalShown::MessageBox, CANNOT_CREATE_FILE, NO_EMPTY_FILE_ON_SERVER};
      case LocationAction::NewFileAndEdit: return status(EDIT_NEW_FILE_LOCAL_ONLY);
      // The plan asks the local disk about every name: a server's items cannot be planned here.
      case LocationAction::BatchRename: return message(BATCH_RENAME_LOCAL_ONLY);
      default: return off_disk_refusal(action);
    }
  }
  std::string_view icon() const override { return "globe"; }
  std::string title(const TabState& tab) const override {
    const RemoteParams& params = std::get<RemoteLocation>(tab.location).params;
    const auto last = last_component(tab.path);
    // A folder named www gives the protocol caption, a space and www; at "/" the host takes the
    // place of the folder name.
    return std::string(protocol_caption(params.protocol)) + " " +
           (last ? display_line(*last) : display_line(params.host));
  }
  std::optional<std::string> root(const TabState& tab) const override {
    return std::get<RemoteLocation>(tab.location).root;
  }
  bool leave_root(TabState&) const override { return false; }
  // The tab stays on its server: go_to_disk_folder then passes the folder to navigate_to, which
  // drops it as outside the root.
  bool leave_for(TabState&, const std::string&) const override { return false; }
  void list_again(TabState& tab) const override { ask_listing(tab); }
  void open_beside(const TabState&, TabState& tab) const override { arrive_beside(tab); }
  TransferPlan sent_to_disk() const override { return TransferRoute::Download; }
  TransferPlan received_from_disk() const override { return TransferRoute::Upload; }
};

// A folder inside a browsed archive, the only kind that lets its tab go. Leaving turns the same
// tab into a local one instead of opening another.
class ArchiveFolderLocation final : public Location {
 public:
  LocationCaps caps() const override { return {.read_only = true}; }
  ListingSource listing_source() const override { return ListingSource::Index; }
  // The six cases here and the five in off_disk_refusal cover the whole of LocationAction, so an
  // archive refuses every action in it.
  std::optional<Refusal> refusal(LocationAction action) const override {
    switch (action) {
      case LocationAction::NewFolder:
      case LocationAction::NewFile:
      case LocationAction::NewFileAndEdit:
      case LocationAction::Rename:
      case LocationAction::Delete:
      case LocationAction::BatchRename: return message(READ_ONLY_ARCHIVE);
      default: return off_disk_refusal(action);
    }
  }
  std::string_view icon() const override { return "file-archive"; }
  std::string title(const TabState& tab) const override {
    const ArchiveView& view = std::get<ArchiveView>(tab.location);
    // At the archive's root the title is the archive file's name, and deeper it is the folder's:
    // photos.zip first, then 2024 once inside that folder.
    const auto last = last_component(same_path(tab.path, view.root) ? std::string_view(view.archive_path)
                                                                    : std::string_view(tab.path));
    return last ? display_line(*last) : std::string();
  }
  std::optional<std::string> root(const TabState& tab) const override { return std::get<ArchiveView>(tab.location).root; }
  // Up from the archive's root is the folder that holds the archive file.
  bool leave_root(TabState& tab) const override {
    const ArchiveView& view = std::get<ArchiveView>(tab.location);
    // For C:/d/photos.zip the tab goes to C:/d. The view must not be used after this call, because
    // leave_for replaces the variant that holds it.
    return leave_for(tab, has_parent(view.archive_path) ? parent_path(view.archive_path) : tab.path);
  }
  // The history holds paths inside the archive only: it goes with it.
  bool leave_for(TabState& tab, const std::string& folder) const override {
    // The path is copied before the location is replaced, as that assignment destroys the
    // ArchiveView.
    tab.path = folder;
    tab.location = LocalFolder{};
    tab.back.clear();
    tab.forward.clear();
    // Nothing is listed here: on true, the caller clears the filter and calls arrive, which asks
    // for the new folder's listing.
    return true;
  }
  void list_again(TabState& tab) const override {
    if (tab.opening) return;  // the directory is still on its way
    list_archive_folder(tab, std::get<ArchiveView>(tab.location));
  }
  // From an archive still being read, the new tab waits for the same read; should the archive
  // fail, it falls back to the folder the archive was entered from.
  void open_beside(const TabState& from, TabState& tab) const override {
    // The fallback is a fresh tab built from the earlier folder's path alone, so that tab's
    // history and selection do not come along.
    if (from.opening)
      tab.opening = std::make_shared<ArchiveOpening>(
          from.opening->read, std::make_unique<TabState>(new_tab_state(from.opening->before->path)));
    // The opening must be set before this, since list_again returns early only when it sees one.
    arrive_beside(tab);
    if (tab.opening) tab.path_text = from.path_text;  // the archive's, not its pseudo-path
  }
  TransferPlan sent_to_disk() const override { return TransferRoute::Extract; }
  // The refusal takes the place of a route, so the caller gets the text to show instead of a copy
  // to start.
  TransferPlan received_from_disk() const override { return TransferRefusal{INTO_ARCHIVE_REFUSAL}; }
};

}  // namespace

const Location& location_of(const TabState& tab) {
  // One stateless object per kind serves all tabs and lives as long as the program, so a reference
  // from here stays valid even after the tab changes kind, as in go_parent.
  static const LocalFolderLocation local;
  static const RemoteFolderLocation remote;
  static const ArchiveFolderLocation archive;
  // std::visit needs a case for each alternative, so a new one in TabLocation does not compile
  // until it is added here. The written return types give the lambdas the common type that visit
  // requires.
  return std::visit(Overload{[](const LocalFolder&) -> const Location& { return local; },
                             [](const RemoteLocation&) -> const Location& { return remote; },
                             [](const ArchiveView&) -> const Location& { return archive; }},
                    tab.location);
}

}  // namespace bl
