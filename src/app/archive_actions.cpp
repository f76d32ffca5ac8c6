#include "app/archive_actions.h"

#include "app/disk_tasks.h"
#include "app/file_ops.h"
#include "app/location_actions.h"
#include "archive/archive.h"
#include "core/paths.h"
#include "pane/pane_actions.h"
#include "platform/local_fs.h"

#include <memory>
#include <string_view>
#include <unordered_set>

namespace bl {

namespace {

void enqueue_extract(App& app, const std::string& archive, const std::string& destination, StartFn start) {
  enqueue_local_op(app, OperationKind::Extract, extract_label(destination), {archive, destination}, std::nullopt,
                   std::move(start));
}

// Every tab waiting for the read gets its rows, or is back as it was with the message box
// saying why the archive could not be read.
void install_read(App& app, const std::weak_ptr<const ArchiveRead>& read, OpenedArchive opened) {
  const std::shared_ptr<const ArchiveRead> awaited = read.lock();
  std::vector<TabState*> waiting;
  for (Pane& each : app.panes)
    for (TabState& tab : each.tabs)
      if (awaited && tab.opening && tab.opening->read == awaited) waiting.push_back(&tab);
  for (TabState* tab : waiting) {
    // The last one takes the read; the others get their own copy.
    OpenedArchive own = tab == waiting.back() ? std::move(opened) : opened;
    if (std::optional<Status> installed = install_opened_archive(*tab, std::move(own)); installed && !*installed)
      show_message_dialog(app, tr(CANNOT_OPEN_ARCHIVE), std::move(installed->error()));
  }
}

}  // namespace

bool browse_archive(App& app, Side side, const std::string& path) {
  TabState& tab = active_tab_mut(pane(app, side));
  if (!caps_of(tab).browse_archives || !archive_format(path)) return false;
  std::string root = archive_root(app.next_archive_id++);
  const SortColumn column = tab.sort_column;
  const SortOrder order = tab.sort_order;
  enter_archive(tab, path, root);
  // Held by the waiting tabs alone: once the last has let it go, the read is dropped.
  const std::weak_ptr<const ArchiveRead> read = tab.opening->read;
  // A directory of 100,000 entries takes a second to read: the tab shows its loading state meanwhile.
  start_disk_task(
      app,
      [path, root = std::move(root), column, order] {
        return Result<OpenedArchive>(read_opened_archive(path, root, column, order));
      },
      [read](App& app, Result<OpenedArchive> opened) {
        install_read(app, read, opened ? std::move(*opened) : OpenedArchive{fail(std::move(opened.error())), {}});
      },
      {.wanted = [read](const App&) { return !read.expired(); }});
  return true;
}

void enqueue_extract_selected(App& app, const ArchiveView& archive, const TabState& source,
                              const std::vector<std::string>& targets, const std::string& destination) {
  auto build = [archive, folder = source.path, rows = selected_archive_rows(source, targets), destination] {
    return ExtractRequest{archive.archive_path, destination, extract_items(archive, folder, rows, destination)};
  };
  enqueue_extract(app, archive.archive_path, destination,
                  [build = std::move(build)]() mutable { return start_extract_job(std::move(build)); });
}

void enqueue_extract_archive(App& app, const std::string& archive, const std::string& destination) {
  enqueue_extract(app, archive, destination,
                  [archive, destination]() mutable { return start_extract_archive_job(archive, destination); });
}

void extract_here(App& app, const std::string& archive) {
  const auto taken = [](const std::string& candidate) { return item_info(candidate, Links::NoFollow).has_value(); };
  if (auto destination = extract_here_destination(archive, taken)) enqueue_extract_archive(app, archive, *destination);
}

void choose_extract_destination(App& app, const std::string& archive) {
  if (!has_parent(archive)) return;
  app.dialog = Dialog{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::ExtractTo,
                                      .path = parent_path(archive),
                                      .sources = {archive}}};
}

void compress_selection(App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  if (refused(app, tab, LocationAction::Compress)) return;
  std::vector<std::string> targets = operation_targets(tab);
  if (targets.empty()) return;
  // Free among the rows shown, so the proposal is never a target or another file to replace.
  // Gathered once: a folder of "archive (n).zip" files tries n names.
  std::unordered_set<std::string_view> shown;
  for (const PaneEntry& row : tab.entries)
    if (!row.is_parent) shown.insert(row.name);
  const auto taken = [&](const std::string& name) { return shown.contains(name); };
  std::string archive = join_path(tab.path, proposed_zip_name(targets, taken));
  app.dialog = Dialog{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::Compress,
                                      .path = std::move(archive),
                                      .sources = std::move(targets)}};
}

void enqueue_compress(App& app, const std::vector<std::string>& targets, const std::string& archive) {
  std::vector<std::string> paths = targets;
  paths.push_back(archive);
  enqueue_local_op(app, OperationKind::Compress, compress_label(archive), std::move(paths), std::nullopt,
                   [targets, archive]() mutable { return start_compress_job(std::move(targets), std::move(archive)); });
}

}  // namespace bl
