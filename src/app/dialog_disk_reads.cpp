/*
 * Starts the disk work the open dialog needs and puts each answer into the dialog. Work gets
 * copies or shared data, never a pointer into the dialog, because the dialog may be closed or
 * replaced before the answer comes; each answer therefore looks the dialog up again.
 */
#include "app/dialog_disk_reads.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "app/app.h"
#include "app/disk_tasks.h"

namespace bl {

namespace {

// Null when no dialog is open or another kind is. The App type is a parameter so that a const App
// gives a pointer to const.
template <class Value, class AnApp>
auto* open_dialog(AnApp& app) {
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

// The plan of the options shown, on a worker; an edit starts another and stops the one before,
// whose answer, should it come all the same, is for options no longer shown and is dropped.
void ask_plan(App& app, BatchRenameForm& form) {
  // Makes repeated calls cheap: unchanged options start nothing.
  if (form.asked == form.options) return;
  if (form.stop) form.stop->store(true);
  form.asked = form.options;
  // Each request gets its own flag. Resetting the old one to false would set the stopped work
  // going again.
  form.stop = std::make_shared<std::atomic<bool>>(false);
  start_disk_work(app, [items = form.items, options = form.options, stop = form.stop]() -> DiskFollowUp {
    std::optional<std::vector<RenamePlanItem>> plan = plan_batch_rename(*items, options, *stop);
    if (!plan) return [](App&) {};
    return [items, options, plan = std::move(*plan)](App& app) mutable {
      auto* rename = open_dialog<Dialog::BatchRename>(app);
      if (!rename || rename->form.items != items || rename->form.options != options) return;
      install_plan(rename->form, options, std::move(plan));
      if (app.context.host) schedule_repaint(app);
    };
  }, {.wanted = [items = form.items, stop = form.stop](const App& app) {
        // The work is no longer wanted once the dialog is gone, holds other items or has asked for
        // a newer plan.
        const auto* rename = open_dialog<Dialog::BatchRename>(app);
        return rename && rename->form.items == items && !stop->load();
      },
      .dropped = [stop = form.stop] { stop->store(true); }});
}

}  // namespace

void ask_dialog_disk_reads(App& app) {
  if (auto* chooser = open_dialog<Dialog::Chooser>(app)) ask_chooser_folder(app, *chooser);
  if (auto* rename = open_dialog<Dialog::BatchRename>(app)) ask_plan(app, rename->form);
}

}  // namespace bl
