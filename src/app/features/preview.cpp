/*
 * Opens the quick preview, steps it through the frames and picks the hover tooltip for the panes.
 * An opening fills the single slot `app.features.preview->state`, replacing what it held. The step
 * then polls the slot, draws its window and applies the requests, which may empty it again. While
 * the slot is filled the feature owns the keys and the panes get no tooltip. The tab's
 * `can_preview` capability decides, for preview and tooltips alike, whether an item may be read.
 */
#include "app/features/preview.h"

#include <algorithm>
#include <chrono>

#include "app/command_actions.h"
#include "app/features/editor.h"
#include "app/features/palette.h"
#include "core/host.h"
#include "pane/location.h"
#include "viewer/ui/viewer_ui.h"

namespace bl {

void quick_preview_action(App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  const std::vector<std::string> targets = operation_targets(tab);
  if (targets.size() != 1) return;
  // A target missing from the listing counts as a file, so the end iterator has to be ruled out
  // before `is_dir` is read.
  const auto entry = std::ranges::find(tab.entries, targets.front(), entry_path);
  if (entry != tab.entries.end() && entry->is_dir) return;

  std::optional<QuickPreview> next;
  if (!caps_of(tab).can_preview) {
    next = unavailable_preview(targets.front());
  } else {
    DecodeLimits limits;
    // The smaller limit wins: with a decode limit of 8000 and a texture maximum of 4096, the image
    // is decoded for 4096.
    if (app.context.textures) limits.max_side = std::min(limits.max_side, app.context.textures->max_texture_side());
    FrameHost* host = app.context.host;
    next = preview_request(targets, limits, [host] {
      if (host) host->repaint_now();
    });
  }
  // The old preview is closed first because its texture has to be released; assigning over the
  // slot alone would not do that.
  close_preview(app.features.preview->state, app.context.textures);
  app.features.preview->state = std::move(next);
}

void close_quick_preview(App& app) { close_preview(app.features.preview->state, app.context.textures); }

void quick_preview_step(App& app, const EditItem& edit_item) {
  poll_preview(app.features.preview->state, app.context.textures);
  if (!app.features.preview->state) return;
  // The spinner turns while the worker runs; the worker's own repaint ends the wait.
  if (app.features.preview->state->loading && app.context.host) app.context.host->repaint_after(std::chrono::milliseconds(100));
  PreviewRequests requests;
  quick_preview_window(*app.features.preview->state, edit_item ? EditorAvailability::Available : EditorAvailability::Unavailable,
                       key_caption_of(command_registry(), CommandId::Edit, 0),
                       requests);
  // The path comes back as a value, so it stays valid although applying Edit closes the preview it
  // came from.
  const std::optional<std::string> edit = apply_preview_requests(app.features.preview->state, requests, app.context.textures);
  if (edit && edit_item) edit_item(app, app.active_side, *edit);
}

FeatureRow preview_feature() {
  return {.name = "quick_preview",
          .layer = FeatureLayer{30},
          .draw = [](App& app) { quick_preview_step(app, edit_item); },
          .owns_keys = [](const App& app) { return app.features.preview->state.has_value(); },
          .keys =
              [](App& app) { dispatch_command_keys({app, app.active_side}, KeyContext::Preview); }};
}

HoverTooltip hover_tooltip_for(App& app, Side side) {
  // The panes are drawn first: a row's tooltip would sit over the dialog, the palette, the
  // quick preview or the editor and hide what they say.
  if (app.dialog || app.features.palette->state || app.features.preview->state || app.features.editor->state) return nullptr;
  if (caps_of(active_tab(pane(app, side))).can_preview)
    return [&app](const PaneEntry& entry) { hover_preview_closure(app.hover_preview, app.thumbnails, entry); };
  // Pseudo-paths never reach the file system: no sniff, no thumbnail.
  return [&app](const PaneEntry& entry) {
    static const HoverPreview none = HoverUnavailable{};
    hover_preview_tooltip(app.thumbnails, entry, &none);
  };
}

}  // namespace bl
