// The search window in the frame: opening it, its requests and its results.
#include "app/features/search.h"

#include "app/app.h"
#include "app/features/editor.h"
#include "core/host.h"
#include "pane/pane.h"
#include "platform/local_fs.h"
#include "tools/ui/tools_ui.h"

namespace bl {

void open_search(App& app) {
  // Assigning over the slot drops an earlier search together with its results.
  app.features.search->state = bl::new_search_state(active_tab(pane(app, app.active_side)).path);
  app.features.search->state->wake = frame_wake(app);
  app.features.search->state->window_focused = true;  // it takes the keyboard as it opens
}

namespace {

// Whether Start's folder is one is asked on the disk's worker; the answer starts the search or
// shows why not.
void start_search_in_checked_folder(App& app, std::string folder) {
  // The worker gets the folder's text alone; the search state is touched in the follow-up, which
  // receives `app` as its argument.
  start_disk_work(app, [folder = std::move(folder)]() mutable -> DiskFollowUp {
    const bool folder_there = is_folder(folder);
    return [folder = std::move(folder), folder_there](App& app) mutable {
      std::optional<SearchState>& search = app.features.search->state;
      // The window may have been closed while the disk was being asked; the answer is then
      // dropped.
      if (!search) return;
      if (auto message = bl::start_search_in(*search, std::move(folder), folder_there))
        show_message_dialog(app, std::move(message->first), std::move(message->second));
    };
  });
}

}  // namespace

void search_window_step(App& app) {
  if (!app.features.search->state) return;
  bl::SearchRequests requests;
  bl::search_window(*app.features.search->state, requests, true);
  carry_out_search_requests(app, std::move(requests));
}

// Needs an open search: the slot is dereferenced untested, `search_window_step` having checked it
// before drawing.
void carry_out_search_requests(App& app, bl::SearchRequests requests) {
  std::optional<SearchState>& search = app.features.search->state;
  bl::SearchOutcome out = bl::take_search_requests(*search, std::move(requests));
  // From here on the slot may be empty. The steps below read `out` and not `search`, so a close
  // that comes with a hit to open or reveal still carries it out.
  if (out.close) search.reset();
  if (out.check_folder) start_search_in_checked_folder(app, std::move(*out.check_folder));
  if (out.open_at_line) edit_at_line(app, out.open_at_line->first, out.open_at_line->second);
  if (out.reveal) {
    TabState& tab = active_tab_mut(pane(app, app.active_side));
    // The folder is entered before the focus is set, since the entry to focus belongs to the new
    // folder's listing.
    navigate_to(tab, out.reveal->first);
    focus_entry(tab, out.reveal->second);
  }
}

void poll_search_step(App& app) {
  std::optional<SearchState>& search = app.features.search->state;
  if (search && bl::poll_search(*search)) schedule_repaint(app);
}

FeatureRow search_feature() {
  return {.name = "search",
          .layer = FeatureLayer{60},
          .poll = poll_search_step,
          .draw = search_window_step,
          .owns_keys =
              [](const App& app) {
                // An open window without the focus leaves the keys to others, while the palette is
                // held back for as long as the window exists.
                const auto& search = app.features.search->state;
                return search && search->window_focused;
              },
          .holds_palette_back = [](const App& app) { return app.features.search->state.has_value(); }};
}

}  // namespace bl
