#include "app/open_entry.h"

#include "app/disk_tasks.h"
#include "app/location_actions.h"
#include "app/remote_tasks.h"
#include "core/paths.h"
#include "platform/launch.h"
#include "platform/local_fs.h"
#include "platform/temp_copies.h"

namespace bl {

namespace {

constexpr Text CANNOT_OPEN{"Cannot open", "Ouverture impossible"};

void report(App& app, Text title, std::string text) { show_message_dialog(app, tr(title), std::move(text)); }

}  // namespace

bool launch_or_report(App& app, const Launcher& launch, const std::string& path, std::function<void()> unused) {
  Status launched = launch(path, [told = await_follow_up(app), unused](std::string text) mutable {
    told.send([text = std::move(text), unused = std::move(unused)](App& app) mutable {
      if (unused) unused();
      report(app, CANNOT_OPEN, std::move(text));
    });
  });
  if (launched) return true;
  if (unused) unused();
  report(app, CANNOT_OPEN, launched.error());
  return false;
}

void launch_file(App& app, const std::string& path) {
  launch_or_report(app, app.context.launch_default_program, path);
}

void open_archive_entry(App& app, const ArchiveView& archive, const std::string& path,
                        std::optional<std::size_t> record) {
  if (!app.context.copy_archive_entry) return;
  start_entry_copy(app, archive, path, record, create_private_file(app.context.store.folders, OPENED_COPIES, file_name(path)),
                   LaunchCopy{app.context.launch_default_program}, app.context.copy_archive_entry);
}

// The file arrives on a worker over a connection of its own; the program starts once it is whole.
void open_remote_file(App& app, const RemoteLocation& location, const std::string& path) {
  if (!app.context.fetch_connection) return;
  // Made empty first, so that the name is a private file of ours whatever held it before.
  start_remote_fetch(app, location, path, app.context.fetch_connection(app, location.params),
                     create_private_file(app.context.store.folders, OPENED_COPIES, file_name(path)),
                     OpenFetched{app.context.launch_default_program});
}

namespace {

const PaneEntry* cursor_row(const App& app, Side side) { return cursor_entry(active_tab(pane(app, side))); }

}  // namespace

void open_entry(App& app, Side side, const std::string& path, bool is_dir) {
  if (is_dir) {
    TabState& tab = active_tab_mut(pane(app, side));
    // The ".." row goes up as Backspace does: at an archive's root it leaves the archive.
    if (has_parent(tab.path) && same_path(path, parent_path(tab.path))) return go_parent(tab);
    return navigate_to(tab, path);
  }
  if (app.context.browse_archive && app.context.browse_archive(app, side, path)) return;
  const TabState& tab = active_tab(pane(app, side));
  actions_of(tab).open_copy(app, side, tab, path, CopyUse::Open);
}

void open_cursor_entry(App& app, Side side) {
  if (const PaneEntry* row = cursor_row(app, side)) {
    const PaneEntry chosen = *row;  // opening may replace the rows
    open_entry(app, side, entry_path(chosen), chosen.is_dir);
  }
}

void enter_entry(App& app, Side side) {
  const PaneEntry* row = cursor_row(app, side);
  if (!row) return;
  const PaneEntry chosen = *row;
  if (chosen.is_dir) return open_entry(app, side, entry_path(chosen), true);
  if (app.context.browse_archive) app.context.browse_archive(app, side, entry_path(chosen));
}

}  // namespace bl
