/*
 * Carries out what the dialogs confirmed and queues the file operations. `apply_file_op` visits
 * the request's variant, and overload resolution picks the `apply` for its kind. Creating,
 * renaming and deleting go through the actions of the tab's location, so the handlers here do not
 * depend on where the tab's files are. Batch renames and planned operations run their disk work on
 * a worker, which is given copies of what it needs from `app`; a follow-up then updates the pane,
 * the journal, the queue or the message box in a frame.
 */
#include "app/file_ops.h"

#include <algorithm>
#include <fmt/format.h>

#include "app/archive_actions.h"
#include "app/disk_tasks.h"
#include "app/features/editor.h"
#include "app/features/video.h"
#include "app/location_actions.h"
#include "app/quit.h"
#include "app/sessions.h"
#include "core/paths.h"
#include "core/thrown.h"
#include "pane/pane_actions.h"
#include "platform/local_fs.h"
#include "platform/mounts.h"

namespace bl {

namespace {

constexpr Text NOT_A_NAME{"The name must be one item name: not empty, without \"/\", and neither \".\" nor \"..\".",
                          "Le nom doit etre celui d'un seul element : non vide, sans \"/\", ni \".\" ni \"..\"."};

// The typed name, trimmed, when it names one item inside the shown folder; a blank name is none.
Result<std::optional<std::string>> item_name(const std::string& typed) {
  // There are three outcomes: " notes " gives `notes`, a blank text gives a success holding no
  // name, and "a/b" gives the error. Callers therefore test twice, `!name` for the refusal to
  // report and `!*name` for the blank that quietly does nothing. The blank test comes first so
  // that an empty field is not reported as a bad name.
  std::string name = trim_white_space(typed);
  if (name.empty()) return std::nullopt;
  if (!is_plain_name(name)) return fail(tr(NOT_A_NAME));
  return name;
}

// Keeps the folder and swaps the last part: `/a/old.txt` with `new.txt` gives `/a/new.txt`.
std::string with_name(const std::string& path, std::string_view name) { return join_path(parent_path(path), name); }

TabState& side_tab(App& app, Side side) { return active_tab_mut(pane(app, side)); }

void report(App& app, Text title, const std::string& error) { show_message_dialog(app, tr(title), error); }

void apply(App& app, FileOpRequest::NewFolder& request) {
  TabState& tab = side_tab(app, request.side);
  const auto name = item_name(request.name);
  if (!name) return report(app, CANNOT_CREATE_FOLDER, name.error());
  if (!*name) return;
  // The name is already checked here; what can still fail is the location's own action, whose
  // error is shown under the same title.
  if (Status made = actions_of(tab).new_folder(app, tab, **name); !made) report(app, CANNOT_CREATE_FOLDER, made.error());
}

void apply(App& app, FileOpRequest::NewFile& request) {
  TabState& tab = side_tab(app, request.side);
  const auto name = item_name(request.name);
  if (!name) return report(app, CANNOT_CREATE_FILE, name.error());
  if (!*name) return;
  if (Status made = actions_of(tab).new_file(app, request.side, tab, **name, request.create_and_edit); !made)
    report(app, CANNOT_CREATE_FILE, made.error());
}

void apply(App& app, FileOpRequest::Rename& request) {
  TabState& tab = side_tab(app, request.side);
  const auto name = item_name(request.name);
  if (!name) return report(app, CANNOT_RENAME, name.error());
  if (!*name) return;
  if (Status renamed = actions_of(tab).rename(app, tab, request.path, **name); !renamed)
    report(app, CANNOT_RENAME, renamed.error());
}

void apply(App& app, FileOpRequest::Delete& request) {
  if (request.paths.empty()) return;
  const TabState& tab = side_tab(app, request.side);
  actions_of(tab).remove(app, tab, std::move(request.paths), request.permanent);
}

// A batch may succeed in part, so both lists can be filled at once: the pairs go to the journal
// and the errors to one message.
struct BatchRenamed {
  std::vector<std::pair<std::string, std::string>> done_pairs;  // (from, to)
  std::vector<std::string> errors;                              // "{path} : {error}", in order
};

constexpr Text NOT_ALL_PUT_BACK{"Some files could not be put back under their names; the next start tries again.",
                                "Des fichiers n'ont pas pu reprendre leur nom ; le prochain demarrage reessaiera."};

// One pass: an item that refuses keeps its name, with the items its refusal keeps back (their new
// names it holds); the others get theirs.
BatchRenamed rename_each_it_can(const std::vector<std::pair<std::string, std::string>>& plan,
                                const std::optional<std::string>& plan_folder) {
  std::vector<RenameMove> moves;
  // The moves keep the plan's order, because `renamed` and `kept_back` are read below with the
  // same index.
  for (const auto& [path, name] : plan) moves.push_back({path, with_name(path, name)});
  const RenamePassOutcome done = run_rename_pass(RenamePassKind::BatchRename, moves, plan_folder);
  BatchRenamed out;
  for (const RenameRefusal& refusal : done.refusals) out.errors.push_back(fmt::format("{} : {}", refusal.path, refusal.error));
  for (std::size_t i = 0; i < moves.size(); ++i) {
    // With a to b and b to c planned, a refusal of b keeps a back too, since b still holds the
    // name a was to take. The refused item has its line from the loop above, so just the kept back
    // one is added here.
    if (done.renamed[i]) out.done_pairs.emplace_back(std::move(moves[i].from), std::move(moves[i].to));
    else if (done.kept_back[i])
      out.errors.push_back(fmt::format(fmt::runtime(tr("{} : kept its name, its new one being held by an item that "
                                                       "could not be renamed",
                                                       "{} : garde son nom, le nouveau etant pris par un element "
                                                       "qui n'a pas pu etre renomme")),
                                       moves[i].from));
  }
  // One closing line is enough however many items were not put back.
  if (std::ranges::any_of(done.refusals, [](const RenameRefusal& refusal) { return !refusal.put_back; }))
    out.errors.push_back(tr(NOT_ALL_PUT_BACK));
  return out;
}

void finish_batch_rename(App& app, Side side, BatchRenamed renamed) {
  // The folder is listed again even when no pair went through, before any message is shown.
  list_changed_folder(app, side_tab(app, side));
  std::vector<std::pair<std::string, std::string>>& done_pairs = renamed.done_pairs;
  if (!done_pairs.empty()) {
    std::string title = fmt::format(fmt::runtime(tr("Batch rename · {} file(s)", "Renommage par lot · {} fichier(s)")),
                                    done_pairs.size());
    // The count, the old names and the first new name are all read before `done_pairs` is moved
    // into the journal entry. The entry covers the pairs that went through; refused items appear
    // in the message instead.
    std::vector<std::string> names;
    for (const auto& pair : done_pairs) names.push_back(file_name(pair.first));
    std::string detail = journal_detail_text(names, file_name(done_pairs.front().second));
    push_journal_entry(app.ops, JournalEntry{.title = std::move(title),
                                             .detail = std::move(detail),
                                             .action = {JournalAction::BatchRename{std::move(done_pairs)}},
                                             .created_at = app.context.clock.now()});
  }
  if (!renamed.errors.empty()) {
    std::string text;
    for (const std::string& line : renamed.errors) text += (text.empty() ? "" : "\n") + line;
    show_message_dialog(app, tr("Batch rename: errors occurred", "Renommage par lot : des erreurs sont survenues"),
                        std::move(text));
  }
}

// The renames run on a worker; the pane, the journal and the message follow in a frame.
void apply(App& app, FileOpRequest::BatchRename& request) {
  // The plan folder is worked out while the closure is built, in the calling frame, so the worker
  // does not have to read `app`.
  start_disk_task(
      app,
      [plan = std::move(request.plan), folder = rename_plan_folder(app)]() -> Result<BatchRenamed> {
        return rename_each_it_can(plan, folder);
      },
      [side = request.side](App& app, Result<BatchRenamed> renamed) {
        // A task that failed as a whole becomes a batch with no pairs and one error, so the same
        // finishing step lists the folder and shows the message.
        if (!renamed) renamed = BatchRenamed{{}, {renamed.error()}};
        finish_batch_rename(app, side, std::move(*renamed));
      },
      {.writes_journal = true});
}

void apply(App& app, FileOpRequest::SaveSession& request) {
  std::string name = trim_white_space(request.name);
  if (name.empty()) name = default_session_name(request.slot);
  // With the flag set the current layout is stored in the slot under this name; without it an
  // existing session is merely renamed.
  if (request.save_layout_flag) {
    const Status saved = save_layout(app, request.slot, std::move(name));
    return tell_session_save(app, saved, {"Session saved.", "Session enregistree."});
  }
  // A slot past the end of the list or without a session has nothing to rename.
  if (request.slot >= app.config.sessions.size() || !app.config.sessions[request.slot]) return;
  app.config.sessions[request.slot]->name = std::move(name);
  (void)save_sessions(app);
}

void apply(App& app, FileOpRequest::ExtractArchive& request) {
  enqueue_extract_archive(app, request.archive, request.destination);
}

void apply(App& app, FileOpRequest::Compress& request) { enqueue_compress(app, request.targets, request.archive); }

void apply(App& app, FileOpRequest::VideoOutputFolder& request) {
  // The job is looked up by the id the chooser carried; if it was removed in the meantime, nothing
  // matches and the choice has no effect.
  for (VideoJob& job : app.features.video->jobs)
    if (job.id == request.job) job.settings.output_folder = request.folder;
}

void apply(App& app, FileOpRequest::SaveAs& request) { finish_save_as(app, request.path); }

void apply(App& app, FileOpRequest::StopAndQuit&) { stop_and_quit(app); }

}  // namespace

void apply_file_op(App& app, FileOpRequest request) {
  // The request is taken by value and visited as mutable, which lets the handlers move paths and
  // plans out of it.
  std::visit([&](auto& value) { apply(app, value); }, request.value);
}

std::uint64_t enqueue_copy_move(App& app, OperationKind kind, std::vector<std::string> sources,
                                std::string destination) {
  // Queued in the calling frame, with the id returned at once; `enqueue_checked_copy_move` plans
  // on a worker first and so has no id to give.
  return queue_copy_move(app.ops, kind, std::move(sources), std::move(destination), app.config.verify_after_copy,
                           current_mounts(app), app.context.clock.now(), frame_wake(app));
}

void enqueue_planned_op(App& app, std::function<Result<LocalOpPlan>()> plan, Text refused_title) {
  start_disk_work(
      app,
      [plan = std::move(plan), refused_title]() -> DiskFollowUp {
        // Shared: a follow-up is copyable, an entry's start is not.
        std::shared_ptr<Result<LocalOpPlan>> made;
        // Anything the plan throws is turned into a refusal, so the follow-up finds a result in
        // `made` either way.
        try {
          made = std::make_shared<Result<LocalOpPlan>>(plan());
        } catch (...) {
          made = std::make_shared<Result<LocalOpPlan>>(fail(thrown_text()));
        }
        return [made, refused_title](App& app) {
          if (!*made) return show_message_dialog(app, tr(refused_title), made->error());
          // The first star reaches the shared result, the second the plan in it. The plan is moved
          // out, so the follow-up is meant to run once, even though it can be copied.
          queue_planned_op(app.ops, std::move(**made), app.context.clock.now(), frame_wake(app));
        };
      },
      {.writes_journal = true});
}

void enqueue_checked_copy_move(App& app, OperationKind kind, std::vector<std::string> sources,
                               std::string destination) {
  // The verify setting and the mounts are captured now, so a setting changed while the worker
  // plans does not affect this operation.
  enqueue_planned_op(
      app,
      [kind, sources = std::move(sources), destination = std::move(destination),
       verify = app.config.verify_after_copy, mounts = current_mounts(app)]() mutable -> Result<LocalOpPlan> {
        // The destination is judged before planning, which moves both the sources and the
        // destination away.
        if (auto refusal = destination_refusal(sources, destination)) return fail(tr(*refusal));
        return plan_copy_move(kind, std::move(sources), std::move(destination), verify, mounts);
      },
      ACTION_NOT_ALLOWED);
}

// For operations whose caller brings its own `start`; the mounts, the time and the frame wake are
// filled in from `app`.
std::uint64_t enqueue_local_op(App& app, OperationKind kind, std::string label, std::vector<std::string> paths,
                               std::optional<PendingJournal> journal_info, StartFn start) {
  return queue_local_op(app.ops, kind, std::move(label), std::move(paths), current_mounts(app),
                          std::move(journal_info), std::move(start), app.context.clock.now(), frame_wake(app));
}

}  // namespace bl
