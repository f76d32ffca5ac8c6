// Owns: the previews seen from the application: the quick preview's state owner, F3 and the
// palette's "Quick preview", the quick preview window step and its requests, Escape, its row,
// and the panes' hover tooltip hook.
// Does not: read or decode files (the viewer's workers do) or draw (the viewer's UI does).
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/features.h"
#include "view/pane_view.h"
#include "viewer/viewer.h"

namespace bl {

struct PreviewFeature {
  std::optional<QuickPreview> state;
};

// The preview of the active tab's one target, replacing an open one; no target, several, or a
// folder do nothing. Items of remote and archive tabs are never read: they show the
// not-available message.
void quick_preview_action(App& app);
// Escape: the preview goes, and its texture with it.
void close_quick_preview(App& app);

// Opens an item in the built-in editor; none while there is no editor, which hides Edit.
using EditItem = std::function<void(App&, Side, const std::string&)>;
// Takes the worker's content, draws the window and applies its requests: Edit closes the
// preview and hands its path to `edit_item` with the active side; close closes it.
void quick_preview_step(App& app, const EditItem& edit_item);

// Its row in the feature table.
FeatureRow preview_feature();

// The tooltip body for the rows and tiles of `side`'s active tab.
HoverTooltip hover_tooltip_for(App& app, Side side);

}  // namespace bl
