// What each kind of location does for the application. A new kind is one more implementation
// here, beside its pane half in src/pane/locations.cpp.
#include "app/location_actions.h"

#include "app/archive_actions.h"
#include "app/features/editor.h"
#include "app/file_ops.h"
#include "app/open_entry.h"
#include "app/remote_actions.h"
#include "app/remote_tasks.h"
#include "briskops/delete_restore.h"
#include "core/host.h"
#include "core/overload.h"
#include "core/paths.h"
#include "platform/local_fs.h"

#include <fmt/format.h>

namespace bl {

namespace {

constexpr Text CANNOT_DELETE{"Cannot delete", "Suppression impossible"};

OperationKind copy_or_move(bool is_move) { return is_move ? OperationKind::Move : OperationKind::Copy; }

// Where the tab an action was made in stands, so that its follow-up finds it again.
struct TabPlace {
  std::size_t side = 0;
  std::size_t index = 0;
};
std::optional<TabPlace> place_of(const App& app, const TabState& tab) {
  for (std::size_t side = 0; side < app.panes.size(); ++side)
    for (std::size_t index = 0; index < app.panes[side].tabs.size(); ++index)
      if (&app.panes[side].tabs[index] == &tab) return TabPlace{side, index};
  return std::nullopt;
}

// The tab, when it still shows the made or renamed item's folder, is listed again on a worker;
// the cursor goes to the item when its rows arrive.
void relist_and_focus(App& app, std::optional<TabPlace> place, const std::string& path) {
  if (!place || place->index >= app.panes[place->side].tabs.size()) return;
  TabState& tab = app.panes[place->side].tabs[place->index];
  if (!caps_of(tab).watched || !same_path(tab.path, parent_path(path))) return;
  list_changed_folder(app, tab);
  focus_entry(tab, path);
}

// `change` (the one system call) runs on a worker; once it has succeeded, the tab it was made
// in is listed again and `done` records it.
template <class Done>
void change_on_disk(App& app, const TabState& tab, Text failure_title, std::function<Status()> change,
                    std::string path, Done done) {
  start_disk_task(app, std::move(change),
                  [failure_title, place = place_of(app, tab), path = std::move(path), done](App& app, Status made) {
                    if (!made) return show_message_dialog(app, tr(failure_title), made.error());
                    relist_and_focus(app, place, path);
                    done(app);
                  },
                  {.writes_journal = true});
}

// What a listing step asks of the host, merged into the frame's: the earliest look, and a frame
// only when rows changed.
void take_step(LogicFrame& frame, const ListingStep& step) {
  if (step.check_after) frame.check_after = frame.check_after ? std::min(*frame.check_after, *step.check_after) : *step.check_after;
  frame.redraw = frame.redraw || step.redraw;
}

// The shown local folder is listed on a worker when asked, when it changed on disk, when an
// untrusted folder is due for its poll, or when the window shows again; while the window is
// hidden only what is asked, and what the watcher reports is kept for when it shows.
void keep_local_folder_listed(App& app, Side side, LogicFrame& frame) {
  BackgroundListing& listing = app.listings[static_cast<std::size_t>(side)];
  const std::string& folder = *(side == Side::Left ? frame.left : frame.right);
  std::function<void()> wake;
  // A worker's answer is looked at first; only what it changes is drawn.
  if (FrameHost* host = app.context.host) wake = [host] { host->check_after(std::chrono::milliseconds(0)); };
  const bool trusted = watcher_trusted(app.folder_watch, folder, app.drives.list);
  ChangeSource source = trusted ? ChangeSource::Watcher : ChangeSource::Polling;
  bool changed = listing.changed_on_disk || (!trusted && !frame.previously_visible);
  if (frame.hidden) {
    // Collect what arrives, start nothing and schedule no poll.
    changed = false;
    source = ChangeSource::Watcher;
  }
  const ListingStep step = background_listing_step(listing, active_tab_mut(pane(app, side)), app.config.show_hidden,
                                                   changed, source, frame.now);
  settle_fallback(listing, pane(app, side));
  if (step.folder_changed) {
    listing.changed_on_disk = false;
    forget_changes(app.folder_watch, folder);
  }
  if (step.started) listing.changed_on_disk = false;
  take_step(frame, step);
  std::vector<std::string>& entries = side == Side::Left ? frame.left_entries : frame.right_entries;
  if (frame.hidden) {
    // Kept for when the window shows again; past a re-listing's worth, the folder is re-listed then.
    listing.changed_names.insert(listing.changed_names.end(), entries.begin(), entries.end());
    if (listing.changed_names.size() > MAX_CHANGED_ENTRIES) {
      listing.changed_names.clear();
      listing.changed_on_disk = true;
    }
    return;
  }
  take_step(frame, entry_update_step(listing, active_tab_mut(pane(app, side)), std::move(entries),
                                     app.config.show_hidden, frame.now, wake));
}

// A tab off the local disk: the side's local listing in flight is abandoned with the folder it
// was for, and a listing asked is carried out by `list`.
template <class List>
void keep_listed_off_disk(App& app, Side side, List list) {
  app.listings[static_cast<std::size_t>(side)] = BackgroundListing{};
  TabState& shown = active_tab_mut(pane(app, side));
  if (std::exchange(shown.listing_asked, false)) list(shown);
}

class LocalFolderActions final : public LocationActions {
 public:
  Status new_folder(App& app, TabState& tab, const std::string& name) const override {
    std::string path = join_path(tab.path, name);
    change_on_disk(app, tab, CANNOT_CREATE_FOLDER, [path] { return create_folder(path); }, path, [path](App& app) {
      push_journal_entry(app.ops, new_folder_journal_entry(path, app.context.clock.now()));
    });
    return {};
  }
  Status new_file(App& app, Side side, TabState& tab, const std::string& name, bool edit) const override {
    std::string path = join_path(tab.path, name);
    change_on_disk(app, tab, CANNOT_CREATE_FILE, [path] { return create_empty_file(path); }, path, [path, side, edit](App& app) {
      push_journal_entry(app.ops, JournalEntry{.title = tr("New file", "Nouveau fichier"),
                                               .detail = path,
                                               .action = {JournalAction::CreateFile{path}},
                                               .created_at = app.context.clock.now()});
      if (edit) edit_item(app, side, path);
    });
    return {};
  }
  Status rename(App& app, TabState& tab, const std::string& path, const std::string& name) const override {
    std::string target = join_path(parent_path(path), name);
    if (same_path(target, path)) return {};  // the unchanged name
    change_on_disk(app, tab, CANNOT_RENAME, [path, target] { return rename_no_replace_status(path, target); }, target,
                   [path, target](App& app) {
                     push_journal_entry(app.ops, rename_journal_entry(path, target, app.context.clock.now()));
                   });
    return {};
  }
  // The journal's and the keys' copies of the paths are made on a worker.
  void remove(App& app, const TabState&, std::vector<std::string> paths, bool permanent) const override {
    std::string label =
        fmt::format(fmt::runtime(tr("Delete {} item(s)", "Supprimer {} element(s)")), paths.size());
    enqueue_planned_op(
        app,
        [label = std::move(label), paths = std::move(paths), permanent,
         mounts = current_mounts(app)]() mutable -> Result<LocalOpPlan> {
          const DeleteMode mode = permanent ? DeleteMode::Permanent : DeleteMode::ToRecycleBin;
          PendingJournal note{PendingJournal::Delete{permanent, paths}};
          std::vector<std::string> keyed = paths;
          return plan_local_op(OperationKind::Delete, std::move(label), std::move(keyed), mounts, std::move(note),
                               [paths = std::move(paths), mode]() mutable { return start_delete_job(std::move(paths), mode); });
        },
        CANNOT_DELETE);
  }
  // A local file is its own copy.
  void open_copy(App& app, Side side, const TabState&, const std::string& path,
                 CopyUse use) const override {
    if (use == CopyUse::Edit) return edit_item(app, side, path);
    launch_file(app, path);
  }
  void send_to_disk(App& app, const TabState&, std::vector<std::string> targets, const std::string& destination,
                    bool is_move) const override {
    enqueue_checked_copy_move(app, copy_or_move(is_move), std::move(targets), destination);
  }
  void receive_from_disk(App& app, const TabState& tab, std::vector<std::string> sources,
                         bool is_move) const override {
    enqueue_copy_move(app, copy_or_move(is_move), std::move(sources), tab.path);
  }
  void keep_listed(App& app, Side side, LogicFrame& frame) const override { keep_local_folder_listed(app, side, frame); }
};

const RemoteLocation& remote_location(const TabState& tab) { return std::get<RemoteLocation>(tab.location); }

class RemoteFolderActions final : public LocationActions {
 public:
  Status new_folder(App& app, TabState& tab, const std::string& name) const override {
    return remote_new_folder(app, remote_location(tab), tab, name, CANNOT_CREATE_FOLDER);
  }
  // Refused before its dialog opens: a server has no empty-file action.
  Status new_file(App&, Side, TabState&, const std::string&, bool) const override { return {}; }
  Status rename(App& app, TabState& tab, const std::string& path, const std::string& name) const override {
    return remote_rename(app, remote_location(tab), tab, path, name, CANNOT_RENAME);
  }
  // Files on a server have no Recycle Bin: always permanent.
  void remove(App& app, const TabState& tab, std::vector<std::string> paths, bool) const override {
    enqueue_remote_delete(app, remote_location(tab), tab, paths);
  }
  void open_copy(App& app, Side side, const TabState& tab, const std::string& path,
                 CopyUse use) const override {
    if (use == CopyUse::Edit) return edit_remote_file(app, side, remote_location(tab), path);
    open_remote_file(app, remote_location(tab), path);
  }
  void send_to_disk(App& app, const TabState& tab, std::vector<std::string> targets, const std::string& destination,
                    bool) const override {
    enqueue_download(app, remote_location(tab), tab, targets, destination);
  }
  void receive_from_disk(App& app, const TabState& tab, std::vector<std::string> sources, bool) const override {
    enqueue_upload(app, remote_location(tab), tab, std::move(sources));
  }
  void keep_listed(App& app, Side side, LogicFrame&) const override {
    keep_listed_off_disk(app, side, [&](TabState& tab) { start_remote_listing(app, remote_location(tab), tab); });
  }
};

const ArchiveView& archive_view(const TabState& tab) { return std::get<ArchiveView>(tab.location); }

// Read-only: the actions that would change it are refused before their dialogs open, so what
// reaches these does nothing.
class ArchiveFolderActions final : public LocationActions {
 public:
  Status new_folder(App&, TabState&, const std::string&) const override { return {}; }
  Status new_file(App&, Side, TabState&, const std::string&, bool) const override { return {}; }
  Status rename(App&, TabState&, const std::string&, const std::string&) const override { return {}; }
  void remove(App&, const TabState&, std::vector<std::string>, bool) const override {}
  void open_copy(App& app, Side, const TabState& tab, const std::string& path,
                 CopyUse use) const override {
    const std::optional<std::size_t> record = archive_row_record(tab, path);
    if (use == CopyUse::Edit) return edit_archive_entry(app, archive_view(tab), path, record);
    open_archive_entry(app, archive_view(tab), path, record);
  }
  void send_to_disk(App& app, const TabState& tab, std::vector<std::string> targets, const std::string& destination,
                    bool) const override {
    enqueue_extract_selected(app, archive_view(tab), tab, targets, destination);
  }
  void receive_from_disk(App&, const TabState&, std::vector<std::string>, bool) const override {}
  // Built again at once from the directory read when the archive was opened.
  void keep_listed(App& app, Side side, LogicFrame&) const override {
    keep_listed_off_disk(app, side, [](TabState& tab) { list_again(tab); });
  }
};

}  // namespace

const LocationActions& actions_of(const TabState& tab) {
  static const LocalFolderActions local;
  static const RemoteFolderActions remote;
  static const ArchiveFolderActions archive;
  return std::visit(Overload{[](const LocalFolder&) -> const LocationActions& { return local; },
                             [](const RemoteLocation&) -> const LocationActions& { return remote; },
                             [](const ArchiveView&) -> const LocationActions& { return archive; }},
                    tab.location);
}

bool refused(App& app, const TabState& tab, LocationAction action) {
  const std::optional<Refusal> refusal = refusal_of(tab, action);
  if (!refusal) return false;
  switch (refusal->shown) {
    case RefusalShown::MessageBox: show_message_dialog(app, tr(refusal->title), tr(refusal->text)); break;
    case RefusalShown::StatusLine: set_status_message(app, tr(refusal->text)); break;
    case RefusalShown::Silently: break;
  }
  return true;
}

}  // namespace bl
