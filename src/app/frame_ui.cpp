// The frame UI step: fits the window once, handles the zoom keys, lays the panels out as fixed
// windows, draws both panes in the central panel and applies what they report.
#include "app/frame_ui.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/bar_contents.h"
#include "app/command_actions.h"
#include "app/context_actions.h"
#include "app/copy_paste.h"
#include "app/dialog_step.h"
#include "app/drag_out.h"
#include "app/features/editor.h"
#include "app/features/preview.h"
#include "app/features/video.h"
#include "app/layout.h"
#include "app/pane_keys.h"
#include "app/queue_requests.h"
#include "app/remote_actions.h"
#include "app/session_bar_requests.h"
#include "app/tab_actions.h"
#include "chrome/item_events.h"
#include "core/host.h"
#include "pane/drives.h"
#include "pane/location.h"
#include "view/keys.h"
#include "view/pane_view.h"

namespace bl {

namespace {

void fit_window_once(App& app) {
  if (app.window.fitted) return;
  const auto fit = fit_window(app.context.host->window_info());
  if (!fit) return;  // the monitor or the window is not known yet: next frame
  app.window.fitted = true;
  if (fit->resize) app.context.host->set_inner_size(fit->width, fit->height);
  if (fit->move) app.context.host->set_outer_position(fit->x, fit->y);
}

// One panel: a fixed window without decorations on `rect`, filled with palette entry 1.
struct Panel {
  const char* window;  // "label###stable_id"
  ImVec2 margin;       // inner margins, points (left = right, top = bottom)
  // Draws inside the window, taking the colours of the moment; none: drawn by a later part.
  void (*contents)(App&) = nullptr;
  Rgba ThemeColors::*fill = &ThemeColors::bar_background;  // the surface colour unless named
};

void begin_panel(const Panel& panel, const Rect& rect) {
  const ThemeColors colors = current_colors();
  ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y));
  ImGui::SetNextWindowSize(ImVec2(rect.w, rect.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(panel.margin.x), pt(panel.margin.y)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, (colors.*panel.fill).packed());
  constexpr ImGuiWindowFlags FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoFocusOnAppearing;
  ImGui::Begin(panel.window, nullptr, FLAGS);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

// Panels that later parts fill (their requests come with them).
const Panel TOOLBAR{"Toolbar###toolbar", {10, 0}, toolbar_contents};
const Panel SESSIONS_BAR{"Sessions###sessions_bar", {8, 2}, sessions_bar_panel};
const Panel BOTTOM_BAR{"Keys###bottom_bar", {6, 2}, bottom_bar_contents, &ThemeColors::background};
const Panel QUEUE{"Queue###ops_queue", {0, 0}, queue_panel_contents};
const Panel PROGRESS{"Progress###op_progress", {12, 8}, queue_panel_contents};
const Panel VIDEO_JOBS{"Video jobs###video_jobs", {12, 8}, video_jobs_panel_contents};
const Panel JOURNAL{"Journal###journal", {0, 0}, journal_panel_contents};
const Panel SIDEBAR{"Sidebar###sidebar", {8, 2}, sidebar_contents};
const Panel CENTRAL{"Panes###central", {8, 8}};

// The sidebar's right edge, dragged by hand: ImGui 1.86 has no resizable panels.
void sidebar_splitter(App& app, const Rect& rect) {
  const float handle = pt(6);
  const ImVec2 min(rect.x + rect.w - handle, rect.y), max(rect.x + rect.w, rect.y + rect.h);
  ImGui::PushClipRect(min, max, false);  // the edge lies in the window's margin
  ImGui::SetCursorScreenPos(min);
  ImGui::InvisibleButton("##sidebar_split", ImVec2(handle, rect.h));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive())
    app.panels.sidebar_width = std::clamp(app.panels.sidebar_width + ImGui::GetIO().MouseDelta.x / pt(1), SIDEBAR_MIN_WIDTH,
                                   SIDEBAR_MAX_WIDTH);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(max.x - 1, min.y), ImVec2(max.x - 1, max.y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::PopClipRect();
}

// `edge` draws over the panel's margin after its contents (the sidebar's splitter).
void panel(App& app, const Panel& panel, const std::optional<Rect>& rect, void (*edge)(App&, const Rect&) = nullptr) {
  if (!rect) return;
  begin_panel(panel, *rect);
  if (panel.contents) panel.contents(app);
  if (edge) edge(app, *rect);
  ImGui::End();
}

void refresh_drives_if_due(App& app) {
  if (drive_refresh_due(app.drives.refreshed_at, app.context.clock.now(), app.panels.show_sidebar)) refresh_drives(app);
}

// Double click and the menu's Open.
void open_item(App& app, Side side, const OpenRequest& item) {
  open_entry(app, side, item.path, item.is_dir);
}

// One drag per press of the button: a drag ended with the button still held (Escape) leaves the
// row reporting a drag on every frame until the release.
bool starts_new_drag(std::optional<double>& dragged_press, double press) {
  if (dragged_press == press) return false;
  dragged_press = press;
  return true;
}

void apply_pane_requests(App& app, Side side, const PaneRequests& out) {
  if (out.activate) app.active_side = side;
  // A pane button's command runs on the pane it was clicked in, made active just above.
  if (out.command) run_command(app, *out.command);
  if (out.message) show_message_dialog(app, out.message->title, out.message->text);
  if (out.path_entered) enter_typed_path(app, side, *out.path_entered);
  const ItemOutcome items = apply_item_events(active_tab_mut(pane(app, side)), out.items, out.modifiers);
  if (items.activate) app.active_side = side;
  if (items.open) open_item(app, side, *items.open);
  if (items.action)
    if (const auto open = run_context_action(app, side, *items.action)) open_item(app, side, *open);
  if (out.items.drag_started && starts_new_drag(app.window.dragged_press, ImGui::GetIO().MouseClickedTime[0]))
    drag_out(app, side, *out.items.drag_started, out.items.drop_targets);
}

void draw_side(App& app, Side side, float other_narrower_by) {
  const PaneViewInput in{.side = side,
                         .is_active = app.active_side == side,
                         .focus_path_bar = take_path_bar_focus(app.path_bar_focus, side),
                         .view_mode = app.config.view_mode,
                         .favorites = app.config.favorites,
                         .icons = app.icon_textures,
                         .textures = *app.context.textures,
                         .folder_size = [&app](const std::string& path) {
                           return request_folder_size(app.folder_sizes, path);
                         },
                         .folder_sizes_version = app.folder_sizes.version,
                         .thumbnail = [&app, local = caps_of(active_tab(pane(app, side))).can_preview](
                                          const PaneEntry& e, int side_px) -> std::optional<Texture> {
                           // Remote and archive rows carry pseudo-paths: nothing on disk to decode.
                           if (!local || !bl::is_media_extension(e.extension)) return std::nullopt;
                           const bl::ThumbState state = bl::request_thumbnail(app.thumbnails, entry_path(e), e.extension, side_px);
                           if (state.status != bl::ThumbStatus::Ready) return std::nullopt;
                           return state.texture;
                         },
                         .hover_tooltip = hover_tooltip_for(app, side),
                         .other_narrower_by = other_narrower_by};
  PaneRequests out;
  draw_pane(pane(app, side), in, out);
  item_context_menu(side, active_tab(pane(app, side)), app.config.favorites, command_registry(), out.items,
                    [&app](CommandId id) { return command_enabled(app, id); });
  apply_pane_requests(app, side, out);
}

}  // namespace

void frame_ui(App& app) {
  fit_window_once(app);
  handle_always_keys(app);
  handle_pane_action(app);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  LayoutInput input;
  input.width = viewport->Size.x;
  input.height = viewport->Size.y;
  input.scale = pt(1);
  input.queue_entries = app.ops.queue.size();
  input.show_queue = app.panels.show_queue;
  input.journal_entries = app.ops.journal.size();
  input.show_journal = journal_panel_shown(app);
  input.show_sidebar = app.panels.show_sidebar;
  input.sidebar_width = app.panels.sidebar_width;
  input.minimised_video_jobs = static_cast<std::size_t>(
      std::ranges::count_if(app.features.video->jobs, [](const VideoJob& job) { return job.minimized; }));
  const Layout layout = compute_layout(input);  // the main viewport starts at (0, 0)

  panel(app, TOOLBAR, layout.toolbar);
  panel(app, SESSIONS_BAR, layout.sessions_bar);
  panel(app, BOTTOM_BAR, layout.bottom_bar);
  panel(app, layout.queue_panel == QueuePanel::Queue ? QUEUE : PROGRESS, layout.queue);
  panel(app, VIDEO_JOBS, layout.video_jobs);
  panel(app, JOURNAL, layout.journal);
  refresh_drives_if_due(app);
  panel(app, SIDEBAR, layout.sidebar, sidebar_splitter);

  begin_panel(CENTRAL, layout.central);
  central_panel([&](Side side, float other_narrower_by) { draw_side(app, side, other_narrower_by); });
  ImGui::End();
  // The windows over the panels, the command palette last: its chosen command runs after it has
  // closed.
  for (const FeatureRow& row : feature_table())
    if (row.draw) row.draw(app);
  // A listing asked of a shown tab is taken up by the next frame's logic.
  if (std::ranges::any_of(app.panes, [](const Pane& p) { return active_tab(p).listing_asked; })) schedule_repaint(app);
}

}  // namespace bl
