// Owns: the search window seen from the application: its state's owner, opening it on the
// active folder, its window step with its requests, its frame-logic step and its row.
// Does not: search or draw (tools/ and tools/ui do).
#pragma once
#include <optional>

#include "app/features.h"
#include "tools/search.h"

namespace bl {

struct SearchFeature {
  std::optional<SearchState> state;
};

// Alt+F7: the search window on the active folder, replacing an earlier one.
void open_search(App& app);
// The frame UI's search step: the window, then what it asked for.
void search_window_step(App& app);
// What the search window asked for, carried out; Start's folder is checked on the disk's worker.
void carry_out_search_requests(App& app, SearchRequests requests);
// The frame logic's search step.
void poll_search_step(App& app);
// Its row in the feature table.
FeatureRow search_feature();

}  // namespace bl
