#include "app/pane_keys.h"

#include "app/commands.h"
#include "app/editor_actions.h"
#include "pane/pane_actions.h"
#include "view/keys.h"

namespace bl {

namespace {

// Typed text joins the active tab's filter; the cursor goes to the first row that passes.
void filter_typing(const CommandFrame& f) {
  const std::string typed = strip_whitespace(typed_text());
  if (typed.empty()) return;
  TabState& tab = f.tab();
  tab.filter += typed;
  tab.filter_active = true;
  const std::vector<std::size_t>& shown = filtered_entries(tab);  // kept for the frame's table
  if (shown.empty()) return;
  tab.cursor = shown.front();
  tab.scroll_to_cursor = true;
}

}  // namespace

void handle_always_keys(App& app, const OpenServices& open) {
  const CommandFrame frame{app, app.active_side, open, app_palette_services()};
  dispatch_command_keys(frame, KeyContext::Always, KeyRun::FirstOnly);
}

void handle_pane_action(App& app, const OpenServices& open) {
  if (app.text_editor) return editor_keys(app);
  const CommandFrame frame{app, app.active_side, open, app_palette_services()};
  if (app.preview) return dispatch_command_keys(frame, KeyContext::Preview);
  if (app.palette || app.dialog || app.connect_form || text_field_focused()) return;
  if (app.compare && app.compare->window_focused) return;
  dispatch_command_keys(frame, KeyContext::Panes);
  filter_typing(frame);
}

}  // namespace bl
