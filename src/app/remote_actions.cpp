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
  return std::ranges::any_of(tab.entries, [&](const PaneEntry& row) {
    return !row.is_parent && same_path(entry_path(row), path);
  });
}

// The trimmed name as one plain component of a folder on the server.
Result<std::string> plain_name(const std::string& typed) {
  std::string name = trim_white_space(typed);
  if (!is_plain_remote_name(name)) return fail(tr_filled(INVALID_NAME, display_text(name)));
  return name;
}

}  // namespace

void open_connection_dialog(App& app, Side side) { app.features.connect_form = reset_connection_form(side); }

void connect_favorite(App& app, std::size_t index) {
  if (index >= app.config.remote_favorites.size()) return;
  app.features.connect_form = fill_connection_form(app.active_side, app.config.remote_favorites[index]);
  start_connect(*app.features.connect_form, app.remote_options, frame_wake(app));
}

void remove_remote_favorite(App& app, std::size_t index) {
  auto& favorites = app.config.remote_favorites;
  if (index >= favorites.size()) return;
  favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(index));
  save_config(app.config, app.context.store);
}

void connection_results_step(App& app) {
  if (!app.features.connect_form) return;
  const std::optional<std::string> shown_error = app.features.connect_form->error;
  ConnectPoll poll = poll_connection(*app.features.connect_form);
  // A new error line changes the dialog's height: one more frame lays it out whole.
  if (poll.waiting || app.features.connect_form->error != shown_error) schedule_repaint(app);
  if (!poll.connected) return;
  RemoteEvent::Connected& done = *poll.connected;
  const ConnectForm& form = *app.features.connect_form;
  // Built from what connected, whatever the fields say by now.
  if (form.save_favorite) {
    store_favorite(app.config.remote_favorites, favorite_from(done.params, form.save_password));
    save_config(app.config, app.context.store);
  }
  const Side side = form.side;
  Pane& target = pane(app, side);
  // The tab's listings and small tasks all go through this one connection.
  std::shared_ptr<RemoteFs> fs = shared_connection(std::move(done.fs), silent_opener(done.params, app.remote_options));
  target.tabs.push_back(new_remote_tab(RemoteLocation{std::move(done.params), std::move(done.root), std::move(fs)}));
  target.active = target.tabs.size() - 1;
  app.active_side = side;
  app.features.connect_form.reset();
  if (done.notice) show_message_dialog(app, tr("Host key", "Cle hote"), std::move(*done.notice));
}

void apply_connect_requests(App& app, const ConnectRequests& requests) {
  if (!app.features.connect_form) return;
  if (requests.remove_favorite) remove_remote_favorite(app, *requests.remove_favorite);
  if (requests.use_favorite && *requests.use_favorite < app.config.remote_favorites.size())
    app.features.connect_form = fill_connection_form(app.features.connect_form->side, app.config.remote_favorites[*requests.use_favorite]);
  if (requests.connect) {
    const std::optional<std::string> shown_error = app.features.connect_form->error;
    start_connect(*app.features.connect_form, app.remote_options, frame_wake(app));
    // "Host is required." changes the window's height: the next frame lays it out whole.
    if (app.features.connect_form->error != shown_error && app.context.host) schedule_repaint(app);
  }
  if (requests.cancel || requests.close) return app.features.connect_form.reset();
  if (requests.host_key) answer_host_key(*app.features.connect_form, *requests.host_key);
}

void connection_window_step(App& app) {
  if (!app.features.connect_form) return;
  ConnectRequests requests;
  connection_windows(*app.features.connect_form, app.config.remote_favorites, requests);
  apply_connect_requests(app, requests);
}

void enqueue_upload(App& app, const RemoteLocation& location, const TabState& destination,
                    std::vector<std::string> sources) {
  Result<std::string> folder = remote_target(location, destination.path, false);
  if (!folder) return show_message_dialog(app, tr("Action not allowed", "Action impossible"), folder.error());
  enqueue_remote(app, OperationKind::Upload, {"Send to {}", "Envoyer vers {}"}, location.params,
                 [open = silent_opener(location.params, app.remote_options), sources = std::move(sources),
                  folder = std::move(*folder)]() mutable {
                   return start_upload_job(std::move(open), std::move(sources), std::move(folder));
                 });
}

void enqueue_download(App& app, const RemoteLocation& location, const TabState& source,
                      const std::vector<std::string>& targets, const std::string& destination) {
  enqueue_remote(app, OperationKind::Download, {"Receive from {}", "Recevoir depuis {}"}, location.params,
                 [open = silent_opener(location.params, app.remote_options),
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
    Result<std::string> server_path = remote_target(location, path, true);
    if (!server_path) return fail(std::move(server_path.error()));
    const PaneEntry* row = rows.find(path);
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
             [open = silent_opener(location.params, app.remote_options), items = std::move(items)]() mutable {
               return start_remote_delete_job(std::move(open), std::move(items));
             },
             app.context.clock.now());
}

Status remote_new_folder(App& app, const RemoteLocation& location, TabState& tab, const std::string& typed,
                         Text failure_title) {
  Result<std::string> name = plain_name(typed);
  if (!name) return fail(name.error());
  std::string made = join_path(tab.path, *name);
  if (listed(tab, made)) return fail(tr_filled(kNameTaken, display_text(*name)));
  Result<std::string> server_path = remote_target(location, made, true);
  if (!server_path) return fail(server_path.error());
  start_app_remote_task(app, location, app_remote_opener(app, location.params),
                        MakeRemoteFolder{std::move(*server_path)}, AfterChange{failure_title, tab.path, std::move(made)});
  return {};
}

Status remote_rename(App& app, const RemoteLocation& location, TabState& tab, const std::string& path,
                     const std::string& typed, Text failure_title) {
  Result<std::string> name = plain_name(typed);
  if (!name) return fail(name.error());
  std::string renamed = join_path(parent_path(path), *name);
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
