/*
 * Turns actions on a remote tab into server work along two roads. Uploads, downloads and deletions
 * become queue entries, each with a start function that captures what its job needs, so the tab is
 * not consulted again once the entry is queued. A new folder or a rename skips the queue: the name
 * and paths are checked here against the tab, then one task is started with the folder to list
 * afterwards. Where a path goes through remote_target, a refusal ends the action before anything
 * is queued or sent.
 */
#include "app/remote_actions.h"


#include <algorithm>

#include "core/paths.h"
#include "core/unicode.h"
#include "remote/jobs/jobs.h"

namespace bl {

namespace {

constexpr Text INVALID_NAME{"Invalid name: {}", "Nom invalide : {}"};


void enqueue_remote(App& app, OperationKind kind, Text label, const RemoteParams& params, StartFn start) {
  enqueue_op(app.ops, kind, tr_filled(label, remote_label(params)), {}, std::nullopt, std::move(start),
             app.context.clock.now());
}

bool listed(const TabState& tab, std::string_view path) {
  // The parent row is not an item of the folder, so it never makes a name count as taken.
  return std::ranges::any_of(tab.entries, [&](const PaneEntry& row) {
    return !row.is_parent && same_path(entry_path(row), path);
  });
}

// The trimmed name as one plain component of a folder on the server.
Result<std::string> plain_name(const std::string& typed) {
  // Trimmed before the check, so a typed " docs " is tested and used as "docs", and a name of
  // blanks alone is tested as an empty one.
  std::string name = trim_white_space(typed);
  if (!is_plain_remote_name(name)) return fail(tr_filled(INVALID_NAME, display_text(name)));
  return name;
}

}  // namespace

void enqueue_upload(App& app, const RemoteLocation& location, const TabState& destination,
                    std::vector<std::string> sources) {
  Result<std::string> folder = remote_target(location, destination.path, false);
  if (!folder) return show_message_dialog(app, tr("Action not allowed", "Action impossible"), folder.error());
  enqueue_remote(app, OperationKind::Upload, {"Send to {}", "Envoyer vers {}"}, location.params,
                 [open = silent_opener(location.params, app.context.connection_options), sources = std::move(sources),
                  folder = std::move(*folder)]() mutable {
                   // The captures are handed over by move, hence the mutable lambda: it is good
                   // for one start.
                   return start_upload_job(std::move(open), std::move(sources), std::move(folder));
                 });
}

void enqueue_download(App& app, const RemoteLocation& location, const TabState& source,
                      const std::vector<std::string>& targets, const std::string& destination) {
  // The source rows and the verify setting are read now, so a later re-listing or settings change
  // does not alter a download already queued.
  enqueue_remote(app, OperationKind::Download, {"Receive from {}", "Recevoir depuis {}"}, location.params,
                 [open = silent_opener(location.params, app.context.connection_options),
                  sources = collect_copy_targets(source.entries, targets, location), destination,
                  verify = app.config.verify_after_copy]() mutable {
                   return start_download_job(std::move(open), std::move(sources), std::move(destination), verify);
                 });
}

Result<std::vector<RemoteDeleteItem>> remote_delete_items(const RemoteLocation& location, const TabState& tab,
                                                          const std::vector<std::string>& paths) {
  std::vector<RemoteDeleteItem> items;
  items.reserve(paths.size());
  const RowsByPath rows(tab.entries);
  for (const std::string& path : paths) {
    // One refused path fails the whole list, so a deletion is never queued for only part of the
    // selection.
    Result<std::string> server_path = remote_target(location, path, true);
    if (!server_path) return fail(std::move(server_path.error()));
    const PaneEntry* row = rows.find(path);
    // A path the tab does not list has no row and is passed on as a file.
    items.push_back({std::move(*server_path), row && row->is_dir});
  }
  return items;
}

void enqueue_remote_delete(App& app, const RemoteLocation& location, const TabState& tab,
                           const std::vector<std::string>& paths) {
  Result<std::vector<RemoteDeleteItem>> found = remote_delete_items(location, tab, paths);
  if (!found) return show_message_dialog(app, tr("Action not allowed", "Action impossible"), found.error());
  std::vector<RemoteDeleteItem> items = std::move(*found);
  if (items.empty()) return;
  enqueue_op(app.ops, OperationKind::Delete, tr_filled({"Delete on {}", "Supprimer sur {}"}, remote_label(location.params)),
             {}, std::nullopt,
             [open = silent_opener(location.params, app.context.connection_options), items = std::move(items)]() mutable {
               return start_remote_delete_job(std::move(open), std::move(items));
             },
             app.context.clock.now());
}

Status remote_new_folder(App& app, const RemoteLocation& location, TabState& tab, const std::string& typed,
                         Text failure_title) {
  Result<std::string> name = plain_name(typed);
  if (!name) return fail(name.error());
  std::string made = join_path(tab.path, *name);
  // This sees only the rows the tab holds now; a name taken on the server since then comes back as
  // the task's failure.
  if (listed(tab, made)) return fail(tr_filled(kNameTaken, display_text(*name)));
  Result<std::string> server_path = remote_target(location, made, true);
  if (!server_path) return fail(server_path.error());
  start_app_remote_task(app, location, app_remote_opener(app, location.params),
                        MakeRemoteFolder{std::move(*server_path)}, AfterChange{failure_title, tab.path, std::move(made)});
  // Success here means the request was started, not that the folder exists yet.
  return {};
}

Status remote_rename(App& app, const RemoteLocation& location, TabState& tab, const std::string& path,
                     const std::string& typed, Text failure_title) {
  Result<std::string> name = plain_name(typed);
  if (!name) return fail(name.error());
  // Built from the item's own parent, so a rename never moves it to another folder.
  std::string renamed = join_path(parent_path(path), *name);
  // Must come before the listed check: the item itself is among the tab's rows, so an unchanged
  // name would be refused as taken.
  if (same_path(renamed, path)) return {};
  if (listed(tab, renamed)) return fail(tr_filled(kNameTaken, display_text(*name)));
  Result<std::string> from = remote_target(location, path, true);
  if (!from) return fail(from.error());
  Result<std::string> to = remote_target(location, renamed, true);
  if (!to) return fail(to.error());
  start_app_remote_task(app, location, app_remote_opener(app, location.params),
                        RenameRemoteItem{std::move(*from), std::move(*to)},
                        AfterChange{failure_title, tab.path, std::move(renamed)});
  return {};
}

}  // namespace bl
