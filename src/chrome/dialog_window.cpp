// The dialog window: one floating window centred on the display, configured per dialog, whose
// body fills the frame's outcome; settled once the window is drawn.
#include <imgui.h>

#include <algorithm>

#include "chrome/chrome.h"
#include "core/overload.h"
#include "view/draw.h"

namespace bl {

namespace {

// show_open_dialog turns min_width into pixels with pt() and adds the window padding itself, so
// the widths listed below are for the content alone.
struct WindowSpec {
  const char* id;   // stable across languages and titles
  float min_width;  // points of content
};

// There is one lambda per dialog kind and no catch-all, so a kind added to Dialog does not compile
// until it gets an id and a width here.
WindowSpec window_spec(const Dialog& dialog) {
  return std::visit(Overload{
                        [](const Dialog::About&) { return WindowSpec{"dialog_about", 540}; },
                        [](const Dialog::NewFolder&) { return WindowSpec{"dialog_new_folder", 320}; },
                        [](const Dialog::NewFile&) { return WindowSpec{"dialog_new_file", 320}; },
                        [](const Dialog::Rename&) { return WindowSpec{"dialog_rename", 360}; },
                        [](const Dialog::DeleteConfirm&) { return WindowSpec{"dialog_delete", 380}; },
                        [](const Dialog::Message&) { return WindowSpec{"dialog_message", 360}; },
                        [](const Dialog::Properties&) { return WindowSpec{"dialog_properties", 360}; },
                        [](const Dialog::KeyboardShortcuts&) { return WindowSpec{"dialog_shortcuts", 420}; },
                        [](const Dialog::BatchRename&) { return WindowSpec{"dialog_batch_rename", 600}; },
                        [](const Dialog::SessionName&) { return WindowSpec{"dialog_session_name", 320}; },
                        [](const Dialog::Chooser&) { return WindowSpec{"dialog_chooser", 460}; },
                        [](const Dialog::QuitConfirm&) { return WindowSpec{"dialog_quit", 360}; },
                    },
                    dialog.value);
}

// What a body that is drawn elsewhere shows until it exists: a way to close the dialog.
void header_only(const std::string& title, DialogOutcome& out) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "info", colors.accent, title)) out.close = true;
}

// The bodies get the dialog's own fields by reference, so text typed in one frame is still there
// in the next. The callbacks in DialogBodies may be empty, and calling an empty std::function
// throws, so each is tested first and header_only takes its place.
void draw_body(Dialog& dialog, const std::string& title, const DialogBodies& bodies, DialogOutcome& out) {
  std::visit(Overload{
                 [&](Dialog::About&) { bodies.about ? bodies.about(out) : header_only(title, out); },
                 [&](Dialog::NewFolder& d) { new_folder_dialog(out, d.name, d.side); },
                 [&](Dialog::NewFile& d) { new_file_dialog(out, d.name, d.side, d.open_after); },
                 [&](Dialog::Rename& d) { rename_dialog(out, d.path, d.new_name, d.side); },
                 [&](Dialog::DeleteConfirm& d) { delete_dialog(title, out, d); },
                 [&](Dialog::Message& d) { message_dialog(d.title, out, d.text); },
                 [&](Dialog::Properties& d) { properties_dialog(out, d.items, d.files, d.folders, d.size); },
                 [&](Dialog::KeyboardShortcuts&) {
                   bodies.keyboard_shortcuts ? bodies.keyboard_shortcuts(out) : header_only(title, out);
                 },
                 [&](Dialog::BatchRename& d) {
                   bodies.batch_rename ? bodies.batch_rename(out, d.form) : header_only(title, out);
                 },
                 [&](Dialog::SessionName& d) {
                   bodies.session_name ? bodies.session_name(out, d) : header_only(title, out);
                 },
                 [&](Dialog::Chooser& d) { chooser_dialog(title, out, d); },
                 [&](Dialog::QuitConfirm& d) { quit_dialog(title, out, d.operations); },
             },
             dialog.value);
}

}  // namespace

// Draws one frame of the open dialog and returns the operation the user confirmed in it, if any.
// The bodies only write to out; the dialog itself is replaced or emptied after End, because until
// then they hold references into it.
std::optional<FileOpRequest> show_open_dialog(std::optional<Dialog>& dialog, const DialogBodies& bodies) {
  if (!dialog) return std::nullopt;
  DialogOutcome out;
  const WindowSpec spec = window_spec(*dialog);
  const std::string title = dialog_title(*dialog);
  // Batch rename alone can be resized by the user. The other dialogs follow their contents through
  // AlwaysAutoResize.
  const bool resizable = std::holds_alternative<Dialog::BatchRename>(dialog->value);

  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings;
  // Never larger than the main window, whatever the zoom: what does not fit scrolls.
  const ImVec2 room = room_inside_main();
  // FirstUseEver sets this size once, so a later resize by the user is kept while the program
  // runs. With a room 500 wide at scale 1, the width is min(640, 500) = 500.
  if (resizable) ImGui::SetNextWindowSize(ImVec2(std::min(pt(640), room.x), std::min(pt(540), room.y)), ImGuiCond_FirstUseEver);
  else flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
  // ImGui constrains the outer window, so the padding of both sides is added to the content width:
  // 320 with a padding of 8 gives 336.
  const float padding = ImGui::GetStyle().WindowPadding.x * 2;
  // The minimum is capped at the room as well, so it cannot exceed the maximum when the main
  // window is narrow.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(pt(spec.min_width) + padding, room.x), 0), room);
  // The position is set each frame with a pivot at the middle, so a dialog that grows with its
  // contents stays centred.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (ImGui::Begin(with_stable_id(title, spec.id).c_str(), nullptr, flags)) draw_body(*dialog, title, bodies, out);
  // ImGui needs End after each Begin, even when Begin returned false and the body was skipped.
  ImGui::End();
  return settle_dialog(dialog, std::move(out));
}

// Opening the about dialog wins over closing, since it puts a new dialog in the place of the
// current one. The request is returned in either case: an outcome with close and a request empties
// the dialog and still hands the request on.
std::optional<FileOpRequest> settle_dialog(std::optional<Dialog>& dialog, DialogOutcome outcome) {
  if (outcome.open_about) dialog = Dialog{Dialog::About{}};
  else if (outcome.close) dialog.reset();
  return std::move(outcome.request);
}

}  // namespace bl
