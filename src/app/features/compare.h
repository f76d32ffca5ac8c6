// Owns: the folder compare window seen from the application: its state's owner, opening it on
// both panes' folders, its window step, its frame-logic step (a finished sync re-lists the tabs
// below its roots) and its row.
// Does not: compare, sync or draw (tools/ and tools/ui do).
#pragma once
#include <optional>

#include "app/features.h"
#include "tools/compare.h"

namespace bl {

struct CompareFeature {
  std::optional<CompareState> state;
};

// Ctrl+Shift+S: the compare window on both panes' folders, replacing (and stopping) an earlier
// one; a pane that is not a local folder is refused with a message.
void open_compare(App& app);
// The frame UI's compare step: the window, then what it asked for.
void compare_window_step(App& app);
// The frame logic's compare step.
void poll_compare_step(App& app);
// Its row in the feature table.
FeatureRow compare_feature();

}  // namespace bl
