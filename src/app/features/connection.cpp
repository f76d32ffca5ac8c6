// The connection window in the frame: opening it, its requests, the attempt's result and the
// saved favourites.
#include "app/features/connection.h"

#include "app/app.h"
#include "pane/pane.h"

namespace bl {

void open_connection_dialog(App& app, Side side) { app.features.connection->state = reset_connection_form(side); }

void connect_favorite(App& app, std::size_t index) {
  // With two favourites saved, indexes 0 and 1 pass; 2 leaves any open form as it is.
  if (index >= app.config.remote_favorites.size()) return;
  app.features.connection->state = fill_connection_form(app.active_side, app.config.remote_favorites[index]);
  start_connect(*app.features.connection->state, app.context.connection_options, frame_wake(app));
}

void remove_remote_favorite(App& app, std::size_t index) {
  auto& favorites = app.config.remote_favorites;
  if (index >= favorites.size()) return;
  favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(index));
  save_config(app.config, app.context.store);
}

void connection_results_step(App& app) {
  if (!app.features.connection->state) return;
  // A copy, because the poll may change the form's error and the two are compared below.
  const std::optional<std::string> shown_error = app.features.connection->state->error;
  ConnectPoll poll = poll_connection(*app.features.connection->state);
  // A new error line changes the dialog's height: one more frame lays it out whole.
  if (poll.waiting || app.features.connection->state->error != shown_error) schedule_repaint(app);
  // Without a connection the form stays open, showing its error if it has one.
  if (!poll.connected) return;
  // `done` belongs to the local poll result and outlives the form's reset below; `form` refers
  // into the state and does not.
  RemoteEvent::Connected& done = *poll.connected;
  const ConnectForm& form = *app.features.connection->state;
  // Built from what connected, whatever the fields say by now.
  if (form.save_favorite) {
    store_favorite(app.config.remote_favorites, favorite_from(done.params, form.save_password));
    save_config(app.config, app.context.store);
  }
  const Side side = form.side;
  Pane& target = pane(app, side);
  // The tab's listings and small tasks all go through this one connection.
  std::shared_ptr<RemoteFs> fs = shared_connection(std::move(done.fs), silent_opener(done.params, app.context.connection_options));
  // The parameters are moved out only here, after the favourite and the opener have read them.
  target.tabs.push_back(new_remote_tab(RemoteLocation{std::move(done.params), std::move(done.root), std::move(fs)}));
  // The new tab is appended, so with three tabs already open it becomes index 3.
  target.active = target.tabs.size() - 1;
  app.active_side = side;
  // Closes the window; `form` dangles from here on, which is why the side was copied first.
  app.features.connection->state.reset();
  if (done.notice) show_message_dialog(app, tr("Host key", "Cle hote"), std::move(*done.notice));
}

void apply_connect_requests(App& app, const ConnectRequests& requests) {
  if (!app.features.connection->state) return;
  if (requests.remove_favorite) remove_remote_favorite(app, *requests.remove_favorite);
  // The index is checked here because the list is indexed directly. The form is filled and keeps
  // its side; unlike connect_favorite, connecting takes a separate request.
  if (requests.use_favorite && *requests.use_favorite < app.config.remote_favorites.size())
    app.features.connection->state = fill_connection_form(app.features.connection->state->side, app.config.remote_favorites[*requests.use_favorite]);
  if (requests.connect) {
    const std::optional<std::string> shown_error = app.features.connection->state->error;
    start_connect(*app.features.connection->state, app.context.connection_options, frame_wake(app));
    // "Host is required." changes the window's height: the next frame lays it out whole.
    if (app.features.connection->state->error != shown_error && app.context.host) schedule_repaint(app);
  }
  // Either one drops the form, so the return also keeps a host-key answer from the same frame from
  // reaching an empty state.
  if (requests.cancel || requests.close) return app.features.connection->state.reset();
  if (requests.host_key) answer_host_key(*app.features.connection->state, *requests.host_key);
}

void connection_window_step(App& app) {
  if (!app.features.connection->state) return;
  ConnectRequests requests;
  // The windows only note what was asked. It is carried out after they return, since that may
  // replace or destroy the form and shorten the favourites list they are drawn from.
  connection_windows(*app.features.connection->state, app.config.remote_favorites, requests);
  apply_connect_requests(app, requests);
}

// The form holds the keyboard for as long as it exists, with no look at focus, unlike the compare
// and disk usage windows. Layer 50 draws it over the editor at 40.
FeatureRow connection_feature() {
  return {.name = "connection",
          .layer = FeatureLayer{50},
          .poll = connection_results_step,
          .draw = connection_window_step,
          .owns_keys = [](const App& app) { return app.features.connection->state.has_value(); },
          .holds_palette_back = [](const App& app) { return app.features.connection->state.has_value(); }};
}

}  // namespace bl
