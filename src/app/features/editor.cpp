// The built-in editor seen from the application: opening it, its keys, its window and requests.
#include "app/features/editor.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <memory>
#include <utility>

#include "app/archive_actions.h"
#include "app/disk_tasks.h"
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
  if (!app.features.editor->state || !app.features.editor->state->dirty) return true;
  app.features.editor->state->close_prompt = true;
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
  app.features.editor->loading.reset();
  if (app.features.editor->state && app.features.editor->state->content == EditorContent::Loading)
    app.features.editor->state.reset();
  return true;
}

std::int64_t wall_now(const App& app) {
  const auto since = app.context.clock.wall().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return filetime_from_unix(ns / 1'000'000'000, ns % 1'000'000'000);
}

}  // namespace

void edit_archive_entry(App& app, const ArchiveView& archive, const std::string& path,
                        std::optional<std::size_t> record) {
  if (!app.context.copy_archive_entry) return;
  std::string subtitle = fmt::format("{} (archive)", display_text(archive.archive_path));
  // Refused by its listed size: nothing is extracted that the editor would not take.
  if (const auto size = listed_entry_size(archive, path, record); size && *size > EDIT_LIMIT) {
    app.features.editor->state = new_editor_state(TextTooLarge{*size}, "", title_of(path), std::move(subtitle),
                                       archive_origin(), std::nullopt,
                                       ++app.features.editor->last_id);
    return;
  }
  start_entry_copy(app, archive, path, record, create_edit_copy(app.context.store.folders, file_name(path)),
                   EditCopy{title_of(path), std::move(subtitle)}, app.context.copy_archive_entry);
}

// The copy arrives on a worker over a connection of its own; the editor opens once it is whole.
void edit_remote_file(App& app, Side side, const RemoteLocation& location, const std::string& path) {
  if (!app.context.fetch_connection) return;
  EditOrigin origin{.kind = EditOrigin::Kind::Remote,
                    .remote = RemoteOrigin{location.params, remote_join(location, path), side}};
  start_remote_fetch(app, location, path, app.context.fetch_connection(app, location.params),
                     create_edit_copy(app.context.store.folders, file_name(path)),
                     EditFetched{std::move(origin), title_of(path), remote_url(location, path)});
}

namespace {

// A load on its way is for the window being closed: it opens nothing afterwards.
void close_editor(App& app) {
  if (app.features.editor->state && app.features.editor->state->content == EditorContent::Loading) app.features.editor->loading.reset();
  app.features.editor->state.reset();
}

// The quit question answered: the main window closes as the user asked at first.
void quit(App& app) {
  close_editor(app);
  if (app.context.host) app.context.host->close_window();
}

// Read on a worker; the answer goes to the editor that asked, if it is still open.
void reload(App& app) {
  EditorState& editor = *app.features.editor->state;
  if (editor.saving || std::exchange(editor.reloading, true)) return;
  start_disk_task(
      app, [path = editor.path] { return load_text_document(path); },
      [id = editor.text_id](App& app, Result<TextLoad> load) {
        if (!app.features.editor->state || app.features.editor->state->text_id != id) return;
        if (Status done = reload_editor(*app.features.editor->state, std::move(load)); !done)
          report(app, CANNOT_RELOAD, done.error());
      });
}

void remove_read_only(App& app) {
  const std::optional<std::string> path = read_only_to_remove(*app.features.editor->state);
  if (!path) return;
  start_disk_task(
      app, [path = *path]() -> Status { return add_write_permission(path) ? Status{} : fail(path); },
      [id = app.features.editor->state->text_id](App& app, const Status& added) {
        if (added && app.features.editor->state && app.features.editor->state->text_id == id)
          read_only_removed(*app.features.editor->state);
      });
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
                 std::optional<std::string> reason, EditorOpening opening) {
  if (!editor_may_be_replaced(app)) {
    if (opening.unused) opening.unused();
    return;
  }
  const std::uint64_t opens = ++app.features.editor->last_id;
  // The latest opening wins; an open editor stays until the new text is there.
  app.features.editor->loading = opens;
  if (!app.features.editor->state || app.features.editor->state->content == EditorContent::Loading)
    app.features.editor->state = loading_editor_state(path, title, subtitle, origin);
  const bool unless_folder = opening.unless_folder;
  start_disk_task(
      app,
      [=, origin = std::move(origin), title = std::move(title), subtitle = std::move(subtitle),
       reason = std::move(reason)]() mutable -> Result<std::optional<EditorState>> {
        if (unless_folder && is_folder(path)) return std::nullopt;
        auto state = open_editor_state(path, std::move(title), std::move(subtitle), std::move(origin),
                                       std::move(reason), opens);
        if (!state) return fail(state.error());
        return std::optional(std::move(*state));
      },
      [opens, opening = std::move(opening)](App& app, Result<std::optional<EditorState>> state) {
        const bool current = app.features.editor->loading == opens;
        const bool loaded = current && state && *state && (*state)->content == EditorContent::Loaded;
        if (!loaded && opening.unused) opening.unused();
        if (!current) return;
        app.features.editor->loading.reset();
        const bool placeholder = app.features.editor->state && app.features.editor->state->content == EditorContent::Loading;
        if (!state || !*state) {
          if (placeholder) app.features.editor->state.reset();
          if (!state) report(app, CANNOT_EDIT, state.error());
          return;
        }
        app.features.editor->state = std::move(**state);
        if (!loaded || !opening.line) return;
        app.features.editor->state->goto_line_text = std::to_string(*opening.line);
        go_to_typed_line(*app.features.editor->state);
      });
}

namespace {

void edit_local(App& app, const std::string& path, EditorOpening opening) {
  if (!new_edit_may_start(app)) return;
  open_editor(app, EditOrigin{}, path, title_of(path), has_parent(path) ? display_text(parent_path(path)) : "",
              std::nullopt, std::move(opening));
}

}  // namespace

void edit_item(App& app, Side side, const std::string& path) {
  const TabState& tab = active_tab(pane(app, side));
  if (caps_of(tab).edit_in_place) return edit_local(app, path, {});
  if (!new_edit_may_start(app)) return;
  actions_of(tab).open_copy(app, side, tab, path, CopyUse::Edit);
}

void edit_selection(App& app, Side side) {
  const TabState& tab = active_tab(pane(app, side));
  const std::vector<std::string> targets = operation_targets(tab);
  if (targets.size() != 1) return;
  // The rows say which are folders; only where a local row is a link (a link to a folder is a
  // folder too) or is not listed does the worker that reads the file look first.
  const auto row = std::ranges::find(tab.entries, targets.front(), entry_path);
  const bool listed = row != tab.entries.end();
  if (listed && row->is_dir) return;
  if (!caps_of(tab).edit_in_place) return edit_item(app, side, targets.front());
  edit_local(app, targets.front(), {.unless_folder = !listed || row->is_symlink});
}

void edit_at_line(App& app, const std::string& path, std::uint64_t line) { edit_local(app, path, {.line = line}); }

void editor_keys(App& app) {
  for (const EditorKeyBinding& row : editor_key_bindings()) {
    if (!app.features.editor->state) return;
    // With a question shown only Escape is looked at.
    const bool asking = app.features.editor->state->close_prompt || app.features.editor->state->quit_prompt;
    if (asking && row.editor_key != EditorKey::Escape) continue;
    if (take_key(row.key.key, row.key.mods)) carry_out(app, press_editor_key(*app.features.editor->state, row.editor_key));
  }
}

void save_editor(App& app, AfterSave after) {
  if (!app.features.editor->state) return;
  EditorState& state = *app.features.editor->state;
  // Ctrl+S while a save is on its way is not lost: what the text holds then is saved after it.
  if (state.saving && !state.save_as_text) state.save_again = true;
  std::optional<SaveJob> begun = begin_save(state);
  if (!begun) return;
  auto job = std::make_shared<const SaveJob>(std::move(*begun));
  start_disk_task(
      app, [job] { return write_save(*job); },
      [job, after](App& app, Result<SaveFound> found) {
        EditorState* editor = app.features.editor->state && app.features.editor->state->text_id == job->text_id ? &*app.features.editor->state : nullptr;
        SaveOutcome out = finish_save(editor, *job, found);
        if (out.message) show_message_dialog(app, out.message->title, out.message->text);
        if (out.send_back) start_send_back(app, job->text_id, job->path, std::move(*out.send_back));
        // A failed save (its message is shown) or a changed file on disk keeps the program open.
        if (after == AfterSave::Quit && editor && !out.message && !editor->dirty) quit(app);
        else if (editor && std::exchange(editor->save_again, false) && !out.message) save_editor(app, after);
      });
}

void finish_send_back(App& app, const SentBack& back, const std::string& copy, const Status& sent) {
  EditorState* editor = app.features.editor->state && app.features.editor->state->text_id == back.editor ? &*app.features.editor->state : nullptr;
  if (auto message = sent_back(editor, copy, sent, wall_now(app)))
    return show_message_dialog(app, message->title, message->text);
  // Said also when the editor has been closed meanwhile; the server folder shows the new size and date.
  set_status_message(app, tr_filled(SENT_BACK, display_text(file_name(back.origin.remote_path))));
  list_again(active_tab_mut(pane(app, back.origin.side)));
}

void save_editor_as_dialog(App& app) {
  if (!app.features.editor->state || !begin_save_as(*app.features.editor->state)) return;
  const std::string& path = app.features.editor->state->path;
  app.dialog = Dialog{Dialog::Chooser{.purpose = Dialog::Chooser::Purpose::SaveAs,
                                      .path = has_parent(path) ? parent_path(path) + "/" : std::string()}};
}

void finish_save_as(App& app, const std::string& path) {
  if (!app.features.editor->state) return;
  if (!app.features.editor->state->save_as_text) return report(app, CANNOT_SAVE, tr("nothing to save", "rien a enregistrer"));
  std::optional<SaveAsJob> begun = begin_save_as_to(*app.features.editor->state, path);
  if (!begun) return;
  auto job = std::make_shared<const SaveAsJob>(std::move(*begun));
  start_disk_task(
      app, [job] { return write_save_as(*job); },
      [job](App& app, Result<std::optional<DiskStamp>> written) {
        if (app.features.editor->state && app.features.editor->state->text_id == job->text_id)
          saved_as(*app.features.editor->state, *job, written);
        if (!written) report(app, CANNOT_SAVE, written.error());
      });
}

void apply_editor_requests(App& app, const EditorRequests& requests) {
  if (!app.features.editor->state) return;
  if (requests.close_requested && request_close(*app.features.editor->state)) return close_editor(app);
  if (requests.close_now) return close_editor(app);
  if (requests.quit_discard) return quit(app);
  if (requests.quit_save) save_editor(app, AfterSave::Quit);
  if (requests.save_requested) save_editor(app);
  if (requests.overwrite_requested && app.features.editor->state) save_editor(app);
  if (requests.reload_requested && app.features.editor->state) reload(app);
  if (requests.system_editor) (void)open_in_system_editor(app.features.editor->state->path);  // a failure is ignored
  if (requests.remove_read_only) remove_read_only(app);
}

void editor_window_step(App& app) {
  if (!app.features.editor->state) return;
  EditorRequests requests;
  show_editor_window(*app.features.editor->state, requests);
  apply_editor_requests(app, requests);
}

bool editor_may_quit(App& app) { return !app.features.editor->state || may_quit_editor(*app.features.editor->state); }

FeatureRow editor_feature() {
  return {.name = "editor",
          .layer = FeatureLayer{40},
          .draw = editor_window_step,
          .owns_keys = [](const App& app) { return app.features.editor->state.has_value(); },
          .keys = editor_keys};
}

}  // namespace bl
