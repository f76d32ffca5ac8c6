// Owns: the connection window seen from the application: its state's owner, opening it,
// carrying out its requests and host-key answers, the attempt's result (favourite saved, remote
// tab opened), the saved favourites, and its row.
// Does not: draw (remote/connect/ui does) or speak to a server itself (the backends do).
#pragma once
#include <cstddef>
#include <optional>

#include "app/features.h"
#include "pane/pane.h"
#include "remote/connect/connect.h"
#include "remote/connect/ui/connect_ui.h"

namespace bl {

struct ConnectionFeature {
  std::optional<ConnectForm> state;
};

// Ctrl+N, the palette's row and a pane's connection button: a fresh form for `side`, replacing
// any form there (its attempt with it).
void open_connection_dialog(App& app, Side side);
// A saved favourite (the sidebar): the form is filled from it and connects at once.
void connect_favorite(App& app, std::size_t index);
// Removes the saved favourite at `index` (checked) and saves.
void remove_remote_favorite(App& app, std::size_t index);

// The frame logic's step: one look at the attempt's events.
void connection_results_step(App& app);
// The frame UI's step: the connection window and its host-key window, then their requests.
void connection_window_step(App& app);
// Carries out what the connection windows asked for in one frame.
void apply_connect_requests(App& app, const ConnectRequests& requests);

// Its row in the feature table.
FeatureRow connection_feature();

}  // namespace bl
