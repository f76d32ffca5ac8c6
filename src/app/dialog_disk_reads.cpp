#include "app/dialog_disk_reads.h"

#include <utility>
#include <variant>

#include "app/app.h"
#include "app/disk_tasks.h"

namespace bl {

namespace {

template <class Value>
Value* open_dialog(App& app) {
  return app.dialog ? std::get_if<Value>(&app.dialog->value) : nullptr;
}

void ask_chooser_folder(App& app, Dialog::Chooser& chooser) {
  std::optional<std::string> folder = chooser_folder_to_list(chooser);
  if (!folder) return;
  start_disk_work(app, [folder = std::move(*folder)]() -> DiskFollowUp {
    return [listed = list_chooser_folder(folder)](App& app) mutable {
      if (auto* chooser = open_dialog<Dialog::Chooser>(app)) install_chooser_folders(*chooser, std::move(listed));
    };
  });
}

// One check at a time; a plan computed again meanwhile is checked once the earlier answer is in.
void ask_plan_check(App& app, BatchRenameForm& form) {
  if (form.disk_checked || form.disk_check_running) return;
  form.disk_check_running = true;
  start_disk_work(app, [checked = form]() -> DiskFollowUp {
    return [paths = checked.paths, answer = check_on_disk(checked)](App& app) {
      auto* rename = open_dialog<Dialog::BatchRename>(app);
      if (!rename) return;
      BatchRenameForm& form = rename->form;
      // For a plan since computed again, or for another dialog's: the next check is asked.
      if (form.generation != answer.generation || form.paths != paths) return;
      form.disk_check_running = false;
      const std::uint64_t before = form.generation;
      if ((mark_taken_names(form, answer) || form.generation != before) && app.context.host) schedule_repaint(app);
    };
  });
}

}  // namespace

void ask_dialog_disk_reads(App& app) {
  if (auto* chooser = open_dialog<Dialog::Chooser>(app)) ask_chooser_folder(app, *chooser);
  if (auto* rename = open_dialog<Dialog::BatchRename>(app)) ask_plan_check(app, rename->form);
}

}  // namespace bl
