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

namespace bl {

namespace {

// Adapts a step of the App alone to a row's poll.
template <void (*step)(App&)>
void poll(App& app, LogicFrame&) {
  step(app);
}

constexpr FeatureRow FEATURES[] = {
    {.name = "video_jobs", .poll = poll<poll_video_step>, .draw = video_windows_step},
    {.name = "dialog",
     .poll = poll<ask_dialog_disk_reads>,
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
     .poll = poll<connection_results_step>,
     .draw = connection_window_step,
     .owns_keys = [](const App& app) { return app.features.connect_form.has_value(); }},
    {.name = "search", .poll = poll<poll_search_step>, .draw = search_window_step},
    {.name = "compare",
     .poll = poll<poll_compare_step>,
     .draw = compare_window_step,
     .owns_keys = [](const App& app) { return app.features.compare && app.features.compare->window_focused; }},
    {.name = "disk_usage", .poll = poll<poll_disk_usage_step>, .draw = disk_usage_window_step},
    {.name = "palette",
     .poll = poll<recent_folders_step>,
     .draw = [](App& app) { palette_step(app, app_palette_services()); },
     .owns_keys = [](const App& app) { return app.features.palette.has_value(); }},
};

}  // namespace

std::span<const FeatureRow> feature_table() { return FEATURES; }

}  // namespace bl
