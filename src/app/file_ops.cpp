#include "app/pane_actions.h"

#include "app/archive_actions.h"
#include "app/editor_actions.h"
#include "app/remote_actions.h"

#include "briskops/delete_restore.h"
#include "core/paths.h"
#include "pane/pane_actions.h"
#include "platform/local_fs.h"

#include <fmt/format.h>

namespace bl {

namespace {

constexpr Text CANNOT_CREATE_FOLDER{"Cannot create folder", "Creation du dossier impossible"};
constexpr Text CANNOT_CREATE_FILE{"Cannot create file", "Creation du fichier impossible"};
constexpr Text CANNOT_RENAME{"Cannot rename", "Renommage impossible"};
constexpr Text NOT_A_NAME{"The name must be one item name: not empty, without \"/\", and neither \".\" nor \"..\".",
                          "Le nom doit etre celui d'un seul element : non vide, sans \"/\", ni \".\" ni \"..\"."};

// The typed name, trimmed, when it names one item inside the shown folder; a blank name is none.
Result<std::optional<std::string>> item_name(const std::string& typed) {
  std::string name = trim_white_space(typed);
  if (name.empty()) return std::nullopt;
  if (!is_plain_name(name)) return fail(tr(NOT_A_NAME));
  return name;
}

std::string with_name(const std::string& path, std::string_view name) { return join_path(parent_path(path), name); }

TabState& side_tab(App& app, Side side) { return active_tab_mut(pane(app, side)); }

// Listed again on a worker; the cursor goes to the made or renamed item when its rows arrive.
void relist_and_focus(App& app, TabState& tab, const std::string& path) {
  refresh_shown_tab(app, tab);
  focus_entry(tab, path);
}

void report(App& app, Text title, const std::string& error) { show_message_dialog(app, tr(title), error); }

void apply(App& app, FileOpRequest::NewFolder& request) {
  TabState& tab = side_tab(app, request.side);
  if (tab_kind(tab) == TabKind::Archive) return;
  const auto name = item_name(request.name);
  if (!name) return report(app, CANNOT_CREATE_FOLDER, name.error());
  if (!*name) return;
  if (tab_kind(tab) == TabKind::Remote) {
    if (Status started = remote_new_folder(app, tab, **name, CANNOT_CREATE_FOLDER); !started)
      report(app, CANNOT_CREATE_FOLDER, started.error());
    return;
  }
  std::string path = join_path(tab.path, **name);
  if (Status made = create_folder(path); !made) return report(app, CANNOT_CREATE_FOLDER, made.error());
  relist_and_focus(app, tab, path);
  push_journal_entry(app.ops, new_folder_journal_entry(path, app.clock.now()));
}

void apply(App& app, FileOpRequest::NewFile& request) {
  TabState& tab = side_tab(app, request.side);
  if (tab_kind(tab) != TabKind::Local) return;  // a pseudo-path never reaches the disk
  const auto name = item_name(request.name);
  if (!name) return report(app, CANNOT_CREATE_FILE, name.error());
  if (!*name) return;
  std::string path = join_path(tab.path, **name);
  if (Status made = create_empty_file(path); !made) return report(app, CANNOT_CREATE_FILE, made.error());
  relist_and_focus(app, tab, path);
  push_journal_entry(app.ops, JournalEntry{.title = tr("New file", "Nouveau fichier"),
                                           .detail = path,
                                           .action = {JournalAction::CreateFile{path}},
                                           .created_at = app.clock.now()});
  if (request.create_and_edit) edit_item(app, request.side, path, app_open_services());
}

void apply(App& app, FileOpRequest::Rename& request) {
  TabState& tab = side_tab(app, request.side);
  if (tab_kind(tab) == TabKind::Archive) return;
  const auto name = item_name(request.name);
  if (!name) return report(app, CANNOT_RENAME, name.error());
  if (!*name) return;
  if (tab_kind(tab) == TabKind::Remote) {
    if (Status started = remote_rename(app, tab, request.path, **name, CANNOT_RENAME); !started)
      report(app, CANNOT_RENAME, started.error());
    return;
  }
  std::string target = with_name(request.path, **name);
  if (same_path(target, request.path)) return;  // the unchanged name
  if (Status moved = rename_no_replace_status(request.path, target); !moved)
    return report(app, CANNOT_RENAME, moved.error());
  relist_and_focus(app, tab, target);
  push_journal_entry(app.ops, rename_journal_entry(request.path, target, app.clock.now()));
}

void apply(App& app, FileOpRequest::Delete& request) {
  TabState& tab = side_tab(app, request.side);
  if (request.paths.empty() || tab_kind(tab) == TabKind::Archive) return;
  if (tab_kind(tab) == TabKind::Remote) return enqueue_remote_delete(app, tab, request.paths);
  std::vector<std::string> keys = collect_disk_keys(request.paths, read_mount_table());
  dedup_disk_keys(keys);
  std::string label = fmt::format(fmt::runtime(tr("Delete {} item(s)", "Supprimer {} element(s)")),
                                  request.paths.size());
  DeleteMode mode = request.permanent ? DeleteMode::Permanent : DeleteMode::ToRecycleBin;
  PendingJournal note{PendingJournal::Delete{request.permanent, request.paths}};
  enqueue_op(app.ops, OperationKind::Delete, std::move(label), std::move(keys), std::move(note),
             [paths = std::move(request.paths), mode]() mutable { return start_delete_job(std::move(paths), mode); },
             app.clock.now());
}

// Two passes through temporary names so that names can swap or chain; a failed second pass
// puts the item back under its own name rather than leave a temporary name behind.
void apply(App& app, FileOpRequest::BatchRename& request) {
  struct Moved {
    std::string path;
    std::string temporary;
    std::string_view name;
  };
  std::vector<Moved> moved;
  std::vector<std::string> errors;
  auto note_error = [&](const std::string& path, const std::string& error) {
    errors.push_back(fmt::format("{} : {}", path, error));
  };
  for (std::size_t i = 0; i < request.plan.size(); ++i) {
    const auto& [path, name] = request.plan[i];
    std::string temporary = with_name(path, fmt::format(".brisklane_tmp_{}", i));
    if (Status done = rename_no_replace_status(path, temporary); !done) {
      note_error(path, done.error());
      continue;
    }
    moved.push_back({path, std::move(temporary), name});
  }
  std::vector<std::pair<std::string, std::string>> done_pairs;
  for (const Moved& item : moved) {
    std::string target = with_name(item.path, item.name);
    if (Status done = rename_no_replace_status(item.temporary, target); !done) {
      note_error(item.path, done.error());
      if (Status back = rename_no_replace_status(item.temporary, item.path); !back) note_error(item.path, back.error());
      continue;
    }
    done_pairs.emplace_back(item.path, std::move(target));
  }
  refresh_shown_tab(app, side_tab(app, request.side));
  if (!done_pairs.empty()) {
    std::string title = fmt::format(fmt::runtime(tr("Batch rename · {} file(s)", "Renommage par lot · {} fichier(s)")),
                                    done_pairs.size());
    std::vector<std::string> names;
    for (const auto& pair : done_pairs) names.push_back(file_name(pair.first));
    std::string detail = journal_detail_text(names, file_name(done_pairs.front().second));
    push_journal_entry(app.ops, JournalEntry{.title = std::move(title),
                                             .detail = std::move(detail),
                                             .action = {JournalAction::BatchRename{std::move(done_pairs)}},
                                             .created_at = app.clock.now()});
  }
  if (!errors.empty()) {
    std::string text;
    for (const std::string& line : errors) text += (text.empty() ? "" : "\n") + line;
    show_message_dialog(app, tr("Batch rename: errors occurred", "Renommage par lot : des erreurs sont survenues"),
                        std::move(text));
  }
}

void apply(App& app, FileOpRequest::SaveSession& request) {
  std::string name = trim_white_space(request.name);
  if (name.empty()) name = default_session_name(request.slot);
  if (request.save_layout_flag) {
    save_layout(app, request.slot, std::move(name));
    return set_status_message(app, tr("Session saved.", "Session enregistree."));
  }
  if (request.slot >= app.config.sessions.size() || !app.config.sessions[request.slot]) return;
  app.config.sessions[request.slot]->name = std::move(name);
  (void)save_config(app.config, app.store);
}

void apply(App& app, FileOpRequest::ExtractArchive& request) {
  enqueue_extract_archive(app, request.archive, request.destination);
}

void apply(App& app, FileOpRequest::Compress& request) { enqueue_compress(app, request.targets, request.archive); }

void apply(App& app, FileOpRequest::VideoOutputFolder& request) {
  for (VideoJob& job : app.video_jobs)
    if (job.id == request.job) job.settings.output_folder = request.folder;
}

void apply(App& app, FileOpRequest::SaveAs& request) { finish_save_as(app, request.path); }

}  // namespace

void apply_file_op(App& app, FileOpRequest request) {
  std::visit([&](auto& value) { apply(app, value); }, request.value);
}

}  // namespace bl
