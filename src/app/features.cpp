#include "app/features.h"

#include "app/app.h"
#include "app/commands.h"
#include "app/dialog_disk_reads.h"
#include "app/dialog_window.h"
#include "app/editor_actions.h"
#include "app/palette_step.h"
#include "app/pane_actions.h"
#include "app/preview_step.h"
#include "app/remote_actions.h"
#include "view/keys.h"

#include <algorithm>

namespace bl {

namespace {

constexpr FeatureRow FEATURES[] = {
    {.name = "video_jobs", .poll = poll_video_step, .draw = video_windows_step},
    {.name = "dialog",
     .poll = ask_dialog_disk_reads,
     .draw = [](App& app) { dialog_window(app, apply_file_op); },
     .owns_keys = [](const App& app) { return app.dialog.has_value(); }},
    {.name = "quick_preview",
     .draw =
         [](App& app) {
           quick_preview_step(app, [](App& a, Side side, const std::string& path) {
             edit_item(a, side, path, app_open_services());
           });
         },
     .owns_keys = [](const App& app) { return app.features.preview.has_value(); },
     .keys =
         [](App& app, const OpenServices& open) {
           dispatch_command_keys({app, app.active_side, open, app_palette_services()}, KeyContext::Preview);
         }},
    {.name = "editor",
     .draw = editor_window_step,
     .owns_keys = [](const App& app) { return app.features.editor.state.has_value(); },
     .keys = [](App& app, const OpenServices&) { editor_keys(app); }},
    {.name = "connection",
     .poll = connection_results_step,
     .draw = connection_window_step,
     .owns_keys = [](const App& app) { return app.features.connect_form.has_value(); },
     .holds_palette_back = [](const App& app) { return app.features.connect_form.has_value(); }},
    {.name = "search",
     .poll = poll_search_step,
     .draw = search_window_step,
     .holds_palette_back = [](const App& app) { return app.features.search.has_value(); }},
    {.name = "compare",
     .poll = poll_compare_step,
     .draw = compare_window_step,
     .owns_keys = [](const App& app) { return app.features.compare && app.features.compare->window_focused; },
     .holds_palette_back = [](const App& app) { return app.features.compare.has_value(); }},
    {.name = "disk_usage",
     .poll = poll_disk_usage_step,
     .draw = disk_usage_window_step,
     .holds_palette_back = [](const App& app) { return app.features.disk_usage.has_value(); }},
    {.name = "palette",
     .poll = recent_folders_step,
     .draw = [](App& app) { palette_step(app, app_palette_services()); },
     .owns_keys = [](const App& app) { return app.features.palette.has_value(); }},
};

}  // namespace

std::span<const FeatureRow> feature_table() { return FEATURES; }

bool palette_held_back(const App& app) {
  return std::ranges::any_of(FEATURES, [&](const FeatureRow& row) {
    return row.holds_palette_back && row.holds_palette_back(app);
  });
}

}  // namespace bl
