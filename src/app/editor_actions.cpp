// The built-in editor seen from the application: opening it, its keys, its window and requests.
#include "app/editor_actions.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "app/archive_actions.h"
#include "app/location_actions.h"
#include "archive/archive.h"
#include "core/format.h"
#include "core/host.h"
#include "core/paths.h"
#include "editor/ui/editor_ui.h"
#include "platform/local_fs.h"
#include "view/keys.h"

namespace bl {

namespace {

constexpr Text SENT_BACK{"{} sent back to the server", "{} renvoye au serveur"};

void report(App& app, Text title, std::string text) { show_message_dialog(app, tr(title), std::move(text)); }

std::string title_of(const std::string& path) { return has_parent(path) ? display_text(file_name(path)) : ""; }

// With unsaved changes the user answers first: the confirmation is shown and nothing opens.
bool editor_may_be_replaced(App& app) {
  if (!app.text_editor || !app.text_editor->dirty) return true;
  app.text_editor->close_prompt = true;
  set_status_message(app, tr("Unsaved changes in the editor: save or close it first.",
                             "Modifications non enregistrees dans l'editeur : enregistrez-les ou fermez-le d'abord."));
  return false;
}

// A new edit asked for by the user: allowed as above, and then the latest request wins over any
// earlier one whose copy is still on its way.
bool new_edit_may_start(App& app) {
  if (!editor_may_be_replaced(app)) return false;
  give_up_edit_copies(app);
  drop_edit_fetches(app);
  return true;
}

std::int64_t wall_now(const App& app) {
  const auto since = app.clock.wall().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return filetime_from_unix(ns / 1'000'000'000, ns % 1'000'000'000);
}

}  // namespace

void edit_archive_entry(App& app, const ArchiveView& archive, const std::string& path, const OpenServices& services) {
  if (!services.copy_entry) return;
  std::string subtitle = fmt::format("{} (archive)", display_text(archive.archive_path));
  // Refused by its listed size: nothing is extracted that the editor would not take.
  if (const auto size = listed_entry_size(archive, path); size && *size > EDIT_LIMIT) {
    app.text_editor = new_editor_state(TextTooLarge{*size}, "", title_of(path), std::move(subtitle),
                                       archive_origin(), std::nullopt,
                                       ++app.last_editor_id);
    return;
  }
  start_entry_copy(app, archive, path, create_edit_copy(app.store.folders, file_name(path)),
                   EditCopy{title_of(path), std::move(subtitle)}, services.copy_entry);
}

// The copy arrives on a worker over a connection of its own; the editor opens once it is whole.
void edit_remote_file(App& app, Side side, const RemoteLocation& location, const std::string& path,
                      const OpenServices& services) {
  if (!services.opener) return;
  EditOrigin origin{.kind = EditOrigin::Kind::Remote,
                    .remote = RemoteOrigin{location.params, remote_join(location, path), side}};
  start_remote_fetch(app, location, path, services.opener(app, location.params),
                     create_edit_copy(app.store.folders, file_name(path)),
                     EditFetched{std::move(origin), title_of(path), remote_url(location, path)});
}

namespace {

void close_editor(App& app) { app.text_editor.reset(); }

// The quit question answered: the main window closes as the user asked at first.
void quit(App& app) {
  close_editor(app);
  if (app.host) app.host->close_window();
}

void reload(App& app) {
  if (Status done = reload_editor(*app.text_editor); !done) report(app, CANNOT_RELOAD, done.error());
}

void carry_out(App& app, EditorKeyEffect effect) {
  switch (effect) {
    case EditorKeyEffect::None: return;
    case EditorKeyEffect::Save: return save_editor(app);
    case EditorKeyEffect::SaveAs: return save_editor_as_dialog(app);
    case EditorKeyEffect::Close: return close_editor(app);
  }
}


}  // namespace

void open_editor(App& app, EditOrigin origin, const std::string& path, std::string title, std::string subtitle,
                 std::optional<std::string> reason) {
  if (!editor_may_be_replaced(app)) return;
  auto state = open_editor_state(path, std::move(title), std::move(subtitle), std::move(origin), std::move(reason),
                                 ++app.last_editor_id);
  if (!state) return report(app, CANNOT_EDIT, state.error());
  app.text_editor = std::move(*state);
}

void edit_item(App& app, Side side, const std::string& path, const OpenServices& services) {
  if (!new_edit_may_start(app)) return;
  const TabState& tab = active_tab(pane(app, side));
  if (!caps_of(tab).local_disk) return actions_of(tab).open_copy(app, side, tab, path, services, CopyUse::Edit);
  open_editor(app, EditOrigin{}, path, title_of(path), has_parent(path) ? display_text(parent_path(path)) : "",
              std::nullopt);
}

void edit_selection(App& app, Side side, const OpenServices& services) {
  const TabState& tab = active_tab(pane(app, side));
  const std::vector<std::string> targets = operation_targets(tab);
  if (targets.size() != 1) return;
  // Only a local path is looked at on the disk (where a link to a folder is a folder too); a
  // remote or archive tab knows its folders from its rows.
  const auto row = std::ranges::find(tab.entries, targets.front(), entry_path);
  if (caps_of(tab).local_disk ? is_folder(targets.front()) : row != tab.entries.end() && row->is_dir) return;
  edit_item(app, side, targets.front(), services);
}

void edit_at_line(App& app, const std::string& path, std::uint64_t line) {
  if (!new_edit_may_start(app)) return;
  open_editor(app, EditOrigin{}, path, title_of(path), has_parent(path) ? display_text(parent_path(path)) : "",
              std::nullopt);
  if (!app.text_editor || app.text_editor->content != EditorContent::Loaded || app.text_editor->path != path) return;
  app.text_editor->goto_line_text = std::to_string(line);
  go_to_typed_line(*app.text_editor);
}

void editor_keys(App& app) {
  for (const EditorKeyBinding& row : editor_key_bindings()) {
    if (!app.text_editor) return;
    // With a question shown only Escape is looked at.
    const bool asking = app.text_editor->close_prompt || app.text_editor->quit_prompt;
    if (asking && row.editor_key != EditorKey::Escape) continue;
    if (take_key(row.key.key, row.key.mods)) carry_out(app, press_editor_key(*app.text_editor, row.editor_key));
  }
}

void save_editor(App& app) {
  if (!app.text_editor) return;
  SaveOutcome out = send_back_to_server(*app.text_editor);
  if (out.message) show_message_dialog(app, out.message->title, out.message->text);
  if (out.send_back)
    start_send_back(app, app.text_editor->text_id, app.text_editor->path, std::move(*out.send_back));
}

void finish_send_back(App& app, const SentBack& back, const std::string& copy, const Status& sent) {
  EditorState* editor = app.text_editor && app.text_editor->text_id == back.editor ? &*app.text_editor : nullptr;
  if (auto message = sent_back(editor, copy, sent, wall_now(app)))
    return show_message_dialog(app, message->title, message->text);
  // Said also when the editor has been closed meanwhile; the server folder shows the new size and date.
  set_status_message(app, tr_filled(SENT_BACK, display_text(file_name(back.origin.remote_path))));
  refresh_shown_tab(app, active_tab_mut(pane(app, back.origin.side)));
}

void save_editor_as_dialog(App& app) {
  if (!app.text_editor || !begin_save_as(*app.text_editor)) return;
  const std::string& path = app.text_editor->path;
  app.dialog = Dialog{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::SaveAs,
                                      .path = has_parent(path) ? parent_path(path) + "/" : std::string()}};
}

void finish_save_as(App& app, const std::string& path) {
  if (!app.text_editor) return;
  if (Status saved = save_editor_as(*app.text_editor, path); !saved) report(app, CANNOT_SAVE, saved.error());
}

void apply_editor_requests(App& app, const EditorRequests& requests) {
  if (!app.text_editor) return;
  if (requests.close_requested && request_close(*app.text_editor)) return close_editor(app);
  if (requests.close_now) return close_editor(app);
  if (requests.quit_discard) return quit(app);
  if (requests.quit_save) {
    save_editor(app);
    // A failed save (its message is shown) or a changed file on disk keeps the program open.
    if (app.text_editor && !app.text_editor->dirty) return quit(app);
  }
  if (requests.save_requested) save_editor(app);
  if (requests.overwrite_requested && app.text_editor) save_editor(app);
  if (requests.reload_requested && app.text_editor) reload(app);
  if (requests.system_editor) (void)open_in_system_editor(app.text_editor->path);  // a failure is ignored
  if (requests.remove_read_only) remove_read_only(*app.text_editor);
}

void editor_window_step(App& app) {
  if (!app.text_editor) return;
  EditorRequests requests;
  show_editor_window(*app.text_editor, requests);
  apply_editor_requests(app, requests);
}

}  // namespace bl
