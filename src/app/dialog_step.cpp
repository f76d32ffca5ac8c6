/*
 * Shows the open dialog, supplying the window bodies that need the App or the command table, and
 * passes on any file operation it asks for.
 */
#include "app/dialog_step.h"

#include "app/command_actions.h"

#include "chrome/chrome.h"
#include "chrome/windows.h"
#include "platform/launch.h"
#include "tools/ui/tools_ui.h"

namespace bl {

namespace {

// The About window on the App: its logo made once, its check box saved at once.
void about_body(App& app, DialogOutcome& out) {
  // Without a texture store the window gets an empty logo and still opens.
  const AboutLogo logo = app.context.textures ? about_logo(app.chrome.about_image, *app.context.textures) : AboutLogo{};
  const AboutRequests asked = about_window(out, app.config.hide_about_on_startup, logo);
  if (asked.hide_changed) save_config(app.config, app.context.store);
  if (asked.open_link)
    if (const Status opened = open_web_link(*asked.open_link, {}); !opened)
      set_status_message(app, opened.error());
}

}  // namespace

void dialog_window(App& app, const FileOpHook& apply_file_op) {
  DialogBodies bodies;
  // Captures the App by reference, which holds because bodies is a local of this call.
  bodies.about = [&app](DialogOutcome& out) { about_body(app, out); };
  bodies.keyboard_shortcuts = [](DialogOutcome& out) { shortcuts_window(out, command_registry()); };
  bodies.session_name = session_name_dialog;
  bodies.batch_rename = bl::batch_rename_window;
  std::optional<FileOpRequest> request = show_open_dialog(app.dialog, bodies);
  // The request is moved out only when a hook is set; otherwise it is dropped.
  if (request && apply_file_op) apply_file_op(app, std::move(*request));
}

}  // namespace bl
